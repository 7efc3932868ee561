// Answers that cannot be stored: every row skipped, an append that fails on the disk, a
// security that is missing, a table without the variant's columns. The writer says so,
// never moves LoadDate past bars it did not store, and never throws.
#include <set>

#include <gtest/gtest.h>

#include "writer_fixture.h"

namespace writer_test {
namespace {

// Two active items, a 5-minute one and a daily one, both with LoadDate at 2024-03-15 00:00.
class WriterFaults : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(2024, 3, 15), "M5"},
                        {"EFGH", 86400, true, "EFGH_D1", At(2024, 3, 15), "D1"}});
    }

    // Fails the test, printing the log, unless PrepareItem(1) readies the selected item.
    void Prepare(const std::string& symbol) {
        SelectItem(symbol);
        ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
    }
};

// Neither answer stores a bar, yet LoadDate still moves past its rows. The M5 row at 10:05 ends
// LoadDate at 10:10, the end of that bar. The D1 row dated 03-17 ends it at 03-17 00:00.
TEST_F(WriterFaults, AnAnswerWithNothingToStoreEndsTheItemPastItsRows) {
    struct Case {
        const char* symbol;
        std::vector<BarRow> rows;
        const char* load_date;  // where LoadDate ends
    };
    const std::vector<Case> cases = {
        {"ABCD_M5",
         {{At(2024, 3, 15, 10, 0), "1", "1", "1", "1", "0"}, {At(2024, 3, 15, 10, 5), "1", "1", "1", "1", "-3"}},
         "2024-03-15 10:10"},
        {"EFGH_D1",
         {{At(2024, 3, 16), "1", "1", "1", "1", "5"}, {At(2024, 3, 17), "1", "1", "1", "1", "5"}},
         "2024-03-17 00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        Prepare(c.symbol);
        // Both cases share the fixture, so the save count and the log are reset for each one.
        saves = 0;
        log.clear();
        Fill(bars, c.rows);
        EXPECT_EQ(writer->WriteBars(bars, "", 0), 0);
        EXPECT_TRUE(Stored(c.symbol).empty());
        EXPECT_EQ(Stamp(ItemLoadDate()), c.load_date);
        EXPECT_EQ(Stamp(SavedLoadDate(c.symbol)), c.load_date);
        EXPECT_EQ(saves, 1);
        EXPECT_EQ(log, std::vector<std::string>{std::string("No bars to store for ") + c.symbol + "; item ended."});
        // WriteBars empties the bars table even when it stores nothing.
        EXPECT_TRUE(bars.IsEmpty());
    }
}

// Each fault must leave the in-memory and saved LoadDate untouched and write no output file. After
// the fault is cleared, a fresh prepare must store the three bars exactly once.
TEST_F(WriterFaults, AFailedAppendLeavesLoadDateAndTheNextDownloadStoresTheBarsOnce) {
    struct Case {
        const char* title;
        std::function<void(mstore::FaultyFileSystem&)> fault;
    };
    const Case cases[] = {
        {"data file cannot be opened", [](mstore::FaultyFileSystem& f) { f.failing_opens = {"F1.DAT"}; }},
        {"disk full half-way through the records",
         [](mstore::FaultyFileSystem& f) {
             // The header is written at offset 0, so the budget is set only once the records are
             // written. It allows 30 bytes: that part lands and the rest of the write fails. The
             // `< 0` test keeps it from being reset after it runs out, when it sits at 0.
             f.before_write = [&f](const std::string& name, int64_t offset, size_t) {
                 if (name == "F1.DAT" && offset > 0 && f.write_budget < 0)
                     f.write_budget = 30;
             };
         }},
    };
    // Rows at 10:00, 10:05 and 10:10 are stored under their end times, 10:05 to 10:15.
    const std::vector<BarRow> answer = FiveMinuteRows(At(2024, 3, 15, 10), {"1", "2", "3"});
    const std::vector<std::string> times = {"2024-03-15 10:05", "2024-03-15 10:10", "2024-03-15 10:15"};
    // Naming an output file lets the test check that a failed append writes none.
    writer->OutputFile = home / "bars.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Resets LoadDate before preparing, so both cases start from the same empty security.
        SetItemLoadDate(At(2024, 3, 15));
        Prepare("ABCD_M5");
        ASSERT_TRUE(Stored("ABCD_M5").empty());
        saves = 0;
        log.clear();
        const TDateTime saved_before = SavedLoadDate("ABCD_M5");
        c.fault(fs);
        Fill(bars, answer);

        EXPECT_EQ(writer->WriteBars(bars, "", 0), 0);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("Can't write bars of ABCD_M5: ", 0), 0u) << log[0];
        EXPECT_GT(log[0].size(), std::string("Can't write bars of ABCD_M5: ").size());
        EXPECT_EQ(ItemLoadDate(), At(2024, 3, 15));
        EXPECT_EQ(SavedLoadDate("ABCD_M5"), saved_before);
        EXPECT_EQ(saves, 0);
        EXPECT_FALSE(mstore::Exists(writer->OutputFile));
        EXPECT_TRUE(bars.IsEmpty());

        // The disk is fine again; the controller ended the item and comes back to it.
        fs.failing_opens.clear();
        // The budget stays at 0 once spent, so it is set back to -1 (no limit).
        fs.before_write = nullptr;
        fs.write_budget = -1;
        // Closing and preparing again reopens the folder, as the controller does when it returns
        // to the item.
        writer->CloseStore();
        Prepare("ABCD_M5");
        Fill(bars, answer);
        ASSERT_EQ(writer->WriteBars(bars, "", 0), 1) << ::testing::PrintToString(log);
        // Each time appears once: the partial records from the disk-full case are not counted
        // twice.
        EXPECT_EQ(StoredTimes("ABCD_M5"), times);
        ASSERT_TRUE(writer->Commit());
        EXPECT_EQ(Stamp(SavedLoadDate("ABCD_M5")), "2024-03-15 10:15");

        // Start the next case from an empty security again.
        SetItemLoadDate(At(2024, 3, 15));
        ASSERT_EQ(writer->PrepareItem(1), 1);
        // Removing the output file keeps the next case's check that none exists meaningful.
        std::remove(writer->OutputFile.c_str());
    }
}

// With bid/ask download off, the ASK variant has no security. The writer shows an error prompt,
// and unlike the failures above it leaves the bars table holding its row.
TEST_F(WriterFaults, AMissingSecurityIsShownAndRefused) {
    Prepare("ABCD_M5");
    Fill(bars, FiveMinuteRows(At(2024, 3, 15, 10), {"1"}));
    // Without "Download BID and ASK" the folder has no ASK security.
    EXPECT_EQ(writer->WriteBars(bars, "ASK", 0), 0);
    ASSERT_EQ(prompter.Asked().size(), 1u);
    EXPECT_EQ(prompter.Asked()[0].Prompt.Id, "item-not-found");
    EXPECT_EQ(prompter.Asked()[0].Prompt.Kind, platform::TPromptKind::Error);
    EXPECT_EQ(prompter.Asked()[0].Prompt.Text, "Item 'ABCD-ASK_M5' not found.");
    EXPECT_EQ(bars.RecordCount(), 1);

    // And with no store open at all.
    writer->CloseStore();
    // With no store open, even the base symbol is reported as not found.
    EXPECT_EQ(writer->WriteBars(bars, "", 0), 0);
    EXPECT_EQ(prompter.Asked().back().Prompt.Text, "Item 'ABCD_M5' not found.");
}

// With BID requested but no bid columns in the table, the writer logs a message naming BidOpn
// instead of throwing. It stores nothing and leaves LoadDate as it was.
TEST_F(WriterFaults, ATableWithoutTheVariantsColumnsIsLoggedNotThrown) {
    settings.BidAskDownload = true;
    Prepare("ABCD_M5");
    Fill(bars, FiveMinuteRows(At(2024, 3, 15, 10), {"1"}));
    int result = -1;
    EXPECT_NO_THROW(result = writer->WriteBars(bars, "BID", 0));
    EXPECT_EQ(result, 0);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("BidOpn"), std::string::npos) << log.back();
    EXPECT_TRUE(Stored("ABCD-BID_M5").empty());
    EXPECT_EQ(ItemLoadDate(), At(2024, 3, 15));
}

TEST_F(WriterFaults, AFolderThatCannotBeOpenedSaysWhy) {
    Prepare("ABCD_M5");
    writer->CloseStore();
    // The shared table cannot be made: the open fails on the disk, not for want of MASTER.
    fs.failing_opens = {"~MSFL.SEC", "~MSFL.SEC.new"};
    log.clear();
    EXPECT_EQ(writer->PrepareItem(1), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"Can't open data files.", "Error opening security",
                                             "Can't open data files in " + folder}));
    // A failed open leaves no store folder recorded.
    EXPECT_EQ(writer->StoreFolder, "");
}

// A new folder that cannot be made, or is made and then cannot be opened, says why: its
// own reason, never the text an earlier failure left.
TEST_F(WriterFaults, ANewFolderThatCannotBeMadeOrOpenedSaysItsOwnReason) {
    // One more active row than kMsMaxSecurities allows.
    std::vector<CatalogueRow> too_many;
    for (int i = 0; i <= metastock::kMsMaxSecurities; ++i)
        too_many.push_back({"S" + std::to_string(i), 300, true, "S" + std::to_string(i) + "_M5", At(2024, 3, 15), "M5"});
    struct Case {
        const char* title;
        std::vector<CatalogueRow> catalogue;
        std::set<std::string> failing_opens;
        const char* reason;
    };
    const Case cases[] = {
        {"made, then the index cannot be opened", {{"NEW", 300, true, "NEW_M5", At(2024, 3, 15), "M5"}},
         {"~MSFL.INX"}, "Error opening index"},
        {"more active rows than a folder holds", too_many, {}, "out of range: security count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // An earlier failure on another folder.
        writer->CloseStore();
        fs.failing_opens = {"~MSFL.SEC", "~MSFL.SEC.new"};
        SelectItem("ABCD_M5");
        ASSERT_EQ(writer->PrepareItem(1), 0);
        ASSERT_EQ(log.at(1), "Error opening security");

        vorn_test::TempFolder fresh;
        // The trailing slash is kept because the log line quotes the folder path exactly as given.
        const std::string path = fresh.Path() + "/";
        WriteCatalogue(c.catalogue, path);
        SelectItem(c.catalogue.front().Symbol);
        fs.failing_opens = c.failing_opens;
        log.clear();
        EXPECT_EQ(writer->PrepareItem(1), 0);
        EXPECT_EQ(log, (std::vector<std::string>{"Can't open data files.", c.reason, "Can't open data files in " + path}));
        EXPECT_EQ(writer->StoreFolder, "");
        // After the failure the writer holds no store at all, not a half-opened one.
        EXPECT_EQ(writer->Store, nullptr);
        log.clear();
    }
}

}  // namespace
}  // namespace writer_test
