// Logout with each of its options, against a logged-in session.
#include "tests/qdx/session/session_fixture.h"

namespace session_test {
namespace {

using platform::TPromptAnswer;
using platform::TScriptedPrompter;

// One row of the logout table: the options handed to Logout, the scripted inputs (the prompt
// answer and BeforeLogout's verdict), then the expected outcome. The rows in the suite below list
// their values in this field order.
struct LogoutCase {
    const char* name;
    TQDXLogoutOptions options;
    TPromptAnswer answer;  // to the confirmation, when asked
    bool before_logout;    // what BeforeLogout answers
    // Expected:
    bool result;
    // ConnState read as soon as Logout returns, before any server answer is handled.
    // "WaitsForTheServer" expects QDX_STATE_LOGGED_IN here even though the session ends
    // afterwards.
    int state_right_after;
    bool ends;  // the session ends (now, or when the server answers)
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const LogoutCase& c) { return out << c.name; }

class LogoutTest : public SessionTest, public ::testing::WithParamInterface<LogoutCase> {};

TEST_P(LogoutTest, OptionsDecideWhatHappens) {
    const LogoutCase c = GetParam();
    const bool ask = c.options.AskFirst;
    const bool fire = c.options.FireEvents;
    StartServer();
    LoginAndLoad();
    int before_calls = 0;
    // Counts the calls so the test can check that BeforeLogout runs exactly once with FireEvents
    // and never without it.
    sck_.BeforeLogout = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int) {
        ++before_calls;
        return c.before_logout;
    };
    // An answer is queued only when a confirmation is expected. An unexpected prompt would fall
    // back to its default, and the AskedWithId check below would still catch it.
    if (ask) prompter_.Push(TScriptedPrompter::Answer(c.answer));
    // Cleared so that events from login and loading are not counted by CountEvents below.
    events_.clear();

    EXPECT_EQ(sck_.Logout(c.options), c.result);
    EXPECT_EQ(sck_.ConnState(), c.state_right_after);
    EXPECT_EQ(before_calls, fire ? 1 : 0);
    const auto confirmations = prompter_.AskedWithId("confirm-logout");
    // BeforeLogout runs before the prompt, and a refusal skips the prompt. For example,
    // "BeforeLogoutRefuses" (ask, fire, refuse) expects no confirmation. "AskedWithoutEvents"
    // (ask, no events) expects one.
    if (ask && (!fire || c.before_logout)) {
        ASSERT_EQ(confirmations.size(), 1u);
        EXPECT_EQ(confirmations[0].Prompt.Text, "Are you sure you want to disconnect from server '127.0.0.1:" +
                                                    std::to_string(server_.port()) + " (QDX Vorn)'?");
    } else {
        EXPECT_TRUE(confirmations.empty());
    }
    if (c.ends) {
        // Waiting for the server: its QDX_LOGOUT completes it.
        ASSERT_TRUE(WaitFor([&] { return sck_.ConnState() == QDX_STATE_DISCONNECTED; })) << LogText();
        EXPECT_EQ(sck_.Connection(), nullptr);
        // The server's answer logs out with events whatever the call said.
        const int expected_logouts = fire || c.options.WaitForServer ? 1 : 0;
        EXPECT_EQ(CountEvents("AfterLogout("), expected_logouts);
        if (expected_logouts == 1) {
            EXPECT_TRUE(HasEvent("AfterLogout(-,0,1)"));
        }
        // Tables close unless KeepTables is set, and a logout completed by the server closes them
        // anyway. "KeepTables" therefore expects Items still loaded, and "WaitsForTheServer"
        // expects it closed.
        const bool tables_closed = !c.options.KeepTables || c.options.WaitForServer;
        TQDXTableDef* items = sck_.FindTable(std::string_view("Items"));
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(items->Loaded(), !tables_closed);
    } else {
        // A refused logout, whether by the prompt or by BeforeLogout, must leave the connection,
        // the state and the loaded data exactly as they were.
        EXPECT_EQ(sck_.ConnState(), QDX_STATE_LOGGED_IN);
        EXPECT_NE(sck_.Connection(), nullptr);
        EXPECT_EQ(CountEvents("AfterLogout("), 0);
        EXPECT_TRUE(sck_.GetDataLoaded());
    }
}

// Only "AskedNo" and "BeforeLogoutRefuses" make Logout return false. "WaitsForTheServer" returns
// true yet stays logged in until the server's QDX_LOGOUT arrives.
INSTANTIATE_TEST_SUITE_P(
    Combinations, LogoutTest,
    ::testing::Values(
        LogoutCase{"Quiet", {.FireEvents = false}, TPromptAnswer::None, true, true, QDX_STATE_DISCONNECTED, true},
        LogoutCase{"WithEvents", {}, TPromptAnswer::None, true, true, QDX_STATE_DISCONNECTED, true},
        LogoutCase{"KeepTables", {.KeepTables = true}, TPromptAnswer::None, true, true, QDX_STATE_DISCONNECTED, true},
        LogoutCase{"AskedYes", {.AskFirst = true}, TPromptAnswer::Yes, true, true, QDX_STATE_DISCONNECTED, true},
        LogoutCase{"AskedNo", {.AskFirst = true}, TPromptAnswer::No, true, false, QDX_STATE_LOGGED_IN, false},
        LogoutCase{"AskedWithoutEvents", {.AskFirst = true, .FireEvents = false}, TPromptAnswer::Yes, true, true,
                   QDX_STATE_DISCONNECTED, true},
        LogoutCase{"BeforeLogoutRefuses", {.AskFirst = true}, TPromptAnswer::Yes, false, false, QDX_STATE_LOGGED_IN,
                   false},
        LogoutCase{"WaitsForTheServer", {.FireEvents = false, .WaitForServer = true}, TPromptAnswer::None, true, true,
                   QDX_STATE_LOGGED_IN, true}),
    [](const ::testing::TestParamInfo<LogoutCase>& info) { return std::string(info.param.name); });

// Without StartServer and login, Logout returns true at once. It skips BeforeLogout, the events
// and the prompt, even with AskFirst set.
TEST_F(SessionTest, LogoutOfANeverConnectedSessionDoesNothing) {
    int before_calls = 0;
    sck_.BeforeLogout = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int) {
        ++before_calls;
        return true;
    };
    EXPECT_TRUE(sck_.Logout({.AskFirst = true}));
    EXPECT_EQ(before_calls, 0);
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(prompter_.Asked().empty());
}

// FindSocket matches both the address with its port and the connection pointer. The neighbouring
// port matches nothing. After CloseAllServers the session logs out with events and is no longer
// found by address.
TEST_F(SessionTest, ApplicationClosesEveryServer) {
    StartServer();
    LoginAndLoad();
    EXPECT_TRUE(app_.IsConnected());
    EXPECT_EQ(app_.FindSocket("127.0.0.1", server_.port()), &sck_);
    EXPECT_EQ(app_.FindSocket(sck_.Connection()), &sck_);
    EXPECT_EQ(app_.FindSocket("127.0.0.1", server_.port() + 1), nullptr);
    app_.CloseAllServers();
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_DISCONNECTED);
    EXPECT_TRUE(HasEvent("AfterLogout(-,0,1)"));
    EXPECT_FALSE(app_.IsConnected());
    EXPECT_EQ(app_.FindSocket("127.0.0.1", server_.port()), nullptr);
}

}  // namespace
}  // namespace session_test
