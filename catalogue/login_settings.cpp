/*
 * Keeps the login dialog's values within the edit limits, loads and stores them in the registry
 * under kLoginKey, keeps the server list under its own key, and turns OK into a parsed host and
 * port. The remembered servers stay ordered most recent first: leaving the server field, pressing
 * OK and a login that worked each move that server to the front and remove any other copy.
 * RememberWorkingLogin works on a separate instance loaded from the registry, so only the values
 * it changes differ from what is stored.
 */
#include "catalogue/login_settings.h"

#include <algorithm>

#include "common/server_address.h"
#include "settings/reg.h"
#include "kiv/format_settings.h"
#include "platform/prompter.h"
#include "platform/registry.h"

namespace {

constexpr const char* kServersKey = "\\SOFTWARE\\Morva\\Vorn4\\Login\\Servers";

// Cuts to at most limit bytes, so Cut("abcd", 2) is "ab"; a shorter text is returned whole.
std::string Cut(const std::string& text, size_t limit) { return text.substr(0, std::min(text.size(), limit)); }

// Lower-case first letter of an account type: the prefix the server expects.
std::string PrefixOf(const std::string& type) {
    return type.empty() ? std::string() : kiv::LowerCase(type.substr(0, 1));
}

}  // namespace

const std::vector<std::string>& TFrmILogin::AccountTypes() {
    static const std::vector<std::string> types = {"Real", "Demo", "Contest"};
    return types;
}

void TFrmILogin::EdtNameChange(const std::string& text) { EdtName = Cut(text, kMaxName); }
void TFrmILogin::EdtPasswordChange(const std::string& text) { EdtPassword = Cut(text, kMaxPassword); }
void TFrmILogin::EdtServerChange(const std::string& text) { EdtServer = Cut(text, kMaxServer); }

void TFrmILogin::LoadFromRegistry() {
    using settings::HKEY_CURRENT_USER;
    // Read through the change handlers so that over-long stored values are cut to the edit limits.
    EdtNameChange(settings::RegReadString(HKEY_CURRENT_USER, kLoginKey, "UserName"));
    EdtServerChange(settings::RegReadString(HKEY_CURRENT_USER, kLoginKey, "Server"));
    settings::LoadListFromRegistry(HKEY_CURRENT_USER, kServersKey, "Name", ServerList);
    AccountPrefix = settings::RegReadString(HKEY_CURRENT_USER, kLoginKey, "UserPrefix");
    const std::vector<std::string>& types = AccountTypes();
    // The first match wins. An empty prefix matches no type, since each type yields one letter.
    for (size_t i = 0; i < types.size(); ++i)
        if (PrefixOf(types[i]) == AccountPrefix) {
            EdtAccType = static_cast<int>(i);
            break;
        }
}

bool TFrmILogin::StoreToRegistry() const {
    using settings::HKEY_CURRENT_USER;
    platform::TRegistry batch;
    batch.BeginUpdate();
    settings::RegWriteString(HKEY_CURRENT_USER, kLoginKey, "UserName", EdtName);
    settings::RegWriteString(HKEY_CURRENT_USER, kLoginKey, "Server", EdtServer);
    settings::RegWriteString(HKEY_CURRENT_USER, kLoginKey, "UserPrefix", AccountPrefix);
    settings::SaveListToRegistry(HKEY_CURRENT_USER, kServersKey, "Name", ServerList);
    return batch.EndUpdate();
}

bool TFrmILogin::RememberWorkingLogin(const std::string& server, const std::string& prefix,
                                      const std::string& user_name) {
    TFrmILogin memory;
    memory.LoadFromRegistry();
    memory.EdtNameChange(user_name);
    memory.AccountPrefix = prefix;
    // A blank server text leaves the list and "Server" as loaded; the name and prefix are still
    // stored.
    const std::string worked = Cut(kiv::Trim(server), kMaxServer);
    if (!worked.empty()) memory.MoveServerToTop(worked);
    return memory.StoreToRegistry();
}

void TFrmILogin::EdtAccTypeChange(int index) {
    const std::vector<std::string>& types = AccountTypes();
    // An index outside the list changes nothing.
    if (index < 0 || index >= static_cast<int>(types.size())) return;
    EdtAccType = index;
    AccountPrefix = PrefixOf(types[static_cast<size_t>(index)]);
}

void TFrmILogin::MoveServerToTop(const std::string& server) {
    // Every copy is removed before the insert, so ["b","a","b"] with "b" becomes ["b","a"].
    ServerList.erase(std::remove(ServerList.begin(), ServerList.end(), server), ServerList.end());
    ServerList.insert(ServerList.begin(), server);
    EdtServer = server;
}

void TFrmILogin::EdtServerExit() {
    if (!EdtServer.empty()) MoveServerToTop(EdtServer);
}

bool TFrmILogin::BtnOkClick() {
    const TServerAddress server = ParseServerAddress(EdtServer);
    if (!server.Valid) {
        platform::Prompter().Error("invalid-port", "Invalid port in address '" + server.Address + "'.");
        return false;
    }
    ServerHost = server.Host;
    ServerPort = server.Port;
    // Blanks around the text are not part of the server the list remembers.
    MoveServerToTop(kiv::Trim(EdtServer));
    ControlsEnabled = false;
    ModalResult = TModalResult::mrOk;
    return true;
}

void TFrmILogin::BtnCancelClick() { ModalResult = TModalResult::mrCancel; }

void TFrmILogin::Close() { ControlsEnabled = true; }
