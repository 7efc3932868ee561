// Answers written into a real folder and read back: which rows become bars and how, the
// variants, LoadDate and the folder file after each answer, the output file and the
// outlets beside the store.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "metastock/ms_metastock_link.h"
#include "metastock/ms_notify.h"
#include "writer_fixture.h"

namespace writer_test {
namespace {

class WriterRows : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"},
                        {"EFGH", 86400, true, "EFGH_D1", At(1970, 1, 1), "D1"}});
    }

    void Prepare(const std::string& symbol) {
        SelectItem(symbol);
        ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
    }
};

TEST_F(WriterRows, RowsBecomeBarsOnTheTickGridAndLoadDateMovesToTheLastRow) {
    AddTick("ZZZ", "1");
    AddTick("ABCD", "0.01");
    items.First();
    Prepare("ABCD_M5");
    Fill(bars, {{At(2024, 3, 15, 10, 0), "10.006", "10.02", "9.99", "10.01", "100"},
                {At(2024, 3, 15, 10, 5), "10.004", "10.014", "9.996", "10", "250.7"},
                {At(2024, 3, 15, 10, 10), "abc", "10.02", "9.99", "10.01", "5"},
                // A volume that is no number: the row is left out, the rest is stored.
                {At(2024, 3, 15, 10, 15), "10", "10", "10", "10", "x1"},
                // No volume: not stored, but LoadDate still moves past it.
                {At(2024, 3, 15, 10, 20), "10", "10", "10", "10", "0"}});

    ASSERT_EQ(writer->WriteBars(bars, "", 0), 1) << ::testing::PrintToString(log);

    const std::vector<StoredBar> stored = Stored("ABCD_M5");
    ASSERT_EQ(stored.size(), 3u);
    struct Expected {
        const char* time;
        double open, high, low, close, volume;
    };
    const Expected expected[] = {{"2024-03-15 10:05", 10.01, 10.02, 9.99, 10.01, 100},
                                 {"2024-03-15 10:10", 10.00, 10.01, 10.00, 10.00, 250},
                                 {"2024-03-15 10:15", 0, 10.02, 9.99, 10.01, 5}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].time);
        EXPECT_EQ(stored[i].Time, expected[i].time);
        EXPECT_FLOAT_EQ(static_cast<float>(stored[i].Open), static_cast<float>(expected[i].open));
        EXPECT_FLOAT_EQ(static_cast<float>(stored[i].High), static_cast<float>(expected[i].high));
        EXPECT_FLOAT_EQ(static_cast<float>(stored[i].Low), static_cast<float>(expected[i].low));
        EXPECT_FLOAT_EQ(static_cast<float>(stored[i].Close), static_cast<float>(expected[i].close));
        EXPECT_EQ(stored[i].Volume, expected[i].volume);
    }
    EXPECT_EQ(Stamp(ItemLoadDate()), "2024-03-15 10:25");
    EXPECT_EQ(Stamp(rows.FieldByName("LoadDate").AsDateTime()), "2024-03-15 10:25");
    EXPECT_EQ(rows.FieldByName("Symbol").AsString(), "ABCD_M5");
    EXPECT_EQ(Stamp(writer->LatestLoadDate), "2024-03-15 10:25");
    // The folder file follows with the next commit.
    EXPECT_EQ(saves, 0);
    ASSERT_TRUE(writer->Commit());
    EXPECT_EQ(Stamp(SavedLoadDate("ABCD_M5")), "2024-03-15 10:25");
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(bars.IsEmpty());
    // The instrument table is back where it was.
    EXPECT_EQ(items.FieldByName("Name").AsString(), "ZZZ");
}

// LoadDate moves with every answer; the folder file is saved at most once a second, when
// the item ends and when the store closes, each time after the data files were synced.
TEST_F(WriterRows, TheFolderFileIsSavedAtMostOnceASecondAndWhenAnItemEnds) {
    fs.clock_ms = 5000;
    Prepare("ABCD_M5");
    fs.synced.clear();
    struct Answer {
        uint32_t clock_ms;
        int saves;              // after the answer
        const char* saved_to;   // ABCD_M5's LoadDate in the folder file then
    };
    const Answer answers[] = {{5000, 0, "1970-01-01 00:00"},
                              {5999, 0, "1970-01-01 00:00"},
                              {6000, 1, "2024-03-15 10:30"},
                              {6500, 1, "2024-03-15 10:30"}};
    for (size_t i = 0; i < std::size(answers); ++i) {
        SCOPED_TRACE(i);
        fs.clock_ms = answers[i].clock_ms;
        Fill(bars, FiveMinuteRows(At(2024, 3, 15, 10, 10 * static_cast<int>(i)), {"1.5", "1.6"}));
        ASSERT_EQ(writer->WriteBars(bars, "", 0), 1);
        EXPECT_EQ(Stamp(ItemLoadDate()), Stamp(At(2024, 3, 15, 10, 10 * static_cast<int>(i) + 10)));
        EXPECT_EQ(saves, answers[i].saves);
        EXPECT_EQ(Stamp(SavedLoadDate("ABCD_M5")), answers[i].saved_to);
    }
    EXPECT_EQ(synced_at_save, std::vector<std::string>{"F1.DAT"});
    EXPECT_EQ(Stored("ABCD_M5").size(), 8u);

    // The next item: ABCD_M5 has ended, its last answer goes to the folder file.
    Prepare("EFGH_D1");
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(Stamp(SavedLoadDate("ABCD_M5")), "2024-03-15 10:40");
    Fill(bars, {{At(2024, 3, 14), "2", "2", "2", "2", "7"}});
    ASSERT_EQ(writer->WriteBars(bars, "", 0), 1);
    EXPECT_EQ(saves, 2);
    // The end of the pass closes the store.
    writer->CloseStore();
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(synced_at_save, (std::vector<std::string>{"F1.DAT", "F1.DAT", "F2.DAT"}));
    EXPECT_EQ(Stamp(SavedLoadDate("EFGH_D1")), "2024-03-14 00:00");
    EXPECT_EQ(Stamp(SavedLoadDate("ABCD_M5")), "2024-03-15 10:40");
    EXPECT_EQ(Stamp(writer->LatestLoadDate), "2024-03-15 10:40");
    // Nothing moved since: no save.
    EXPECT_TRUE(writer->Commit());
    EXPECT_EQ(saves, 3);
}

TEST_F(WriterRows, OnlyBringToFrontOnDataReceivedRaisesTheWindowForStoredBars) {
    Prepare("ABCD_M5");
    using metastock::TWindowState;
    TDateTime start = At(2024, 3, 15, 10);
    for (TWindowState state :
         {TWindowState::Normal, TWindowState::FrontOnMessage, TWindowState::FrontOnDataReceived}) {
        SCOPED_TRACE(static_cast<int>(state));
        settings.WindowState = state;
        fronts = 0;
        Fill(bars, FiveMinuteRows(start, {"1"}));
        ASSERT_EQ(writer->WriteBars(bars, "", 0), 1);
        EXPECT_EQ(fronts, state == TWindowState::FrontOnDataReceived ? 1 : 0);
        start += 300.0 / 86400;
    }
    EXPECT_EQ(Stored("ABCD_M5").size(), 3u);
}

// Stands in for a running MetaStock and keeps the symbols it was told about.
class NotifiedMetaStock final : public metastock::MsMetaStockLink {
public:
    std::vector<std::string> symbols;
    bool IsRunning() override { return true; }
    void Refresh(const std::string&, std::span<const uint8_t> block) override {
        metastock::NotificationBlock decoded;
        EXPECT_TRUE(metastock::DecodeNotificationBlock(block, &decoded).ok());
        symbols.push_back(decoded.symbol);
    }
};

// Installs the stand-in for the life of a test, however it ends.
class ScopedMetaStock {
public:
    explicit ScopedMetaStock(metastock::MsMetaStockLink* link) { metastock::ms_set_metastock_link(link); }
    ~ScopedMetaStock() { metastock::ms_set_metastock_link(nullptr); }
    ScopedMetaStock(const ScopedMetaStock&) = delete;
    ScopedMetaStock& operator=(const ScopedMetaStock&) = delete;
};

TEST_F(WriterRows, SendDataToClientsTellsMetaStockAfterEveryWrite) {
    settings.BidAskDownload = true;
    Prepare("ABCD_M5");
    NotifiedMetaStock metastock_program;
    ScopedMetaStock installed(&metastock_program);
    struct Case {
        bool send;
        const char* variant;
        const char* ask_volume;  // "0": the ASK answer builds no bar
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {false, "", "5", {}},
        {true, "", "5", {"ABCD_M5"}},
        {true, "ASK", "5", {"ABCD-ASK_M5"}},
        // Also when nothing was built.
        {true, "ASK", "0", {"ABCD-ASK_M5"}},
    };
    TDateTime start = At(2024, 3, 15, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + (c.send ? " sent" : " not sent") + " ask volume " + c.ask_volume);
        settings.Ms = c.send;
        metastock_program.symbols.clear();
        full_bars.EmptyTable();
        Fill(full_bars, {{start, "1", "1", "1", "1", "5", {"2", "2", "2", "2", c.ask_volume}}});
        EXPECT_EQ(writer->WriteBars(full_bars, c.variant, 0), 1);
        EXPECT_EQ(metastock_program.symbols, c.told);
        start += 300.0 / 86400;
    }
}

TEST_F(WriterRows, DailyItemsSkipWeekendRows) {
    Prepare("EFGH_D1");
    Fill(bars, {{At(2024, 3, 15), "1", "1", "1", "1", "10"},
                {At(2024, 3, 16), "2", "2", "2", "2", "10"},
                {At(2024, 3, 17), "3", "3", "3", "3", "10"},
                {At(2024, 3, 18), "4", "4", "4", "4", "10"}});
    ASSERT_EQ(writer->WriteBars(bars, "", 0), 1);
    EXPECT_EQ(StoredTimes("EFGH_D1"), (std::vector<std::string>{"2024-03-15 00:00", "2024-03-18 00:00"}));
    // Daily bars are dated by their start.
    EXPECT_EQ(Stamp(ItemLoadDate()), "2024-03-18 00:00");
}

TEST_F(WriterRows, MidnightBarMovesByTheAdjustment) {
    settings.MidnightAdj = -1;
    Prepare("ABCD_M5");
    Fill(bars, FiveMinuteRows(At(2024, 3, 15, 23, 50), {"1", "2", "3"}));
    ASSERT_EQ(writer->WriteBars(bars, "", 0), 1);
    EXPECT_EQ(StoredTimes("ABCD_M5"),
              (std::vector<std::string>{"2024-03-15 23:55", "2024-03-15 23:59", "2024-03-16 00:05"}));
    // LoadDate keeps the bar's true end; the next preparation adjusts it the same way
    // and so keeps the 23:59 bar.
    EXPECT_EQ(Stamp(ItemLoadDate()), "2024-03-16 00:05");
    SetItemLoadDate(At(2024, 3, 16));
    ASSERT_EQ(writer->PrepareItem(1), 1);
    EXPECT_EQ(StoredTimes("ABCD_M5"), (std::vector<std::string>{"2024-03-15 23:55", "2024-03-15 23:59"}));
}

TEST_F(WriterRows, AskAndBidColumnsGoToTheirOwnSecurities) {
    settings.BidAskDownload = true;
    writer->CloseStore();
    Prepare("ABCD_M5");
    Fill(full_bars, {{At(2024, 3, 15, 10, 0), "2", "2", "2", "2", "10", {"3", "3", "3", "3", "11"},
                      {"1", "1", "1", "1", "12"}},
                     {At(2024, 3, 15, 10, 5), "2.5", "2.5", "2.5", "2.5", "10", {"3.5", "3.5", "3.5", "3.5", "11"},
                      {"1.5", "1.5", "1.5", "1.5", "0"}}});

    for (const char* variant : {"ASK", "BID"}) {
        SCOPED_TRACE(variant);
        ASSERT_EQ(writer->WriteBars(full_bars, variant, 0), 1) << ::testing::PrintToString(log);
        // Only the plain answer moves LoadDate and empties the table.
        EXPECT_EQ(full_bars.RecordCount(), 2);
        EXPECT_EQ(ItemLoadDate(), At(1970, 1, 1));
        EXPECT_EQ(saves, 0);
    }
    ASSERT_EQ(writer->WriteBars(full_bars, "", 0), 1);
    EXPECT_TRUE(full_bars.IsEmpty());
    EXPECT_EQ(Stamp(ItemLoadDate()), "2024-03-15 10:10");

    struct Expected {
        const char* symbol;
        std::vector<double> closes;
        std::vector<double> volumes;
    };
    const Expected expected[] = {{"ABCD_M5", {2, 2.5}, {10, 10}},
                                 {"ABCD-ASK_M5", {3, 3.5}, {11, 11}},
                                 // The bid volume of the second row is 0.
                                 {"ABCD-BID_M5", {1}, {12}}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.symbol);
        const std::vector<StoredBar> stored = Stored(e.symbol);
        ASSERT_EQ(stored.size(), e.closes.size());
        for (size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(stored[i].Close, e.closes[i]);
            EXPECT_EQ(stored[i].Volume, e.volumes[i]);
        }
    }
}

TEST_F(WriterRows, AnotherVariantWritesThePlainSecurityButLeavesLoadDateAndTable) {
    Prepare("ABCD_M5");
    Fill(bars, FiveMinuteRows(At(2024, 3, 15, 10), {"1", "2"}));
    ASSERT_EQ(writer->WriteBars(bars, "DEVICE", 0), 1);
    EXPECT_EQ(StoredTimes("ABCD_M5"), (std::vector<std::string>{"2024-03-15 10:05", "2024-03-15 10:10"}));
    EXPECT_EQ(bars.RecordCount(), 2);
    EXPECT_EQ(ItemLoadDate(), At(1970, 1, 1));
    EXPECT_EQ(saves, 0);
}

// Bars after LoadDate, whether the user set it back or a crash came between the append
// and the folder file, are cut by the next preparation, so a resent answer stores each
// bar once.
TEST_F(WriterRows, BarsAfterLoadDateAreReplacedNotDoubled) {
    struct Case {
        const char* title;
        TDateTime load_date_after;  // LoadDate as the next download finds it
        TDateTime resend_from;      // start of the first bar the server sends again
    };
    const Case cases[] = {
        {"set back by the user", At(2024, 3, 15, 10, 15), At(2024, 3, 15, 10, 15)},
        {"never saved after the append", At(1970, 1, 1), At(2024, 3, 15, 10, 0)},
    };
    const std::vector<std::string> all = {"2024-03-15 10:05", "2024-03-15 10:10", "2024-03-15 10:15",
                                          "2024-03-15 10:20", "2024-03-15 10:25", "2024-03-15 10:30"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        vorn_test::TempFolder dir;
        folder = dir.Path() + "/";
        options.EmptyTable();
        WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"}});
        MakeWriter();
        Prepare("ABCD_M5");
        Fill(bars, FiveMinuteRows(At(2024, 3, 15, 10), {"1", "2", "3", "4", "5", "6"}));
        ASSERT_EQ(writer->WriteBars(bars, "", 0), 1);
        ASSERT_EQ(StoredTimes("ABCD_M5"), all);

        // The next download: a new program run, LoadDate as it was found.
        writer.reset();
        SetItemLoadDate(c.load_date_after);
        MakeWriter();
        Prepare("ABCD_M5");
        std::vector<BarRow> resent;
        for (TDateTime t = c.resend_from; t < At(2024, 3, 15, 10, 30) - 1e-9; t += 300.0 / 86400)
            resent.push_back({t, "9", "9", "9", "9", "1"});
        Fill(bars, resent);
        ASSERT_EQ(writer->WriteBars(bars, "", 0), 1);
        EXPECT_EQ(StoredTimes("ABCD_M5"), all);
        writer.reset();
    }
}

TEST_F(WriterRows, OldBarsTheDataFileCannotKeepAreLogged) {
    Prepare("ABCD_M5");
    // 61400 bars from 2000 on, then an answer of 100: the file keeps its newest 49052.
    ASSERT_NO_FATAL_FAILURE(StoreDirectly("ABCD_M5", 61400));
    Fill(bars, FiveMinuteRows(At(2024, 3, 15, 10, 0), std::vector<std::string>(100, "1.5")));

    ASSERT_EQ(writer->WriteBars(bars, "", 0), 1) << ::testing::PrintToString(log);
    EXPECT_TRUE(Logged("Dropped the 12348 oldest bars of ABCD_M5: a MetaStock data file holds at most 61440 bars."))
        << ::testing::PrintToString(log);
    // An answer past the cap reaches the data file with the next commit.
    ASSERT_TRUE(writer->Commit());
    EXPECT_EQ(Stored("ABCD_M5").size(), 49152u);
    // An answer that drops nothing says nothing of it.
    log.clear();
    Fill(bars, FiveMinuteRows(At(2024, 3, 16, 10, 0), {"1.5"}));
    ASSERT_EQ(writer->WriteBars(bars, "", 0), 1);
    EXPECT_TRUE(log.empty()) << ::testing::PrintToString(log);
}

TEST_F(WriterRows, OutputFileGetsOneLinePerStoredRow) {
    writer->OutputFile = home / "bars.txt";
    vorn_test::WriteFile(writer->OutputFile, "earlier line\n");
    Prepare("ABCD_M5");
    Fill(bars, {{At(2024, 3, 15, 10, 0), "10.006", "10.02", "9.99", "10.01", "100"},
                {At(2024, 3, 15, 10, 5), "10", "10", "10", "10", "0"},
                {At(2024, 3, 15, 10, 10), "10.5", "10.6", "10.4", "10.55", "7"}});
    ASSERT_EQ(writer->WriteBars(bars, "", 0), 1);
    EXPECT_EQ(vorn_test::ReadFile(writer->OutputFile).value_or(""),
              "earlier line\n"
              "1;ABCD;300;15.03.2024 10:00:00;10.006;10.02;9.99;10.01;100\n"
              "3;ABCD;300;15.03.2024 10:10:00;10.5;10.6;10.4;10.55;7\n");
}

// Records what the Ensign and TradingSolutions sinks hand to their files and database.
class RecordingOutlets : public metastock::TEnsignFiles, public metastock::TTradingSolutionsDatabase {
public:
    std::vector<std::string> calls;
    std::vector<metastock::TEnsignRecord> records;
    double size_limit = 0;
    std::vector<metastock::MsBar> saved;
    bool open_fails = false;
    bool save_fails = false;
    bool Open(const std::string& folder, const std::string& name, int64_t period) override {
        calls.push_back("open " + folder + " " + name + " " + std::to_string(period));
        return !open_fails;
    }
    bool Write(const std::vector<metastock::TEnsignRecord>& written, double limit) override {
        calls.push_back("write");
        records = written;
        size_limit = limit;
        return true;
    }
    void Close() override { calls.push_back("close"); }
    bool Save(const metastock::MsBar* bars, int count, const std::string& symbol) override {
        calls.push_back("save " + symbol);
        saved.assign(bars, bars + count);
        return !save_fails;
    }
};

// The writer's list ends with the Ensign and TradingSolutions sinks over one recorder.
class WriterOutlets : public WriterRows {
protected:
    void SetUp() override {
        sinks = {&ensign, &trading_solutions};
        WriterRows::SetUp();
    }

    RecordingOutlets recorder;
    metastock::TEnsignSink ensign{recorder};
    metastock::TTradingSolutionsSink trading_solutions{recorder};
};

TEST_F(WriterOutlets, EnsignAndTradingSolutionsGetTheStoredBars) {
    settings.EnsignEnabled = true;
    settings.EnsignPath = "/ensign/";
    settings.DRTAdj = -2;
    settings.EnsnFileFize = 3000;
    settings.TradingSol = true;
    Prepare("ABCD_M5");
    Fill(bars, {{At(2024, 3, 15, 10, 0), "1.2345", "1.235", "1.234", "1.2348", "100.9"},
                {At(2024, 3, 15, 10, 5), "1", "1", "1", "1", "0"}});
    ASSERT_EQ(writer->WriteBars(bars, "", 0), 1);

    // In the order of the list: the Ensign file is done before the database hears of them.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"open /ensign/ ABCD 300", "write", "close", "save ABCD_M5"}));
    ASSERT_EQ(recorder.saved.size(), 1u);
    EXPECT_EQ(recorder.saved[0].time, TBarWriter::DateTimeToSeconds(At(2024, 3, 15, 10, 5)));
    EXPECT_EQ(recorder.size_limit, 3000);
    ASSERT_EQ(recorder.records.size(), 2u);
    const metastock::TEnsignRecord& bar = recorder.records[0];
    EXPECT_FLOAT_EQ(bar.Open, 12345);
    EXPECT_FLOAT_EQ(bar.High, 12350);
    EXPECT_FLOAT_EQ(bar.Low, 12340);
    EXPECT_FLOAT_EQ(bar.Close, 12348);
    EXPECT_EQ(bar.Volume, 100);
    // Two hours later than the stored time, as "Adjust data record time" -2 asks.
    EXPECT_EQ(Stamp(bar.Time), "2024-03-15 12:05");
    // The closing record: the last close, no volume, one period on.
    const metastock::TEnsignRecord& closing = recorder.records[1];
    EXPECT_FLOAT_EQ(closing.Open, 12348);
    EXPECT_FLOAT_EQ(closing.High, 12348);
    EXPECT_FLOAT_EQ(closing.Low, 12348);
    EXPECT_FLOAT_EQ(closing.Close, 12348);
    EXPECT_EQ(closing.Volume, 0);
    EXPECT_EQ(Stamp(closing.Time), "2024-03-15 12:10");
}

// Each output follows its own option; one that fails is logged and the other still gets
// the bars, while LoadDate moves with the stored bars.
TEST_F(WriterOutlets, EnsignAndTradingSolutionsFollowTheirOptionsAndReportTheirFailures) {
    settings.EnsignPath = "/ensign/";
    struct Case {
        const char* title;
        bool ensign, trading_solutions, open_fails, save_fails;
        std::vector<std::string> calls;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"both off", false, false, false, false, {}, {}},
        {"Ensign file cannot be opened", true, true, true, false,
         {"open /ensign/ ABCD 300", "save ABCD_M5"}, {"Can't open the Ensign file of ABCD in /ensign/"}},
        {"database refuses the bars", true, true, false, true,
         {"open /ensign/ ABCD 300", "write", "close", "save ABCD_M5"},
         {"Can't save the bars of ABCD_M5 in the TradingSolutions database"}},
    };
    Prepare("ABCD_M5");
    TDateTime start = At(2024, 3, 15, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        settings.EnsignEnabled = c.ensign;
        settings.TradingSol = c.trading_solutions;
        recorder.open_fails = c.open_fails;
        recorder.save_fails = c.save_fails;
        recorder.calls.clear();
        log.clear();
        Fill(bars, FiveMinuteRows(start, {"1"}));
        start += 300.0 / 86400;
        ASSERT_EQ(writer->WriteBars(bars, "", 0), 1);
        EXPECT_EQ(recorder.calls, c.calls);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(Stamp(ItemLoadDate()), Stamp(start));
    }
    EXPECT_EQ(Stored("ABCD_M5").size(), 3u);
}

// The Ensign closing record lies one period after the last bar: for a month or a year
// the next calendar month or year, on the same day and time of day (the last day of a
// shorter month).
class WriterClosingRecords : public WriterTest {
protected:
    void SetUp() override {
        sinks = {&ensign};
        WriterTest::SetUp();
        WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"},
                        {"EFGH", 86400, true, "EFGH_D1", At(1970, 1, 1), "D1"},
                        {"MNTH", -60, true, "MNTH_N1", At(1970, 1, 1), "N1"},
                        {"YEAR", -720, true, "YEAR_Y1", At(1970, 1, 1), "Y1"}});
        settings.EnsignEnabled = true;
        settings.EnsignPath = "/ensign/";
        settings.DRTAdj = -2;
    }

    RecordingOutlets recorder;
    metastock::TEnsignSink ensign{recorder};
};

TEST_F(WriterClosingRecords, ComeOnePeriodAfterTheLastBarInCalendarMonthsAndYears) {
    struct Case {
        const char* symbol;
        TDateTime start;      // of the answer's one bar
        const char* last;     // its record's time: the stored time two hours later
        const char* closing;
    };
    // In time order per item, as a download stores them.
    const Case cases[] = {
        {"ABCD_M5", At(2024, 3, 15, 10, 0), "2024-03-15 12:05", "2024-03-15 12:10"},
        {"ABCD_M5", At(2024, 3, 15, 21, 55), "2024-03-16 00:00", "2024-03-16 00:05"},
        {"EFGH_D1", At(2024, 3, 15), "2024-03-15 02:00", "2024-03-16 02:00"},
        {"MNTH_N1", At(2024, 1, 31), "2024-01-31 02:00", "2024-02-29 02:00"},
        {"MNTH_N1", At(2024, 3, 1), "2024-03-01 02:00", "2024-04-01 02:00"},
        {"MNTH_N1", At(2024, 12, 1), "2024-12-01 02:00", "2025-01-01 02:00"},
        {"YEAR_Y1", At(2023, 1, 1), "2023-01-01 02:00", "2024-01-01 02:00"},
        {"YEAR_Y1", At(2024, 2, 29), "2024-02-29 02:00", "2025-02-28 02:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + c.last);
        SelectItem(c.symbol);
        ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
        Fill(bars, {{c.start, "1.2345", "1.235", "1.234", "1.2348", "100"}});
        ASSERT_EQ(writer->WriteBars(bars, "", 0), 1) << ::testing::PrintToString(log);
        ASSERT_EQ(recorder.records.size(), 2u);
        EXPECT_EQ(Stamp(recorder.records[0].Time), c.last);
        const metastock::TEnsignRecord& closing = recorder.records[1];
        EXPECT_EQ(Stamp(closing.Time), c.closing);
        EXPECT_FLOAT_EQ(closing.Open, 12348);
        EXPECT_FLOAT_EQ(closing.Close, 12348);
        EXPECT_EQ(closing.Volume, 0);
    }
    EXPECT_TRUE(log.empty()) << ::testing::PrintToString(log);
}

TEST_F(WriterRows, TickSizeComesFromTheCallerTheInstrumentOrTheDefault) {
    struct Case {
        const char* title;
        const char* tick_text;  // TickSize of ABCD in the instrument table; null: no row
        double given;
        double expected_open;   // of 1.23456
    };
    const Case cases[] = {
        {"instrument's tick", "0.01", 0, 1.23},
        {"caller's tick first", "0.01", 0.5, 1.0},
        {"zero tick", "0", 0, 1.2346},
        {"negative tick", "-0.01", 0, 1.2346},
        {"unreadable tick", "abc", 0, 1.2346},
        {"no instrument row", nullptr, 0, 1.2346},
    };
    Prepare("ABCD_M5");
    TDateTime start = At(2024, 3, 15, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        items.EmptyTable();
        AddTick("ZZZ", "1");
        if (c.tick_text)
            AddTick("ABCD", c.tick_text);
        Fill(bars, {{start, "1.23456", "1.23456", "1.23456", "1.23456", "1"}});
        ASSERT_EQ(writer->WriteBars(bars, "", c.given), 1);
        const std::vector<StoredBar> stored = Stored("ABCD_M5");
        ASSERT_FALSE(stored.empty());
        EXPECT_FLOAT_EQ(static_cast<float>(stored.back().Open), static_cast<float>(c.expected_open));
        start += 300.0 / 86400;
    }
}

}  // namespace
}  // namespace writer_test

namespace writer_test {
namespace {

class AnswerLoadDate : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"},
                        {"EFGH", 86400, true, "EFGH_D1", At(1970, 1, 1), "D1"},
                        {"IJKL", 3600, true, "IJKL_H1", At(1970, 1, 1), "H1"},
                        {"MNOP", -60, true, "MNOP_N1", At(1970, 1, 1), "N1"}});
    }
};

// The load date an answer leads to, which the controller asks the next block from before
// the answer is stored, is the one the writer then stores: a table of answers, each
// written into a real folder.
TEST_F(AnswerLoadDate, IsTheOneTheWriteOfTheAnswerStores) {
    const struct {
        const char* what;
        const char* symbol;
        int64_t period;
        std::vector<BarRow> rows;
        const char* load_date;  // none: the answer has no row
        int written;            // WriteBars' result
    } cases[] = {
        {"five-minute bars", "ABCD_M5", 300, FiveMinuteRows(At(2024, 3, 15, 10, 0), {"1.5", "1.6", "1.7"}),
         "2024-03-15 10:15", 1},
        {"a last row without volume is passed, not stored", "ABCD_M5", 300,
         {{At(2024, 3, 15, 11, 0), "1", "1", "1", "1", "5"}, {At(2024, 3, 15, 11, 5), "1", "1", "1", "1", "0"}},
         "2024-03-15 11:10", 1},
        {"hourly bars across midnight", "IJKL_H1", 3600,
         {{At(2024, 3, 15, 22, 0), "1", "1", "1", "1", "5"}, {At(2024, 3, 15, 23, 0), "1", "1", "1", "1", "5"}},
         "2024-03-16 00:00", 1},
        {"daily bars ending on a Saturday", "EFGH_D1", 86400,
         {{At(2024, 3, 15), "1", "1", "1", "1", "5"}, {At(2024, 3, 16), "1", "1", "1", "1", "5"}}, "2024-03-16 00:00",
         1},
        {"a monthly bar", "MNOP_N1", -60, {{At(2024, 3, 1), "1", "1", "1", "1", "5"}}, "2024-03-01 00:00", 1},
        {"nothing to store: the item ends past the rows", "ABCD_M5", 300,
         {{At(2024, 3, 16, 9, 0), "1", "1", "1", "1", "0"}}, "2024-03-16 09:05", 0},
        {"the empty answer", "ABCD_M5", 300, {}, nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SelectItem(c.symbol);
        ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
        const TDateTime before = ItemLoadDate();
        Fill(bars, c.rows);
        const std::optional<TDateTime> answer = TBarWriter::AnswerLoadDate(bars, c.period);
        ASSERT_EQ(answer.has_value(), c.load_date != nullptr);
        EXPECT_EQ(writer->WriteBars(bars, "", 0), c.written) << ::testing::PrintToString(log);
        if (!answer) {
            EXPECT_EQ(ItemLoadDate(), before) << "an empty answer leaves the load date";
            continue;
        }
        EXPECT_EQ(Stamp(*answer), c.load_date);
        EXPECT_EQ(Stamp(ItemLoadDate()), c.load_date);
        EXPECT_EQ(kiv::DateTimeToMSecs(ItemLoadDate()), kiv::DateTimeToMSecs(*answer));
    }
}

}  // namespace
}  // namespace writer_test

namespace writer_test {
namespace {

// The producer's numbers stand in for the texts of the columns that carry them; other
// columns, rows past the numbers and numbers made for another table read the texts.
TEST_F(WriterRows, NumbersGivenBesideTheTextsAreTakenInsteadOfThem) {
    AddTick("ABCD", "0.01");
    Prepare("ABCD_M5");
    Fill(bars, {{At(2024, 3, 15, 10, 0), "x", "x", "x", "x", "x"},
                {At(2024, 3, 15, 10, 5), "x", "x", "x", "x", "x"},
                {At(2024, 3, 15, 10, 10), "2.5", "2.6", "2.4", "2.55", "30"}});
    bars.First();
    const int columns = bars.FieldCount();
    const int open = bars.FieldByName("Opn").Index();
    const int volume = bars.FieldByName("Vol").Index();
    const double nan = std::nan("");
    std::vector<uint8_t> carried(static_cast<size_t>(columns), 0);
    std::vector<double> values(static_cast<size_t>(2 * columns), nan);
    for (const char* name : {"Opn", "High", "Low", "Cls", "Vol"})
        carried[static_cast<size_t>(bars.FieldByName(name).Index())] = 1;
    for (int row = 0; row < 2; ++row)
        for (const char* name : {"Opn", "High", "Low", "Cls"})
            values[static_cast<size_t>(row * columns + bars.FieldByName(name).Index())] = 10.006 + row;
    values[static_cast<size_t>(volume)] = 100;
    values[static_cast<size_t>(columns + volume)] = nan;  // no number: the row is left out
    values[static_cast<size_t>(columns + open)] = 11.004;

    // Numbers made for a table of other fields are not taken.
    const metastock::TRowNumbers other{*bars.GetBookmark(), 2, columns + 1, carried.data(), values.data()};
    EXPECT_EQ(writer->WriteBars(bars, "", 0, &other), 1);
    EXPECT_EQ(Stored("ABCD_M5").size(), 1u) << "only the row whose texts are numbers";

    Fill(bars, {{At(2024, 3, 15, 11, 0), "x", "x", "x", "x", "x"},
                {At(2024, 3, 15, 11, 5), "x", "x", "x", "x", "x"},
                {At(2024, 3, 15, 11, 10), "2.5", "2.6", "2.4", "2.55", "30"}});
    bars.First();
    const metastock::TRowNumbers numbers{*bars.GetBookmark(), 2, columns, carried.data(), values.data()};
    ASSERT_EQ(writer->WriteBars(bars, "", 0, &numbers), 1) << ::testing::PrintToString(log);
    const std::vector<StoredBar> stored = Stored("ABCD_M5");
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].Time, "2024-03-15 11:05");
    EXPECT_FLOAT_EQ(static_cast<float>(stored[1].Open), 10.01f);
    EXPECT_FLOAT_EQ(static_cast<float>(stored[1].Close), 10.01f);
    EXPECT_EQ(stored[1].Volume, 100);
    EXPECT_EQ(stored[2].Time, "2024-03-15 11:15") << "past the numbers, the texts";
    EXPECT_FLOAT_EQ(static_cast<float>(stored[2].Close), 2.55f);
    EXPECT_EQ(stored[2].Volume, 30);
}

}  // namespace
}  // namespace writer_test
