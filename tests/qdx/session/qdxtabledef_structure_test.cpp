// Structures of remote tables: the dataset fields, grid columns and field definitions
// built from the server's definitions, and the set-up failures.
#include <gtest/gtest.h>

#include "qdx/session/qdxtabledef.h"
#include "tests/qdx/session/qdxtabledef_test_support.h"

using namespace table_test;
using kiv::TFieldType;

namespace {

// One row per case. It holds the server definition that is sent, the dataset field type expected
// from it, the expected text width and the expected DefaultText. The width is compared only when
// the expected type is ftString, so rows of other types keep 0 there.
struct TypeCase {
    const char* name;
    QDXFieldDef field;
    TFieldType kind;
    int size;  // checked for text fields
    const char* default_text;
};

// Attaches an enumeration to a copy of the field and returns the copy. EnumField always makes a
// STRING|ENUMERATED field, so this is the way to build an enumerated field of another value type,
// such as the Int32 row below.
QDXFieldDef WithEntries(QDXFieldDef field, QDXEnumeration entries) {
    field.Enumeration = std::move(entries);
    return field;
}

// In these rows an empty DefaultText is expected wherever QDX_FIELD_HAS_DEFAULT is missing. The
// flag alone does not bring a default text, though: EnumShortTexts carries it and still expects
// "". For enumerated fields the width follows the entry texts. For example, the 13-character
// "Sideways move" gives 13. The Double and Fixed64 defaults "0.00" come from FakeOwner's default
// of 2 decimals.
const TypeCase kTypeCases[] = {
    {"Null", Field(QDX_TYPE_NULL, "F"), TFieldType::ftUnknown, 0, ""},
    {"Boolean", Field(QDX_TYPE_BOOLEAN, "F", QDX_FIELD_HAS_DEFAULT), TFieldType::ftBoolean, 0, "False"},
    {"Int8", Field(QDX_TYPE_INT8, "F", QDX_FIELD_HAS_DEFAULT), TFieldType::ftString, 5, "0"},
    {"Int16", Field(QDX_TYPE_INT16, "F"), TFieldType::ftString, 6, ""},
    {"Int32", Field(QDX_TYPE_INT32, "F", QDX_FIELD_HAS_DEFAULT), TFieldType::ftString, 11, "0"},
    {"Int64", Field(QDX_TYPE_INT64, "F"), TFieldType::ftString, 20, ""},
    {"Double", Field(QDX_TYPE_DOUBLE, "F", QDX_FIELD_HAS_DEFAULT), TFieldType::ftString, 20, "0.00"},
    {"Time32", Field(QDX_TYPE_TIME32, "F", QDX_FIELD_HAS_DEFAULT), TFieldType::ftDateTime, 0, "01/01/1970"},
    {"Time32DateOnly", Field(QDX_TYPE_TIME32, "F", QDX_FIELD_DATE_ONLY), TFieldType::ftDate, 0, ""},
    {"Time32Duration", Field(QDX_TYPE_TIME32, "F", QDX_FIELD_DURATION | QDX_FIELD_HAS_DEFAULT),
     TFieldType::ftString, 20, "0:0:0"},
    {"Time64", Field(QDX_TYPE_TIME64, "F"), TFieldType::ftDateTime, 0, ""},
    {"Time64Duration", Field(QDX_TYPE_TIME64, "F", QDX_FIELD_DURATION), TFieldType::ftString, 20, ""},
    {"String", Field(QDX_TYPE_STRING, "F"), TFieldType::ftString, 255, ""},
    {"WideString", Field(QDX_TYPE_WIDESTRING, "F"), TFieldType::ftString, 255, ""},
    {"Blob", Field(QDX_TYPE_BLOB, "F"), TFieldType::ftBlob, 0, ""},
    {"Fixed64", Field(QDX_TYPE_FIXED64, "F", QDX_FIELD_HAS_DEFAULT), TFieldType::ftString, 20, "0.00"},
    {"Picture", Field(QDX_TYPE_PICTURE, "F"), TFieldType::ftGraphic, 0, ""},
    {"Packed", Field(QDX_TYPE_PACKED, "F", QDX_FIELD_HAS_DEFAULT), TFieldType::ftString, 20, "0"},
    {"EnumShortTexts", EnumField("F", Entries({{1, "Up"}, {2, "Down"}}), QDX_FIELD_HAS_DEFAULT),
     TFieldType::ftString, 5, ""},
    {"EnumLongText", EnumField("F", Entries({{1, "Up"}, {2, "Sideways move"}})), TFieldType::ftString, 13, ""},
    {"EnumOfInt32", WithEntries(Field(QDX_TYPE_INT32 | QDX_TYPE_ENUMERATED, "F"), [] {
         // The entry value is an Int32 rather than a string. The expected width of 7 matches the
         // seven characters of "1234567" written as text.
         QDXEnumeration e;
         e.ValueType = QDX_TYPE_INT32;
         e.Entries.push_back({3, QDXValue::Int32(1234567)});
         return e;
     }()),
     TFieldType::ftString, 7, ""},
};

class StructureType : public ::testing::TestWithParam<TypeCase> {};

// Each row builds a table of one server field. The table puts an integer "_Id_" field in front of
// it, so the server's field sits at dataset index 1. GetFieldDef uses the same numbering.
// Structure returns the number of server fields, here 1, not the dataset's field count of 2.
TEST_P(StructureType, MakesTheDatasetFieldAndDefinition) {
    const TypeCase& c = GetParam();
    BoundTable t;
    const auto made = t.Structure({c.field});
    ASSERT_EQ(made, std::optional<int>(1));
    EXPECT_TRUE(t.table.Active());
    ASSERT_TRUE(t.Data().Active());
    ASSERT_EQ(t.Data().FieldCount(), 2);
    EXPECT_EQ(t.Data().Fields(0).FieldName(), "_Id_");
    EXPECT_EQ(t.Data().Fields(0).DataType(), TFieldType::ftInteger);
    const kiv::TField& field = t.Data().Fields(1);
    EXPECT_EQ(field.FieldName(), "F");
    EXPECT_EQ(field.DataType(), c.kind);
    if (c.kind == TFieldType::ftString) {
        EXPECT_EQ(field.Size(), c.size);
    }
    const TQDXFieldDef* def = t.table.GetFieldDef(1);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->TypeByte(), c.field.Type);
    EXPECT_EQ(def->Flags(), c.field.Flags);
    EXPECT_EQ(def->Caption, "F caption");
    EXPECT_EQ(def->DefaultText, c.default_text);
    // "opts" is StructurePacket's default options text, copied into TableOptions.
    EXPECT_EQ(t.table.TableOptions, "opts");
    // Among these rows, only the Blob row turns fast modification off. Picture, the other
    // binary-looking type, does not.
    EXPECT_EQ(t.table.DisableFastModify, c.kind == TFieldType::ftBlob);
}

// The suite names each instance after its row, so a failure names the wire type.
INSTANTIATE_TEST_SUITE_P(EveryType, StructureType, ::testing::ValuesIn(kTypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Double fields take the session's Decimals(), which is 4 here, and their default text follows it:
// "0.0000" rather than the "0.00" seen with the default of 2. Fixed64 stays at 2 whatever the
// session says, and Int32 gets 0.
TEST(StructureDecimals, DoublesTakeTheSessionsDecimalsAndFixedTwo) {
    BoundTable t;
    t.owner.decimals = 4;
    ASSERT_TRUE(t.Structure({Field(QDX_TYPE_DOUBLE, "D", QDX_FIELD_HAS_DEFAULT), Field(QDX_TYPE_FIXED64, "X"),
                             Field(QDX_TYPE_INT32, "I")}));
    EXPECT_EQ(t.table.GetFieldDef(1)->Decimals, 4);
    EXPECT_EQ(t.table.GetFieldDef(1)->DefaultText, "0.0000");
    EXPECT_EQ(t.table.GetFieldDef(2)->Decimals, 2);
    EXPECT_EQ(t.table.GetFieldDef(3)->Decimals, 0);
}

// The cases show how the flags byte is read. The low two bits set alignment: 0 and 1 mean left, 2
// right and 3 centre. 0x10 means read-only, 0x20 hidden and 0x80 passed. IgnoreReadOnly clears
// both the read-only and the hidden effect. A name listed in InvisibleFields hides the field even
// when IgnoreReadOnly is set.
struct FlagCase {
    const char* name;
    uint8_t flags;
    bool ignore_read_only;
    bool listed_invisible;
    bool visible;
    TQDXAlignment alignment;
    bool read_only;
    bool passed;
};

// ListedInvisible keeps its right alignment while hidden. This shows that listing a field affects
// only visibility.
const FlagCase kFlagCases[] = {
    {"Plain", 0x00, false, false, true, TQDXAlignment::taLeftJustify, false, false},
    {"AlignLeftOne", 0x01, false, false, true, TQDXAlignment::taLeftJustify, false, false},
    {"AlignRight", 0x02, false, false, true, TQDXAlignment::taRightJustify, false, false},
    {"AlignCentre", 0x03, false, false, true, TQDXAlignment::taCenter, false, false},
    {"ReadOnly", 0x10, false, false, true, TQDXAlignment::taLeftJustify, true, false},
    {"Hidden", 0x20, false, false, false, TQDXAlignment::taLeftJustify, false, false},
    {"HiddenReadOnlyIgnored", 0x30, true, false, true, TQDXAlignment::taLeftJustify, false, false},
    {"Passed", 0x80, false, false, true, TQDXAlignment::taLeftJustify, false, true},
    {"ListedInvisible", 0x02, false, true, false, TQDXAlignment::taRightJustify, false, false},
    {"ListedInvisibleDespiteIgnore", 0x00, true, true, false, TQDXAlignment::taLeftJustify, false, false},
};

class StructureFlags : public ::testing::TestWithParam<FlagCase> {};

// The same flags are checked twice: once on the field definition and once on its grid column.
// Either copy could drift from the other.
TEST_P(StructureFlags, SetVisibilityAlignmentAndReadOnly) {
    const FlagCase& c = GetParam();
    BoundTable t;
    t.table.IgnoreReadOnly = c.ignore_read_only;
    // The list holds "name" while the field is "Name". The expected result therefore needs a
    // case-insensitive match.
    if (c.listed_invisible) t.table.InvisibleFields = {"other", "name"};
    ASSERT_TRUE(t.Structure({Field(QDX_TYPE_STRING, "Name", c.flags)}));
    const TQDXFieldDef& def = *t.table.GetFieldDef(1);
    EXPECT_EQ(def.Visible, c.visible);
    EXPECT_EQ(def.Alignment, c.alignment);
    EXPECT_EQ(def.ReadOnly, c.read_only);
    EXPECT_EQ(def.Passed, c.passed);
    // Each dataset field gets one column, including the id column at index 0. The server field's
    // column is index 1, and def.GridColumn points at it.
    ASSERT_EQ(t.table.Columns().size(), 2u);
    const TQDXGridColumn& column = t.table.Columns()[1];
    EXPECT_EQ(def.GridColumn, 1);
    EXPECT_EQ(column.Title, "Name caption");
    // Here no grid is bound. The width is expected to be 40 whatever the flags are.
    EXPECT_EQ(column.Width, 40);
    EXPECT_EQ(column.Visible, c.visible);
    EXPECT_EQ(column.Alignment, c.alignment);
    EXPECT_EQ(column.ReadOnly, c.read_only);
    EXPECT_FALSE(t.table.Columns()[0].Visible) << "the id column is hidden";
}

INSTANTIATE_TEST_SUITE_P(Flags, StructureFlags, ::testing::ValuesIn(kFlagCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An enumerated field's column lists its entry texts in entry order. The drop-down button appears
// only when the bound grid is not read-only. Either way, the grid is told its columns changed.
TEST(StructureEnumeration, GivesTheColumnAPickListWithADropDownUnlessTheGridIsReadOnly) {
    for (const bool read_only : {false, true}) {
        BoundTable t;
        FakeGrid grid;
        grid.read_only = read_only;
        t.table.SetGrid(&grid);
        ASSERT_TRUE(t.Structure({EnumField("Side", Entries({{5, "Ask"}, {9, "Bid"}}))}));
        const TQDXGridColumn& column = t.table.Columns()[1];
        EXPECT_EQ(column.PickList, (std::vector<std::string>{"Ask", "Bid"}));
        EXPECT_EQ(column.DropDownButton, !read_only);
        EXPECT_GT(grid.columns_changed, 0);
    }
}

// A structure is built first, so the test also shows that a failed set-up wipes it. Afterwards the
// dataset is closed and no dataset fields or field definitions remain. The log line carries the
// type number in decimal.
TEST(StructureFailure, UnknownTypeEndsTheSetUpWithTheLogLine) {
    for (const uint8_t type : {uint8_t{8}, uint8_t{17}, uint8_t{0}}) {
        BoundTable t;
        ASSERT_TRUE(t.Structure({Field(QDX_TYPE_STRING, "A")}));
        // The builder refuses type 8, so the definition block is written by hand.
        const std::vector<uint8_t> bytes = {'o', 0, type, 0, 'B', 0, 'b', 0};
        EXPECT_EQ(TakeStructure(t.table, StructureBlock(bytes)), std::nullopt);
        EXPECT_TRUE(t.owner.Logged("Error: unknown field type: " + std::to_string(type) + ". Can't create table T"))
            << "type " << int(type);
        EXPECT_FALSE(t.Data().Active());
        EXPECT_EQ(t.Data().FieldCount(), 0);
        EXPECT_EQ(t.table.FieldDefCount(), 0);
    }
}

// This is the same failure through CreateStructure with a parsed structure and no read status. The
// good field "A" placed before the bad one does not survive either. The expected log shows
// QDX_TYPE_UNUSED as 8.
TEST(StructureFailure, UnknownTypeInAParsedStructureToo) {
    BoundTable t;
    QDXStructure structure;
    structure.Fields = {Field(QDX_TYPE_STRING, "A"), Field(QDX_TYPE_UNUSED, "B")};
    EXPECT_EQ(t.table.CreateStructure(structure), std::nullopt);
    EXPECT_TRUE(t.owner.Logged("Error: unknown field type: 8. Can't create table T"));
    EXPECT_EQ(t.Data().FieldCount(), 0);
}

// A repeated name, a name clashing with the table's own "_Id_" field and an empty name all fail
// the same way. Each gives the same log line and leaves the dataset closed.
TEST(StructureFailure, DuplicateColumnEndsTheSetUp) {
    for (const char* name : {"Price", "_Id_", ""}) {
        BoundTable t;
        std::vector<QDXFieldDef> fields = {Field(QDX_TYPE_STRING, "Price"), Field(QDX_TYPE_INT32, name)};
        EXPECT_EQ(t.Structure(fields), std::nullopt) << name;
        EXPECT_TRUE(t.owner.Logged("Error: possible duplicate column or incorrect column parameters.")) << name;
        EXPECT_FALSE(t.Data().Active());
    }
}

TEST(StructureFailure, TruncatedEnumerationLogsTheEnumerationError) {
    BoundTable t;
    // Options "", an enumerated int16 field announcing two entries and carrying one.
    const std::vector<uint8_t> bytes = {0, QDX_TYPE_INT16 | QDX_TYPE_ENUMERATED, 2, 0, 1, 0, 5, 0};
    // The block is given in little-endian order, so the hand-written multi-byte counts read the
    // same on any host.
    EXPECT_EQ(TakeStructure(t.table, StructureBlock(bytes, QDX_LITTLE_ENDIAN)), std::nullopt);
    EXPECT_TRUE(t.owner.Logged("Error in enumeration. Table T"));
}

// After the options "ab" comes only a lone type byte, with no flags or names. The incomplete
// definition is dropped without a log line, and the table opens with the id field alone, returning
// 0 server fields.
TEST(StructureShortBlock, MakesATableOfTheIdAlone) {
    BoundTable t;
    const std::vector<uint8_t> bytes = {'a', 'b', 0, QDX_TYPE_STRING};
    EXPECT_EQ(TakeStructure(t.table, StructureBlock(bytes)), std::optional<int>(0));
    EXPECT_EQ(t.table.TableOptions, "ab");
    ASSERT_TRUE(t.Data().Active());
    EXPECT_EQ(t.Data().FieldCount(), 1);
    EXPECT_TRUE(t.owner.log.empty());
}

// A second structure replaces the first. Its records go too, and Loaded() turns false until a
// group arrives again. The field count of 2 is the new "C" plus the id field.
TEST(StructureRebuild, ReplacesEarlierFieldsAndRecords) {
    BoundTable t;
    ASSERT_TRUE(t.Structure({Field(QDX_TYPE_STRING, "A"), Field(QDX_TYPE_STRING, "B")}));
    ASSERT_TRUE(t.Group({Record(1, {QDXValue::String("a"), QDXValue::String("b")})}));
    EXPECT_TRUE(t.table.Loaded());
    ASSERT_EQ(t.Structure({Field(QDX_TYPE_INT32, "C")}), std::optional<int>(1));
    EXPECT_FALSE(t.table.Loaded());
    EXPECT_EQ(t.Data().RecordCount(), 0);
    EXPECT_EQ(t.Data().FieldCount(), 2);
    EXPECT_EQ(t.Data().FindField("A"), nullptr);
    EXPECT_NE(t.Data().FindField("C"), nullptr);
}

// With HideGrid set, the grid stays visible only when some column is visible and the session
// requests items automatically. Either missing condition hides it.
TEST(StructureHideGrid, HidesAGridWithoutVisibleColumnsOrWithoutAutomaticRequests) {
    struct Case {
        uint8_t flags;
        bool auto_request;
        bool visible_after;
    };
    for (const Case c : {Case{0, true, true}, Case{QDX_FIELD_HIDDEN, true, false}, Case{0, false, false}}) {
        BoundTable t;
        FakeGrid grid;
        t.table.SetGrid(&grid);
        t.table.HideGrid = true;
        t.owner.auto_request_items = c.auto_request;
        ASSERT_TRUE(t.Structure({Field(QDX_TYPE_STRING, "A", c.flags)}));
        EXPECT_EQ(grid.visible, c.visible_after);
    }
}

// Editable Time32 columns get a date-time editor, or a date editor when QDX_FIELD_DATE_ONLY is
// set. Read-only date columns and non-date columns get none. NotCreateControls suppresses every
// editor.
TEST(ModifyGrid, MarksEditableDateColumnsUnlessControlsAreOff) {
    for (const bool not_create : {false, true}) {
        BoundTable t;
        t.table.NotCreateControls = not_create;
        ASSERT_TRUE(t.Structure({Field(QDX_TYPE_TIME32, "When"), Field(QDX_TYPE_TIME32, "Day", QDX_FIELD_DATE_ONLY),
                                 Field(QDX_TYPE_TIME32, "Fixed", QDX_FIELD_READONLY), Field(QDX_TYPE_STRING, "S")}));
        t.table.ModifyGrid();
        const auto& columns = t.table.Columns();
        EXPECT_EQ(columns[1].DateEditor, not_create ? TQDXDateEditor::None : TQDXDateEditor::DateTime);
        EXPECT_EQ(columns[2].DateEditor, not_create ? TQDXDateEditor::None : TQDXDateEditor::Date);
        EXPECT_EQ(columns[3].DateEditor, TQDXDateEditor::None);
        EXPECT_EQ(columns[4].DateEditor, TQDXDateEditor::None);
    }
}

// When the table made its own dataset, Cleanup frees it: DataSet() becomes null and DynamicDataSet
// is cleared.
TEST(Cleanup, ForgetsTheStructureAndFreesTheTablesOwnDataset) {
    BoundTable t;
    ASSERT_TRUE(t.Structure({Field(QDX_TYPE_STRING, "A")}));
    ASSERT_TRUE(t.Group({Record(1, {QDXValue::String("a")})}));
    t.table.Cleanup();
    EXPECT_FALSE(t.table.Active());
    EXPECT_FALSE(t.table.Loaded());
    EXPECT_EQ(t.table.FieldDefCount(), 0);
    EXPECT_EQ(t.table.DataSet(), nullptr);
    EXPECT_FALSE(t.table.DynamicDataSet);
}

// A dataset supplied from outside is only closed by Cleanup, and the table keeps pointing at it.
// The data and owner are declared outside the inner scope, so they outlive the table whose
// destructor is checked.
TEST(Cleanup, ClosesADatasetPlacedElsewhere) {
    FixedUserForm form;
    FakeOwner owner;
    kiv::TKivMemoryData data;
    {
        TQDXTableDef table;
        table.TableName = "T";
        table.SetDataSet(&data);
        table.SetQDXSocket(&owner);
        EXPECT_EQ(owner.tables, std::vector<TQDXTableDef*>{&table});
        const std::vector<uint8_t> packet = StructurePacket(7, {Field(QDX_TYPE_STRING, "A")});
        ASSERT_TRUE(TakeStructure(table, packet));
        ASSERT_TRUE(data.Active());
        table.Cleanup();
        EXPECT_FALSE(data.Active());
        EXPECT_EQ(table.DataSet(), &data);
    }
    EXPECT_TRUE(owner.tables.empty()) << "a destroyed table leaves the session's list";
}

}  // namespace
