// The dispatcher against qdxd: the exception guard and "packet.log", changes kept back
// while a table is being edited, the common options, details, profiles and server time.
#include "tests/qdx/session/session_fixture.h"

#include <cmath>

#include "kiv/format_settings.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_parse.h"
#include "common/timetext.h"

namespace session_test {
namespace {

using platform::TPromptAnswer;
using platform::TScriptedPrompter;

// The handler throws only while the "Time" table is being added, so exactly one packet fails and
// every other packet of the load is still dispatched.
TEST_F(SessionTest, ExceptionInAHandlerLeavesThatPacketInThePacketLog) {
    StartServer();
    {
        // Whatever was there before is replaced, not appended to.
        std::ofstream(home_ / "packet.log") << std::string(5000, 'x');
    }
    // Collects the opcode that OnPacketError reports for each packet whose handler failed.
    std::vector<int> packet_errors;
    // AfterAddTable runs while an add-table reply is being dispatched, so an exception thrown here
    // has to be caught by the dispatcher's guard.
    sck_.AfterAddTable = [&](TQDXApplication*, TQDXSck*, TQDXTableDef* table, int, bool) {
        if (table != nullptr && table->TableName == "Time") throw std::runtime_error("boom");
    };
    sck_.OnPacketError = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int opcode) { packet_errors.push_back(opcode); };
    LoginAndLoad();  // the session stays usable: every table still loads

    // Exactly one failure is expected, and it is the add-table reply for "Time", since no other
    // handler throws.
    EXPECT_EQ(packet_errors, std::vector<int>{QDX_ADDTABLE});
    // The error line quotes both the exception's message and the opcode of the packet that was
    // being processed.
    EXPECT_EQ(CountLogEndingWith("!!! Error processing packet: boom (opcode=9)"), 1) << LogText();
    // packet.log now holds the raw bytes of the failing packet; the 5000-byte filler written above
    // must be gone.
    const auto dumped = vorn_test::ReadFile(home_ / "packet.log");
    ASSERT_TRUE(dumped.has_value());
    const std::vector<uint8_t> bytes(dumped->begin(), dumped->end());
    // The dump must be a well-formed packet whose header length equals the file size, so no bytes
    // of the old filler remain after it.
    ASSERT_TRUE(qdx_check_packet(bytes).ok());
    EXPECT_EQ(static_cast<size_t>(qdx_packet_length(bytes.data())), bytes.size());
    QDXAddTableReply table;
    // Reading the dump back as an add-table reply and finding "Time" ties it to the packet whose
    // handler threw.
    ASSERT_TRUE(qdx_read_pkt_addtable_reply(bytes, table).ok());
    EXPECT_EQ(table.TableName, "Time");
}

// While a record of ItemsBars is in edit mode, incoming item groups for that table are held back
// and retried; after Cancel they are applied in the order they arrived.
TEST_F(SessionTest, ChangesToATableBeingEditedWaitAndKeepTheirOrder) {
    StartServer();
    // With tracing on, each dispatched packet is logged, so the number of traces shows how often a
    // waiting packet was logged.
    sck_.Settings.Trace = true;
    LoginAndLoad();
    TQDXTableDef* bars = sck_.FindTable(std::string_view("ItemsBars"));
    // The first two keys stay fixed for every request; ask changes only the third, the start time.
    ASSERT_TRUE(bars->PutKey(1, "EURUSD"));
    ASSERT_TRUE(bars->PutKey(2, "60"));
    // ask sets the start time and sends a get-items request for count records; any send error goes
    // through ProcessError, as a normal request would.
    auto ask = [&](kiv::TDateTime from, int count) {
        EXPECT_TRUE(bars->PutKey(3, DateTimeText(from)));
        sck_.ProcessError(sck_.SendPkt(qdx_pkt_getitems(sck_.NextSeq(), int16_t(bars->TableID), int16_t(count), -1, 0)));
    };
    // A first block, so there is a record to edit.
    const int groups = CountEvents("AfterAddItemGroup(ItemsBars");
    // The first block has two bars, starting on 3 June.
    ask(kiv::EncodeDate(2024, 6, 3), 2);
    ASSERT_TRUE(WaitFor([&] { return CountEvents("AfterAddItemGroup(ItemsBars") > groups; }));
    kiv::TKivMemoryData& data = *bars->DataSet();
    ASSERT_EQ(data.RecordCount(), 2);

    // Counts the dispatch attempts that reported failure, which is what a retried, still-waiting
    // packet produces.
    int refused = 0;
    sck_.AfterPacket = [&](TQDXApplication*, TQDXSck*, TQDXTableDef*, int, bool success) {
        if (!success) ++refused;
    };
    // trace is the end of the log line written when an add-item-group packet for this table is
    // traced.
    const std::string trace = "<< QDX_ADDITEMGROUP " + std::to_string(bars->TableID);
    const int traced = CountLogEndingWith(trace);
    // Editing the first record is what makes the later changes to this table wait.
    data.First();
    data.Edit();
    ask(kiv::EncodeDate(2024, 6, 10), 3);  // Monday 10 June, from 08:00
    ask(kiv::EncodeDate(2024, 6, 17), 4);  // Monday 17 June
    // Both answers wait, and are tried again run after run.
    ASSERT_TRUE(WaitFor([&] { return probe_.DeferredCount() == 2 && refused >= 6; })) << LogText();
    EXPECT_EQ(data.RecordCount(), 2);
    EXPECT_EQ(CountEvents("AfterAddItemGroup(ItemsBars"), groups + 1) << "nothing was applied yet";
    // One trace per waiting packet, whatever the number of retries: 2 packets give traced + 2.
    EXPECT_EQ(CountLogEndingWith(trace), traced + 2) << "a waiting packet is traced once, not on every try";

    // Ending the edit lets the waiting packets apply on the next run.
    data.Cancel();
    // 2 + 3 + 4 = 9 records once both waiting blocks have been applied.
    ASSERT_TRUE(WaitFor([&] { return data.RecordCount() == 9; })) << LogText();
    EXPECT_EQ(probe_.DeferredCount(), 0);
    EXPECT_EQ(probe_.PendingPacket(), nullptr);
    std::vector<std::string> starts;
    const kiv::TField& stats = data.FieldByName("StaTS");
    // Walks the dataset from the first record and collects each bar's StaTS in record order.
    for (data.First(); !data.Eof(); data.Next()) starts.push_back(DateTimeText(stats.AsDateTime()));
    // Hours are added as fractions of a day (8 / 24.0 is 08:00). The expected order is 3 June
    // 08:00–09:00, then 10 June 08:00–10:00, then 17 June 08:00–11:00: the blocks kept back are
    // applied in the order they were sent.
    const std::vector<std::string> expected = {
        DateTimeText(kiv::EncodeDate(2024, 6, 3) + 8 / 24.0),  DateTimeText(kiv::EncodeDate(2024, 6, 3) + 9 / 24.0),
        DateTimeText(kiv::EncodeDate(2024, 6, 10) + 8 / 24.0), DateTimeText(kiv::EncodeDate(2024, 6, 10) + 9 / 24.0),
        DateTimeText(kiv::EncodeDate(2024, 6, 10) + 10 / 24.0), DateTimeText(kiv::EncodeDate(2024, 6, 17) + 8 / 24.0),
        DateTimeText(kiv::EncodeDate(2024, 6, 17) + 9 / 24.0), DateTimeText(kiv::EncodeDate(2024, 6, 17) + 10 / 24.0),
        DateTimeText(kiv::EncodeDate(2024, 6, 17) + 11 / 24.0)};
    EXPECT_EQ(starts, expected);
    // Applying the waiting packets after Cancel adds no further trace lines.
    EXPECT_EQ(CountLogEndingWith(trace), traced + 2);
    // One group event per block: the first one plus the two that waited.
    EXPECT_EQ(CountEvents("AfterAddItemGroup(ItemsBars"), groups + 3);
}

TEST_F(SessionTest, CommonOptionsAskedByTheUserOpenTheInputBox) {
    StartServer();
    LoginAndLoad();
    // The request made at login came back for 9999 and opened nothing.
    EXPECT_TRUE(prompter_.AskedWithId("common-options").empty());

    // Scripted answer for the next input box: the user types "Alpha=1" and confirms.
    prompter_.Push(TScriptedPrompter::Text("Alpha=1"));
    // OptionsClick asks the server for the common options, and the reply to that request opens the
    // box.
    sck_.ProfilesForm()->OptionsClick();
    ASSERT_TRUE(WaitFor([&] { return prompter_.AskedWithId("common-options").size() == 1; }));
    const auto first = prompter_.AskedWithId("common-options")[0];
    EXPECT_EQ(first.Prompt.Text, "Common options:");
    EXPECT_EQ(first.Prompt.Caption, sck_.GetFullServerName());
    // The changed text went back to the server: asked again, it comes back.
    prompter_.Push(TScriptedPrompter::Cancel());
    sck_.ProfilesForm()->OptionsClick();
    ASSERT_TRUE(WaitFor([&] { return prompter_.AskedWithId("common-options").size() == 2; }));
    // The second box opened with the text the server now holds.
    EXPECT_EQ(prompter_.AskedWithId("common-options")[1].InputText, "Alpha=1");
    // The first box did not already show "Alpha=1", so the text in the second box came back from
    // the server.
    EXPECT_NE(first.InputText, "Alpha=1");
    EXPECT_EQ(CountEvents("OnError("), 0) << LogText();
}

TEST_F(SessionTest, ItemDetailsOpenTheDetailWindow) {
    StartServer();
    RecordingViews& views = views_;
    // The recording views capture each detail window that would be opened, so its title and body
    // can be checked.
    sck_.Views = &views;
    std::string seen;
    // The handler sees the table, the record id and the detail text before the window opens; it
    // returns true here, and the window still opens.
    sck_.BeforeItemDetails = [&](TQDXApplication*, TQDXSck*, TQDXTableDef* table, int id, std::string& text) {
        seen = table->TableName + "#" + std::to_string(id) + ":" + text;
        return true;
    };
    LoginAndLoad();
    TQDXTableDef* items = sck_.FindTable(std::string_view("Items"));
    // Asks the server for the details of record 1 of Items.
    sck_.ProcessError(sck_.SendPkt(qdx_pkt_itemdetails(sck_.NextSeq(), int16_t(items->TableID), 1)));
    ASSERT_TRUE(WaitFor([&] { return !views.details.empty(); })) << LogText();
    EXPECT_EQ(views.details[0].title, "Record 1");
    EXPECT_FALSE(views.details[0].is_url);
    EXPECT_NE(views.details[0].body.find("EURUSD"), std::string::npos) << views.details[0].body;
    // The handler was given the same text that the window then shows.
    EXPECT_EQ(seen, "Items#1:" + views.details[0].body);
}

TEST_F(SessionTest, ProfilesWindowDuringLoginHoldsTheLoginUntilClosed) {
    StartServer();
    RecordingViews& views = views_;
    sck_.Views = &views;
    // The profile chosen at login is "Day"; the caption and the list below both reflect it.
    sck_.Settings.Profile = "Day";
    sck_.Settings.ShowProfilesDialog = true;
    int closed = 0;
    sck_.AfterProfilesDialog = [&](QObject*) { ++closed; };
    PointAtServer();
    ASSERT_TRUE(sck_.DoLogin(false));
    ASSERT_TRUE(WaitFor([&] { return views.profiles_visible; })) << LogText();
    EXPECT_TRUE(sck_.ProfilesForm()->DuringLogin());
    // The caption names the profile taken from the settings.
    EXPECT_EQ(views.profiles_caption, "Profiles (default:Day)");
    // The server's own profile, and the one the login selected (and so made).
    EXPECT_EQ(views.profiles_names, (std::vector<std::string>{"<not listed>", "Default", "Day"}));
    EXPECT_EQ(sck_.ConnState(), QDX_STATE_LOGGED_IN);
    // No tables are asked for until the window closes.
    EXPECT_EQ(CountEvents("AfterAddTable("), 0);

    // Renaming through the window goes to the server and comes back.
    sck_.ProfilesForm()->Selected = 2;
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Ok));  // keeps the selected name
    // This text answers the rename box: "Day" becomes "Night".
    prompter_.Push(TScriptedPrompter::Text("Night"));
    sck_.ProfilesForm()->RenameClick();
    // ProfileNames is the session's own list; unlike the window, it has no "<not listed>" entry.
    ASSERT_TRUE(WaitFor([&] { return sck_.ProfileNames() == std::vector<std::string>{"Default", "Night"}; }))
        << LogText();
    EXPECT_EQ(views.profiles_names, (std::vector<std::string>{"<not listed>", "Default", "Night"}));
    const auto renames = prompter_.AskedWithId("profile-rename");
    ASSERT_EQ(renames.size(), 1u);
    // The rename box was answered with Ok, so its result is the selected name that was filled in
    // beforehand.
    EXPECT_EQ(renames[0].InputResult, std::optional<std::string>("Day"));

    // Closing the window fires AfterProfilesDialog once and lets the held login go on to ask for
    // its tables.
    sck_.ProfilesForm()->CloseClick();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(views.profiles_visible);
    // The data loads only after the window has closed.
    ASSERT_TRUE(WaitFor([&] { return sck_.GetDataLoaded(); })) << LogText();
}

// No views are attached here, so nothing keeps the window open; it closes itself and LoginAndLoad
// still completes.
TEST_F(SessionTest, UnattendedProfilesWindowClosesItselfSoTheLoginGoesOn) {
    StartServer();
    sck_.Settings.ShowProfilesDialog = true;
    LoginAndLoad();
    EXPECT_FALSE(sck_.ProfilesForm()->Visible());
}

TEST_F(SessionTest, ServerTimeComesFromTheTimeTable) {
    // The server runs with a UTC offset of 120 minutes, which is the 2.0 / 24.0 day added to the
    // expected time below.
    StartServer({"--utc-offset", "120"});
    // GetServerTime gives -1 until a login has happened.
    EXPECT_EQ(sck_.GetServerTime(), -1) << "not before login";
    LoginAndLoad();
    const kiv::TDateTime server = sck_.GetServerTime();
    const kiv::TDateTime expected = kiv::NowUtc() + 2.0 / 24.0;
    // TDateTime counts in days; multiplying the difference by SecsPerDay turns it into seconds,
    // and a gap of up to 5 s is allowed.
    EXPECT_LT(std::fabs(server - expected) * kiv::SecsPerDay, 5.0);
    EXPECT_LT(std::fabs(sck_.GetTime() - expected) * kiv::SecsPerDay, 5.0);
    // The Time table must have refreshed the clock at least once.
    EXPECT_GT(probe_.TimeRefreshed(), 0);
}

}  // namespace
}  // namespace session_test
