// The session against a server the test plays itself: what it sends (sequence numbers,
// the confirmed bit, the copy kept for re-sending), how it reports errors, names and
// parameters, and how the dispatcher meets malformed and unknown packets.
#include "tests/qdx/session/scripted_peer.h"

#include <cmath>

#include "platform/clock.h"
#include "qdx/wire/packet_names.h"

namespace session_test {
namespace {

using platform::TPromptAnswer;
using platform::TScriptedPrompter;

class PeerTest : public SessionTest {
protected:
    void LoginToPeer() {
        PointAt(sck_.Settings, peer_.port());
        sck_.Settings.NotRequestTables = true;
        peer_.Login(sck_);
        // The common options at login, asked silently.
        const auto options = peer_.ReceiveOpcode(QDX_GETOPTIONS);
        ASSERT_FALSE(options.empty());
        EXPECT_EQ(SeqOf(options), QDX_SILENT_SEQ);
    }
    int16_t SendAndSeeSeq(uint8_t* packet) {
        EXPECT_EQ(sck_.SendPkt(packet), 0);
        const auto seen = peer_.Receive();
        EXPECT_FALSE(seen.empty());
        return seen.empty() ? -1 : SeqOf(seen);
    }

    ScriptedPeer peer_;
};

TEST_F(PeerTest, LoginSendsPrefixUserAndPasswordAndVersion) {
    LoginToPeer();
    EXPECT_EQ(peer_.last_login().User, std::string(kPrefix) + kUser);
    EXPECT_EQ(peer_.last_login().Password, kPassword);
    EXPECT_EQ(peer_.last_login().AccessLevel, 8);
    EXPECT_EQ(probe_.ServerVersion(), "3.2.1");
}

TEST_F(PeerTest, SequenceNumbersCountWrapAt9000AndTakeForcedNumbers) {
    LoginToPeer();
    const int next = probe_.SeqCounter();
    EXPECT_EQ(SendAndSeeSeq(qdx_pkt_gettables(sck_.NextSeq())), next);
    EXPECT_EQ(SendAndSeeSeq(qdx_pkt_gettables(sck_.NextSeq())), next + 1);

    sck_.ListProfiles(true);
    const auto listing = peer_.ReceiveOpcode(QDX_PROFILE);
    EXPECT_EQ(SeqOf(listing), QDX_SILENT_SEQ);
    EXPECT_EQ(probe_.ForcedSeq(), 0) << "a forced number is used once";
    sck_.ListProfiles(false);
    EXPECT_EQ(SeqOf(peer_.ReceiveOpcode(QDX_PROFILE)), next + 3);

    while (probe_.SeqCounter() < 8999) sck_.NextSeq();
    EXPECT_EQ(SendAndSeeSeq(qdx_pkt_gettables(sck_.NextSeq())), 8999);
    EXPECT_EQ(probe_.SeqCounter(), 9000);
    EXPECT_EQ(SendAndSeeSeq(qdx_pkt_gettables(sck_.NextSeq())), 1) << "9000 wraps to 1";
    EXPECT_EQ(probe_.SeqCounter(), 1);
    // A forced number wins over the wrap.
    while (probe_.SeqCounter() < 9500) sck_.NextSeq();
    probe_.SetForcedSeq(QDX_SILENT_SEQ);
    EXPECT_EQ(SendAndSeeSeq(qdx_pkt_gettables(sck_.NextSeq())), QDX_SILENT_SEQ);
    EXPECT_EQ(probe_.SeqCounter(), 9501);
}

TEST_F(PeerTest, ConfirmedBitAndTheCopyKeptForResending) {
    LoginToPeer();
    // A request longer than the 64000 bytes the copy once had is kept whole.
    const std::string options(100000, 'o');
    EXPECT_EQ(sck_.SendPkt(qdx_pkt_saveoptions(sck_.NextSeq(), 0, options.c_str())), 0);
    auto seen = peer_.ReceiveOpcode(QDX_SAVEOPTIONS);
    ASSERT_EQ(probe_.LastSent().size(), seen.size());
    EXPECT_EQ(probe_.LastSent(), seen);
    EXPECT_EQ(seen[QDX_OFS_FLAGS] & QDX_FLAG_CONFIRMED, 0);

    sck_.Settings.AlwaysConfirmed = true;
    EXPECT_EQ(sck_.SendPkt(qdx_pkt_gettables(sck_.NextSeq())), 0);
    seen = peer_.ReceiveOpcode(QDX_GETTABLES);
    EXPECT_NE(seen[QDX_OFS_FLAGS] & QDX_FLAG_CONFIRMED, 0);
    EXPECT_EQ(probe_.BytesOut() > 100000, true);
}

TEST_F(PeerTest, UnconfirmedRequestIsSentAgainConfirmedWhenTheUserAgrees) {
    LoginToPeer();
    int acknowledged = 0;
    sck_.AfterAcknowledge = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int, bool) { ++acknowledged; };
    EXPECT_EQ(sck_.SendPkt(qdx_pkt_deleteitembytable(sck_.NextSeq(), 4, 77)), 0);
    const auto first = peer_.ReceiveOpcode(QDX_DELETEITEMBYTABLE);
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    ASSERT_TRUE(peer_.Send(qdx_pkt_setencryption_reply(SeqOf(first), QDXERR_UNCONFIRMED)));
    const auto again = peer_.ReceiveOpcode(QDX_DELETEITEMBYTABLE);
    ASSERT_EQ(again.size(), first.size());
    EXPECT_NE(again[QDX_OFS_FLAGS] & QDX_FLAG_CONFIRMED, 0);
    EXPECT_TRUE(std::equal(first.begin() + QDX_HEADER_SIZE, first.end(), again.begin() + QDX_HEADER_SIZE));
    ASSERT_EQ(prompter_.AskedWithId("confirm-request").size(), 1u);
    EXPECT_EQ(prompter_.AskedWithId("confirm-request")[0].Prompt.Text, "Are you sure?");
    EXPECT_TRUE(WaitFor([&] { return acknowledged == 1; }));

    // Answered No, nothing goes out again.
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::No));
    ASSERT_TRUE(peer_.Send(qdx_pkt_setencryption_reply(0, QDXERR_UNCONFIRMED)));
    EXPECT_TRUE(WaitFor([&] { return acknowledged == 2; }));
    EXPECT_TRUE(peer_.Receive(200).empty());
}

TEST_F(PeerTest, ShortPacketIsCaughtAndDumpedWhole) {
    LoginToPeer();
    std::vector<int> errors;
    sck_.OnPacketError = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int opcode) { errors.push_back(opcode); };
    TQDXTableDef* items = sck_.FindTable(std::string_view("Items"));
    items->TableID = 4;
    // A record group that ends inside its count field.
    std::vector<uint8_t> bytes(14, 0);
    QDXPacketHeader header;
    header.Flags = QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
    header.Opcode = QDX_ADDITEMGROUP;
    header.Length = 14;
    qdx_write_header(bytes.data(), header);
    qdx_set_u16(bytes.data() + 12, 4, qdx_packet_order(bytes.data()));
    ASSERT_TRUE(peer_.SendBytes(bytes));
    ASSERT_TRUE(WaitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<int>{QDX_ADDITEMGROUP});
    EXPECT_EQ(CountLogEndingWith("!!! Error processing packet: packet too short (opcode=17)"), 1) << LogText();
    EXPECT_EQ(vorn_test::ReadFile(home_ / "packet.log"), std::string(bytes.begin(), bytes.end()));
    // The session goes on with the next packet.
    sck_.Settings.Trace = true;
    ASSERT_TRUE(peer_.Send(qdx_pkt_service_reply(0, 2190, 1, "ANY")));
    EXPECT_TRUE(WaitFor([&] { return CountLogEndingWith("<< QDX_SERVICE") == 1; }));
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_LOGGED_IN);
}

TEST_F(PeerTest, UnknownOpcodeIsTracedAndIgnored) {
    LoginToPeer();
    sck_.Settings.Trace = true;
    int packets = 0;
    sck_.AfterPacket = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int, bool success) {
        EXPECT_TRUE(success);
        ++packets;
    };
    // A request form the server has no business sending (opcode 4), then one above 28.
    ASSERT_TRUE(peer_.Send(qdx_pkt_getitems(0, 1, 0, 0, 0)));
    std::vector<uint8_t> bytes(12, 0);
    QDXPacketHeader header;
    header.Flags = QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
    header.Opcode = 99;
    header.Length = 12;
    qdx_write_header(bytes.data(), header);
    ASSERT_TRUE(peer_.SendBytes(bytes));
    ASSERT_TRUE(WaitFor([&] { return packets == 2; }));
    EXPECT_EQ(CountLogEndingWith("<< Unknown packet"), 2);
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_LOGGED_IN);
}

TEST_F(PeerTest, DetailsInHtmlGoToAPrivateFile) {
    LoginToPeer();
    sck_.Views = &views_;
    setenv("TMPDIR", home_.Path().c_str(), 1);
    TQDXTableDef* items = sck_.FindTable(std::string_view("Items"));
    items->TableID = 4;
    const std::string html = "  <HTML><body>Report</body></html>";
    ASSERT_TRUE(peer_.Send(qdx_pkt_itemdetails_reply(0, 4, 31, QDXValue::String(html))));
    ASSERT_TRUE(WaitFor([&] { return !views_.details.empty(); }));
    unsetenv("TMPDIR");
    EXPECT_EQ(views_.details[0].title, "Record 31");
    ASSERT_TRUE(views_.details[0].is_url);
    const std::string prefix = "file://" + home_.Path() + "/";
    ASSERT_EQ(views_.details[0].body.rfind(prefix, 0), 0u) << views_.details[0].body;
    const std::string path = views_.details[0].body.substr(7);
    EXPECT_EQ(vorn_test::ReadFile(path), html);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "nobody else may read or replace it";
}

TEST_F(PeerTest, DeletedTableIsGoneAndNotHandedToTheEvent) {
    LoginToPeer();
    std::vector<std::string> seen;
    sck_.AfterDeleteTable = [&](TQDXApplication*, TQDXSck*, TQDXTableDef* table, int id, bool success) {
        seen.push_back((table ? table->TableName : std::string("-")) + "," + std::to_string(id) + "," +
                       (success ? "1" : "0"));
    };
    sck_.Settings.TableClassesOpt = tcDisclaim;
    sck_.Settings.TableClasses.clear();
    ASSERT_TRUE(peer_.Send(qdx_pkt_addtable_reply(0, 40, "News", "News", "News of the day")));
    ASSERT_TRUE(WaitFor([&] { return sck_.FindTable(40) != nullptr; }));
    EXPECT_TRUE(sck_.FindTable(40)->Dynamic);
    const int count = sck_.GetTablesCount();
    ASSERT_TRUE(peer_.Send(qdx_pkt_deletetable_reply(0, 40)));
    ASSERT_TRUE(peer_.Send(qdx_pkt_deletetable_reply(0, 41)));
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"-,40,1", "-,41,0"}));
    EXPECT_EQ(sck_.FindTable(40), nullptr);
    EXPECT_EQ(sck_.GetTablesCount(), count - 1);
}

struct ClassCase {
    TTableClassesOpt option;
    std::vector<std::string> classes;
    const char* table_class;
    int16_t id;
    bool accepted;
};

class TableClassTest : public PeerTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(TableClassTest, TablesAreTakenByClassOrId) {
    const ClassCase c = GetParam();
    LoginToPeer();
    sck_.Settings.TableClassesOpt = c.option;
    sck_.Settings.TableClasses = c.classes;
    ASSERT_TRUE(peer_.Send(qdx_pkt_addtable_reply(0, c.id, c.table_class, "Announced", "Caption")));
    ASSERT_TRUE(WaitFor([&] { return CountEvents("AfterAddTable(") == 1; }));
    EXPECT_EQ(sck_.FindTable(std::string_view("Announced")) != nullptr, c.accepted);
    EXPECT_EQ(CountEvents("AfterAddTable(Announced," + std::to_string(c.id) + ",1)"), c.accepted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rules, TableClassTest,
                         ::testing::Values(ClassCase{tcAccept, {"News"}, "News", 9, true},
                                           ClassCase{tcAccept, {"News"}, "Quotes", 9, false},
                                           ClassCase{tcAccept, {"12"}, "Quotes", 12, true},
                                           ClassCase{tcDisclaim, {"News"}, "News", 9, false},
                                           ClassCase{tcDisclaim, {"12"}, "Quotes", 12, false},
                                           ClassCase{tcDisclaim, {"News"}, "Quotes", 9, true},
                                           ClassCase{tcDisclaim, {}, "Quotes", 9, true}));

// ---------------------------------------------------------------- error reporting

struct ErrorCase {
    int code;
    bool not_show_messages;
    int reconnect_delay;
    const char* logged;  // after "ERROR: "; null for nothing
    bool box;
};

class ProcessErrorTest : public SessionTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ProcessErrorTest, LogsAndShowsTheMessageOfTheCode) {
    const ErrorCase c = GetParam();
    sck_.Settings.NotShowMessages = c.not_show_messages;
    sck_.Settings.ReconnectDelay = c.reconnect_delay;
    sck_.ProcessError(c.code);
    EXPECT_EQ(sck_.LastErrorCode(), c.code);
    EXPECT_EQ(probe_.ErrorFlag(), c.code != 0);
    EXPECT_GT(probe_.LastErrorTime(), 0);
    if (c.logged) {
        EXPECT_EQ(CountLogEndingWith(std::string("ERROR: ") + c.logged), 1) << LogText();
        EXPECT_TRUE(HasEvent("OnError(" + std::to_string(c.code) + ")"));
    } else {
        EXPECT_TRUE(log_.empty());
        EXPECT_TRUE(events_.empty());
    }
    const auto boxes = prompter_.AskedWithId("qdx-error");
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
        EXPECT_EQ(boxes[0].Prompt.Text, c.logged);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ProcessErrorTest,
    ::testing::Values(ErrorCase{0, false, 0, nullptr, false},
                      ErrorCase{QDXERR_INVALIDLOGIN, false, 0, "Invalid login name or password.", true},
                      ErrorCase{QDXERR_INVALIDLOGIN, true, 0, "Invalid login name or password.", false},
                      ErrorCase{QDXERR_INVALIDLOGIN, false, 30, "Invalid login name or password.", false},
                      ErrorCase{QDXERR_LOGINSDISABLED, false, 0, "Logins disabled.", true},
                      ErrorCase{QDXERR_SESSIONLOST, false, 0, "Session lost.", false},
                      ErrorCase{200, false, 0, "Unhandled error: 200", false},
                      ErrorCase{QDX_SOCKET_ERROR_BASE + 111, false, 0,
                                "Windows socket error 10111. Check server address and TCP/IP settings.", true}));

TEST_F(SessionTest, ReportingAnErrorLogsItAndNoErrorClearsTheFlag) {
    sck_.ProcessError(QDXERR_ACCESSDENIED);
    EXPECT_EQ(CountLogEndingWith("ERROR: Access denied."), 1);
    sck_.ProcessError(0);
    EXPECT_FALSE(probe_.ErrorFlag());
}

TEST_F(SessionTest, SendingWithoutConnectionIsSessionLost) {
    sck_.Settings.Trace = true;
    EXPECT_EQ(sck_.SendPkt(qdx_pkt_gettables(sck_.NextSeq())), QDXERR_SESSIONLOST);
    EXPECT_EQ(sck_.SendPkt(nullptr), QDXERR_INVALIDFORMAT);
    EXPECT_EQ(CountLogEndingWith(">> QDX_GETTABLES"), 1);
    EXPECT_EQ(probe_.BytesOut(), 0);
}

// ---------------------------------------------------------------- names and parameters

TEST_F(SessionTest, ServerNamesWithAndWithoutCaption) {
    EXPECT_EQ(sck_.GetFullServerName(), "");
    EXPECT_EQ(sck_.GetServerNameWithoutVersion(), "");
    sck_.Settings.ServerAddress = "quotes.example";
    sck_.Settings.ServerPortNo = 2189;
    sck_.Settings.ServerRemark = "/L:4 main";
    EXPECT_EQ(sck_.GetFullServerName(), "quotes.example:2189 (QDX Vorn)");
    EXPECT_EQ(sck_.GetServerNameWithoutVersion(), "quotes.example:2189 /L:4 main");
    sck_.Settings.Caption.clear();
    EXPECT_EQ(sck_.GetFullServerName(), "quotes.example:2189 v. /L:4 main");
}

struct ServerNameCase {
    const char* text;
    const char* address;
    int port;
    bool refused;
};

class SetServerNameTest : public SessionTest, public ::testing::WithParamInterface<ServerNameCase> {};

TEST_P(SetServerNameTest, SplitsAddressAndPort) {
    const ServerNameCase c = GetParam();
    sck_.Settings.ServerPortNo = 7;
    sck_.SetServerName(c.text);
    EXPECT_EQ(sck_.Settings.ServerAddress, c.address);
    EXPECT_EQ(sck_.Settings.ServerPortNo, c.port);
    const auto boxes = prompter_.AskedWithId("invalid-server");
    ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u);
    if (c.refused) {
        EXPECT_EQ(boxes[0].Prompt.Text, std::string("Invalid server: '") + c.text + "'");
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, SetServerNameTest,
                         ::testing::Values(ServerNameCase{"10.0.0.5:2190", "10.0.0.5", 2190, false},
                                           ServerNameCase{"host.example", "host.example", 7, false},
                                           // As the login window stores it: the remark is no port.
                                           ServerNameCase{"host.example:2189 main office", "host.example", 2189, false},
                                           ServerNameCase{"host.example:x1", "host.example", 7, true},
                                           ServerNameCase{"host.example:", "host.example", 7, true},
                                           ServerNameCase{"host.example:0", "host.example", 7, true},
                                           ServerNameCase{"host.example:65536", "host.example", 7, true}));

struct ParameterCase {
    const char* remark;
    int app_code;
    int access_level;
    std::array<int, 3> version;
};

class AnalyzeParametersTest : public SessionTest, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(AnalyzeParametersTest, SetsTheApplicationsIdentity) {
    const ParameterCase c = GetParam();
    sck_.AnalyzeParameters(c.remark);
    EXPECT_EQ(app_.AppCode, c.app_code);
    EXPECT_EQ(app_.AccessLevel, c.access_level);
    EXPECT_EQ(app_.VersionNumbers(), c.version);
}

INSTANTIATE_TEST_SUITE_P(Remarks, AnalyzeParametersTest,
                         ::testing::Values(ParameterCase{"", 10, 8, {4, 0, 0}},
                                           ParameterCase{"/A:12 /L:3 /V:5.1.2", 12, 3, {5, 1, 2}},
                                           ParameterCase{"main /a:7 backup /l:1", 7, 1, {4, 0, 0}},
                                           ParameterCase{"/X:9 A:5 /A5 //:1", 10, 8, {4, 0, 0}},
                                           ParameterCase{"/v:3.2.1.9", 10, 8, {3, 2, 9}}));

// ---------------------------------------------------------------- small helpers

TEST(SessionHelpers, HtmlIsRecognisedByItsFirstTag) {
    EXPECT_TRUE(TQDXSck::IsHtml("<html><body/></html>"));
    EXPECT_TRUE(TQDXSck::IsHtml("  \n<HTML>x"));
    EXPECT_FALSE(TQDXSck::IsHtml("text <html>"));
    EXPECT_FALSE(TQDXSck::IsHtml("<htm"));
    EXPECT_FALSE(TQDXSck::IsHtml(""));
}

TEST(SessionHelpers, PacketsCompareByOpcode) {
    uint8_t* a = qdx_pkt_gettables(1);
    uint8_t* b = qdx_pkt_gettables(2);
    uint8_t* c = qdx_pkt_logout(1);
    EXPECT_TRUE(TQDXSck::PktCmp(a, b));
    EXPECT_FALSE(TQDXSck::PktCmp(a, c));
    EXPECT_FALSE(TQDXSck::PktCmp(a, nullptr));
    std::free(a);
    std::free(b);
    std::free(c);
}

}  // namespace
}  // namespace session_test
