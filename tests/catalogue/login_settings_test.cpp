// The login dialog's model and the stored server lists.
#include <gtest/gtest.h>

#include "catalogue/login_settings.h"
#include "catalogue/login_settings_servers.h"
#include "settings/reg.h"
#include "platform/prompter.h"
#include "tests/support/temp_folder.h"

namespace {

using vorn_test::ScopedEnv;
using vorn_test::TempFolder;

// Key of the login dialog's stored values, which Stored reads from.
constexpr const char* kLogin = "\\SOFTWARE\\Morva\\Vorn4\\Login";

class LoginTest : public ::testing::Test {
protected:
    // Only the registry is redirected into folder_, so each test starts with no stored login
    // values.
    LoginTest() : env_("VORN_REGISTRY", folder_ / "registry.reg"), guard_(prompter_) {}

    std::string Stored(const std::string& name) {
        return settings::RegReadString(settings::HKEY_CURRENT_USER, kLogin, name);
    }

    TempFolder folder_;
    ScopedEnv env_;
    platform::TScriptedPrompter prompter_;
    platform::TScopedPrompter guard_;
};

TEST_F(LoginTest, OkParsesHostAndPort) {
    struct Case {
        std::string server;
        bool ok;
        std::string host;
        int port;
        std::string error;
    };
    // The host is the text before ":", the port is the digits after it up to the first space, and
    // the rest is a remark; leading spaces are dropped. A missing, non-numeric, negative or
    // above-65535 port is refused, and the message quotes the address up to its first space.
    const Case cases[] = {
        {"quotes:2000 main office", true, "quotes", 2000, ""},
        {"127.0.0.1:5000", true, "127.0.0.1", 5000, ""},
        {"  quotes:2000", true, "quotes", 2000, ""},
        {"quotes", false, "", 0, "Invalid port in address 'quotes'."},
        {"quotes main:2000", false, "", 0, "Invalid port in address 'quotes'."},
        {"quotes:abc remark", false, "", 0, "Invalid port in address 'quotes:abc'."},
        {"quotes:", false, "", 0, "Invalid port in address 'quotes:'."},
        {"quotes:70000", false, "", 0, "Invalid port in address 'quotes:70000'."},
        {"quotes:-1", false, "", 0, "Invalid port in address 'quotes:-1'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        prompter_.Clear();
        TFrmILogin login;
        // Starting from a one-entry list shows that success puts the typed server first, giving
        // two entries, while failure leaves the list as it was.
        login.ServerList = {"other:1"};
        login.EdtServerChange(c.server);
        EXPECT_EQ(login.BtnOkClick(), c.ok);
        if (c.ok) {
            EXPECT_EQ(login.ServerHost, c.host);
            EXPECT_EQ(login.ServerPort, c.port);
            EXPECT_EQ(login.ModalResult, TModalResult::mrOk);
            EXPECT_FALSE(login.ControlsEnabled);
            EXPECT_EQ(login.ServerList.front(), login.EdtServer);
            EXPECT_EQ(login.ServerList.size(), 2u);
            EXPECT_TRUE(prompter_.Asked().empty());
        } else {
            ASSERT_EQ(prompter_.AskedWithId("invalid-port").size(), 1u);
            EXPECT_EQ(prompter_.Asked()[0].Prompt.Text, c.error);
            EXPECT_EQ(prompter_.Asked()[0].Prompt.Kind, platform::TPromptKind::Error);
            EXPECT_EQ(login.ModalResult, TModalResult::mrNone);
            EXPECT_TRUE(login.ControlsEnabled);
            EXPECT_EQ(login.ServerList, std::vector<std::string>{"other:1"});
        }
        // Close enables the controls again whether OK succeeded or not.
        login.Close();
        EXPECT_TRUE(login.ControlsEnabled);
    }
}

TEST_F(LoginTest, StoredPrefixSelectsTheAccountType) {
    struct Case {
        const char* prefix;
        int fresh;     // a dialog with no type chosen
        int selected;  // a dialog with "Contest" chosen before
    };
    // "r", "d" and "c" select types 0, 1 and 2. Any other prefix, including an empty or upper-case
    // one, leaves EdtAccType unchanged: -1 on a fresh dialog, 2 when Contest was chosen.
    // AccountPrefix keeps the stored text either way.
    const Case cases[] = {{"d", 1, 1}, {"r", 0, 0}, {"c", 2, 2}, {"", -1, 2}, {"x", -1, 2}, {"D", -1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        settings::RegWriteString(settings::HKEY_CURRENT_USER, kLogin, "UserPrefix", c.prefix);
        TFrmILogin login;
        login.LoadFromRegistry();
        EXPECT_EQ(login.EdtAccType, c.fresh);
        login.EdtAccType = 2;
        login.LoadFromRegistry();
        EXPECT_EQ(login.EdtAccType, c.selected);
        EXPECT_EQ(login.AccountPrefix, c.prefix);
    }
    TFrmILogin login;
    // Type 1 maps to the prefix "d".
    login.EdtAccTypeChange(1);
    EXPECT_EQ(login.AccountPrefix, "d");
    login.EdtAccTypeChange(7);  // no such type: nothing changes
    EXPECT_EQ(login.EdtAccType, 1);
    EXPECT_EQ(login.AccountPrefix, "d");
}

TEST_F(LoginTest, CancelStillStoresWhatTheDialogShowsButNeverThePassword) {
    TFrmILogin login;
    login.LoadFromRegistry();
    login.EdtNameChange("trader");
    login.EdtPasswordChange("s3cret-Pa55");
    login.EdtServerChange("quotes:2000 main office");
    login.EdtAccTypeChange(2);
    // Cancel sets mrCancel, yet StoreToRegistry still writes the name, server and prefix.
    login.BtnCancelClick();
    login.Close();
    ASSERT_TRUE(login.StoreToRegistry());

    EXPECT_EQ(login.ModalResult, TModalResult::mrCancel);
    EXPECT_EQ(Stored("UserName"), "trader");
    EXPECT_EQ(Stored("Server"), "quotes:2000 main office");
    EXPECT_EQ(Stored("UserPrefix"), "c");
    // The raw registry file is searched, which shows the password is absent from every value, not
    // just from one name.
    const std::optional<std::string> file = vorn_test::ReadFile(folder_ / "registry.reg");
    ASSERT_TRUE(file);
    EXPECT_NE(file->find("trader"), std::string::npos);
    EXPECT_EQ(file->find("s3cret-Pa55"), std::string::npos);

    TFrmILogin next;
    next.LoadFromRegistry();
    EXPECT_EQ(next.EdtName, "trader");
    EXPECT_EQ(next.EdtServer, "quotes:2000 main office");
    EXPECT_EQ(next.EdtPassword, "");
    EXPECT_EQ(next.EdtAccType, 2);
}

TEST_F(LoginTest, UsedServersMoveToTheTopAndComeFirstNextTime) {
    TFrmILogin login;
    login.ServerList = {"a:1", "b:2", "c:3"};
    // Leaving the field moves the current server to the top without duplicating it.
    login.EdtServerChange("c:3");
    login.EdtServerExit();
    EXPECT_EQ(login.ServerList, (std::vector<std::string>{"c:3", "a:1", "b:2"}));
    login.EdtServerChange("");
    login.EdtServerExit();  // an empty field adds nothing
    EXPECT_EQ(login.ServerList.size(), 3u);

    // After OK with "b:2", the stored list starts with it and keeps the other servers in their
    // order.
    login.EdtServerChange("b:2");
    ASSERT_TRUE(login.BtnOkClick());
    ASSERT_TRUE(login.StoreToRegistry());
    TFrmILogin next;
    next.LoadFromRegistry();
    EXPECT_EQ(next.ServerList, (std::vector<std::string>{"b:2", "c:3", "a:1"}));
}

TEST_F(LoginTest, FieldsKeepToTheirLimits) {
    TFrmILogin login;
    // Over-long texts are cut to 80, 80 and 255 characters.
    login.EdtNameChange(std::string(100, 'n'));
    login.EdtPasswordChange(std::string(100, 'p'));
    login.EdtServerChange(std::string(300, 's'));
    EXPECT_EQ(login.EdtName.size(), 80u);
    EXPECT_EQ(login.EdtPassword.size(), 80u);
    EXPECT_EQ(login.EdtServer.size(), 255u);
    EXPECT_EQ(TFrmILogin::AccountTypes(), (std::vector<std::string>{"Real", "Demo", "Contest"}));
}

TEST_F(LoginTest, ServerListValueRoundTrips) {
    struct Case {
        std::string stored;
        TFrmCopt::TServerGrid grid;
        std::string saved;
    };
    // The stored text alternates host and port separated by ";". An odd count gives the last host
    // an empty port, an empty text gives one empty row, and saving joins the grid back the same
    // way.
    const Case cases[] = {
        {"a;1;b;2", {{"a", "1"}, {"b", "2"}}, "a;1;b;2"},
        {"a;1;b", {{"a", "1"}, {"b", ""}}, "a;1;b"},
        {"host", {{"host", ""}}, "host"},
        {"", {{"", ""}}, ""},
    };
    TFrmCopt copt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings::RegWriteString(settings::HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn", "Servers", c.stored);
        // The grid starts with stale rows to show that LoadServers replaces it instead of
        // appending to it.
        TFrmCopt::TServerGrid grid = {{"stale", "9"}, {"stale", "8"}};
        copt.LoadServers(grid);
        EXPECT_EQ(grid, c.grid);
        ASSERT_TRUE(copt.SaveServers(grid));
        EXPECT_EQ(settings::RegReadString(settings::HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn", "Servers"),
                  c.saved);
    }
    // An empty list leaves no value behind.
    platform::TRegistry reg;
    // After the last case saved an empty grid, no Servers value is left in the key.
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Morva\\Vorn", false));
    EXPECT_FALSE(reg.ValueExists("Servers"));

    // The key follows the name the main window gives.
    copt.RegName = "Other";
    // RegName selects the key the servers are saved under, next to the default Vorn key.
    ASSERT_TRUE(copt.SaveServers({{"x", "1"}, {"y", "2"}}));
    EXPECT_EQ(settings::RegReadString(settings::HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Other", "Servers"), "x;1;y;2");
}

}  // namespace

namespace {

TEST_F(LoginTest, AWorkingLoginIsRememberedFirstWithItsAccountTypeAndName) {
    // A list and a prefix are stored first, so the test shows RememberWorkingLogin putting its
    // server ahead of them and replacing the prefix.
    TFrmILogin before;
    before.ServerList = {"a:1", "b:2 office"};
    before.EdtServerChange("a:1");
    before.AccountPrefix = "c";
    ASSERT_TRUE(before.StoreToRegistry());

    // The server is trimmed before it is stored, and an entry already in the list moves to the
    // front instead of appearing twice.
    ASSERT_TRUE(TFrmILogin::RememberWorkingLogin("  b:2 office ", "d", "trader"));
    TFrmILogin next;
    next.LoadFromRegistry();
    EXPECT_EQ(next.EdtServer, "b:2 office");
    EXPECT_EQ(next.ServerList, (std::vector<std::string>{"b:2 office", "a:1"}));
    // The stored prefix "d" reads back as type 1.
    EXPECT_EQ(next.EdtAccType, 1);  // "Demo"
    EXPECT_EQ(next.EdtName, "trader");
    EXPECT_EQ(next.EdtPassword, "");
}

}  // namespace
