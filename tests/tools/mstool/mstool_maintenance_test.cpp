// mstool rebuild and compact on real folders: the catalogue written from the securities,
// and compaction driven by it, refused while another program holds the folder.
#include <gtest/gtest.h>

#include "metastock/ms_store.h"
#include "tests/metastock/store_test_support.h"
#include "tests/support/ms_independent_reader.h"
#include "tests/tools/mstool/mstool_process.h"

namespace {

using namespace mstore;
using mstool_test::Mstool;
using mstool_test::ToolRun;

// Two five-minute bars on one day, imported into three of the fixture's four securities.
constexpr char kCsv[] =
    "Date,Time,Open,High,Low,Close,Volume\n"
    "2005-03-04,09:30,1,2,0.5,1.5,100\n"
    "2005-03-04,09:35,1.5,2,1,1.75,200\n";
constexpr char kDailyCsv[] =
    "Date,Open,High,Low,Close,Volume\n"
    "2005-03-04,1,2,0.5,1.5,100\n";

// Each test starts from four freshly imported securities in a new temporary folder; no catalogue
// file exists until a test runs rebuild.
class MstoolMaintenance : public ::testing::Test {
protected:
    // M5_ABCD in F1, its ASK security in F2, D1_WXYZ in F3, M5_EFGH in F4.
    void SetUp() override {
        // The "data" subfolder does not exist yet, so the first import also makes it.
        folder = dir / "data";
        // Each tuple holds the symbol and the name given to import, then the period and the CSV
        // fed on standard input; the order of imports fixes the file numbers.
        for (const auto& [symbol, name, period, csv] :
             std::vector<std::tuple<const char*, const char*, const char*, const char*>>{
                 {"ABCD_M5", "M5_ABCD", "M5", kCsv},
                 {"ABCD-ASK_M5", "M5_ABCD-ASK", "M5", kCsv},
                 {"WXYZ_D1", "D1_WXYZ", "D1", kDailyCsv},
                 {"EFGH_M5", "M5_EFGH", "M5", kCsv}}) {
            const ToolRun run = Mstool({"import", folder, symbol, name, period}, csv);
            ASSERT_EQ(run.exit_code, 0) << run.err;
        }
    }

    std::string Catalogue() const { return vorn_test::ReadFile(folder + "/IMASTER").value_or("<none>"); }

    vorn_test::TempFolder dir;
    std::string folder;
};

TEST_F(MstoolMaintenance, RebuildWritesOneItemPerSecurityThisSystemNamed) {
    const ToolRun rebuilt = Mstool({"rebuild", folder});
    ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.err;
    // Three items for four securities: the ASK variant gets no item of its own, as the check for
    // "ASK" below confirms.
    EXPECT_EQ(rebuilt.out, "Wrote 3 items to " + folder + "/IMASTER.\n");
    const std::string catalogue = Catalogue();
    // "Period;300" is the five-minute period of EFGH in seconds.
    for (const char* line : {"Name;ABCD", "Name;WXYZ", "Name;EFGH", "PeriodStr;D1", "Symbol;EFGH_M5", "Period;300"})
        EXPECT_NE(catalogue.find(line), std::string::npos) << line << " in\n" << catalogue;
    EXPECT_EQ(catalogue.find("ASK"), std::string::npos) << catalogue;

    // A catalogue that is there stays, unless --force says otherwise.
    vorn_test::WriteFile(folder + "/IMASTER", "kept");
    const ToolRun again = Mstool({"rebuild", folder});
    // Without --force the existing IMASTER is left byte for byte and the run fails with exit code
    // 1.
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.err.find("already has a catalogue file"), std::string::npos) << again.err;
    EXPECT_EQ(Catalogue(), "kept");
    EXPECT_EQ(Mstool({"rebuild", "--force", folder}).exit_code, 0);
    EXPECT_NE(Catalogue().find("Name;WXYZ"), std::string::npos);
}

TEST_F(MstoolMaintenance, CompactKeepsWhatTheCatalogueUses) {
    ASSERT_EQ(Mstool({"rebuild", folder}).exit_code, 0);
    // WXYZ is switched off in the catalogue.
    std::string catalogue = Catalogue();
    const size_t wxyz = catalogue.find("Name;WXYZ");
    ASSERT_NE(wxyz, std::string::npos);
    // The search starts at WXYZ's name so the flag switched belongs to WXYZ's item and not to one
    // listed earlier.
    const size_t active = catalogue.find("Active;True", wxyz);
    ASSERT_NE(active, std::string::npos);
    // 11 is the length of "Active;True".
    catalogue.replace(active, 11, "Active;False");
    vorn_test::WriteFile(folder + "/IMASTER", catalogue);

    const ToolRun compacted = Mstool({"compact", folder});
    ASSERT_EQ(compacted.exit_code, 0) << compacted.err;
    // WXYZ (F3, switched off) and the ASK variant (F2, never catalogued) are removed; EFGH moves
    // from F4 down to F2, the one renumbering.
    EXPECT_EQ(compacted.out, "Kept 2 securities, removed 2, renumbered 1.\n");
    const auto after = vorn_test::ReadFolderIndependently(folder);
    EXPECT_TRUE(after.faults.empty());
    ASSERT_EQ(after.securities.size(), 2u);
    EXPECT_EQ(after.securities[0].symbol, "ABCD_M5");
    EXPECT_EQ(after.securities[0].file_number, 1);
    EXPECT_EQ(after.securities[1].symbol, "EFGH_M5");
    EXPECT_EQ(after.securities[1].file_number, 2);
    EXPECT_EQ(after.securities[1].bars.size(), 2u);
    // F4.DAT is gone because EFGH's bars now live in F2.DAT.
    EXPECT_FALSE(Exists(folder + "/F3.DAT"));
    EXPECT_FALSE(Exists(folder + "/F4.DAT"));
    const ToolRun check = Mstool({"check", folder});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

TEST_F(MstoolMaintenance, CompactWithBidAskKeepsTheVariantsOfActiveItems) {
    ASSERT_EQ(Mstool({"rebuild", folder}).exit_code, 0);
    const ToolRun compacted = Mstool({"compact", "--bid-ask", folder});
    ASSERT_EQ(compacted.exit_code, 0) << compacted.err;
    // With --bid-ask the ASK variant of active ABCD stays, and WXYZ is still active here, so all
    // four are kept.
    EXPECT_EQ(compacted.out, "Kept 4 securities, removed 0, renumbered 0.\n");
}

TEST_F(MstoolMaintenance, CompactIsRefusedWhileAnotherProgramHoldsTheFolder) {
    ASSERT_EQ(Mstool({"rebuild", folder}).exit_code, 0);
    {
        // The other program holds the folder only inside this block; it is closed before the
        // checks below.
        MsFolderPtr other = OpenFolder(folder, "QDX Vorn 3.5", "someone");
        ASSERT_TRUE(other);
        const ToolRun refused = Mstool({"compact", folder});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_NE(refused.err.find("another program has the folder open"), std::string::npos) << refused.err;
    }
    // The refused compact removed nothing: all four securities and the ASK variant's F2.DAT
    // remain.
    EXPECT_EQ(vorn_test::ReadFolderIndependently(folder).securities.size(), 4u);
    EXPECT_TRUE(Exists(folder + "/F2.DAT"));
}

TEST_F(MstoolMaintenance, CompactWithoutACatalogueChangesNothing) {
    // No rebuild ran, so the folder has no IMASTER to drive compaction.
    const ToolRun refused = Mstool({"compact", folder});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("no readable catalogue file"), std::string::npos) << refused.err;
    EXPECT_EQ(vorn_test::ReadFolderIndependently(folder).securities.size(), 4u);
}

}  // namespace
