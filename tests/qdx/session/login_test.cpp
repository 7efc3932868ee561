// Logging in to qdxd and loading every table; refused logins; logging out.
#include "tests/qdx/session/session_fixture.h"

#include "qdx/wire/packet_header.h"
#include "tests/support/unusable_server_keys.h"

namespace session_test {
namespace {

// A full login against qdxd: one AfterLogin, no table left loading, and every published table
// filled.
TEST_F(SessionTest, LoginLoadsEveryTableAndReportsAfterLogin) {
    StartServer();
    LoginAndLoad();
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_LOGGED_IN);
    EXPECT_EQ(CountEvents("AfterLogin("), 1);
    EXPECT_TRUE(HasEvent("AfterLogin(-,0,1)"));
    EXPECT_FALSE(probe_.ServerVersion().empty());
    EXPECT_EQ(sck_.LoadingTable(), "");
    // The full server name is address:port followed by the caption in parentheses.
    EXPECT_EQ(sck_.GetFullServerName(), "127.0.0.1:" + std::to_string(server_.port()) + " (QDX Vorn)");

    // Every table the server publishes was accepted, structured and filled.
    for (const char* name : {"Items", "StdIntervals", "IntervalsForItem", "ItemsBars", "FullItemsBars", "Time",
                             "Messages", "ClientOptions"}) {
        TQDXTableDef* table = sck_.FindTable(std::string_view(name));
        ASSERT_NE(table, nullptr) << name;
        EXPECT_TRUE(table->Loaded()) << name;
        EXPECT_FALSE(table->Dynamic) << name << " is bound to the table kept for it";
        ASSERT_NE(table->DataSet(), nullptr) << name;
        EXPECT_TRUE(table->DataSet()->Active()) << name;
        // The first field of each dataset is "_Id_".
        EXPECT_EQ(table->DataSet()->Fields(0).FieldName(), "_Id_") << name;
        EXPECT_TRUE(HasEvent("AfterAddTable(" + std::string(name) + "," + std::to_string(table->TableID) + ",1)"))
            << name;
    }
    TQDXTableDef* items = sck_.FindTable(std::string_view("Items"));
    // Items holds the 8 records that the server serves.
    EXPECT_EQ(items->DataSet()->RecordCount(), 8);
    for (const char* field : {"Name", "FullName", "TickSize"}) EXPECT_NE(items->DataSet()->FindField(field), nullptr);
    TQDXTableDef* bars = sck_.FindTable(std::string_view("ItemsBars"));
    for (const char* field : {"StaTS", "Opn", "High", "Low", "Cls", "Vol"})
        EXPECT_NE(bars->DataSet()->FindField(field), nullptr) << field;
    // The bar tables' keys, by which bars are asked for.
    for (const char* key : {"Name", "Interval", "StartTime"}) EXPECT_NE(bars->KeyByName(key), nullptr) << key;
    TQDXTableDef* full = sck_.FindTable(std::string_view("FullItemsBars"));
    for (const char* field : {"AskOpn", "BidVol"}) EXPECT_NE(full->DataSet()->FindField(field), nullptr) << field;
    // MessagesTable must be the same definition as the table of class "Messages".
    EXPECT_EQ(sck_.MessagesTable(), sck_.FindTableByClass("Messages"));
}

TEST_F(SessionTest, PasswordNeverReachesTheLogEvenWhenTracing) {
    StartServer();
    sck_.Settings.Trace = true;
    LoginAndLoad();
    // Both directions of the login exchange are traced, yet the password text must not appear
    // anywhere in the log.
    EXPECT_TRUE(LogContains(">> QDX_LOGIN"));
    EXPECT_TRUE(LogContains("<< QDX_LOGIN"));
    EXPECT_FALSE(LogContains(kPassword));
    // Nor is the login request kept for re-sending.
    const auto& last = probe_.LastSent();
    EXPECT_NE(last.size() >= 2 ? last[QDX_OFS_OPCODE] : 0, QDX_LOGIN);
}

TEST_F(SessionTest, WrongPasswordShowsTheErrorBoxAndReopensTheLoginWindow) {
    StartServer();
    PointAtServer("wrong");
    ASSERT_TRUE(sck_.DoLogin(false));
    ASSERT_TRUE(WaitFor([&] { return CountEvents("AfterLogin(") > 0; })) << LogText();
    EXPECT_TRUE(HasEvent("AfterLogin(-,0,0)"));
    // The refusal is reported through OnError and is also logged once.
    EXPECT_TRUE(HasEvent("OnError(1)"));
    EXPECT_EQ(CountLogEndingWith("ERROR: Invalid login name or password."), 1) << LogText();
    const auto boxes = prompter_.AskedWithId("qdx-error");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Prompt.Text, "Invalid login name or password.");
    EXPECT_EQ(boxes[0].Prompt.Kind, platform::TPromptKind::Error);
    // A refused login drops the connection completely and puts the login window back with its
    // fields enabled.
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_DISCONNECTED);
    EXPECT_EQ(sck_.Connection(), nullptr);
    EXPECT_TRUE(sck_.LoginFormVisible());
    EXPECT_TRUE(sck_.LoginForm()->FieldsEnabled());
    EXPECT_EQ(CountEvents("AfterLogout("), 0) << "a refused login ends without logout events";
}

// The server refuses every login with code 5, and AfterLoginError receives that code.
TEST_F(SessionTest, RefusedLoginStopsWhenAfterLoginErrorSaysSo) {
    StartServer({"--refuse-logins", "5"});
    PointAtServer();
    std::vector<int> codes;
    sck_.AfterLoginError = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int code) {
        codes.push_back(code);
        // Returning false hands the refusal to this handler: no AfterLogin fires, and the session
        // stays connecting.
        return false;
    };
    ASSERT_TRUE(sck_.DoLogin(false));
    ASSERT_TRUE(WaitFor([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int>{5});
    EXPECT_EQ(CountEvents("AfterLogin("), 0);
    EXPECT_EQ(CountLogEndingWith("ERROR: Logins disabled."), 1) << LogText();
    // The handler took over: the session is left to it, still connecting.
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_CONNECTING);
}

// A server key the session key cannot be enciphered with ends the attempt the way a
// refused handshake does: logged out, and the login error reported.
TEST_F(SessionTest, AnUnusableServerKeyEndsTheAttemptWithTheLoginError) {
    // Each case restarts the server with a server key the session cannot use.
    for (const auto& c : vorn_test::kUnusableServerKeys) {
        SCOPED_TRACE(c.modulus_bytes);
        ASSERT_NO_FATAL_FAILURE(StartServer({"--modulus-bytes", c.modulus_bytes}));
        PointAtServer();
        std::vector<int> codes;
        sck_.AfterLoginError = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int code) {
            codes.push_back(code);
            // Returning true lets the session itself end the attempt, so it ends up disconnected.
            return true;
        };
        // Clears the log so that the counts below see only this case.
        log_.clear();
        ASSERT_TRUE(sck_.DoLogin(false));
        ASSERT_TRUE(WaitFor([&] { return !codes.empty(); })) << LogText();
        EXPECT_EQ(codes, std::vector<int>{QDXERR_ENCRYPTIONINVALID});
        // The case's own reason and the general encryption error are each logged exactly once.
        EXPECT_EQ(CountLogEndingWith(c.reason), 1) << LogText();
        EXPECT_EQ(CountLogEndingWith("ERROR: Encryption invalid."), 1) << LogText();
        EXPECT_EQ(sck_.ConnState(), QDX_STATE_DISCONNECTED);
        EXPECT_EQ(sck_.Connection(), nullptr);
        // Stops the server so the next case can start a fresh one.
        ASSERT_EQ(server_.Stop(), 0);
    }
}

// The load check waits only for the tables the server announced; tables kept for others
// it never publishes do not hold it up.
TEST_F(SessionTest, LoadCheckCountsOnlyAnnouncedTables) {
    // The server publishes only five tables; the other three definitions stay unannounced.
    StartServer({"--tables", "Items,StdIntervals,IntervalsForItem,ItemsBars,ClientOptions"});
    LoginAndLoad();
    EXPECT_EQ(sck_.LoadingTable(), "");
    // Tables that were never announced exist as definitions but never load, and they do not keep
    // LoadingTable from becoming empty.
    for (const char* name : {"FullItemsBars", "Time", "Messages"}) {
        const TQDXTableDef* table = sck_.FindTable(std::string_view(name));
        ASSERT_NE(table, nullptr) << name;
        EXPECT_FALSE(table->Loaded()) << name;
    }
    EXPECT_TRUE(sck_.FindTable(std::string_view("Items"))->Loaded());
}

// Logged in, but the server has not announced a table yet: nothing has loaded.
TEST_F(SessionTest, LoadCheckWaitsForEveryTableUntilTheServerAnnouncesItsTables) {
    StartServer();
    // The session logs in without asking for any tables.
    sck_.Settings.NotRequestTables = true;
    PointAtServer();
    ASSERT_TRUE(sck_.DoLogin(false));
    ASSERT_TRUE(WaitFor([&] { return HasEvent("AfterLogin(-,0,1)"); })) << LogText();
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_LOGGED_IN);
    EXPECT_FALSE(sck_.GetDataLoaded());
    // LoadingTable still names a table the session is waiting for.
    EXPECT_FALSE(sck_.LoadingTable().empty());
}

TEST_F(SessionTest, ConnectRefusedReportsTheSocketErrorAndOffersTheLoginWindow) {
    StartServer();
    PointAtServer();
    const uint16_t port = server_.port();
    // With the server stopped, connecting to its port is refused.
    ASSERT_EQ(server_.Stop(), 0);
    sck_.Settings.ServerPortNo = port;
    EXPECT_FALSE(sck_.DoLogin(false));
    // Socket errors are reported as QDX_SOCKET_ERROR_BASE plus the errno value.
    EXPECT_TRUE(HasEvent("OnError(" + std::to_string(QDX_SOCKET_ERROR_BASE + ECONNREFUSED) + ")"));
    EXPECT_EQ(sck_.Connection(), nullptr);
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_DISCONNECTED);
    EXPECT_TRUE(sck_.LoginFormVisible());
    // Starts the server again with the accounts directory.
    ASSERT_TRUE(server_.Start({"--accounts", home_ / "accounts"})) << server_.error();
}

TEST_F(SessionTest, SecondLoginToTheSameServerLogsOutFirst) {
    StartServer();
    LoginAndLoad();
    tagQDXSOCKSTRUCT* first = sck_.Connection();
    events_.clear();
    // Logging in again to the same server replaces the first session silently and loads the data
    // anew.
    ASSERT_TRUE(sck_.DoLogin(false));
    EXPECT_NE(sck_.Connection(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return sck_.GetDataLoaded(); })) << LogText();
    EXPECT_EQ(CountEvents("AfterLogout("), 0) << "the first session ends without events";
    EXPECT_EQ(CountEvents("AfterLogin("), 1);
    (void)first;
}

TEST_F(SessionTest, AnotherSessionOnTheSameServerIsRefusedUnlessMultiConnect) {
    StartServer();
    LoginAndLoad();
    // A second session on the same application, pointed at the same server.
    TQDXSck second;
    second.SetQDXApp(&app_);
    PointAt(second.Settings, server_.port());
    // Without EnableMultiConnect this login fails at once, with an "already-connected" box.
    EXPECT_FALSE(second.DoLogin(false));
    const auto boxes = prompter_.AskedWithId("already-connected");
    ASSERT_EQ(boxes.size(), 1u);
    // Without a caption the name carries the (still unknown) server version.
    EXPECT_EQ(boxes[0].Prompt.Text, "Server '127.0.0.1:" + std::to_string(server_.port()) + " v.' already connected.");
    EXPECT_TRUE(second.LoginFormVisible());

    // Once multi-connect is enabled, the same login goes through and the application registers the
    // second socket.
    app_.EnableMultiConnect = true;
    EXPECT_TRUE(second.DoLogin(false));
    EXPECT_TRUE(WaitFor([&] { return second.ConnState() == QDX_STATE_LOGGED_IN; }));
    EXPECT_EQ(app_.FindSocket(second.Connection()), &second);
    // Logs the second session out without firing events, so none reach the test's handlers.
    second.Logout({.FireEvents = false});
}

}  // namespace
}  // namespace session_test
