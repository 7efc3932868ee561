// Server messages: collected in the application's store, and a panic message ending
// the session.
#include "tests/qdx/session/scripted_peer.h"

namespace session_test {
namespace {

// Each "--message" argument makes the test server send one message. OnNewMessage fires once per
// message, and the store keeps them in arrival order.
TEST_F(SessionTest, ServerMessagesReachTheApplicationsStore) {
    StartServer({"--message", "Maintenance tonight", "--message", "Prices delayed"});
    int announced = 0;
    app_.OnNewMessage = [&](QObject*) { ++announced; };
    LoginAndLoad();
    EXPECT_EQ(announced, 2);
    ASSERT_NE(app_.MessageStore(), nullptr);
    kiv::TKivMemoryData& store = *app_.MessageStore();
    ASSERT_EQ(store.RecordCount(), 2);
    std::vector<std::string> texts;
    for (int i = 0; i < store.RecordCount(); ++i) texts.push_back(store.RecordFieldAsString(i, store.FieldByName("Text")));
    EXPECT_EQ(texts, (std::vector<std::string>{"Maintenance tonight", "Prices delayed"}));
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_LOGGED_IN) << "information messages leave the session alone";
}

// The text placed in the message record's Level field, and whether that level must end the
// session.
struct LevelCase {
    const char* level;
    bool ends;
};

class PanicMessageTest : public SessionTest, public ::testing::WithParamInterface<LevelCase> {};

// A ScriptedPeer plays the server by hand so that the message record's Level field can be chosen.
TEST_P(PanicMessageTest, PanicLevelLogsTheSessionOut) {
    const LevelCase c = GetParam();
    ScriptedPeer peer;
    PointAt(sck_.Settings, peer.port());
    // Both settings keep the session from requesting tables and items on its own. That leaves the
    // exchange to the packets this test sends.
    sck_.Settings.NotRequestTables = true;
    sck_.Settings.AutoRequestItems = false;
    peer.Login(sck_);
    ASSERT_TRUE(peer.Send(qdx_pkt_addtable_reply(0, 7, "Messages", "Messages", "Messages")));
    // Adding the table makes the session ask for its options twice. Both requests are drained
    // before the structure reply goes out.
    ASSERT_FALSE(peer.ReceiveOpcode(QDX_GETOPTIONS).empty());
    ASSERT_FALSE(peer.ReceiveOpcode(QDX_GETOPTIONS).empty());
    QDXStructure structure;
    structure.TableId = 7;
    for (const char* name : {"Level", "Subject", "Text"}) {
        QDXFieldDef field;
        field.Type = QDX_TYPE_STRING;
        field.Name = name;
        field.Caption = name;
        structure.Fields.push_back(field);
    }
    ASSERT_TRUE(peer.Send(qdx_pkt_getoptions_reply(0, structure)));
    QDXRecord record;
    record.Id = 1;
    record.Values = {QDXValue::String(c.level), QDXValue::String("Server"), QDXValue::String("Going down")};
    ASSERT_TRUE(peer.Send(qdx_pkt_additembytable_reply(0, 7, record)));
    // The record being in the store shows it was processed. Only after that is the state check
    // below meaningful.
    ASSERT_TRUE(WaitFor([&] { return app_.MessageStore() != nullptr && app_.MessageStore()->RecordCount() == 1; }))
        << LogText();
    if (c.ends) {
        EXPECT_TRUE(WaitFor([&] { return sck_.ConnState() == QDX_STATE_DISCONNECTED; }));
    } else {
        // Whatever was queued behind the record has run.
        QCoreApplication::processEvents();
        // A second round runs work posted by the first, so a logout queued late would still show
        // up.
        QCoreApplication::processEvents();
        EXPECT_EQ(sck_.ConnState(), QDX_STATE_LOGGED_IN);
    }
    EXPECT_EQ(CountEvents("AfterLogout("), c.ends ? 1 : 0);
}

// "PANIC" and "panic" show that the match ignores case, and "0" also ends the session. "1", "INFO"
// and an empty level leave it logged in.
INSTANTIATE_TEST_SUITE_P(Levels, PanicMessageTest,
                         ::testing::Values(LevelCase{"PANIC", true}, LevelCase{"panic", true}, LevelCase{"0", true},
                                           LevelCase{"1", false}, LevelCase{"INFO", false}, LevelCase{"", false}));

}  // namespace
}  // namespace session_test
