/*
 * Models the login and profiles windows as plain data that a desktop view draws. Each state change
 * ends in Changed(), which notifies the session's views only when they are set and the session is
 * not being destroyed. The login form fills its fields from the session's settings, then from the
 * registry under RegistryKey(). On OK it saves them and hands over to the session's DoLogin, which
 * reads the fields back. The profiles form lists the session's profile names. It sends its
 * requests over the session's connection with the session's sequence numbers.
 */
#include "qdx/session/qdxsck_forms.h"

#include <algorithm>
#include <cstdlib>

#include "common/server_address.h"
#include "settings/reg.h"
#include "kiv/format_settings.h"
#include "platform/prompter.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/session/qdxsck.h"

namespace {

// Limits Clip applies in Show to values taken from the session's settings.
constexpr size_t kMaxNameLength = 80;
constexpr size_t kMaxServerLength = 255;

// Keeps the first limit bytes, so a 300-character server name comes back as its first 255; text at
// or under the limit is returned unchanged.
std::string Clip(const std::string& text, size_t limit) { return text.size() > limit ? text.substr(0, limit) : text; }

}  // namespace

// ---------------------------------------------------------------- login window

TQDXLoginForm::TQDXLoginForm(TQDXSck& session) : session_(session) {}

std::string TQDXLoginForm::RegistryKey() const {
    // A shared key is returned as it stands, without the leading-backslash rule below.
    if (!SharedKey.empty()) return SharedKey;
    // Without an application the key starts empty, so SocketRegEntry "S1" gives "S1\Login", which
    // the next check turns into "\S1\Login".
    std::string key = session_.QDXApp() ? session_.QDXApp()->AppRegEntry : std::string();
    key += session_.Settings.SocketRegEntry + "\\Login";
    if (key.empty() || key[0] != '\\') key = "\\" + key;
    return key;
}

std::string TQDXLoginForm::ChosenPrefix() const {
    // An index out of range, including -1 for no choice, gives the same empty prefix as "Old".
    if (AccTypeIndex < 0 || AccTypeIndex >= static_cast<int>(AccTypes.size())) return {};
    // First letter in lower case: "Real" gives "r", "Demo" "d", "Contest" "c", "Admin" "a"; only
    // "Old" maps to none.
    const std::string prefix = kiv::LowerCase(AccTypes[AccTypeIndex].substr(0, 1));
    return prefix == "o" ? std::string() : prefix;
}

void TQDXLoginForm::Changed() {
    // Without views, or while the session is being destroyed, the model still changes but nobody
    // is told.
    if (session_.Views && !session_.Destroying()) session_.Views->LoginFormChanged(*this);
}

void TQDXLoginForm::Show() {
    if (!session_.Settings.Caption.empty()) Caption = session_.Settings.Caption;
    const std::string key = RegistryKey();
    UserName = Clip(session_.Settings.UserName, kMaxNameLength);
    Password = Clip(session_.Settings.Password, kMaxNameLength);
    // Session values win; the registry fills only fields left empty, and the password never comes
    // from the registry.
    Server = Clip(session_.GetServerNameWithoutVersion(), kMaxServerLength);
    if (Server.empty()) Server = settings::RegReadString(settings::HKEY_CURRENT_USER, key, "Server");
    if (UserName.empty()) UserName = settings::RegReadString(settings::HKEY_CURRENT_USER, key, "UserName");
    // The remembered list is reloaded and sorted on every Show, so the most-recent-first order
    // OkClick saves is not kept on screen.
    ServerList.clear();
    settings::LoadListFromRegistry(settings::HKEY_CURRENT_USER, key + "\\Servers", "Name", ServerList);
    std::sort(ServerList.begin(), ServerList.end());

    AccTypes.clear();
    AccTypeIndex = -1;
    // atNone offers nothing; any other value offers Real, Demo and Contest, plus Admin for atRDCA
    // or atRDCOA and Old for atRDCO or atRDCOA.
    const TShowAccType offer = session_.Settings.ShowAccType;
    if (offer != atNone) {
        AccTypes = {"Real", "Demo", "Contest"};
        if (offer == atRDCA || offer == atRDCOA) AccTypes.push_back("Admin");
        const bool old_offered = offer == atRDCO || offer == atRDCOA;
        if (old_offered) AccTypes.push_back("Old");
        std::string prefix = session_.Settings.UserPrefix;
        if (prefix.empty()) prefix = settings::RegReadString(settings::HKEY_CURRENT_USER, key, "UserPrefix");
        prefix = kiv::LowerCase(prefix);
        // The prefix is matched against first letters, skipping "Old". A stored "D" becomes "d"
        // and selects Demo at index 1; the last match wins.
        for (size_t i = 0; i < AccTypes.size(); ++i)
            if (!prefix.empty() && kiv::LowerCase(AccTypes[i].substr(0, 1)) == prefix && AccTypes[i] != "Old")
                AccTypeIndex = static_cast<int>(i);
        // Old is always last when offered, so with no match it becomes the choice; its empty
        // prefix is what ChosenPrefix gives back. Without Old the index stays -1.
        if (AccTypeIndex < 0 && old_offered) AccTypeIndex = static_cast<int>(AccTypes.size()) - 1;
    }
    visible_ = true;
    Changed();
}

void TQDXLoginForm::BringToFront() {
    // Only a counter: the view can compare RaisedCount with what it last saw to notice a new
    // request to come forward.
    ++raised_;
    Changed();
}

void TQDXLoginForm::EnableFields(bool enabled) {
    fields_enabled_ = enabled;
    Changed();
}

void TQDXLoginForm::SaveSettings() {
    // A shared memory changes only with a login that worked, and that is its owner's call.
    if (!SharedKey.empty()) return;
    const std::string key = RegistryKey();
    using settings::HKEY_CURRENT_USER;
    settings::RegWriteString(HKEY_CURRENT_USER, key, "Server", Server);
    settings::RegWriteString(HKEY_CURRENT_USER, key, "UserName", UserName);
    // UserPrefix is written only when account types are offered; with no valid choice an empty
    // prefix is stored.
    if (!AccTypes.empty()) settings::RegWriteString(HKEY_CURRENT_USER, key, "UserPrefix", ChosenPrefix());
    // The password is not among the values written.
    settings::SaveListToRegistry(HKEY_CURRENT_USER, key + "\\Servers", "Name", ServerList);
}

bool TQDXLoginForm::OkClick() {
    // Without a port the session's own port stays; a port that cannot be used is refused.
    const TServerAddress typed = ParseServerAddress(Server);
    // An address without a port passes, and so does one whose port is valid; only a given but
    // unusable port stops here, leaving fields and list untouched.
    if (typed.HasPort && !typed.Valid) {
        platform::Prompter().Error("login-invalid-port", "Invalid port in address '" + typed.Address + "'.");
        return false;
    }
    const std::string server = kiv::Trim(Server);
    // Removes an earlier copy, then puts the trimmed server first: list {a, b, c} with "b" typed
    // becomes {b, a, c}.
    ServerList.erase(std::remove(ServerList.begin(), ServerList.end(), server), ServerList.end());
    ServerList.insert(ServerList.begin(), server);
    // Fields are disabled before logging in, so a Cancel during the attempt takes the Logout path.
    // Settings are saved first, so the server list is kept even if the login fails.
    fields_enabled_ = false;
    Changed();
    SaveSettings();
    session_.DoLogin(true);
    return true;
}

void TQDXLoginForm::CancelClick() {
    // Enabled fields mean no login is running: only the AfterLogout callback runs, with no
    // application data. Otherwise the session logs out, ending the attempt.
    if (fields_enabled_) {
        if (session_.AfterLogout) session_.AfterLogout(session_.QDXApp(), &session_, nullptr, 0, false);
    } else {
        session_.Logout();
    }
    Close();
}

void TQDXLoginForm::Close() {
    // A hidden window returns at once, so a second Close saves nothing again.
    if (!visible_) return;
    // Fields come back enabled so the next Show starts editable.
    fields_enabled_ = true;
    SaveSettings();
    visible_ = false;
    Changed();
}

// ---------------------------------------------------------------- profiles window

TQDXProfilesForm::TQDXProfilesForm(TQDXSck& session) : session_(session) {}

void TQDXProfilesForm::Changed() {
    if (session_.Views && !session_.Destroying()) session_.Views->ProfilesFormChanged(*this);
}

void TQDXProfilesForm::Refresh() {
    // The selected name is kept across the reload; index 0 ("<not listed>") or an out-of-range
    // index keeps nothing.
    const std::string selected =
        Selected > 0 && Selected < static_cast<int>(Names.size()) ? Names[Selected] : std::string();
    Names = {kNotListed};
    Names.insert(Names.end(), session_.ProfileNames().begin(), session_.ProfileNames().end());
    Selected = 0;
    // The search starts at 1, so when the old name is gone the selection falls back to 0; with
    // repeated names the last one wins.
    for (size_t i = 1; i < Names.size(); ++i)
        if (Names[i] == selected) Selected = static_cast<int>(i);
    const std::string& profile = session_.Settings.Profile;
    // A default profile "Main" gives the caption "Profiles (default:Main)".
    Caption = profile.empty() ? "Profiles" : "Profiles (default:" + profile + ")";
    Changed();
}

void TQDXProfilesForm::Open(bool during_login) {
    // Recorded so CloseClick knows whether to go on with the login.
    during_login_ = during_login;
    visible_ = true;
    Refresh();
}

std::string TQDXProfilesForm::ChosenName() {
    // A listed name is returned without asking; only "<not listed>" prompts, and a cancelled
    // prompt gives empty text, which callers treat as nothing to do.
    if (Selected > 0 && Selected < static_cast<int>(Names.size())) return Names[Selected];
    platform::TInputPrompt prompt;
    prompt.Id = "profile-name";
    prompt.Caption = session_.GetFullServerName();
    prompt.Label = "Profile name:";
    return platform::Prompter().Input(prompt).value_or(std::string());
}

void TQDXProfilesForm::SendProfile(int kind, const std::string& name, const std::string& new_name) {
    // Straight to the transport: these requests are not traced or kept for re-sending.
    uint8_t* packet = qdx_pkt_profile(session_.NextSeq(), static_cast<uint8_t>(kind),
                                      name.empty() ? nullptr : name.c_str(),
                                      new_name.empty() ? nullptr : new_name.c_str());
    // If no packet could be built, nothing is sent and no error is processed.
    if (packet == nullptr) return;
    const int code = qdx_send(session_.Connection(), packet);
    // The packet is freed here only when sending failed; after a successful send this method does
    // not free it.
    if (code != 0) std::free(packet);
    session_.ProcessError(code);
}

void TQDXProfilesForm::SetClick() {
    const std::string name = ChosenName();
    if (!name.empty()) SendProfile(1, name);
}

// Save sends kind 4 with no names, so it needs no selection.
void TQDXProfilesForm::SaveClick() { SendProfile(4, {}); }

void TQDXProfilesForm::DeleteClick() {
    const std::string name = ChosenName();
    if (!name.empty()) SendProfile(2, name);
}

void TQDXProfilesForm::RenameClick() {
    platform::TInputPrompt ask;
    ask.Id = "profile-rename";
    ask.Caption = "Rename";
    ask.Label = "Name:";
    // The first prompt starts from the selected name, or empty for "<not listed>"; an empty or
    // cancelled answer in either prompt sends nothing.
    ask.Text = Selected > 0 && Selected < static_cast<int>(Names.size()) ? Names[Selected] : std::string();
    const auto name = platform::Prompter().Input(ask);
    if (!name || name->empty()) return;
    // The same prompt is reused with a new id and label and its text cleared.
    ask.Id = "profile-rename-new";
    ask.Label = "New name:";
    ask.Text.clear();
    const auto new_name = platform::Prompter().Input(ask);
    if (!new_name || new_name->empty()) return;
    SendProfile(3, *name, *new_name);
}

void TQDXProfilesForm::OptionsClick() {
    // Sent like SendProfile: straight to the connection, freed only on failure.
    uint8_t* packet = qdx_pkt_getoptions(session_.NextSeq(), 0);
    if (packet == nullptr) return;
    const int code = qdx_send(session_.Connection(), packet);
    if (code != 0) std::free(packet);
    session_.ProcessError(code);
}

void TQDXProfilesForm::Dismiss() {
    if (!visible_) return;
    // Only hides: AfterProfilesDialog does not fire, the login does not go on, and during_login_
    // stays as it was.
    visible_ = false;
    Changed();
}

void TQDXProfilesForm::CloseClick() {
    Dismiss();
    // Fires even if the window was already hidden, since Dismiss returns quietly then.
    if (session_.AfterProfilesDialog) session_.AfterProfilesDialog(&session_);
    if (during_login_) {
        // Cleared before ContinueLogin, so a second Close does not continue the login twice.
        during_login_ = false;
        session_.ContinueLogin();
    }
}
