// The writer's list of sinks: every sink gets the same checked and rounded rows, in the
// order of the list after the MetaStock security and the text file; a sink that fails is
// logged and stops nothing, unless it is the MetaStock security, which ends the item.
#include <gtest/gtest.h>

#include "writer_fixture.h"

namespace writer_test {
namespace {

// Keeps what it was handed and what the other outputs held at that moment; fails when
// told to.
class RecordingSink final : public metastock::TBarSink {
public:
    RecordingSink(std::string name, std::vector<std::string>& calls) : name_(std::move(name)), calls_(calls) {}

    bool wants_texts = false;
    const char* failure = nullptr;  // the line to fail with; null: succeeds
    std::function<void()> on_write;  // looks at the other outputs while this one writes
    std::vector<metastock::TItemRows> received;

    bool WantsTexts() const override { return wants_texts; }
    bool Write(const metastock::TItemRows& rows, const TBarWriterSettings&, std::string& failed) override {
        calls_.push_back(name_ + " " + rows.Symbol);
        received.push_back(rows);
        if (on_write)
            on_write();
        if (!failure)
            return true;
        failed = failure;
        return false;
    }

private:
    std::string name_;
    std::vector<std::string>& calls_;
};

class WriterSinks : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        sinks = {&first, &second};
        MakeWriter();
        WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(2024, 3, 15), "M5"}});
        SelectItem("ABCD_M5");
        ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
    }

    std::vector<std::string> calls;
    RecordingSink first{"first", calls};
    RecordingSink second{"second", calls};
    const std::vector<BarRow> answer = {{At(2024, 3, 15, 10, 0), "1.00004", "1.2", "0.9", "1.1", "100"},
                                        {At(2024, 3, 15, 10, 5), "1", "1", "1", "1", "0"},
                                        {At(2024, 3, 15, 10, 10), "1.1", "1.3", "1.0", "1.25", "7"}};
};

TEST_F(WriterSinks, EverySinkGetsTheSameRowsAfterTheStoreAndTheTextFile) {
    writer->OutputFile = home / "bars.txt";
    // While the first added sink writes, the store and the text file already hold the rows.
    first.on_write = [this] {
        calls.push_back("stored " + std::to_string(Stored("ABCD_M5").size()));
        const std::string text = vorn_test::ReadFile(writer->OutputFile).value_or("");
        calls.push_back("lines " + std::to_string(std::count(text.begin(), text.end(), '\n')));
    };
    Fill(bars, answer);
    ASSERT_EQ(writer->WriteBars(bars, "", 0), 1) << ::testing::PrintToString(log);
    EXPECT_EQ(calls, (std::vector<std::string>{"first ABCD_M5", "stored 2", "lines 2", "second ABCD_M5"}));
    EXPECT_TRUE(log.empty()) << ::testing::PrintToString(log);

    ASSERT_EQ(first.received.size(), 1u);
    const metastock::TItemRows& rows = first.received[0];
    EXPECT_EQ(rows.Symbol, "ABCD_M5");
    EXPECT_EQ(rows.Name, "ABCD");
    EXPECT_EQ(rows.Variant, "");
    EXPECT_EQ(rows.Period, 300);
    // The row without volume is gone; prices on the default tick grid, times at the bar's
    // end, and beside them what the server sent.
    ASSERT_EQ(rows.Bars.size(), 2u);
    ASSERT_EQ(rows.Sent.size(), 2u);
    EXPECT_EQ(rows.Bars[0].time, TBarWriter::DateTimeToSeconds(At(2024, 3, 15, 10, 5)));
    EXPECT_EQ(rows.Bars[1].time, TBarWriter::DateTimeToSeconds(At(2024, 3, 15, 10, 15)));
    EXPECT_DOUBLE_EQ(rows.Bars[0].open, 1.0);
    EXPECT_DOUBLE_EQ(rows.Sent[0].Open, 1.00004);
    EXPECT_DOUBLE_EQ(rows.Bars[1].close, 1.25);
    EXPECT_EQ(rows.Bars[1].volume, 7);
    EXPECT_EQ(rows.Sent[1].Start, At(2024, 3, 15, 10, 10));
    // The text file asked for the server's texts, so every sink sees them.
    ASSERT_EQ(rows.Texts.size(), 2u);
    EXPECT_EQ(rows.Texts[0].Open, "1.00004");
    EXPECT_EQ(rows.Texts[1].Volume, "7");
    EXPECT_EQ(rows.Texts[1].Id, "3");
    ASSERT_EQ(second.received.size(), 1u);
    EXPECT_EQ(second.received[0].Bars.size(), 2u);
    EXPECT_EQ(second.received[0].Texts.size(), 2u);
}

TEST_F(WriterSinks, TextsAreReadOnlyWhenASinkWantsThem) {
    struct Case {
        const char* title;
        bool output_file;
        bool sink_wants;
        size_t texts;
    };
    const Case cases[] = {
        {"nobody", false, false, 0},
        {"the text file", true, false, 2},
        {"an added sink", false, true, 2},
    };
    TDateTime start = At(2024, 3, 15, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        writer->OutputFile = c.output_file ? home / "bars.txt" : "";
        second.wants_texts = c.sink_wants;
        first.received.clear();
        Fill(bars, {{start, "1", "1", "1", "1", "5"}, {start + 300.0 / 86400, "2", "2", "2", "2", "5"}});
        ASSERT_EQ(writer->WriteBars(bars, "", 0), 1);
        ASSERT_EQ(first.received.size(), 1u);
        EXPECT_EQ(first.received[0].Bars.size(), 2u);
        EXPECT_EQ(first.received[0].Texts.size(), c.texts);
        start += 600.0 / 86400;
    }
}

// The text file, or a sink added after it, fails: the failure is logged, the later sinks
// still get the rows, and LoadDate moves as the store holds the bars.
TEST_F(WriterSinks, ASinkOtherThanTheStoreFailsAndNothingElseStops) {
    struct Case {
        const char* title;
        std::string output_file;
        const char* first_failure;
        std::string logged;
    };
    const Case cases[] = {
        {"the text file", home / "no/such/folder/bars.txt", nullptr,
         "Can't write to the output file " + (home / "no/such/folder/bars.txt")},
        {"the first added sink", "", "Can't save the bars of ABCD_M5 anywhere", "Can't save the bars of ABCD_M5 anywhere"},
    };
    TDateTime start = At(2024, 3, 15, 10);
    size_t stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        writer->OutputFile = c.output_file;
        first.failure = c.first_failure;
        calls.clear();
        log.clear();
        saves = 0;
        Fill(bars, FiveMinuteRows(start, {"1", "2"}));
        start += 600.0 / 86400;

        EXPECT_EQ(writer->WriteBars(bars, "", 0), 1);
        EXPECT_EQ(log, std::vector<std::string>{c.logged});
        EXPECT_EQ(calls, (std::vector<std::string>{"first ABCD_M5", "second ABCD_M5"}));
        stored += 2;
        EXPECT_EQ(Stored("ABCD_M5").size(), stored);
        EXPECT_EQ(Stamp(ItemLoadDate()), Stamp(start));
        ASSERT_TRUE(writer->Commit());
        EXPECT_EQ(Stamp(SavedLoadDate("ABCD_M5")), Stamp(start));
        EXPECT_EQ(saves, 1);
        EXPECT_TRUE(bars.IsEmpty());
    }
}

// The store fails: the item ends, nothing after the store hears of these rows (the server
// sends them again), and LoadDate stays.
TEST_F(WriterSinks, TheStoreFailingEndsTheItemBeforeTheOtherSinks) {
    writer->OutputFile = home / "bars.txt";
    fs.failing_opens = {"F1.DAT"};
    Fill(bars, answer);
    EXPECT_EQ(writer->WriteBars(bars, "", 0), 0);
    EXPECT_EQ(log, std::vector<std::string>{"Can't write bars of ABCD_M5: Error opening data file"});
    EXPECT_TRUE(calls.empty()) << ::testing::PrintToString(calls);
    EXPECT_FALSE(mstore::Exists(writer->OutputFile));
    EXPECT_EQ(ItemLoadDate(), At(2024, 3, 15));
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(bars.IsEmpty());
}

// The bring-to-front rule and the other variants do not depend on the sinks: an answer
// for "ASK" goes to every sink, but moves neither LoadDate nor the window.
TEST_F(WriterSinks, AnotherVariantGoesToEverySinkWithItsOwnSymbol) {
    settings.BidAskDownload = true;
    settings.WindowState = metastock::TWindowState::FrontOnDataReceived;
    writer->CloseStore();
    ASSERT_EQ(writer->PrepareItem(1), 1);
    Fill(full_bars, {{At(2024, 3, 15, 10, 0), "2", "2", "2", "2", "10", {"3", "3", "3", "3", "11"}, {}}});
    ASSERT_EQ(writer->WriteBars(full_bars, "ASK", 0), 1) << ::testing::PrintToString(log);
    EXPECT_EQ(calls, (std::vector<std::string>{"first ABCD-ASK_M5", "second ABCD-ASK_M5"}));
    ASSERT_EQ(second.received.size(), 1u);
    EXPECT_EQ(second.received[0].Name, "ABCD-ASK");
    EXPECT_EQ(second.received[0].Variant, "ASK");
    ASSERT_EQ(second.received[0].Bars.size(), 1u);
    EXPECT_EQ(second.received[0].Bars[0].close, 3);
    EXPECT_EQ(fronts, 0);
    EXPECT_EQ(ItemLoadDate(), At(2024, 3, 15));
    EXPECT_EQ(full_bars.RecordCount(), 1);
}

}  // namespace
}  // namespace writer_test
