// The catalogue side of the options dialog: the combined catalogue over several folders,
// a folder merged with its source's offer, and the server's offer as it arrives.
#include <gtest/gtest.h>

#include "common/timetext.h"
#include "tests/catalogue/items_list_fixture.h"

namespace vorn_test {
namespace {

using CatalogueTest = ItemsListTest;

// Stored builds one record of a catalogue file. Its Period is the seconds that PeriodToSeconds
// reads from the period text, and its Symbol is the name, an underscore and the period. A
// load_date of 0 falls back to 2 January 2024. For example, Stored("ZZ", "M5", true) gives period
// 300 and symbol "ZZ_M5", which the end of the first test reads back.
Item Stored(const std::string& name, const std::string& period, bool active, kiv::TDateTime load_date = 0) {
    int32_t seconds = 0;
    PeriodToSeconds(period, seconds);
    return {name, seconds, active, name + "_" + period, load_date ? load_date : At(2024, 1, 2), "", period, false,
            false};
}

// "Name PeriodStr Directory" of each combined record.
std::vector<std::string> Combined(kiv::TKivMemoryData& options) {
    // The loop leaves the cursor at the end of the dataset, so a caller that needs one record must
    // move to it again, as the first test does with Last.
    std::vector<std::string> rows;
    for (options.First(); !options.Eof(); options.Next())
        rows.push_back(options.FieldByName("Name").AsString() + " " + options.FieldByName("PeriodStr").AsString() +
                       " " + options.FieldByName("Directory").AsString());
    return rows;
}

// Folders go in source order: c, then b, a and d. b's source is inactive and d has no file, so
// only c's and a's records appear, with c's first. The Name cases show a case-insensitive compare:
// "aa" comes before "MM" and "ZZ", although plain byte order would put it last. The PeriodStr case
// sorts the text and not the seconds: D1 < H1 < M5 although D1 is the longest period. Ties such as
// YY and CC (both M1) keep file order.
TEST_F(CatalogueTest, CombinedCatalogueFollowsTheFolderOrderAndSortsEachFolder) {
    const std::string a = DataFolder("a"), b = DataFolder("b"), c = DataFolder("c"), d = DataFolder("d");
    WriteCatalogueFile(a, {Stored("ZZ", "M5", true), Stored("aa", "D1", false), Stored("MM", "H1", true)});
    WriteCatalogueFile(b, {Stored("BB", "M1", true)});
    WriteCatalogueFile(c, {Stored("YY", "M1", false), Stored("CC", "M1", true)});
    // d is active but has no file.
    AddSource(c, "Morva");
    AddSource(b, "rorUror", false);
    AddSource(a, "Morva");
    AddSource(d, "Morva");
    // Selects the second row of the source grid, so that each build can be checked not to move it.
    dm_.TblSources.SetRecNo(2);

    struct Case {
        std::string field;
        int direction;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Name", 1, {"CC M1 " + c, "YY M1 " + c, "aa D1 " + a, "MM H1 " + a, "ZZ M5 " + a}},
        {"Name", -1, {"YY M1 " + c, "CC M1 " + c, "ZZ M5 " + a, "MM H1 " + a, "aa D1 " + a}},
        {"PeriodStr", 1, {"YY M1 " + c, "CC M1 " + c, "aa D1 " + a, "MM H1 " + a, "ZZ M5 " + a}},
        // A column only the combined catalogue has leaves each folder in file order.
        {"Directory", 1, {"YY M1 " + c, "CC M1 " + c, "ZZ M5 " + a, "aa D1 " + a, "MM H1 " + a}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.field + " " + std::to_string(test.direction));
        dm_.SortField = test.field;
        dm_.SortDirection = test.direction;
        // Each case rebuilds the combined catalogue from scratch with the new sort field and
        // direction.
        form_.BuildCatalogue();
        EXPECT_EQ(Combined(dm_.TblOptions), test.expected);
        EXPECT_EQ(dm_.TblSources.RecNo(), 2);
    }
    // Every field is copied.
    dm_.SortField = "Name";
    // Sorting by Name ascending puts a's ZZ M5 last, so Last reaches a record whose other fields
    // can be compared with what Stored wrote.
    dm_.SortDirection = 1;
    form_.BuildCatalogue();
    dm_.TblOptions.Last();
    EXPECT_EQ(dm_.TblOptions.FieldByName("Symbol").AsString(), "ZZ_M5");
    // 300 seconds is M5 as converted by Stored.
    EXPECT_EQ(dm_.TblOptions.FieldByName("Period").AsLargeInt(), 300);
    EXPECT_TRUE(dm_.TblOptions.FieldByName("Active").AsBoolean());
    EXPECT_EQ(dm_.TblOptions.FieldByName("LoadDate").AsDateTime(), At(2024, 1, 2));
}

// With no file in the folder, the catalogue is the full product of the offer: every instrument
// with every period, all inactive and marked N. The order is by instrument, then by period in
// offer order.
TEST_F(CatalogueTest, FolderWithoutFileGetsTheWholeOfferAsNewInactiveItems) {
    const std::string folder = DataFolder("fresh");
    AddSource(folder, "Morva");
    // The period values "1", "60" and "-1" become M1, H1 and N1, with 60, 3600 and -60 seconds as
    // the expected list states.
    StoreOffer("Morva", {{1, "ABCD", "Abcd Corp."}, {2, "EFG", "Efg Ltd."}}, {"1", "60", "-1"});
    form_.LoadFolder(folder);

    const std::vector<Item> expected = {
        {"ABCD", 60, false, "ABCD_M1", Epoch, "", "M1", true, false},
        {"ABCD", 3600, false, "ABCD_H1", Epoch, "", "H1", true, false},
        {"ABCD", -60, false, "ABCD_N1", Epoch, "", "N1", true, false},
        {"EFG", 60, false, "EFG_M1", Epoch, "", "M1", true, false},
        {"EFG", 3600, false, "EFG_H1", Epoch, "", "H1", true, false},
        {"EFG", -60, false, "EFG_N1", Epoch, "", "N1", true, false},
    };
    EXPECT_EQ(ReadItems(dm_.TblOptionsDir), expected);
    EXPECT_EQ(form_.CurrentFolder, folder);
    EXPECT_EQ(form_.FullNames, (std::vector<std::string>{"Abcd Corp.", "Efg Ltd."}));
    // Row 0 and column 0 hold headers, so 2 instruments give RowCount 3 and 3 periods give
    // ColCount 4. No cell shows a symbol or "-" because every item is inactive and every period is
    // allowed.
    const TCheckGrid& grid = form_.GrdChkItems;
    ASSERT_EQ(grid.RowCount(), 3);
    ASSERT_EQ(grid.ColCount(), 4);
    EXPECT_EQ(grid.ColHeader(1) + grid.ColHeader(2) + grid.ColHeader(3), "M1H1N1");
    EXPECT_EQ(grid.RowHeader(1) + grid.RowHeader(2), "ABCDEFG");
    for (int r = 1; r < 3; ++r)
        for (int c = 1; c < 4; ++c) EXPECT_EQ(grid.Cell(r, c), "") << r << "," << c;
}

// Stored records stay first and in file order. Offered combinations missing from the file are
// added after them, instrument by instrument: ABCD H1, then NEW M5 and NEW H1. ABCD M5 is already
// stored, so it is not added again. GONE (instrument not offered) and ABCD M15 (period not
// offered) keep their active flag but gain the X mark.
TEST_F(CatalogueTest, MergeKeepsStoredItemsAndExpiresWhatIsNoLongerOffered) {
    const std::string folder = DataFolder("kept");
    AddSource(folder, "Morva");
    WriteCatalogueFile(folder, {
                                   Stored("ABCD", "M5", true, At(2024, 5, 6, 7, 8)),
                                   Stored("GONE", "M5", true),   // instrument withdrawn
                                   Stored("ABCD", "M15", true),  // period withdrawn
                               });
    StoreOffer("Morva", {{1, "ABCD", "Abcd"}, {2, "NEW", "New"}}, {"5", "60"});
    form_.LoadFolder(folder);

    EXPECT_EQ(Flags(ReadItems(dm_.TblOptionsDir)),
              (std::vector<std::string>{"ABCD M5 A", "GONE M5 A X", "ABCD M15 A X", "ABCD H1 N", "NEW M5 N",
                                        "NEW H1 N"}));
    // The stored record keeps its fields.
    ASSERT_TRUE(form_.FindItem("ABCD", "M5"));
    // The merge does not reset a stored record's LoadDate.
    EXPECT_EQ(dm_.TblOptionsDir.FieldByName("LoadDate").AsDateTime(), At(2024, 5, 6, 7, 8));
    // An active item shows its symbol; the others show nothing.
    EXPECT_EQ(form_.GrdChkItems.Cell(1, 1), "ABCD_M5");
    // Row 1 is ABCD and column 2 is H1. The added H1 record is inactive, so the cell stays empty.
    EXPECT_EQ(form_.GrdChkItems.Cell(1, 2), "");
    EXPECT_EQ(form_.GrdChkItems.Cell(2, 1), "");
}

// The per-item lists restrict AAA (id 10) to 1, 5 and 60 and CCC (id 30) to -1. BBB has no list,
// so it may use every offered period. A "-" marks a cell the item may not use. This holds even for
// a stored active record such as AAA M15: its cell shows "-", not its symbol.
TEST_F(CatalogueTest, PeriodsPerItemDecideWhichCellsAreAllowed) {
    const std::string folder = DataFolder("ifa");
    AddSource(folder, "Morva");
    WriteCatalogueFile(folder, {Stored("AAA", "M15", true), Stored("CCC", "N1", true)});
    StoreOffer("Morva", {{10, "AAA", ""}, {20, "BBB", ""}, {30, "CCC", ""}},
               {"1", "5", "15", "60", "1440", "-1", "-12"},
               {{10, "1,5,60"}, {30, "-1"}});
    form_.LoadFolder(folder);

    const TCheckGrid& grid = form_.GrdChkItems;
    std::vector<std::string> headers;
    // The loop starts at column 1 to skip the row-header column.
    for (int c = 1; c < grid.ColCount(); ++c) headers.push_back(grid.ColHeader(c));
    EXPECT_EQ(headers, (std::vector<std::string>{"M1", "M5", "M15", "H1", "D1", "N1", "Y1"}));
    struct Row {
        int row;
        std::vector<std::string> cells;
    };
    const Row rows[] = {
        {1, {"", "", "-", "", "-", "-", "-"}},                  // AAA: 1, 5 and 60 minutes only
        {2, {"", "", "", "", "", "", ""}},                      // BBB: no list of its own, everything
        {3, {"-", "-", "-", "-", "-", "CCC_N1", "-"}},          // CCC: the month only
    };
    for (const Row& row : rows) {
        std::vector<std::string> cells;
        for (int c = 1; c < grid.ColCount(); ++c) cells.push_back(grid.Cell(row.row, c));
        EXPECT_EQ(cells, row.cells) << grid.RowHeader(row.row);
    }
    // AAA at 15 minutes is stored but not allowed: kept, expired, never added again.
    ASSERT_TRUE(form_.FindItem("AAA", "M15"));
    EXPECT_TRUE(dm_.TblOptionsDir.FieldByName("IsExpired").AsBoolean());
    // D1 is offered but not in AAA's list, so no record is created for it.
    EXPECT_FALSE(form_.FindItem("AAA", "D1"));
    ASSERT_TRUE(form_.FindItem("CCC", "N1"));
    EXPECT_FALSE(dm_.TblOptionsDir.FieldByName("IsExpired").AsBoolean());
    // The count is 2 stored records, plus AAA's three allowed periods (M1, M5 and H1, none of them
    // stored), plus all 7 of BBB's. CCC's only allowed period, N1, is already stored.
    EXPECT_EQ(dm_.TblOptionsDir.RecordCount(), 2 + 3 + 7);
}

// No offer known (the program has not logged in yet): the items keep the flags of their
// file, and the matrix keeps its size.
TEST_F(CatalogueTest, NoOfferKeepsTheFileFlagsAndTheMatrixSize) {
    // The first load, with an offer, builds a 2×2 grid: one instrument and one period plus the
    // headers. The second load, with an empty offer, must keep it.
    const std::string folder = DataFolder("empty");
    AddSource(folder, "Morva");
    WriteCatalogueFile(folder, {Stored("ABCD", "M5", true), Stored("EFG", "D1", false)});
    StoreOffer("Morva", {{1, "ABCD", ""}}, {"5"});
    form_.LoadFolder(folder);
    ASSERT_EQ(form_.GrdChkItems.RowCount(), 2);
    ASSERT_EQ(form_.GrdChkItems.ColCount(), 2);

    // Storing an empty offer is the case where no offer is known. EFG D1 then gets neither X nor
    // N, although the earlier offer never listed it.
    StoreOffer("Morva", {}, {});
    form_.LoadFolder(folder);
    EXPECT_EQ(Flags(ReadItems(dm_.TblOptionsDir)), (std::vector<std::string>{"ABCD M5 A", "EFG D1"}));
    EXPECT_EQ(form_.GrdChkItems.RowCount(), 2);
    EXPECT_EQ(form_.GrdChkItems.ColCount(), 2);
    EXPECT_EQ(form_.GrdChkItems.RowHeader(1), "ABCD");
}

// A folder missing from the source list is not the no-offer case. Its record ends up marked X even
// though the source stored here offers ABCD M5.
TEST_F(CatalogueTest, FolderOutsideTheSourceListHasNoOffer) {
    const std::string folder = DataFolder("stray");
    StoreOffer("Morva", {{1, "ABCD", ""}}, {"5"});
    WriteCatalogueFile(folder, {Stored("ABCD", "M5", true)});
    EXPECT_EQ(form_.SourceOfFolder(folder), "");
    form_.LoadFolder(folder);
    EXPECT_EQ(Flags(ReadItems(dm_.TblOptionsDir)), (std::vector<std::string>{"ABCD M5 A X"}));
}

// Truncating "ABCDEFGHIJKL" to the 10-character field must not make the second load treat the
// stored "ABCDEFGHIJ" as absent and append the offer's name again.
TEST_F(CatalogueTest, NewItemsWithLongNamesAreNotAddedTwice) {
    // The Name field holds 10 characters; the offer's name is longer.
    const std::string folder = DataFolder("long");
    AddSource(folder, "Morva");
    StoreOffer("Morva", {{1, "ABCDEFGHIJKL", ""}}, {"5"});
    form_.LoadFolder(folder);
    form_.SaveFolder(folder);
    form_.LoadFolder(folder);
    EXPECT_EQ(Flags(ReadItems(dm_.TblOptionsDir)), (std::vector<std::string>{"ABCDEFGHIJ M5 N"}));
}

TEST_F(CatalogueTest, PeriodThatIsNoNumberIsLeftOut) {
    const std::string folder = DataFolder("badval");
    AddSource(folder, "Morva");
    // Only "5" and "0.5" are kept, so the grid has the header column plus 2. "0.5" shows as "30"
    // because it has no letter form.
    StoreOffer("Morva", {{1, "ABCD", ""}}, {"5", "five", "0.5"});
    form_.LoadFolder(folder);
    EXPECT_EQ(form_.GrdChkItems.ColCount(), 3);
    EXPECT_EQ(form_.GrdChkItems.ColHeader(1) + "|" + form_.GrdChkItems.ColHeader(2), "M5|30");
}

TEST_F(CatalogueTest, SavedFolderReadsBackTheSame) {
    // Fixes the user's date and number format, so the LoadDate written as text reads back as the
    // same value.
    ScopedUserForm user({'.', ':', ',', "dd.mm.yyyy", "hh:nn:ss"});
    const std::string folder = DataFolder("trip");
    AddSource(folder, "Morva");
    WriteCatalogueFile(folder, {Stored("ABCD", "M5", true, At(2024, 5, 6, 7, 8, 9))});
    // The offer adds ABCD D1 to the stored ABCD M5, hence the two records in the file.
    StoreOffer("Morva", {{1, "ABCD", ""}}, {"5", "1440"});
    form_.LoadFolder(folder);
    form_.FolderModified = true;
    // A successful save clears FolderModified. The file then reads back equal to the table in
    // hand.
    form_.SaveFolder(folder);
    EXPECT_FALSE(form_.FolderModified);
    EXPECT_EQ(ReadCatalogueFile(folder), ReadItems(dm_.TblOptionsDir));
    EXPECT_EQ(ReadCatalogueFile(folder).size(), 2u);
}

TEST_F(CatalogueTest, FolderFileThatCannotBeWrittenLeavesTheFolderModified) {
    const std::string folder = DataFolder("ok");
    AddSource(folder, "Morva");
    StoreOffer("Morva", {{1, "ABCD", ""}}, {"5"});
    form_.LoadFolder(folder);
    // "plain" is a regular file, so "plain/" cannot be used as a folder. SaveFolder returns false
    // there and leaves FolderModified set.
    WriteFile(temp_ / "plain", "not a folder");
    struct Case {
        std::string folder;
        bool saved;
    };
    for (const Case& c : {Case{temp_ / "plain/", false}, Case{folder, true}}) {
        SCOPED_TRACE(c.folder);
        form_.FolderModified = true;
        EXPECT_EQ(form_.SaveFolder(c.folder), c.saved);
        EXPECT_EQ(form_.FolderModified, !c.saved);
    }
    // The N mark is written to the file too. It is not only a flag held in the dialog.
    EXPECT_EQ(Flags(ReadCatalogueFile(folder)), std::vector<std::string>{"ABCD M5 N"});
}

TEST_F(CatalogueTest, SourceLookups) {
    // The first source is inactive and the second is active.
    AddSource("/m/", "Morva", false);
    AddSource("/r/", "rorUror");
    dm_.TblSources.First();
    struct Case {
        const char* folder;
        const char* source;
    };
    // Matching is by the exact string: "/r" without the slash does not find "/r/". An unknown
    // folder gives "".
    for (const Case& c : {Case{"/m/", "Morva"}, Case{"/r/", "rorUror"}, Case{"/x/", ""}, Case{"/r", ""}}) {
        EXPECT_EQ(form_.SourceOfFolder(c.folder), c.source) << c.folder;
        EXPECT_EQ(dm_.TblSources.RecNo(), 1);  // the lookup does not move the grid
    }
    EXPECT_FALSE(form_.IsSourceActive("Morva"));
    EXPECT_TRUE(form_.IsSourceActive("rorUror"));
    EXPECT_TRUE(form_.IsSourceActive(""));
    // Switching a folder off in the grid is a change like any other.
    form_.GrdSourcesActiveClick(1, false);
    EXPECT_FALSE(form_.IsSourceActive(""));
    // GrdSourcesActiveClick marks the dialog Modified as well as changing the active state.
    EXPECT_TRUE(form_.Modified);
}

// FindItem trims the searched name but compares the period with case ("m5" fails). It needs the
// whole name ("ABC" fails). It leaves the cursor on the match, which later checks rely on when
// they read fields after it. The blank second record must not match.
TEST_F(CatalogueTest, FindItemComparesTheTrimmedName) {
    AddSource("/m/", "Morva");
    dm_.TblOptionsDir.Append();
    dm_.TblOptionsDir.FieldByName("Name").SetAsString("ABCD");
    dm_.TblOptionsDir.FieldByName("PeriodStr").SetAsString("M5");
    dm_.TblOptionsDir.Post();
    dm_.TblOptionsDir.Append();
    dm_.TblOptionsDir.Post();
    EXPECT_TRUE(form_.FindItem("  ABCD ", "M5"));
    EXPECT_EQ(dm_.TblOptionsDir.RecNo(), 1);
    EXPECT_FALSE(form_.FindItem("ABCD", "m5"));
    EXPECT_FALSE(form_.FindItem("ABC", "M5"));
}

// The offer of the server, as the session hands over its tables.
class OfferArrivalTest : public ItemsListTest {
protected:
    // Items 2 and 4 carry false in their fourth field: these are the switched-off instruments. The
    // per-item list limits EFG (id 3) to 1440. The settings are saved with EdtPath set to folder_,
    // so any reload the offer triggers loads this folder.
    OfferArrivalTest() {
        MakeOfferItems(items_, {{1, "ABCD", "Abcd", true}, {2, "OFF", "Off", false}, {3, "EFG", "Efg", true},
                                {4, "OFF2", "Off 2", false}});
        MakeOfferIntervals(intervals_, {"5", "1440"});
        MakeOfferIfa(ifa_, {{3, "1440"}});
        folder_ = DataFolder("offer");
        AddSource(folder_, "Morva");
        form_.EdtPath = folder_;
        form_.SaveSettings();
    }

    // Reads the stored list named value under the key kVorn4, then Morva, then subkey.
    std::vector<std::string> StoredList(const std::string& subkey, const std::string& value) {
        std::vector<std::string> list;
        settings::LoadListFromRegistry(settings::HKEY_CURRENT_USER, std::string(kVorn4) + "\\Morva\\" + subkey,
                                        value, list);
        return list;
    }

    kiv::TKivMemoryData items_, intervals_, ifa_;
    std::string folder_;
};

// Before the first pass starts, whether or not the bar table has answered yet: the
// server may announce the offer's tables before or after it.
class OfferBeforeTheFirstPassTest : public OfferArrivalTest, public ::testing::WithParamInterface<TDownloadStage> {};

TEST_P(OfferBeforeTheFirstPassTest, TheOfferIsStoredAndTheCatalogueFollows) {
    const TDownloadStage stage = GetParam();
    // The three tables arrive one at a time. After the last one, the stored lists and the loaded
    // catalogue both show the whole offer.
    form_.ServerOfferArrived("Items", items_, stage);
    form_.ServerOfferArrived("StdIntervals", intervals_, stage);
    form_.ServerOfferArrived("IntervalsForItem", ifa_, stage);

    // Items the server switched off are gone from its table too.
    EXPECT_EQ(items_.RecordCount(), 2);
    // Only the two switched-on instruments, ABCD and EFG, are stored.
    EXPECT_EQ(StoredList("Items", "Name"), (std::vector<std::string>{"ABCD", "EFG"}));
    EXPECT_EQ(StoredList("Items", "FullName"), (std::vector<std::string>{"Abcd", "Efg"}));
    EXPECT_EQ(StoredList("Intervals", "Val"), (std::vector<std::string>{"5", "1440"}));
    EXPECT_EQ(StoredList("IntervalsForItem", "Intervals"), (std::vector<std::string>{"1440"}));
    // ABCD gets both periods. EFG gets only D1, from its list of 1440, so its M5 cell is "-".
    EXPECT_EQ(Flags(ReadItems(dm_.TblOptionsDir)),
              (std::vector<std::string>{"ABCD M5 N", "ABCD D1 N", "EFG D1 N"}));
    EXPECT_EQ(form_.GrdChkItems.Cell(2, 1), "-");
}

INSTANTIATE_TEST_SUITE_P(Stages, OfferBeforeTheFirstPassTest,
                         ::testing::Values(TDownloadStage::WaitingForBarTable, TDownloadStage::WaitingForTables));

// During Downloading the switched-off rows are still removed from the table, but the stored lists
// stay "OLD" and "60". The dialog still reloads from the stored settings: EdtPeriod loses the
// unsaved 99, and the catalogue is built from the old offer, giving OLD H1 N.
TEST_F(OfferArrivalTest, OnceAPassHasStartedTheOfferReloadsButStoresNothing) {
    StoreOffer("Morva", {{1, "OLD", ""}}, {"60"});
    form_.EdtPeriod = 99;  // an unsaved edit: the reload reads the stored settings
    form_.ServerOfferArrived("Items", items_, TDownloadStage::Downloading);
    form_.ServerOfferArrived("StdIntervals", intervals_, TDownloadStage::Downloading);
    EXPECT_EQ(items_.RecordCount(), 2);
    EXPECT_EQ(StoredList("Items", "Name"), std::vector<std::string>{"OLD"});
    EXPECT_EQ(StoredList("Intervals", "Val"), std::vector<std::string>{"60"});
    EXPECT_EQ(form_.EdtPeriod, 30);
    EXPECT_EQ(Flags(ReadItems(dm_.TblOptionsDir)), std::vector<std::string>{"OLD H1 N"});
}

TEST_F(OfferArrivalTest, EmptyTablesAndOtherTablesLeaveTheStoredOffer) {
    StoreOffer("Morva", {{1, "OLD", ""}}, {"60"});
    kiv::TKivMemoryData none;
    MakeOfferItems(none, {{1, "X", "", false}});
    // A table of only switched-off items ends up empty and does not replace the stored list.
    form_.ServerOfferArrived("Items", none, TDownloadStage::WaitingForBarTable);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(StoredList("Items", "Name"), std::vector<std::string>{"OLD"});

    form_.EdtPeriod = 99;
    // A table name that is not one of the offer tables neither stores anything nor reloads the
    // dialog.
    form_.ServerOfferArrived("UserQuotes", items_, TDownloadStage::WaitingForBarTable);
    EXPECT_EQ(form_.EdtPeriod, 99);  // not an offer table: no reload
    EXPECT_EQ(StoredList("Items", "Name"), std::vector<std::string>{"OLD"});
}

}  // namespace
}  // namespace vorn_test
