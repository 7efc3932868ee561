// Which securities a folder's catalogue still uses, and the catalogue rebuilt from a
// folder's securities.
#include <gtest/gtest.h>

#include "metastock/writer/folder_maintenance.h"
#include "tests/metastock/writer/writer_fixture.h"

namespace {

using namespace mstore;

// The two catalogue fields FillRows sets on each row; every other catalogue field is left unset.
struct Row {
    const char* symbol;
    bool active;
};

// Rows are appended and posted in list order, so a symbol listed twice keeps its first row ahead
// of its second, which is the order the used-by test depends on.
void FillRows(kiv::TKivMemoryData& rows, std::initializer_list<Row> list) {
    catalogue::AddCatalogueFields(rows, false);
    rows.Open();
    for (const Row& r : list) {
        rows.Append();
        rows.FieldByName("Symbol").SetAsString(r.symbol);
        rows.FieldByName("Active").SetAsBoolean(r.active);
        rows.Post();
    }
}

// WXYZ_D1 appears first inactive, then active, and is expected unused both ways, so the first row
// naming it decides. The -ASK and -BID variants count only when the bid/ask flag is true, and only
// if their base symbol's first row is active. Matching is case-sensitive: abcd_m5 is unused.
TEST(FolderMaintenance, TheFirstRowNamingASecurityDecidesWhetherItIsUsed) {
    kiv::TKivMemoryData rows;
    FillRows(rows, {{"ABCD_M5", true}, {"WXYZ_D1", false}, {"WXYZ_D1", true}, {"EFGH", true}});
    struct Case {
        const char* symbol;
        bool used_without_bid_ask;
        bool used_with_bid_ask;
    } const cases[] = {
        {"ABCD_M5", true, true},      {"ABCD-ASK_M5", false, true}, {"ABCD-BID_M5", false, true},
        {"WXYZ_D1", false, false},    {"WXYZ-ASK_D1", false, false}, {"EFGH-BID", false, true},
        {"OTHER_M5", false, false},   {"abcd_m5", false, false},
    };
    // UsedByCatalogue returns a predicate over MsSecurity. One is built for each flag and applied
    // to every case.
    const auto without = metastock::UsedByCatalogue(rows, false);
    const auto with = metastock::UsedByCatalogue(rows, true);
    for (const Case& c : cases) {
        // Only the symbol differs between cases; period, interval and name come from Security's
        // defaults.
        const MsSecurity s = Security(c.symbol);
        EXPECT_EQ(without(s), c.used_without_bid_ask) << c.symbol;
        EXPECT_EQ(with(s), c.used_with_bid_ask) << c.symbol;
    }
}

// SetUp leaves one row, OLD_M1, so each test can tell whether the rebuild replaced the rows or
// left them alone.
class RebuildRows : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue::AddCatalogueFields(rows, false);
        rows.Open();
        rows.Append();
        rows.FieldByName("Symbol").SetAsString("OLD_M1");
        rows.Post();
    }
    // Creates the folder in the temporary directory and opens it. A failed open gives null, so
    // callers assert on the result.
    MsFolderPtr Folder(const std::vector<MsSecurity>& securities) {
        CreateFolder(dir.Path(), securities);
        return OpenFolder(dir.Path());
    }
    vorn_test::TempFolder dir;
    kiv::TKivMemoryData rows;
};

// Of the four securities, only ABCD_M5 and WXYZ_D1 become rows. The ASK variant and PLAIN, whose
// name has no underscore, give none, and OLD_M1 is dropped, leaving two rows.
TEST_F(RebuildRows, OneRowPerItemSecurityWithItsLastBar) {
    MsFolderPtr f =
        Folder({Security("ABCD_M5", 'I', 5, "M5_ABCD"), Security("ABCD-ASK_M5", 'I', 5, "M5_ABCD-ASK"),
                Security("WXYZ_D1", 'D', 0, "D1_WXYZ"), Security("PLAIN", 'I', 5, "NOUNDERSCORE")});
    ASSERT_TRUE(f);
    // With a 300-second step, the bars fall at 09:30, 09:35 and 09:40.
    const auto bars = Bars(kMarch4At0930, 3);  // the last at 09:40
    ASSERT_EQ(AppendBars(f.get(), ms_find_security(f.get(), "ABCD_M5"), bars.data(), 3), 3);

    // Starting at -1 shows that the rebuild overwrites latest rather than leaving it.
    kiv::TDateTime latest = -1;
    ASSERT_TRUE(metastock::RebuildCatalogueRows(*f, rows, &latest).ok());
    ASSERT_EQ(rows.RecordCount(), 2);
    rows.First();
    EXPECT_EQ(rows.FieldByName("PeriodStr").AsString(), "M5");
    EXPECT_EQ(rows.FieldByName("Name").AsString(), "ABCD");
    EXPECT_EQ(rows.FieldByName("Symbol").AsString(), "ABCD_M5");
    // A period of 5 minutes gives 5 × 60 = 300 seconds; the daily row below gives 86400.
    EXPECT_EQ(rows.FieldByName("Period").AsLargeInt(), 300);
    EXPECT_TRUE(rows.FieldByName("Active").AsBoolean());
    EXPECT_FALSE(rows.FieldByName("IsNew").AsBoolean());
    EXPECT_FALSE(rows.FieldByName("IsExpired").AsBoolean());
    const kiv::TDateTime last_bar = kiv::EncodeDate(2005, 3, 4) + kiv::EncodeTime(9, 40, 0, 0);
    EXPECT_NEAR(rows.FieldByName("LoadDate").AsDateTime(), last_bar, 1e-6);
    rows.Next();
    EXPECT_EQ(rows.FieldByName("PeriodStr").AsString(), "D1");
    EXPECT_EQ(rows.FieldByName("Name").AsString(), "WXYZ");
    EXPECT_EQ(rows.FieldByName("Period").AsLargeInt(), 86400);
    EXPECT_NEAR(latest, last_bar, 1e-6);
}

// The daily name "Wxyz Corp" is not in the PERIOD_SYMBOL form, so the rebuild refuses with
// kRefused and the old OLD_M1 row survives.
TEST_F(RebuildRows, ADailySecurityNamedByAnotherProgramLeavesTheRowsAlone) {
    MsFolderPtr f = Folder({Security("ABCD_M5", 'I', 5, "M5_ABCD"), Security("WXYZ", 'D', 0, "Wxyz Corp")});
    ASSERT_TRUE(f);
    kiv::TDateTime latest = 0;
    const MsStatus status = metastock::RebuildCatalogueRows(*f, rows, &latest);
    EXPECT_EQ(status.code(), MsCode::kRefused);
    EXPECT_STREQ(status.what(), metastock::kCantUpgradeMetaStock6);
    ASSERT_EQ(rows.RecordCount(), 1);
    rows.First();
    EXPECT_EQ(rows.FieldByName("Symbol").AsString(), "OLD_M1");
}

}  // namespace
