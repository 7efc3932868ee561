// The ASK and BID securities of an item: cut after LoadDate together with the plain one,
// whatever left bars there, and left out (said once) when their symbols would be longer
// than the store holds, while the plain security is stored as usual.
#include <algorithm>

#include <gtest/gtest.h>

#include "writer_fixture.h"

namespace writer_test {
namespace {

constexpr const char* kVariants[] = {"ABCD_M5", "ABCD-ASK_M5", "ABCD-BID_M5"};

class WriterVariants : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        settings.BidAskDownload = true;
    }

    // One answer as the controller hands it over: ASK, BID, then the plain variant, each
    // stopping the item on refusal. Rows every five minutes from start, to 10:30.
    int WriteAnswer(TDateTime start) {
        std::vector<BarRow> rows;
        for (TDateTime t = start; t < At(2024, 3, 15, 10, 30) - 1e-9; t += 300.0 / 86400)
            rows.push_back({t, "2", "2", "2", "2", "5", {"3", "3", "3", "3", "6"}, {"1", "1", "1", "1", "7"}});
        Fill(full_bars, rows);
        for (const char* variant : {"ASK", "BID", ""})
            if (writer->WriteBars(full_bars, variant, 0) != 1)
                return 0;
        return 1;
    }

    void Prepare(const std::string& symbol) {
        SelectItem(symbol);
        ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
    }

    // The data file of the symbol's security ("F3.DAT").
    std::string DataFileOf(const std::string& symbol) {
        for (const metastock::MsSecurity& s : Snapshot().securities)
            if (s.symbol == symbol)
                return "F" + std::to_string(s.file_number) + ".DAT";
        ADD_FAILURE() << "no security " << symbol;
        return {};
    }
};

// Whatever came between the ASK append and LoadDate reaching the folder file, the next
// download stores every bar of every variant once.
TEST_F(WriterVariants, BarsAfterLoadDateAreCutFromEveryVariant) {
    struct Case {
        const char* title;
        // What happens to the first download after the item is prepared.
        std::function<void()> first;
        TDateTime resend_from;  // start of the first bar the server sends again
    };
    const Case cases[] = {
        {"set back by the user",
         [this] {
             ASSERT_EQ(WriteAnswer(At(2024, 3, 15, 10)), 1);
             SetItemLoadDate(At(2024, 3, 15, 10, 15));
         },
         At(2024, 3, 15, 10, 15)},
        {"the plain security could not be written",
         [this] {
             fs.failing_opens = {DataFileOf("ABCD_M5")};
             EXPECT_EQ(WriteAnswer(At(2024, 3, 15, 10)), 0);
             fs.failing_opens.clear();
         },
         At(2024, 3, 15, 10)},
        {"the program ended after the ASK append",
         [this] {
             Fill(full_bars, {{At(2024, 3, 15, 10), "2", "2", "2", "2", "5", {"3", "3", "3", "3", "6"}, {}}});
             ASSERT_EQ(writer->WriteBars(full_bars, "ASK", 0), 1);
         },
         At(2024, 3, 15, 10)},
    };
    const std::vector<std::string> all = {"2024-03-15 10:05", "2024-03-15 10:10", "2024-03-15 10:15",
                                          "2024-03-15 10:20", "2024-03-15 10:25", "2024-03-15 10:30"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        vorn_test::TempFolder dir;
        folder = dir.Path() + "/";
        options.EmptyTable();
        full_bars.EmptyTable();
        WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"}});
        MakeWriter();
        Prepare("ABCD_M5");
        ASSERT_NO_FATAL_FAILURE(c.first());

        // The next download: a new program run, LoadDate as it was found.
        writer.reset();
        MakeWriter();
        Prepare("ABCD_M5");
        full_bars.EmptyTable();
        ASSERT_EQ(WriteAnswer(c.resend_from), 1) << ::testing::PrintToString(log);
        for (const char* symbol : kVariants)
            EXPECT_EQ(StoredTimes(symbol), all) << symbol;
        writer.reset();
    }
}

// Without "Download BID and ASK" the variants a former download left are cut all the same,
// so switching it on again never doubles their bars.
TEST_F(WriterVariants, VariantsLeftFromAnEarlierDownloadAreCutToo) {
    WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"}});
    Prepare("ABCD_M5");
    ASSERT_EQ(WriteAnswer(At(2024, 3, 15, 10)), 1);
    settings.BidAskDownload = false;
    SetItemLoadDate(At(2024, 3, 15, 10, 20));
    writer->CloseStore();
    Prepare("ABCD_M5");
    for (const char* symbol : kVariants)
        EXPECT_EQ(StoredTimes(symbol), (std::vector<std::string>{"2024-03-15 10:05", "2024-03-15 10:10",
                                                                 "2024-03-15 10:15", "2024-03-15 10:20"}))
            << symbol;
}

// "EURUSDX_M15" fits the 14 characters of a store symbol; "EURUSDX-ASK_M15" does not.
TEST_F(WriterVariants, ALongSymbolIsStoredWithoutItsVariantsAndTheLogSaysSoOnce) {
    const std::string said =
        "Symbol EURUSDX-ASK_M15 is longer than 14 characters: EURUSDX_M15 is stored without its ASK and BID "
        "securities.";
    WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"},
                    {"EURUSDX", 900, true, "EURUSDX_M15", At(1970, 1, 1), "M15"}});
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        writer->CloseStore();
        Prepare("EURUSDX_M15");
        std::vector<BarRow> rows;
        for (TDateTime t = At(2024, 3, 15, 10) + pass * 0.5; rows.size() < 2; t += 900.0 / 86400)
            rows.push_back({t, "2", "2", "2", "2", "5", {"3", "3", "3", "3", "6"}, {"1", "1", "1", "1", "7"}});
        Fill(full_bars, rows);
        for (const char* variant : {"ASK", "BID", ""})
            ASSERT_EQ(writer->WriteBars(full_bars, variant, 0), 1) << variant;
    }
    writer->CloseStore();
    EXPECT_EQ(Stored("EURUSDX_M15").size(), 4u);
    const std::vector<std::string> symbols = Symbols();
    EXPECT_EQ(std::count_if(symbols.begin(), symbols.end(),
                            [](const std::string& s) { return s.rfind("EURUSDX", 0) == 0; }),
              1)
        << ::testing::PrintToString(symbols);
    for (const char* symbol : kVariants)
        EXPECT_NE(std::find(symbols.begin(), symbols.end(), symbol), symbols.end()) << symbol;
    EXPECT_EQ(std::count(log.begin(), log.end(), said), 1) << ::testing::PrintToString(log);
    EXPECT_EQ(prompter.Asked().size(), 0u);
}

}  // namespace
}  // namespace writer_test
