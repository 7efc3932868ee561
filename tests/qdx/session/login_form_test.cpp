// The login window's model: account types, remembered settings, the server text.
#include "tests/qdx/session/scripted_peer.h"

#include "settings/reg.h"

namespace session_test {
namespace {

// Registry key from which the login window reads its fields and to which it saves them; the server
// list is kept under its "Servers" subkey.
const char* kLoginKey = "\\Software\\Morva\\Vorn 3.0\\Login";

// One case: the account-type setting, the type names the window should list, and the prefix
// expected for each of them.
struct AccTypeCase {
    TShowAccType offer;
    std::vector<std::string> types;
    std::vector<std::string> prefixes;
};

class AccTypeTest : public SessionTest, public ::testing::WithParamInterface<AccTypeCase> {};

// Selects each listed type in turn and reads the prefix that ChosenPrefix gives for it.
TEST_P(AccTypeTest, OfferedTypesAndTheirPrefixes) {
    const AccTypeCase c = GetParam();
    sck_.Settings.ShowAccType = c.offer;
    TQDXLoginForm* form = sck_.CreateLoginForm();
    EXPECT_TRUE(sck_.LoginFormVisible());
    EXPECT_EQ(form->AccTypes, c.types);
    std::vector<std::string> prefixes;
    for (int i = 0; i < static_cast<int>(form->AccTypes.size()); ++i) {
        form->AccTypeIndex = i;
        prefixes.push_back(form->ChosenPrefix());
    }
    EXPECT_EQ(prefixes, c.prefixes);
}

// "Old" always maps to an empty prefix, and atNone lists no types at all.
INSTANTIATE_TEST_SUITE_P(
    Offers, AccTypeTest,
    ::testing::Values(AccTypeCase{atNone, {}, {}},
                      AccTypeCase{atRDC, {"Real", "Demo", "Contest"}, {"r", "d", "c"}},
                      AccTypeCase{atRDCA, {"Real", "Demo", "Contest", "Admin"}, {"r", "d", "c", "a"}},
                      AccTypeCase{atRDCO, {"Real", "Demo", "Contest", "Old"}, {"r", "d", "c", ""}},
                      AccTypeCase{atRDCOA, {"Real", "Demo", "Contest", "Admin", "Old"}, {"r", "d", "c", "a", ""}}));

TEST_F(SessionTest, LoginWindowFillsFromTheRegistryAndSavesWhatWasTyped) {
    using settings::HKEY_CURRENT_USER;
    // Seeds the registry so the window has remembered values to fill in.
    settings::RegWriteString(HKEY_CURRENT_USER, kLoginKey, "Server", "saved.example:2190");
    settings::RegWriteString(HKEY_CURRENT_USER, kLoginKey, "UserName", "saveduser");
    settings::RegWriteString(HKEY_CURRENT_USER, kLoginKey, "UserPrefix", "d");
    // The list is stored with b before a; the window shows it sorted.
    settings::SaveListToRegistry(HKEY_CURRENT_USER, std::string(kLoginKey) + "\\Servers", "Name",
                                  {"b.example:1", "a.example:2"});
    sck_.Settings.ShowAccType = atRDCO;
    // The prefix is cleared so that the chosen account type comes from the stored prefix "d".
    sck_.Settings.UserPrefix.clear();
    TQDXLoginForm* form = sck_.CreateLoginForm();
    EXPECT_EQ(form->Caption, "QDX Vorn");
    EXPECT_EQ(form->Server, "saved.example:2190");
    EXPECT_EQ(form->UserName, "saveduser");
    EXPECT_EQ(form->ServerList, (std::vector<std::string>{"a.example:2", "b.example:1"}));
    ASSERT_EQ(form->AccTypeIndex, 1);  // "Demo", from the stored prefix

    // A port that is no number is refused and nothing changes.
    form->Server = "other.example:http";
    EXPECT_FALSE(form->OkClick());
    const auto boxes = prompter_.AskedWithId("login-invalid-port");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Prompt.Text, "Invalid port in address 'other.example:http'.");
    // After the refusal the fields stay enabled for another try.
    EXPECT_TRUE(form->FieldsEnabled());

    // Accepted: the server text goes on top of the list, the settings are stored, and the
    // session takes server, remark, account and parameters from the window.
    form->Server = "127.0.0.1:1 /L:5 backup";
    form->UserName = "typed";
    form->Password = "typed-pw";
    form->AccTypeIndex = 3;  // "Old"
    EXPECT_TRUE(form->OkClick());
    EXPECT_EQ(sck_.Settings.ServerAddress, "127.0.0.1");
    EXPECT_EQ(sck_.Settings.ServerPortNo, 1);
    EXPECT_EQ(sck_.Settings.ServerRemark, "/L:5 backup");
    EXPECT_EQ(sck_.Settings.UserName, "typed");
    // "Old" sends an empty prefix, and the empty value is also what gets stored.
    EXPECT_EQ(sck_.Settings.UserPrefix, "");
    EXPECT_EQ(app_.AccessLevel, 5);
    EXPECT_EQ(settings::RegReadString(HKEY_CURRENT_USER, kLoginKey, "Server"), "127.0.0.1:1 /L:5 backup");
    EXPECT_EQ(settings::RegReadString(HKEY_CURRENT_USER, kLoginKey, "UserName"), "typed");
    EXPECT_EQ(settings::RegReadString(HKEY_CURRENT_USER, kLoginKey, "UserPrefix"), "");
    std::vector<std::string> servers;
    settings::LoadListFromRegistry(HKEY_CURRENT_USER, std::string(kLoginKey) + "\\Servers", "Name", servers);
    // The accepted server text goes first; the earlier entries follow in their sorted order.
    EXPECT_EQ(servers, (std::vector<std::string>{"127.0.0.1:1 /L:5 backup", "a.example:2", "b.example:1"}));
    // The password is never stored.
    const auto file = vorn_test::ReadFile(home_ / "registry.reg");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->find("typed-pw"), std::string::npos);
    // Nothing listens on port 1: the window is back, its fields enabled again.
    EXPECT_TRUE(sck_.LoginFormVisible());
    EXPECT_TRUE(form->FieldsEnabled());
}

// A name instead of a number, 0, 65536, a negative port and an empty port are all refused. The
// quoted address drops leading spaces and any remark after the port.
TEST_F(SessionTest, LoginWindowRefusesPortsAConnectionCannotUse) {
    sck_.Settings.ServerPortNo = 7;
    TQDXLoginForm* form = sck_.CreateLoginForm();
    const struct {
        const char* server;
        const char* address;  // as the message quotes it
    } cases[] = {{"other.example:http", "other.example:http"}, {"127.0.0.1:0 remark", "127.0.0.1:0"},
                 {"127.0.0.1:65536", "127.0.0.1:65536"},     {"  127.0.0.1:-5", "127.0.0.1:-5"},
                 {"127.0.0.1:", "127.0.0.1:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        // Clears the prompter so that each case counts only its own box.
        prompter_.Clear();
        form->Server = c.server;
        EXPECT_FALSE(form->OkClick());
        const auto boxes = prompter_.AskedWithId("login-invalid-port");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Prompt.Text, std::string("Invalid port in address '") + c.address + "'.");
        EXPECT_TRUE(form->FieldsEnabled());
        // A refused address changes nothing: the server list stays empty, no address is set, and
        // the port stays 7.
        EXPECT_TRUE(form->ServerList.empty());
        EXPECT_EQ(sck_.Settings.ServerAddress, "");
        EXPECT_EQ(sck_.Settings.ServerPortNo, 7);
    }
}

TEST_F(SessionTest, LoginWindowWithoutAPortKeepsTheSessionsPort) {
    ScriptedPeer peer;
    sck_.Settings.ShowAccType = atRDCO;
    sck_.Settings.NotRequestTables = true;
    // The server text below has no port, so the port the session already holds must be the peer's.
    sck_.Settings.ServerPortNo = peer.port();
    TQDXLoginForm* form = sck_.CreateLoginForm();
    // Without a colon, everything after the first space becomes the remark.
    form->Server = "127.0.0.1 backup line";
    form->UserName = kUser;
    form->Password = kPassword;
    form->AccTypeIndex = 3;  // "Old"
    ASSERT_TRUE(form->OkClick());
    // Serve plays the peer's side of the exchange, so the login it received can be checked.
    peer.Serve(sck_);
    EXPECT_EQ(peer.last_login().User, kUser);
    EXPECT_EQ(sck_.Settings.ServerAddress, "127.0.0.1");
    EXPECT_EQ(sck_.Settings.ServerPortNo, peer.port());
    EXPECT_EQ(sck_.Settings.ServerRemark, "backup line");
}

// With atRDCOA, "Old" is the fifth entry, after "Admin".
TEST_F(SessionTest, OldAccountTypeSendsTheUserNameWithoutPrefix) {
    ScriptedPeer peer;
    sck_.Settings.ShowAccType = atRDCOA;
    sck_.Settings.NotRequestTables = true;
    TQDXLoginForm* form = sck_.CreateLoginForm();
    form->Server = "127.0.0.1:" + std::to_string(peer.port());
    form->UserName = kUser;
    form->Password = kPassword;
    form->AccTypeIndex = 4;  // "Old"
    ASSERT_TRUE(form->OkClick());
    EXPECT_FALSE(form->FieldsEnabled()) << "disabled while the login is under way";
    peer.Serve(sck_);
    EXPECT_EQ(peer.last_login().User, kUser);
    EXPECT_EQ(peer.last_login().Password, kPassword);
    EXPECT_FALSE(sck_.LoginFormVisible()) << "closed once logged in";
}

// Cancelling when no login is under way still fires AfterLogout once and hides the window.
TEST_F(SessionTest, CancelWhileIdleReportsALogoutThatNeverWas) {
    TQDXLoginForm* form = sck_.CreateLoginForm();
    form->CancelClick();
    EXPECT_FALSE(sck_.LoginFormVisible());
    EXPECT_TRUE(HasEvent("AfterLogout(-,0,0)"));
}

// The first Login(true) shows the window; a second one only brings it to the front.
TEST_F(SessionTest, LoginWithTheWindowShownBringsItToFront) {
    sck_.Login(true);
    EXPECT_TRUE(sck_.LoginFormVisible());
    EXPECT_EQ(sck_.LoginForm()->RaisedCount(), 0);
    sck_.Login(true);
    EXPECT_EQ(sck_.LoginForm()->RaisedCount(), 1);
}

}  // namespace
}  // namespace session_test
