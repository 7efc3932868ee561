// The server going away: the disconnect question and its answers, the reconnect
// countdown, a silent server, a server that logs the session out.
#include "tests/qdx/session/session_fixture.h"

namespace session_test {
namespace {

using platform::TPromptAnswer;
using platform::TScriptedPrompter;

// The requests a session sends until every table has loaded: handshake, key, login,
// common options, table list, and per table (ten) its structure, keys and records.
constexpr int kLoadPackets = 35;
// Five session requests plus three for each of these ten tables make up kLoadPackets (5 + 10 × 3 =
// 35). The structure callback further down counts up to this number.
constexpr int kLoadedTables = 10;

// The name the disconnect texts use for the test server: the loopback address, the port, and a
// fixed suffix in parentheses.
std::string Name(const SessionTest&, uint16_t port) { return "127.0.0.1:" + std::to_string(port) + " (QDX Vorn)"; }

// In these tests the server is started with an option that makes it misbehave after kLoadPackets
// requests. The answers are queued on the scripted prompter before the login, and then the test
// waits for the disconnect question.
class DisconnectTest : public SessionTest {
protected:
    std::string ServerName() const { return Name(*this, server_.port()); }
    // Only prompts with the id "disconnect" count here; error boxes use the id "qdx-error".
    std::vector<TScriptedPrompter::TAsked> DisconnectQuestions() const { return prompter_.AskedWithId("disconnect"); }
    // The server goes away right after the last table has loaded, so the test does not
    // wait for the load: the session may already be past it.
    void StartLogin() {
        PointAtServer();
        ASSERT_TRUE(sck_.DoLogin(false));
    }
    bool WaitForQuestions(size_t n) {
        return WaitFor([&] { return DisconnectQuestions().size() >= n; });
    }
};

// The server closes after answering the load. The queued Yes picks Close all, the first of the
// three buttons, and the question has no countdown. After that answer the session is disconnected,
// has no connection and has closed its tables, with one terminate event and one logout event.
TEST_F(DisconnectTest, CloseAllEndsTheSessionWithItsEvents) {
    StartServer({"--drop-after", std::to_string(kLoadPackets)});
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    StartLogin();
    ASSERT_TRUE(WaitForQuestions(1)) << LogText();
    const auto asked = DisconnectQuestions()[0];
    EXPECT_EQ(asked.Prompt.Caption, "Error");
    EXPECT_EQ(asked.Prompt.Text, "Server '" + ServerName() + "' not available.");
    ASSERT_EQ(asked.Prompt.Buttons.size(), 3u);
    EXPECT_EQ(asked.Prompt.Buttons[0].Caption, "&Close all");
    EXPECT_EQ(asked.Prompt.Buttons[1].Caption, "&Work offline");
    EXPECT_EQ(asked.Prompt.Buttons[2].Caption, "&Reconnect");
    EXPECT_EQ(asked.Prompt.Countdown.Seconds, 0);
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_DISCONNECTED);
    EXPECT_EQ(sck_.Connection(), nullptr);
    EXPECT_TRUE(HasEvent("AfterTerminate(-,0,1)"));
    EXPECT_EQ(CountEvents("AfterLogout("), 1);
    EXPECT_FALSE(sck_.FindTable(std::string_view("Items"))->Loaded()) << "tables are closed";
    EXPECT_TRUE(probe_.TimerEnabled());
}

// The No answer picks Work offline. The session goes offline without a logout event and keeps the
// Items table with its eight records.
TEST_F(DisconnectTest, WorkOfflineKeepsTheTables) {
    StartServer({"--drop-after", std::to_string(kLoadPackets)});
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::No));
    StartLogin();
    ASSERT_TRUE(WaitForQuestions(1)) << LogText();
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_OFFLINE);
    EXPECT_EQ(sck_.Connection(), nullptr);
    EXPECT_TRUE(HasEvent("AfterOffline(-,0,1)"));
    EXPECT_EQ(CountEvents("AfterLogout("), 0);
    TQDXTableDef* items = sck_.FindTable(std::string_view("Items"));
    ASSERT_NE(items->DataSet(), nullptr);
    EXPECT_EQ(items->DataSet()->RecordCount(), 8);
    // Offline nothing more is asked, and logging out has nothing to do.
    EXPECT_TRUE(sck_.Logout());
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_OFFLINE);
}

// The server answers its last requests and closes at once. The watch must not take the
// session offline while those answers still wait to be handled: the last table would
// stay empty.
TEST_F(DisconnectTest, AnswersSentBeforeTheServerWentAreHandledFirst) {
    StartServer({"--drop-after", std::to_string(kLoadPackets)});
    sck_.Settings.Timings.WatchIntervalMs = 0;  // the watch runs before every packet
    int structures = 0;
    sck_.AfterGetOptions = [&](TQDXApplication*, TQDXSck* sck, TQDXTableDef* table, int, bool) {
        // The last structure's keys and records are the session's last requests: hold the
        // program here until the server has answered them and gone.
        if (table != nullptr && ++structures == kLoadedTables) {
            EXPECT_TRUE(qdx_wait_ended(sck->Connection(), vorn_test::kEventWaitMs));
        }
    };
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::No));
    StartLogin();
    ASSERT_TRUE(WaitForQuestions(1)) << LogText();
    // All ten structure callbacks must have run, including the one that was held, before the
    // question was asked.
    ASSERT_EQ(structures, kLoadedTables);
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_OFFLINE);
    // The eight records show that the answers received before the close were handled before the
    // session went offline.
    EXPECT_EQ(sck_.FindTable(std::string_view("Items"))->DataSet()->RecordCount(), 8);
}

// Retry answers the first question and logs in again to the same server, which drops the
// connection once more; Yes answers the second question. That gives two logins and two terminate
// events, but only one logout.
TEST_F(DisconnectTest, ReconnectLogsInAgain) {
    StartServer({"--drop-after", std::to_string(kLoadPackets)});
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Retry));
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    StartLogin();
    ASSERT_TRUE(WaitForQuestions(2)) << LogText();
    EXPECT_EQ(CountEvents("AfterLogin(-,0,1)"), 2) << "logged in again after the reconnect";
    EXPECT_EQ(CountEvents("AfterTerminate("), 2);
    EXPECT_EQ(CountEvents("AfterLogout("), 1) << "only closing everything logs out with events";
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_DISCONNECTED);
}

// With NotShowOfflineButton set, Work offline is left out, and the two remaining buttons keep the
// answers Yes and Retry, in that order.
TEST_F(DisconnectTest, HiddenOfflineButtonLeavesTwoChoices) {
    StartServer({"--drop-after", std::to_string(kLoadPackets)});
    sck_.Settings.NotShowOfflineButton = true;
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    StartLogin();
    ASSERT_TRUE(WaitForQuestions(1)) << LogText();
    const auto asked = DisconnectQuestions()[0];
    ASSERT_EQ(asked.Prompt.Buttons.size(), 2u);
    EXPECT_EQ(asked.Prompt.Buttons[0].Answer, TPromptAnswer::Yes);
    EXPECT_EQ(asked.Prompt.Buttons[1].Answer, TPromptAnswer::Retry);
}

// A ReconnectDelay of 3 gives the question a countdown, and WaitCountdown lets it run out. The
// captions go from 3 down to 0, the default and the result are both Retry, and the session logs in
// a second time.
TEST_F(DisconnectTest, CountdownReconnectsOnItsOwnWithoutErrorBoxes) {
    StartServer({"--drop-after", std::to_string(kLoadPackets)});
    sck_.Settings.ReconnectDelay = 3;
    prompter_.Push(TScriptedPrompter::WaitCountdown());
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    StartLogin();
    ASSERT_TRUE(WaitForQuestions(2)) << LogText();
    const auto first = DisconnectQuestions()[0];
    EXPECT_EQ(first.Result, TPromptAnswer::Retry);
    EXPECT_EQ(first.Captions, (std::vector<std::string>{"Recoonecting in 3 sec.", "Recoonecting in 2 sec.",
                                                       "Recoonecting in 1 sec.", "Recoonecting in 0 sec."}));
    EXPECT_EQ(first.Prompt.Default, TPromptAnswer::Retry);
    EXPECT_EQ(CountEvents("AfterLogin(-,0,1)"), 2);
    EXPECT_TRUE(prompter_.AskedWithId("qdx-error").empty()) << "a countdown shows no error boxes";
}

// The stopped server's port refuses connections. With a countdown, each failed attempt asks the
// disconnect question again with the "not responding" text instead of showing an error box, until
// the queued Yes ends the retries.
TEST_F(DisconnectTest, UnreachableServerWithCountdownKeepsTrying) {
    StartServer();
    const uint16_t port = server_.port();
    ASSERT_EQ(server_.Stop(), 0);
    PointAtServer();
    sck_.Settings.ServerPortNo = port;
    sck_.Settings.ReconnectDelay = 2;
    prompter_.Push(TScriptedPrompter::WaitCountdown());
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    EXPECT_FALSE(sck_.DoLogin(false));
    ASSERT_TRUE(WaitForQuestions(2)) << LogText();
    for (const auto& asked : DisconnectQuestions())
        EXPECT_EQ(asked.Prompt.Text, "Server '127.0.0.1:" + std::to_string(port) + " (QDX Vorn)' not responding.");
    EXPECT_TRUE(prompter_.AskedWithId("qdx-error").empty());
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_DISCONNECTED);
    ASSERT_TRUE(server_.Start({"--accounts", home_ / "accounts"})) << server_.error();
}

// The server never answers, and after 300 ms the login gives up. DoLogin still returns true here,
// so the test waits for the outcome through the state.
TEST_F(DisconnectTest, SilentServerWhileConnectingEndsNotResponding) {
    StartServer({"--silent-after", "0"});
    sck_.Settings.Timings.LoginTimeoutMs = 300;
    PointAtServer();
    ASSERT_TRUE(sck_.DoLogin(false));
    ASSERT_TRUE(WaitFor([&] { return sck_.ConnState() == QDX_STATE_DISCONNECTED; })) << LogText();
    EXPECT_EQ(CountLogEndingWith("Server '" + ServerName() + "' not responding (timeout)."), 1) << LogText();
    // While connecting without a countdown nobody is asked: the line is logged.
    EXPECT_TRUE(DisconnectQuestions().empty());
    EXPECT_EQ(sck_.Connection(), nullptr);
}

// The server goes silent after the load, and the 400 ms idle limit ends the session with the "not
// available" question.
TEST_F(DisconnectTest, SilentServerAfterLoginEndsWhenTheIdleTimeRunsOut) {
    StartServer({"--silent-after", std::to_string(kLoadPackets)});
    sck_.Settings.SckTimeout = 400;
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    StartLogin();
    ASSERT_TRUE(WaitForQuestions(1)) << LogText();
    EXPECT_EQ(DisconnectQuestions()[0].Prompt.Text, "Server '" + ServerName() + "' not available.");
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_DISCONNECTED);
}

// A packet that is too long ends the connection just as a server that goes away does, with the
// same question text.
TEST_F(DisconnectTest, OverlongPacketEndsTheConnection) {
    StartServer({"--overlong-after", std::to_string(kLoadPackets)});
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    StartLogin();
    ASSERT_TRUE(WaitForQuestions(1)) << LogText();
    EXPECT_EQ(DisconnectQuestions()[0].Prompt.Text, "Server '" + ServerName() + "' not available.");
}

// error is the code the server sends with its logout; asks says whether the session then asks the
// disconnect question.
struct ServerLogoutCase {
    int error;
    bool asks;
};

class ServerLogoutTest : public DisconnectTest, public ::testing::WithParamInterface<ServerLogoutCase> {};

TEST_P(ServerLogoutTest, LogoutFromTheServer) {
    const ServerLogoutCase c = GetParam();
    StartServer({"--logout-after", std::to_string(kLoadPackets), "--logout-error", std::to_string(c.error)});
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    PointAtServer();
    ASSERT_TRUE(sck_.DoLogin(false));
    ASSERT_TRUE(WaitFor([&] { return CountEvents("AfterLogout(") > 0; })) << LogText();
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_DISCONNECTED);
    EXPECT_EQ(CountEvents("AfterLogout("), 1);
    EXPECT_EQ(sck_.Connection(), nullptr);
    if (c.asks) {
        ASSERT_EQ(DisconnectQuestions().size(), 1u);
        EXPECT_EQ(DisconnectQuestions()[0].Prompt.Text, "LOGOUT received from server '" + ServerName() + "'.");
        EXPECT_TRUE(HasEvent("OnError(" + std::to_string(c.error) + ")"));
        EXPECT_TRUE(HasEvent("AfterTerminate(-,0,1)"));
    } else {
        EXPECT_TRUE(DisconnectQuestions().empty());
        EXPECT_EQ(CountEvents("OnError("), 0);
        EXPECT_TRUE(HasEvent("AfterLogout(-,0,1)"));
    }
}

// Error 0 is a plain logout: no question, no OnError, and a logout event. QDXERR_ACCESSDENIED and
// QDXERR_SESSIONLOST ask the question with the "LOGOUT received" text and report the code through
// OnError.
INSTANTIATE_TEST_SUITE_P(Errors, ServerLogoutTest,
                         ::testing::Values(ServerLogoutCase{0, false}, ServerLogoutCase{QDXERR_ACCESSDENIED, true},
                                           ServerLogoutCase{QDXERR_SESSIONLOST, true}));

}  // namespace
}  // namespace session_test
