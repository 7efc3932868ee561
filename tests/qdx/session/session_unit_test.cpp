// The session against a server the test plays itself: what it sends (sequence numbers,
// the confirmed bit, the copy kept for re-sending), how it reports errors, names and
// parameters, and how the dispatcher meets malformed and unknown packets.
#include "tests/qdx/session/scripted_peer.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "qdx/wire/packet_names.h"
#include "tests/qdx/wire/packet_test_support.h"

namespace session_test {
namespace {

using platform::TPromptAnswer;
using platform::TScriptedPrompter;

// Runs the session against a ScriptedPeer instead of qdxd, so each test decides byte by byte what
// the server says. peer_ is declared here, after SessionTest's members, so it is built after them
// and destroyed before them. Its listener therefore exists before the test body runs, and it is
// still open while TearDown logs the session out.
class PeerTest : public SessionTest {
protected:
    // Points the session at the peer's loopback port. NotRequestTables is set before Login,
    // because Login only returns once the session has reached the logged-in state and has begun
    // whatever it sends after login.
    void LoginToPeer() {
        PointAt(sck_.Settings, peer_.port());
        sck_.Settings.NotRequestTables = true;
        peer_.Login(sck_);
        // The common options at login, asked silently.
        const auto options = peer_.ReceiveOpcode(QDX_GETOPTIONS);
        // ReceiveOpcode skips any other packets. An empty vector therefore means no options
        // request came within the peer's wait.
        ASSERT_FALSE(options.empty());
        EXPECT_EQ(SeqOf(options), QDX_SILENT_SEQ);
    }
    // Sends through the session and returns the sequence number of the next packet the peer reads.
    // It returns -1 when nothing arrives, so SeqOf never reads the header of an empty vector and
    // the caller's equality check fails instead.
    int16_t SendAndSeeSeq(uint8_t* packet) {
        EXPECT_EQ(sck_.SendPkt(packet), 0);
        const auto seen = peer_.Receive();
        EXPECT_FALSE(seen.empty());
        return seen.empty() ? -1 : SeqOf(seen);
    }

    ScriptedPeer peer_;
};

// The login carries the prefix joined to the name ("r" + "tester" gives "rtester"). The access
// level is the 8 that SetUp gives app_. The server version is the handshake reply's {3, 2, 1}
// joined with dots.
TEST_F(PeerTest, LoginSendsPrefixUserAndPasswordAndVersion) {
    LoginToPeer();
    EXPECT_EQ(peer_.last_login().User, std::string(kPrefix) + kUser);
    EXPECT_EQ(peer_.last_login().Password, kPassword);
    EXPECT_EQ(peer_.last_login().AccessLevel, 8);
    EXPECT_EQ(probe_.ServerVersion(), "3.2.1");
}

// SeqCounter is the number NextSeq hands out next, so two sends take next and next + 1.
TEST_F(PeerTest, SequenceNumbersCountWrapAt9000AndTakeForcedNumbers) {
    LoginToPeer();
    const int next = probe_.SeqCounter();
    EXPECT_EQ(SendAndSeeSeq(qdx_pkt_gettables(sck_.NextSeq())), next);
    EXPECT_EQ(SendAndSeeSeq(qdx_pkt_gettables(sck_.NextSeq())), next + 1);

    // ListProfiles(true) is sent with the silent number, yet it still moves the counter one step:
    // it takes next + 2 without using it. That is why the plain listing that follows carries next
    // + 3.
    sck_.ListProfiles(true);
    const auto listing = peer_.ReceiveOpcode(QDX_PROFILE);
    EXPECT_EQ(SeqOf(listing), QDX_SILENT_SEQ);
    EXPECT_EQ(probe_.ForcedSeq(), 0) << "a forced number is used once";
    sck_.ListProfiles(false);
    EXPECT_EQ(SeqOf(peer_.ReceiveOpcode(QDX_PROFILE)), next + 3);

    while (probe_.SeqCounter() < 8999) sck_.NextSeq();
    // The counter stands at 8999, so that number goes out and the counter reaches 9000. The next
    // call yields 1 and leaves the counter at 1, so 9000 itself is never sent.
    EXPECT_EQ(SendAndSeeSeq(qdx_pkt_gettables(sck_.NextSeq())), 8999);
    EXPECT_EQ(probe_.SeqCounter(), 9000);
    EXPECT_EQ(SendAndSeeSeq(qdx_pkt_gettables(sck_.NextSeq())), 1) << "9000 wraps to 1";
    EXPECT_EQ(probe_.SeqCounter(), 1);
    // A forced number wins over the wrap.
    while (probe_.SeqCounter() < 9500) sck_.NextSeq();
    // The forced number replaces the counter's number on the wire, and the counter still advances
    // by one, from 9500 to 9501.
    probe_.SetForcedSeq(QDX_SILENT_SEQ);
    EXPECT_EQ(SendAndSeeSeq(qdx_pkt_gettables(sck_.NextSeq())), QDX_SILENT_SEQ);
    EXPECT_EQ(probe_.SeqCounter(), 9501);
}

// LastSent is the copy kept for re-sending. Matching it byte for byte against what the peer saw
// shows that a 100000-byte options packet is kept whole. The confirmed flag stays clear until
// AlwaysConfirmed is set.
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
    // BytesOut counts everything sent since login, and the options packet alone carried 100000
    // option bytes.
    EXPECT_EQ(probe_.BytesOut() > 100000, true);
}

// The setencryption reply builder produces the acknowledge answer here, the same form as the
// Acknowledge entry in the cut table. It echoes the request's sequence number and carries
// QDXERR_UNCONFIRMED.
TEST_F(PeerTest, UnconfirmedRequestIsSentAgainConfirmedWhenTheUserAgrees) {
    LoginToPeer();
    int acknowledged = 0;
    sck_.AfterAcknowledge = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int, bool) { ++acknowledged; };
    EXPECT_EQ(sck_.SendPkt(qdx_pkt_deleteitembytable(sck_.NextSeq(), 4, 77)), 0);
    const auto first = peer_.ReceiveOpcode(QDX_DELETEITEMBYTABLE);
    // The answer is queued before the reply is sent, so it is ready when the session asks while
    // handling that reply.
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    ASSERT_TRUE(peer_.Send(qdx_pkt_setencryption_reply(SeqOf(first), QDXERR_UNCONFIRMED)));
    const auto again = peer_.ReceiveOpcode(QDX_DELETEITEMBYTABLE);
    ASSERT_EQ(again.size(), first.size());
    EXPECT_NE(again[QDX_OFS_FLAGS] & QDX_FLAG_CONFIRMED, 0);
    // Only the bodies are compared, since the header of the re-sent copy differs at least in its
    // flags.
    EXPECT_TRUE(std::equal(first.begin() + QDX_HEADER_SIZE, first.end(), again.begin() + QDX_HEADER_SIZE));
    ASSERT_EQ(prompter_.AskedWithId("confirm-request").size(), 1u);
    EXPECT_EQ(prompter_.AskedWithId("confirm-request")[0].Prompt.Text, "Are you sure?");
    EXPECT_TRUE(WaitFor([&] { return acknowledged == 1; }));

    // Answered No, nothing goes out again.
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::No));
    // Sequence 0 matches no request. With No answered, the acknowledge event still fires, and
    // Receive(200) waits 200 ms and sees nothing go out.
    ASSERT_TRUE(peer_.Send(qdx_pkt_setencryption_reply(0, QDXERR_UNCONFIRMED)));
    EXPECT_TRUE(WaitFor([&] { return acknowledged == 2; }));
    EXPECT_TRUE(peer_.Receive(200).empty());
}

// OnPacketError collects the opcode of every packet the dispatcher refuses.
TEST_F(PeerTest, ShortPacketIsCaughtAndDumpedWhole) {
    LoginToPeer();
    std::vector<int> errors;
    sck_.OnPacketError = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int opcode) { errors.push_back(opcode); };
    TQDXTableDef* items = sck_.FindTable(std::string_view("Items"));
    // Table id 4 has to name a known table, so the packet gets past the table lookup and reaches
    // the group reader.
    items->TableID = 4;
    // A record group that ends inside its count field.
    std::vector<uint8_t> bytes(14, 0);
    QDXPacketHeader header;
    // The header declares the host's own byte order. qdx_set_u16 then writes the table id in the
    // order read back from that header, so the header and the body agree.
    header.Flags = QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
    header.Opcode = QDX_ADDITEMGROUP;
    header.Length = 14;
    qdx_write_header(bytes.data(), header);
    // Table id 4 sits at offset 12. The packet's Length of 14 ends it right where the group's
    // count, written at offset 14 elsewhere in this file, would begin.
    qdx_set_u16(bytes.data() + 12, 4, qdx_packet_order(bytes.data()));
    ASSERT_TRUE(peer_.SendBytes(bytes));
    ASSERT_TRUE(WaitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<int>{QDX_ADDITEMGROUP});
    EXPECT_EQ(CountLogEndingWith("!!! Error processing packet: Invalid packet: QDX_ADDITEMGROUP body ends early. "
                                 "(opcode=17)"),
              1)
        << LogText();
    // packet.log holds the raw bytes of the refused packet, header included.
    EXPECT_EQ(vorn_test::ReadFile(home_ / "packet.log"), std::string(bytes.begin(), bytes.end()));
    // The session goes on with the next packet.
    sck_.Settings.Trace = true;
    // With Trace on, handling of the next packet shows up as a "<< QDX_SERVICE" log line. That
    // line proves the dispatcher carried on after the fault.
    ASSERT_TRUE(peer_.Send(qdx_pkt_service_reply(0, 2190, 1, "ANY")));
    EXPECT_TRUE(WaitFor([&] { return CountLogEndingWith("<< QDX_SERVICE") == 1; }));
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_LOGGED_IN);
}

// ---------------------------------------------------------------- malformed bodies

std::vector<uint8_t> Whole(uint8_t* packet) {
    // The length comes from the packet's own header. The builder's malloc'd buffer is freed here,
    // so the caller holds only the vector.
    std::vector<uint8_t> bytes(packet, packet + qdx_packet_length(packet));
    std::free(packet);
    return bytes;
}

// The packet's first `size` bytes, its Length saying so.
std::vector<uint8_t> Cut(std::vector<uint8_t> packet, size_t size) {
    // resize keeps the first size bytes. The Length field is then rewritten in the packet's own
    // byte order, so the header states exactly the bytes that are sent.
    packet.resize(size);
    qdx_set_u32(packet.data() + QDX_OFS_LENGTH, static_cast<uint32_t>(size), qdx_packet_order(packet.data()));
    return packet;
}

// A record with a string and then an int32, in the order of the Name/Vol structure that
// DataFaultTest announces for table 4.
QDXRecord TwoValues(int32_t id, const char* name, int32_t volume) {
    QDXRecord record;
    record.Id = id;
    record.Values = {QDXValue::String(name), QDXValue::Int32(volume)};
    return record;
}

// An answer of each opcode a client reads, for table 4 where it names one, and where its
// fixed fields end (0: it is fixed fields all through): every shorter cut is a body its
// reader refuses.
struct FixedFieldsCase {
    const char* name;
    // Builds a fresh malloc'd packet each time it is called; Whole takes ownership of it.
    std::function<uint8_t*()> build;
    // The byte offset where the fixed fields end. 0 stands for the whole packet, so every cut from
    // the header's size up to one byte short of the full packet is tried.
    size_t fixed_end;
};

// The two names a profile rename reply carries.
const std::string kOldAndNew[] = {"Old", "New"};
// Modulus bytes for the handshake reply. That packet is only cut here and is never used for a key
// exchange.
const uint8_t kModulus[] = {0xC1, 0x05, 0x07, 0x0B};

// The builders use sequence 0. For example, Login's 13 means only the cuts shorter than 13 bytes
// are sent, each expected to be refused.
const FixedFieldsCase kFixedFieldsCases[] = {
    {"Handshake", [] { return qdx_pkt_handshake_reply(0, {3, 2, 1}, 0, kModulus); }, 0},
    {"Login", [] { return qdx_pkt_login_reply(0, 0); }, 13},
    {"Logout", [] { return qdx_pkt_logout_reply(0, 0); }, 13},
    {"ItemDetails", [] { return qdx_pkt_itemdetails_reply(0, 4, 31, QDXValue::String("text")); }, 18},
    {"Structure", [] {
         QDXStructure structure;
         structure.TableId = 4;
         structure.Fields = {QDXFieldDef{QDX_TYPE_STRING, 0, "Name", "Name", {}}};
         // Common options below use the same builder. Here the structure names table 4 and a
         // field, so the reply carries fixed fields up to 14.
         return qdx_pkt_getoptions_reply(0, structure);
     }, 14},
    {"CommonOptions", [] {
         QDXStructure common;
         common.Options = "a=1";
         return qdx_pkt_getoptions_reply(0, common);
     }, 0},
    {"AddTable", [] { return qdx_pkt_addtable_reply(0, 40, "News", "News", "Cap"); }, 0},
    {"DeleteTable", [] { return qdx_pkt_deletetable_reply(0, 4); }, 14},
    {"AddItem", [] { return qdx_pkt_additembytable_reply(0, 4, TwoValues(31, "a", 1)); }, 18},
    {"DeleteItem", [] { return qdx_pkt_deleteitembytable_reply(0, 4, 31); }, 18},
    {"UpdateItem", [] { return qdx_pkt_updateitembytable_reply(0, 4, TwoValues(31, "a", 1)); }, 18},
    {"AddItemGroup", [] { return qdx_pkt_additemgroup_reply(0, 4, {}, 0, 0, 0); }, 16},
    {"SetKeyValue", [] { return qdx_pkt_setkeyvalue_reply(0, 4, 2, QDXValue::Int32(5)); }, 16},
    {"AddKey", [] { return qdx_pkt_addkey_reply(0, packet_test::StartKey(4, 7)); }, 17},
    {"DelItemGroup", [] { return qdx_pkt_delitemgroup_reply(0, 4, 1, 31, 31); }, 24},
    {"UpdateItemPart", [] { return qdx_pkt_updateitempart_reply(0, 4, TwoValues(31, "a", 1), std::vector<int>{1, 1}); },
     18},
    {"Acknowledge", [] { return qdx_pkt_setencryption_reply(0, 0); }, 13},
    {"ProfileRename", [] { return qdx_pkt_profile_reply(0, 3, kOldAndNew); }, 0},
};

// One instance of the cut test runs for each entry of kFixedFieldsCases.
class FixedFieldsTest : public PeerTest, public ::testing::WithParamInterface<FixedFieldsCase> {};

TEST_P(FixedFieldsTest, EveryCutIsLoggedOnceDumpedAndTheNextPacketHandled) {
    LoginToPeer();
    sck_.Settings.Trace = true;
    sck_.FindTable(std::string_view("Items"))->TableID = 4;
    std::vector<int> errors;
    sck_.OnPacketError = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int opcode) { errors.push_back(opcode); };
    // The packet is built once, and every cut is taken from this copy.
    const std::vector<uint8_t> whole = Whole(GetParam().build());
    const size_t fixed_end = GetParam().fixed_end != 0 ? GetParam().fixed_end : whole.size();
    const uint8_t opcode = whole[QDX_OFS_OPCODE];
    // For AddItemGroup this reads "... QDX_ADDITEMGROUP body ends early. (opcode=17)", the same
    // text the short-packet test expects.
    const std::string line = std::string("!!! Error processing packet: Invalid packet: ") + qdx_opcode_name(opcode) +
                             " body ends early. (opcode=" + std::to_string(opcode) + ")";
    int cuts = 0;
    // Each size from the bare header up to fixed_end - 1 is tried, all on the same connection.
    for (size_t size = QDX_HEADER_SIZE; size < fixed_end; ++size) {
        SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
        const std::vector<uint8_t> cut = Cut(whole, size);
        ASSERT_TRUE(peer_.SendBytes(cut));
        // The service reply goes out after the cut packet, so its trace line appearing shows that
        // the cut packet has already been handled.
        ASSERT_TRUE(peer_.Send(qdx_pkt_service_reply(0, 2190, 1, "ANY")));
        ++cuts;
        // The run ends at the bad packet; the next one is handled all the same.
        ASSERT_TRUE(WaitFor([&] { return CountLogEndingWith("<< QDX_SERVICE") == cuts; })) << LogText();
        // Each cut adds exactly one error line and one packet error, so neither is raised twice
        // for the same packet.
        EXPECT_EQ(CountLogEndingWith(line), cuts) << LogText();
        EXPECT_EQ(errors, std::vector<int>(static_cast<size_t>(cuts), opcode));
        // Each dump replaces the last one, so the file holds only the most recent cut.
        EXPECT_EQ(vorn_test::ReadFile(home_ / "packet.log"), std::string(cut.begin(), cut.end()));
    }
    // Guards against a fixed_end at or below the header's size, which would leave the loop empty
    // and let the test pass without sending anything.
    EXPECT_GT(cuts, 0);
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_LOGGED_IN);
    // Only the AddTable case announces table 40. For that case this shows that no cut of it
    // created the table.
    EXPECT_EQ(sck_.FindTable(40), nullptr) << "a cut table announcement makes no table";
}

// Each instance is named after its case, so a failure names the opcode it belongs to.
INSTANTIATE_TEST_SUITE_P(ClientOpcodes, FixedFieldsTest, ::testing::ValuesIn(kFixedFieldsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A fault after the fixed fields is the table's to log, as it meets it: the packet is
// handled with what came before the fault, and no packet error is raised.
struct DataFaultCase {
    const char* name;
    // Returns the finished bytes. SendBytes sends them as they are, Length field included.
    std::function<std::vector<uint8_t>()> packet;
    // Log lines expected to end one line each, exactly once.
    std::vector<std::string> lines;
    const char* after;  // the handler's "After" event, as recorded
};

// Each packet is well formed up to its fixed fields and faults after them.
const DataFaultCase kDataFaultCases[] = {
    {"ItemDetailsValue",
     [] {
         const auto whole = Whole(qdx_pkt_itemdetails_reply(0, 4, 1, QDXValue::String("text")));
         // Dropping the last byte cuts short the string value. The details are still shown, as
         // "Record 1" with an empty body.
         return Cut(whole, whole.size() - 1);
     },
     {"Error in item details data. Table Items"}, "ShowDetails(Record 1,)"},
    {"GroupCutInAValue",
     [] {
         const QDXRecord records[] = {TwoValues(2, "b", 20), TwoValues(3, "c", 30)};
         const auto whole = Whole(qdx_pkt_additemgroup_reply(0, 4, records, 0, 0, 0));
         // Two bytes short ends the packet inside record 3's Volume int32. Record 2 stays complete
         // and is added.
         return Cut(whole, whole.size() - 2);
     },
     {"Error in data. Table Items, field Volume"}, "AfterAddItemGroup(Items,2,0)"},
    {"GroupCountBeyondItsRecords",
     [] {
         const QDXRecord records[] = {TwoValues(2, "b", 20)};
         auto packet = Whole(qdx_pkt_additemgroup_reply(0, 4, records, 0, 0, 0));
         // The count at offset 14 now claims 3 records while only one follows, so reading stops at
         // the _Id_ of the second.
         qdx_set_u16(packet.data() + 14, 3, qdx_packet_order(packet.data()));
         return packet;
     },
     {"Error in data. Table Items, field _Id_"}, "AfterAddItemGroup(Items,3,0)"},
    {"PartialUpdateUnknownField",
     [] {
         auto packet = Whole(qdx_pkt_updateitempart_reply(0, 4, TwoValues(1, "x", 0), std::vector<int>{1, 0}));
         const uint8_t unknown[] = {9, 'x', 0};
         // A field entry with id 9, which the announced structure lacks, is appended after the
         // valid part.
         packet.insert(packet.end(), std::begin(unknown), std::end(unknown));
         // Length is rewritten so the header covers the appended bytes.
         qdx_set_u32(packet.data() + QDX_OFS_LENGTH, static_cast<uint32_t>(packet.size()),
                     qdx_packet_order(packet.data()));
         return packet;
     },
     {"Error: unknown field: 9", "CAUTION: Table 4, record 1 not found."}, "AfterUpdateItemPart(Items,1,0)"},
    {"KeyValue",
     [] {
         const auto whole = Whole(qdx_pkt_addkey_reply(0, packet_test::StartKey(4, 7)));
         // One byte short cuts into the key's value.
         return Cut(whole, whole.size() - 1);
     },
     {"Error in key data. Table Items. Key ID 2"}, "AfterAddKey(Items,2,0)"},
};

class DataFaultTest : public PeerTest, public ::testing::WithParamInterface<DataFaultCase> {};

TEST_P(DataFaultTest, IsLoggedByTheTableAndThePacketHandled) {
    LoginToPeer();
    // Views is set so that item details reach views_ rather than going nowhere.
    sck_.Views = &views_;
    sck_.Settings.DisableFastModify = false;
    std::vector<int> errors;
    sck_.OnPacketError = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int opcode) { errors.push_back(opcode); };
    // The table "Items" as id 4 with two fields and one record.
    ASSERT_TRUE(peer_.Send(qdx_pkt_addtable_reply(0, 4, "Items", "Items", "Instruments")));
    QDXStructure structure;
    structure.TableId = 4;
    // The data field is named by the third string, "Vol", as FieldByName below shows. The log's
    // "field Volume" uses the fourth.
    structure.Fields = {QDXFieldDef{QDX_TYPE_STRING, 0, "Name", "Name", {}},
                        QDXFieldDef{QDX_TYPE_INT32, 0, "Vol", "Volume", {}}};
    ASSERT_TRUE(peer_.Send(qdx_pkt_getoptions_reply(0, structure)));
    const QDXRecord first[] = {TwoValues(1, "a", 10)};
    ASSERT_TRUE(peer_.Send(qdx_pkt_additemgroup_reply(0, 4, first, 0, 0, 0)));
    // The fault packets are sent only once the first record is in. The record check at the end
    // then has a known starting point.
    ASSERT_TRUE(WaitFor([&] { return HasEvent("AfterAddItemGroup(Items,1,1)"); })) << LogText();

    const DataFaultCase& c = GetParam();
    ASSERT_TRUE(peer_.SendBytes(c.packet()));
    const std::string after = c.after;
    // The item details case reports through ShowDetails rather than an After event. Its view call
    // is formatted in the same way so that one wait covers both.
    ASSERT_TRUE(WaitFor([&] {
        return HasEvent(after) ||
               (!views_.details.empty() && "ShowDetails(" + views_.details[0].title + "," + views_.details[0].body +
                                                   ")" == after);
    })) << LogText();
    for (const std::string& line : c.lines) EXPECT_EQ(CountLogEndingWith(line), 1) << line << "\n" << LogText();
    // A fault after the fixed fields must never reach OnPacketError or the dispatcher's "!!! Error
    // processing packet" line.
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(LogContains("!!! Error processing packet"));
    // What came before the fault stands; the record that was there is untouched.
    kiv::TKivMemoryData& data = *sck_.FindTable(4)->DataSet();
    ASSERT_GE(data.RecordCount(), 1);
    data.First();
    EXPECT_EQ(data.FieldByName("Name").AsString(), "a");
    EXPECT_EQ(data.FieldByName("Vol").AsString(), "10");
    // Only the group cases leave a second record behind, and it must be the complete record 2 with
    // volume 20.
    if (std::string(c.name).rfind("Group", 0) == 0) {
        data.Next();
        EXPECT_EQ(data.FieldByName("_Id_").AsInteger(), 2) << "the complete record of the group was added";
        EXPECT_EQ(data.FieldByName("Vol").AsString(), "20");
    }
}

INSTANTIATE_TEST_SUITE_P(AfterTheFixedFields, DataFaultTest, ::testing::ValuesIn(kDataFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerTest, UnknownOpcodeIsTracedAndIgnored) {
    LoginToPeer();
    sck_.Settings.Trace = true;
    int packets = 0;
    // AfterPacket fires once for each packet handled, and an ignored packet still reports success.
    sck_.AfterPacket = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int, bool success) {
        EXPECT_TRUE(success);
        ++packets;
    };
    // A request form the server has no business sending (opcode 4), then one above 28.
    ASSERT_TRUE(peer_.Send(qdx_pkt_getitems(0, 1, 0, 0, 0)));
    // A bare 12-byte packet whose opcode, 99, lies above every known one.
    std::vector<uint8_t> bytes(12, 0);
    QDXPacketHeader header;
    header.Flags = QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
    header.Opcode = 99;
    header.Length = 12;
    qdx_write_header(bytes.data(), header);
    ASSERT_TRUE(peer_.SendBytes(bytes));
    ASSERT_TRUE(WaitFor([&] { return packets == 2; }));
    // Both packets are traced as unknown, and the session stays logged in.
    EXPECT_EQ(CountLogEndingWith("<< Unknown packet"), 2);
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_LOGGED_IN);
}

TEST_F(PeerTest, DetailsInHtmlGoToAPrivateFile) {
    LoginToPeer();
    sck_.Views = &views_;
    // TMPDIR points at the private home so the details file lands there, where its path and mode
    // can be checked.
    setenv("TMPDIR", home_.Path().c_str(), 1);
    TQDXTableDef* items = sck_.FindTable(std::string_view("Items"));
    items->TableID = 4;
    // The leading spaces and upper-case tag still count as HTML, as the IsHtml test shows.
    const std::string html = "  <HTML><body>Report</body></html>";
    ASSERT_TRUE(peer_.Send(qdx_pkt_itemdetails_reply(0, 4, 31, QDXValue::String(html))));
    ASSERT_TRUE(WaitFor([&] { return !views_.details.empty(); }));
    // The variable is dropped as soon as the view has been called, before any check can fail and
    // return early.
    unsetenv("TMPDIR");
    EXPECT_EQ(views_.details[0].title, "Record 31");
    ASSERT_TRUE(views_.details[0].is_url);
    const std::string prefix = "file://" + home_.Path() + "/";
    ASSERT_EQ(views_.details[0].body.rfind(prefix, 0), 0u) << views_.details[0].body;
    const std::string path = views_.details[0].body.substr(7);
    EXPECT_EQ(vorn_test::ReadFile(path), html);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Masking with 0077 keeps only the group and other permission bits, which must all be clear.
    EXPECT_EQ(st.st_mode & 0077, 0u) << "nobody else may read or replace it";
}

TEST_F(PeerTest, DeletedTableIsGoneAndNotHandedToTheEvent) {
    LoginToPeer();
    std::vector<std::string> seen;
    sck_.AfterDeleteTable = [&](TQDXApplication*, TQDXSck*, TQDXTableDef* table, int id, bool success) {
        seen.push_back((table ? table->TableName : std::string("-")) + "," + std::to_string(id) + "," +
                       (success ? "1" : "0"));
    };
    // tcDisclaim with an empty list accepts every class, so the News announcement is taken.
    sck_.Settings.TableClassesOpt = tcDisclaim;
    sck_.Settings.TableClasses.clear();
    ASSERT_TRUE(peer_.Send(qdx_pkt_addtable_reply(0, 40, "News", "News", "News of the day")));
    ASSERT_TRUE(WaitFor([&] { return sck_.FindTable(40) != nullptr; }));
    EXPECT_TRUE(sck_.FindTable(40)->Dynamic);
    const int count = sck_.GetTablesCount();
    ASSERT_TRUE(peer_.Send(qdx_pkt_deletetable_reply(0, 40)));
    // Id 41 names no table. Its event reports failure rather than being skipped.
    ASSERT_TRUE(peer_.Send(qdx_pkt_deletetable_reply(0, 41)));
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 2; }));
    // The event receives a null table in both cases, so a handler never sees a table that is being
    // deleted.
    EXPECT_EQ(seen, (std::vector<std::string>{"-,40,1", "-,41,0"}));
    EXPECT_EQ(sck_.FindTable(40), nullptr);
    EXPECT_EQ(sck_.GetTablesCount(), count - 1);
}

struct ClassCase {
    // How the listed classes apply: tcAccept takes them, and tcDisclaim refuses them.
    TTableClassesOpt option;
    // Entries match either a table's class or, written as digits, its id.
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
    // AfterAddTable fires once whether or not the table is taken. Only its success flag, and
    // whether FindTable finds it, differ.
    ASSERT_TRUE(WaitFor([&] { return CountEvents("AfterAddTable(") == 1; }));
    EXPECT_EQ(sck_.FindTable(std::string_view("Announced")) != nullptr, c.accepted);
    EXPECT_EQ(CountEvents("AfterAddTable(Announced," + std::to_string(c.id) + ",1)"), c.accepted ? 1 : 0);
}

// Under tcAccept, "12" accepts table id 12 whatever its class. Under tcDisclaim, the same entry
// refuses it.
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
    // The log line is expected to end with "ERROR: " followed by this text.
    const char* logged;  // after "ERROR: "; null for nothing
    bool box;
    // Set only where the box shows other words than the log, as for socket errors.
    const char* shown = nullptr;  // the box's text when it is not the logged one
};

class ProcessErrorTest : public SessionTest, public ::testing::WithParamInterface<ErrorCase> {};

// ProcessError is called with no connection, so only its reporting is tested.
TEST_P(ProcessErrorTest, LogsAndShowsTheMessageOfTheCode) {
    const ErrorCase c = GetParam();
    sck_.Settings.NotShowMessages = c.not_show_messages;
    sck_.Settings.ReconnectDelay = c.reconnect_delay;
    sck_.ProcessError(c.code);
    EXPECT_EQ(sck_.LastErrorCode(), c.code);
    // The error flag follows the code, and the error time is stamped even for code 0.
    EXPECT_EQ(probe_.ErrorFlag(), c.code != 0);
    EXPECT_GT(probe_.LastErrorTime(), 0);
    if (c.logged) {
        EXPECT_EQ(CountLogEndingWith(std::string("ERROR: ") + c.logged), 1) << LogText();
        EXPECT_TRUE(HasEvent("OnError(" + std::to_string(c.code) + ")"));
    } else {
        // Code 0 writes no log line and raises no OnError event.
        EXPECT_TRUE(log_.empty());
        EXPECT_TRUE(events_.empty());
    }
    // "qdx-error" is the prompt id of the error box. The box appears only where the case says so.
    const auto boxes = prompter_.AskedWithId("qdx-error");
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
        EXPECT_EQ(boxes[0].Prompt.Text, c.shown ? c.shown : c.logged);
    }
}

// Each case varies one setting from the shown box for invalid login: NotShowMessages or a 30 s
// reconnect delay hides it.
INSTANTIATE_TEST_SUITE_P(
    Codes, ProcessErrorTest,
    ::testing::Values(ErrorCase{0, false, 0, nullptr, false},
                      ErrorCase{QDXERR_INVALIDLOGIN, false, 0, "Invalid login name or password.", true},
                      ErrorCase{QDXERR_INVALIDLOGIN, true, 0, "Invalid login name or password.", false},
                      ErrorCase{QDXERR_INVALIDLOGIN, false, 30, "Invalid login name or password.", false},
                      ErrorCase{QDXERR_LOGINSDISABLED, false, 0, "Logins disabled.", true},
                      ErrorCase{QDXERR_SESSIONLOST, false, 0, "Session lost.", false},
                      ErrorCase{200, false, 0, "Unhandled error: 200", false},
                      // Socket failures in this platform's words; the log keeps the code.
                      ErrorCase{QDX_SOCKET_ERROR_BASE + 111, false, 0, "Connection refused (code 10111)", true,
                                "Connection refused"}));

TEST_F(SessionTest, ReportingAnErrorLogsItAndNoErrorClearsTheFlag) {
    sck_.ProcessError(QDXERR_ACCESSDENIED);
    EXPECT_EQ(CountLogEndingWith("ERROR: Access denied."), 1);
    // Code 0 clears the flag, while the earlier log line stays.
    sck_.ProcessError(0);
    EXPECT_FALSE(probe_.ErrorFlag());
}

TEST_F(SessionTest, SendingWithoutConnectionIsSessionLost) {
    sck_.Settings.Trace = true;
    // With no connection, the packet is traced first and then refused as session lost. A null
    // packet fails as invalid format and adds no trace line.
    EXPECT_EQ(sck_.SendPkt(qdx_pkt_gettables(sck_.NextSeq())), QDXERR_SESSIONLOST);
    EXPECT_EQ(sck_.SendPkt(nullptr), QDXERR_INVALIDFORMAT);
    EXPECT_EQ(CountLogEndingWith(">> QDX_GETTABLES"), 1);
    // A refused send counts no outgoing bytes.
    EXPECT_EQ(probe_.BytesOut(), 0);
}

// ---------------------------------------------------------------- names and parameters

TEST_F(SessionTest, ServerNamesWithAndWithoutCaption) {
    // With no address set, both names are empty.
    EXPECT_EQ(sck_.GetFullServerName(), "");
    EXPECT_EQ(sck_.GetServerNameWithoutVersion(), "");
    sck_.Settings.ServerAddress = "quotes.example";
    sck_.Settings.ServerPortNo = 2189;
    sck_.Settings.ServerRemark = "/L:4 main";
    // The full name shows the caption. The name without version shows the remark instead.
    EXPECT_EQ(sck_.GetFullServerName(), "quotes.example:2189 (QDX Vorn)");
    EXPECT_EQ(sck_.GetServerNameWithoutVersion(), "quotes.example:2189 /L:4 main");
    sck_.Settings.Caption.clear();
    // With the caption cleared, the full name takes the "v." form followed by the remark.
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
    // Port 7 marks a port left untouched: a text with no port, or a refused one, keeps it.
    sck_.Settings.ServerPortNo = 7;
    // A refused port still takes the address and asks once with "invalid-server".
    sck_.SetServerName(c.text);
    EXPECT_EQ(sck_.Settings.ServerAddress, c.address);
    EXPECT_EQ(sck_.Settings.ServerPortNo, c.port);
    const auto boxes = prompter_.AskedWithId("invalid-server");
    ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u);
    if (c.refused) {
        EXPECT_EQ(boxes[0].Prompt.Text, std::string("Invalid server: '") + c.text + "'");
    }
}

// Ports 0, 65536, empty and non-numeric are refused, and text after a space is ignored.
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
    // The remark's /A:, /L: and /V: switches set the code, level and version in either case. Forms
    // without the slash or the colon are skipped.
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
    // The tag must open the text after any whitespace and may be in either case. A partial tag or
    // an empty text is not HTML.
    EXPECT_TRUE(TQDXSck::IsHtml("<html><body/></html>"));
    EXPECT_TRUE(TQDXSck::IsHtml("  \n<HTML>x"));
    EXPECT_FALSE(TQDXSck::IsHtml("text <html>"));
    EXPECT_FALSE(TQDXSck::IsHtml("<htm"));
    EXPECT_FALSE(TQDXSck::IsHtml(""));
}

TEST(SessionHelpers, PacketsCompareByOpcode) {
    // The builders return malloc'd buffers, which the end of the test frees.
    uint8_t* a = qdx_pkt_gettables(1);
    uint8_t* b = qdx_pkt_gettables(2);
    uint8_t* c = qdx_pkt_logout(1);
    // Packets compare equal by opcode alone, whatever their sequence numbers. A null packet never
    // matches.
    EXPECT_TRUE(TQDXSck::PktCmp(a, b));
    EXPECT_FALSE(TQDXSck::PktCmp(a, c));
    EXPECT_FALSE(TQDXSck::PktCmp(a, nullptr));
    std::free(a);
    std::free(b);
    std::free(c);
}

}  // namespace
}  // namespace session_test
