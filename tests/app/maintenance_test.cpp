// Data folder maintenance from the main window: compacting a folder a pass filled, after
// the user confirms, and rebuilding its catalogue from the securities so the next pass
// carries on where the data ends.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/prompter.h"
#include "tests/app/app_fixture.h"

namespace app_test {
namespace {

using platform::TPromptAnswer;
using platform::TScriptedPrompter;

// Each test starts from a folder holding two securities, ABCD_M5 and WXYZ_M5, that one real pass
// has filled from the server; the tests then change the catalogue or the folder and act through
// the main window.
class MaintenanceTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteItems("Name,FullName,TickSize\nABCD,Abcd,0.0001\nWXYZ,Wxyz,0.0001\n");
        // The ABCD series starts a day before the WXYZ series. The later Expected calls use 300
        // and 0.0001, the period given in the catalogue and the TickSize in the items file.
        abcd_ = MinuteBars(2024, 3, 11, 10, 0, 120, 5);
        wxyz_ = MinuteBars(2024, 3, 12, 10, 0, 90, 5);
        WriteBars("ABCD", "M5", abcd_);
        WriteBars("WXYZ", "M5", wxyz_);
        UseFolder();
        ASSERT_NO_FATAL_FAILURE(StartServer());
        // The catalogue is written after the server is up and before the pass, so the pass
        // downloads both items.
        WriteCatalogue({NewItem("ABCD", "M5", 300), NewItem("WXYZ", "M5", 300)});
        ASSERT_NO_FATAL_FAILURE(RunOnePass());
        // Every test compares against this starting state, so it must hold before any test body
        // runs.
        ASSERT_EQ(Symbols(), (std::vector<std::string>{"ABCD_M5", "WXYZ_M5"}));
    }

    std::vector<CsvBar> abcd_, wxyz_;
};

TEST_F(MaintenanceTest, CompactionAfterYesDropsTheItemSwitchedOffAndRenumbers) {
    // The fourth argument switches ABCD off, so ABCD is the unused data that compaction may drop.
    WriteCatalogue({NewItem("ABCD", "M5", 300, false), NewItem("WXYZ", "M5", 300)});
    TVornWnd wnd;
    Wire(wnd);
    // The window reads the catalogue on Reload, so the change on disk is seen before compaction.
    wnd.FrmItemsList.Reload();
    TScriptedPrompter prompter;
    platform::TScopedPrompter scoped(prompter);

    // A No answer must leave the folder untouched; the Symbols check right after proves it.
    prompter.Push(TScriptedPrompter::Answer(TPromptAnswer::No));
    wnd.CompactMetaStockData();
    EXPECT_EQ(Symbols(), (std::vector<std::string>{"ABCD_M5", "WXYZ_M5"}));

    prompter.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    wnd.CompactMetaStockData();
    // Both confirmations carry the "compact" id. Index 0 is the one answered No and index 1 the
    // one answered Yes.
    const auto asked = prompter.AskedWithId("compact");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].Prompt.Text, "Are you sure you want to delete unused MetaStock data in " + folder_ + " folder ?");
    EXPECT_EQ(Symbols(), std::vector<std::string>{"WXYZ_M5"});
    ExpectSameBars(Stored("WXYZ_M5"), Expected(wxyz_, 300, 0.0001));
    // WXYZ moves into the freed first slot ("renumbered 1"), so F1.DAT holds its data and F2.DAT
    // no longer exists.
    EXPECT_TRUE(metastock::FolderFileExists(folder_, "F1.DAT"));
    EXPECT_FALSE(metastock::FolderFileExists(folder_, "F2.DAT"));
    EXPECT_TRUE(LogHas("Compacted " + folder_ + ": kept 1 securities, removed 1, renumbered 1.")) << LogText();
}

TEST_F(MaintenanceTest, CompactionWithoutACatalogueIsRefusedAndKeepsEverything) {
    TVornWnd wnd;
    Wire(wnd);
    wnd.FrmItemsList.Reload();
    // With IMASTER gone the folder has securities but no catalogue of its items.
    ASSERT_EQ(std::remove((folder_ + "IMASTER").c_str()), 0);
    TScriptedPrompter prompter;
    platform::TScopedPrompter scoped(prompter);
    prompter.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    wnd.CompactMetaStockData();
    const auto errors = prompter.AskedWithId("compact");
    // Only one answer is scripted. The Yes answers the first "compact" prompt, and the second
    // prompt carries the refusal.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].Prompt.Text,
              "Can't compact MetaStock data in " + folder_ + ": it has no catalogue of its items.");
    EXPECT_EQ(Symbols(), (std::vector<std::string>{"ABCD_M5", "WXYZ_M5"}));
}

TEST_F(MaintenanceTest, ARebuiltCatalogueCarriesOnWhereTheDataEnds) {
    // The catalogue is removed before any window opens, so the rebuild can only draw on the
    // securities stored in the folder.
    ASSERT_EQ(std::remove((folder_ + "IMASTER").c_str()), 0);
    {
        TVornWnd wnd;
        Wire(wnd);
        wnd.FrmItemsList.Reload();
        // This rebuilds the catalogue from the securities in the folder.
        wnd.FrmItemsList.ItpUpdateDescriptionClick();
        const auto items = ReadCatalogue();
        ASSERT_EQ(items.size(), 2u);
        const vorn_test::Item* abcd = FindItem(items, "ABCD", "M5");
        ASSERT_NE(abcd, nullptr);
        EXPECT_TRUE(abcd->Active);
        EXPECT_EQ(abcd->Symbol, "ABCD_M5");
        EXPECT_EQ(abcd->Period, 300);
        // The load date must lie past the start of the first bar's day. This shows it was taken
        // from the stored data, so the next pass resumes after it.
        EXPECT_GT(abcd->LoadDate, vorn_test::At(2024, 3, 11));
        // The options table gets one row per rebuilt item.
        EXPECT_EQ(wnd.FrmItemsList.Dm.TblOptionsDir.RecordCount(), 2);
    }
    // The server has more bars now; the next pass adds them, none twice.
    abcd_ = MinuteBars(2024, 3, 11, 10, 0, 150, 5);
    // The first 120 bars stay the same and 30 new ones follow. A duplicated bar or a gap would
    // make the whole-series comparison below fail.
    WriteBars("ABCD", "M5", abcd_);
    // The next pass runs against a server started after the longer series was written.
    ASSERT_EQ(server_.Stop(), 0);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(RunOnePass());
    ExpectSameBars(Stored("ABCD_M5"), Expected(abcd_, 300, 0.0001));
    ExpectSameBars(Stored("WXYZ_M5"), Expected(wxyz_, 300, 0.0001));
}

}  // namespace
}  // namespace app_test
