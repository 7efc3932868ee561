// The user's side of remote tables: edits sent as requests, deletions, the guard that
// holds server changes back while the user edits, refreshing, options and binding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/registry.h"
#include "qdx/wire/packet_parse.h"
#include "qdx/session/qdxapplication.h"
#include "qdx/session/qdxtabledef.h"
#include "tests/support/temp_folder.h"
#include "tests/qdx/session/qdxtabledef_test_support.h"

using namespace table_test;

namespace {

// Server field indexes are A=0, B=1, C=2 and Side=3. The entry " " with code 30 is the blank entry
// that an empty text maps to.
std::vector<QDXFieldDef> EditFields() {
    return {Field(QDX_TYPE_STRING, "A"), Field(QDX_TYPE_INT32, "B"), Field(QDX_TYPE_DOUBLE, "C"),
            EnumField("Side", Entries({{10, "Ask"}, {20, "Bid"}, {30, " "}}))};
}

// A table of EditFields with record 5 ("a", 1, 1.5, "Bid") and the cursor on it.
struct EditTable : BoundTable {
    // Two records are loaded: 4 and then 5. Last() puts the cursor on record 5, which is the one
    // every edit here changes. Side values arrive as Int16 codes: 10 for Ask and 20 for Bid.
    EditTable() {
        EXPECT_TRUE(Structure(EditFields()));
        EXPECT_TRUE(Group({Record(4, {QDXValue::String("z"), QDXValue::Int32(9), QDXValue::Double(9), QDXValue::Int16(10)}),
                           Record(5, {QDXValue::String("a"), QDXValue::Int32(1), QDXValue::Double(1.5),
                                      QDXValue::Int16(20)})}));
        Data().Last();
    }
    // Map order is alphabetical, so fields are set A, B, C, Side.
    void Set(const std::map<std::string, std::string>& texts) {
        for (const auto& [name, text] : texts) Data().FieldByName(name).SetAsString(text);
    }
    uint8_t SentOpcode(size_t i = 0) const { return owner.sent.at(i)[QDX_OFS_OPCODE]; }
};

// changed_names is a ";"-separated list of field names. The expected indexes are server field
// indexes, which leave out the id field.
struct PostCase {
    const char* name;
    int mode;
    std::map<std::string, std::string> edits;
    const char* changed_names;
    uint8_t opcode;              // 0: nothing is sent
    std::vector<uint8_t> fields;  // for a partial update: the indexes sent
};

// Mode 0 always sends the full record. Modes 1 and 2 send only the changed fields unless enough
// changed. Mode 1 sends full only when all four changed. Mode 2 sends full at two of four. A value
// set back to what it was counts as no change, so nothing is sent. Mode 3 sends the non-empty
// fields. Mode 4 sends the fields named in ChangedFieldNames, where "c" matches C regardless of
// case. Mode 5 sends only the named fields that are non-empty.
const PostCase kPostCases[] = {
    {"ModeZeroIsFull", 0, {{"B", "2"}}, "", QDX_UPDATEITEMBYTABLE, {}},
    {"ModeOneOneChanged", 1, {{"B", "2"}}, "", QDX_UPDATEITEMPART, {1}},
    {"ModeOneAllChanged", 1, {{"A", "b"}, {"B", "2"}, {"C", "2.5"}, {"Side", "Ask"}}, "", QDX_UPDATEITEMBYTABLE, {}},
    {"ModeOneNothingChanged", 1, {{"B", "1"}}, "", 0, {}},
    {"ModeTwoFewChanged", 2, {{"C", "3"}}, "", QDX_UPDATEITEMPART, {2}},
    {"ModeTwoHalfChanged", 2, {{"A", "b"}, {"B", "2"}}, "", QDX_UPDATEITEMBYTABLE, {}},
    {"ModeThreeNonEmpty", 3, {{"A", ""}}, "", QDX_UPDATEITEMPART, {1, 2, 3}},
    {"ModeFourNamed", 4, {{"B", "2"}}, "c;Side", QDX_UPDATEITEMPART, {2, 3}},
    {"ModeFourNoneNamed", 4, {{"B", "2"}}, "", 0, {}},
    {"ModeFiveNamedNonEmpty", 5, {{"A", ""}}, "A;B", QDX_UPDATEITEMPART, {1}},
};

class PostData : public ::testing::TestWithParam<PostCase> {};

// On success PostData returns "". It clears ChangedFieldNames and returns the dataset to browse
// with the old value still shown. The local edit is not applied, because the server's answer does
// that.
TEST_P(PostData, SendsTheEditAsTheModeDecides) {
    const PostCase& c = GetParam();
    EditTable t;
    t.Data().Edit();
    t.Set(c.edits);
    t.table.ChangedFieldNames = c.changed_names;
    EXPECT_EQ(t.table.PostData(c.mode), "");
    EXPECT_EQ(t.table.ChangedFieldNames, "");
    EXPECT_EQ(t.Data().State(), kiv::TDataSetState::dsBrowse) << "the server's answer applies the change";
    EXPECT_EQ(t.Text(1, "B"), "1");
    if (c.opcode == 0) {
        EXPECT_TRUE(t.owner.sent.empty());
        return;
    }
    ASSERT_EQ(t.owner.sent.size(), 1u);
    EXPECT_EQ(t.SentOpcode(), c.opcode);
    std::vector<QDXFieldDef> fields = EditFields();
    fields[3].Type = QDX_TYPE_STRING | QDX_TYPE_ENUMERATED;
    if (c.opcode == QDX_UPDATEITEMPART) {
        QDXPartialRecordBody body;
        // The reader needs the field definitions to decode the values. The indexes are collected
        // in the order the packet carries them.
        ASSERT_TRUE(qdx_read_pkt_updateitempart(t.owner.sent[0], fields, "T", body).ok());
        EXPECT_EQ(body.TableId, 7);
        EXPECT_EQ(body.Record.Id, 5);
        std::vector<uint8_t> sent;
        for (const QDXFieldValue& field : body.Record.Fields) sent.push_back(field.Index);
        EXPECT_EQ(sent, c.fields);
    } else {
        QDXRecordBody body;
        ASSERT_TRUE(qdx_read_pkt_updateitembytable(t.owner.sent[0], fields, "T", body).ok());
        EXPECT_EQ(body.Record.Id, 5);
        ASSERT_EQ(body.Record.Values.size(), 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PostData, ::testing::ValuesIn(kPostCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The edited texts are converted to each field's wire type. The enumerated text "Ask" goes out as
// its code, Int16 10, not as text.
TEST(PostDataValues, CarryTheEditedTextsInTheFieldTypes) {
    EditTable t;
    t.Data().Edit();
    t.Set({{"A", "new"}, {"B", "-3"}, {"C", "2.75"}, {"Side", "Ask"}});
    ASSERT_EQ(t.table.PostData(0), "");
    ASSERT_EQ(t.owner.sent.size(), 1u);
    QDXRecordBody body;
    ASSERT_TRUE(qdx_read_pkt_updateitembytable(t.owner.sent[0], EditFields(), "T", body).ok());
    const auto& v = body.Record.Values;
    EXPECT_TRUE(v[0] == QDXValue::String("new"));
    EXPECT_TRUE(v[1] == QDXValue::Int32(-3));
    EXPECT_TRUE(v[2] == QDXValue::Double(2.75));
    EXPECT_TRUE(v[3] == QDXValue::Int16(10));
}

// An empty text matches the entry whose text is " ", so code 30 is sent.
TEST(PostDataValues, AnEmptyEnumeratedTextMatchesTheBlankEntry) {
    EditTable t;
    t.Data().Edit();
    t.Set({{"Side", ""}, {"B", "2"}});
    ASSERT_EQ(t.table.PostData(0), "");
    QDXRecordBody body;
    ASSERT_TRUE(qdx_read_pkt_updateitembytable(t.owner.sent.at(0), EditFields(), "T", body).ok());
    EXPECT_TRUE(body.Record.Values[3] == QDXValue::Int16(30));
}

// A new record is always sent in full with id 0, even in mode 1. The appended local row is
// dropped, leaving the 2 loaded records.
TEST(PostDataInsert, SendsANewRecordInFull) {
    EditTable t;
    t.Data().Append();
    t.Set({{"A", "n"}, {"B", "3"}});
    ASSERT_EQ(t.table.PostData(1), "");
    ASSERT_EQ(t.owner.sent.size(), 1u);
    EXPECT_EQ(t.SentOpcode(), QDX_ADDITEMBYTABLE);
    QDXRecordBody body;
    ASSERT_TRUE(qdx_read_pkt_additembytable(t.owner.sent[0], EditFields(), "T", body).ok());
    EXPECT_EQ(body.Record.Id, 0);
    EXPECT_TRUE(body.Record.Values[0] == QDXValue::String("n"));
    EXPECT_TRUE(body.Record.Values[1] == QDXValue::Int32(3));
    EXPECT_EQ(t.Data().RecordCount(), 2) << "the local insert is dropped";
}

// "Flat" is no entry of Side, so PostData returns that text and sends nothing. It focuses grid
// column 4, which is Side after the id column and A, B, C. The edit stays open with B still "2",
// but ChangedFieldNames is cleared all the same.
TEST(PostDataRefused, ATextThatIsNoEntryKeepsTheEditAndFocusesItsColumn) {
    EditTable t;
    FakeGrid grid;
    t.table.SetGrid(&grid);
    t.Data().Edit();
    t.Set({{"Side", "Flat"}, {"B", "2"}});
    t.table.ChangedFieldNames = "B";
    EXPECT_EQ(t.table.PostData(1), "Flat");
    EXPECT_TRUE(t.owner.sent.empty());
    EXPECT_EQ(grid.focused, 4);
    EXPECT_EQ(t.Data().State(), kiv::TDataSetState::dsEdit) << "the user's edit is not lost";
    EXPECT_EQ(t.Data().FieldByName("B").AsString(), "2");
    EXPECT_EQ(t.table.ChangedFieldNames, "");
}

// When the enumerated field is read-only, an unmatched text is not refused. It is sent as its
// number, and "odd" is no number, so it goes out as 0.
TEST(PostDataRefused, AReadOnlyEnumeratedFieldSendsItsTextAsANumberOrZero) {
    BoundTable t;
    ASSERT_TRUE(t.Structure({Field(QDX_TYPE_STRING, "A"), EnumField("Side", Entries({{10, "Ask"}}), QDX_FIELD_READONLY)}));
    ASSERT_TRUE(t.Group({Record(1, {QDXValue::String("a"), QDXValue::Int16(10)})}));
    t.Data().First();
    t.Data().Edit();
    t.Data().FieldByName("Side").SetAsString("odd");
    t.Data().FieldByName("A").SetAsString("b");
    ASSERT_EQ(t.table.PostData(0), "");
    QDXRecordBody body;
    std::vector<QDXFieldDef> fields = {Field(QDX_TYPE_STRING, "A"), EnumField("Side", Entries({{10, "Ask"}}))};
    ASSERT_TRUE(qdx_read_pkt_updateitembytable(t.owner.sent.at(0), fields, "T", body).ok());
    EXPECT_TRUE(body.Record.Values[1] == QDXValue::Int16(0));
}

// Nothing is sent in three cases: when the owner is not logged in, when the dataset is not being
// edited, and when an appended record has no field set.
TEST(PostDataNothing, NotLoggedInOrNotEditingOrAllEmptySendsNothing) {
    {
        EditTable t;
        t.owner.logged_in = false;
        t.Data().Edit();
        t.Set({{"B", "2"}});
        EXPECT_EQ(t.table.PostData(0), "");
        EXPECT_TRUE(t.owner.sent.empty());
    }
    {
        EditTable t;
        EXPECT_EQ(t.table.PostData(0), "");
        EXPECT_TRUE(t.owner.sent.empty());
    }
    {
        EditTable t;
        t.Data().Append();
        EXPECT_EQ(t.table.PostData(0), "");
        EXPECT_TRUE(t.owner.sent.empty());
    }
}

// ---------------------------------------------------------------- deleting

TEST(DeleteCurrentRecord, AsksAndSendsTheCurrentId) {
    // The queued answers are no, then yes. The first question is declined, and nothing is sent.
    // The second sends a delete for the current id, 5. The record stays until the server answers.
    EditTable t;
    t.owner.answers = {false, true};
    t.table.DeleteCurrentRecord(true);
    EXPECT_TRUE(t.owner.sent.empty());
    t.table.DeleteCurrentRecord(true);
    EXPECT_EQ(t.owner.questions, std::vector<std::string>(2, "Are you sure you want to delete record?"));
    ASSERT_EQ(t.owner.sent.size(), 1u);
    QDXRecordRefBody body;
    ASSERT_TRUE(qdx_read_pkt_deleteitembytable(t.owner.sent[0], body).ok());
    EXPECT_EQ(body.TableId, 7);
    EXPECT_EQ(body.RecordId, 5);
    EXPECT_EQ(t.Data().RecordCount(), 2) << "the server's answer removes it";
}

// With no question, the first call sends a delete for record 5 at once. An appended record that
// was never posted is cancelled locally instead: nothing more is sent and the dataset returns to
// browse.
TEST(DeleteCurrentRecord, WithoutQuestionAnUnsavedInsertIsDroppedLocally) {
    EditTable t;
    t.table.DeleteCurrentRecord(false);
    ASSERT_EQ(t.owner.sent.size(), 1u);
    t.Data().Append();
    t.table.DeleteCurrentRecord(false);
    EXPECT_EQ(t.owner.sent.size(), 1u);
    EXPECT_EQ(t.Data().State(), kiv::TDataSetState::dsBrowse);
    EXPECT_TRUE(t.owner.questions.empty());
}

// With no records there is nothing to delete, so no question is asked even though a yes answer is
// queued.
TEST(DeleteCurrentRecord, AnEmptyTableAsksNothing) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(EditFields()));
    t.owner.answers = {true};
    t.table.DeleteCurrentRecord(true);
    EXPECT_TRUE(t.owner.questions.empty());
    EXPECT_TRUE(t.owner.sent.empty());
}

// ---------------------------------------------------------------- the edit guard

TEST(CanModify, HoldsServerChangesBackForAMinuteOfEditing) {
    // The Clock counts in days, so 30.0/86400 is 30 seconds. The first free check records its time
    // in LastFree. At 30 seconds into an edit the guard holds server changes back and the edit
    // stays. At 61 seconds it gives way: the edit is cancelled and B shows its old "1".
    EditTable t;
    double now = 45000.0;
    t.table.Clock = [&] { return now; };
    EXPECT_TRUE(t.table.CanModify());
    EXPECT_DOUBLE_EQ(t.table.LastFree(), now);
    t.Data().Edit();
    t.Set({{"B", "2"}});
    now += 30.0 / 86400;
    EXPECT_FALSE(t.table.CanModify());
    EXPECT_EQ(t.Data().State(), kiv::TDataSetState::dsEdit);
    now += 31.0 / 86400;
    EXPECT_TRUE(t.table.CanModify());
    EXPECT_EQ(t.Data().State(), kiv::TDataSetState::dsBrowse) << "the edit gives way";
    EXPECT_EQ(t.Text(1, "B"), "1");
}

// An open cell editor counts as editing even though the dataset itself is not in edit. Two minutes
// later (2.0/1440 of a day) the guard gives way and closes the editor.
TEST(CanModify, AnOpenCellEditorCountsAsEditing) {
    EditTable t;
    FakeGrid grid;
    t.table.SetGrid(&grid);
    double now = 45000.0;
    t.table.Clock = [&] { return now; };
    ASSERT_TRUE(t.table.CanModify());
    grid.editor_active = true;
    EXPECT_FALSE(t.table.CanModify());
    now += 2.0 / 1440;
    EXPECT_TRUE(t.table.CanModify());
    EXPECT_FALSE(grid.editor_active);
}

// An edit begun before any check has recorded a free moment is held, not cancelled.
TEST(CanModify, AnEditBeforeTheFirstCheckIsNotThrownAway) {
    EditTable t;
    double now = 45000.0;
    t.table.Clock = [&] { return now; };
    t.Data().Edit();
    EXPECT_FALSE(t.table.CanModify());
    EXPECT_EQ(t.Data().State(), kiv::TDataSetState::dsEdit);
}

// AlwaysModify lets server changes through at once and leaves the open edit as it is.
TEST(CanModify, AlwaysModifyWinsAtOnce) {
    EditTable t;
    t.table.AlwaysModify = true;
    t.Data().Edit();
    EXPECT_TRUE(t.table.CanModify());
    EXPECT_EQ(t.Data().State(), kiv::TDataSetState::dsEdit);
}

// ---------------------------------------------------------------- refresh

TEST(Refresh, AsksForTheWholeTableAndReturnsToTheSameRecord) {
    // The cursor is on record 4. Refresh asks for the whole table, with count and both ids 0,
    // empties the dataset at once and remembers id 4. When the answer's group arrives, the cursor
    // returns to record 4 and the remembered id goes back to -1.
    EditTable t;
    t.Data().First();
    t.table.Refresh();
    ASSERT_EQ(t.owner.sent.size(), 1u);
    QDXItemRangeBody body;
    ASSERT_TRUE(qdx_read_pkt_getitems(t.owner.sent[0], body).ok());
    EXPECT_EQ(body.TableId, 7);
    EXPECT_EQ(body.Count, 0);
    EXPECT_EQ(body.FirstId, 0);
    EXPECT_EQ(body.LastId, 0);
    EXPECT_EQ(t.table.RefreshId(), 4);
    EXPECT_EQ(t.Data().RecordCount(), 0) << "the answer replaces the contents";
    ASSERT_TRUE(t.Group({Record(3, {QDXValue::String("y"), QDXValue::Int32(0), QDXValue::Double(0), QDXValue::Int16(10)}),
                         Record(4, {QDXValue::String("z"), QDXValue::Int32(9), QDXValue::Double(9), QDXValue::Int16(10)}),
                         Record(5, {QDXValue::String("a"), QDXValue::Int32(1), QDXValue::Double(1.5), QDXValue::Int16(20)})}));
    EXPECT_EQ(t.Ids(), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(t.Data().FieldByName("_Id_").AsInteger(), 4);
    EXPECT_EQ(t.table.RefreshId(), -1);
}

// A failed send is passed to ProcessError. The records stay and no refresh id is kept.
TEST(Refresh, AFailedRequestKeepsTheContents) {
    EditTable t;
    t.owner.send_result = QDXERR_SESSIONLOST;
    t.table.Refresh();
    EXPECT_EQ(t.owner.errors, std::vector<int>{QDXERR_SESSIONLOST});
    EXPECT_EQ(t.Data().RecordCount(), 2);
    EXPECT_EQ(t.table.RefreshId(), -1);
}

// ---------------------------------------------------------------- options and binding

TEST(AnalyseParams, KeepsTheServerRowOfClientOptionsInTheRegistry) {
    // VORN_REGISTRY points the registry at a file in a temporary folder, and its earlier value is
    // restored afterwards. The inner scope ends the application and table before the restore. A
    // "ClientOptions" table stores its "Server" row as the Server value under the application's
    // key plus "\Login".
    vorn_test::TempFolder folder;
    const std::string file = folder / "registry.reg";
    const char* previous = std::getenv("VORN_REGISTRY");
    const std::string saved = previous ? previous : "";
    ::setenv("VORN_REGISTRY", file.c_str(), 1);
    {
        TQDXApplication app;
        app.AppRegEntry = "Software\\Test\\Vorn";
        BoundTable t;
        t.owner.app = &app;
        t.table.TableClass = "ClientOptions";
        ASSERT_TRUE(t.Structure({Field(QDX_TYPE_STRING, "Name"), Field(QDX_TYPE_STRING, "Value")}));
        ASSERT_TRUE(t.Group({Record(1, {QDXValue::String("Port"), QDXValue::String("1")}),
                             Record(2, {QDXValue::String("Server"), QDXValue::String("quotes.example:7001")})}));
        platform::TRegistry registry(platform::HKEY_CURRENT_USER, file);
        ASSERT_TRUE(registry.OpenKey("\\Software\\Test\\Vorn\\Login", false));
        EXPECT_EQ(registry.ReadString("Server"), std::optional<std::string>("quotes.example:7001"));
    }
    if (previous)
        ::setenv("VORN_REGISTRY", saved.c_str(), 1);
    else
        ::unsetenv("VORN_REGISTRY");
}

// Binding to a new owner removes the table from the old owner's list. Binding to nullptr leaves
// every list.
TEST(Binding, ATableMovesBetweenSessionLists) {
    FakeOwner first;
    FakeOwner second;
    TQDXTableDef table;
    table.SetQDXSocket(&first);
    EXPECT_EQ(first.tables, std::vector<TQDXTableDef*>{&table});
    table.SetQDXSocket(&second);
    EXPECT_TRUE(first.tables.empty());
    EXPECT_EQ(second.tables, std::vector<TQDXTableDef*>{&table});
    table.SetQDXSocket(nullptr);
    EXPECT_TRUE(second.tables.empty());
}

// A new table has no server id (-1), a string size of 255, no dataset, no pending refresh and room
// for 100 index entries.
TEST(Binding, ATableStartsUnannounced) {
    TQDXTableDef table;
    EXPECT_EQ(table.TableID, -1);
    EXPECT_EQ(table.StringSize, 255);
    EXPECT_FALSE(table.Active());
    EXPECT_FALSE(table.Loaded());
    EXPECT_EQ(table.IndexCapacity(), 100);
    EXPECT_EQ(table.RefreshId(), -1);
    EXPECT_EQ(table.DataSet(), nullptr);
}

}  // namespace
