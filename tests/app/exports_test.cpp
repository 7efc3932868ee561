// The exports fed by a download against the reference server: Ensign's period files with
// one record per stored bar and the closing record, the instruments registered in
// symbols.dat and future.qot, and an export that fails leaving MetaStock and LoadDate right.
#include <gtest/gtest.h>

#include <algorithm>

#include "distribution/exports/ensign_layout.h"
#include "distribution/exports/export_database.h"
#include "platform/presence.h"
#include "tests/app/app_fixture.h"
#include "tests/distribution/exports/ensign_test_support.h"
#include "tests/metastock/store_test_support.h"
#include "tests/support/sqlite_tool.h"

namespace app_test {
namespace {

using exports::EnsRecord;
using vorn_test::At;

// Daily bars from a Friday to a Tuesday, the weekend as the server sends it.
std::vector<CsvBar> WeekOfDays() {
    std::vector<CsvBar> bars;
    for (int d : {8, 9, 10, 11, 12})
        bars.push_back({2024, 3, d, 0, 0, "2150.25", "2155.5", "2149.1", "2151.3", std::to_string(1000 + d)});
    return bars;
}

std::vector<EnsRecord> PeriodFile(const std::string& path) {
    const metastock::MsBytes bytes = ensign_test::FileBytes(path);
    EXPECT_EQ(bytes.size() % exports::kEnsRecordSize, 0u) << path;
    return ensign_test::Decoded(bytes);
}

// The records the server's bars make: prices as sent in units of 0.0001, the stored
// time moved by "Adjust data record time" (-2 hours: two hours later), no volume-0 rows
// nor weekend days, and the closing record one period after the last.
std::vector<EnsRecord> ExpectedRecords(const std::vector<CsvBar>& bars, int64_t period) {
    std::vector<EnsRecord> out;
    kiv::TDateTime last = 0;
    for (const CsvBar& b : bars) {
        if (std::stod(b.volume) <= 0) continue;
        kiv::TDateTime t = At(b.y, b.m, b.d, b.h, b.n);
        if (period >= 86400) {
            const int weekday = kiv::DayOfWeek(t);
            if (weekday == 1 || weekday == 7) continue;
        } else if (period > 0) {
            t += double(period) / 86400;
        }
        EnsRecord r;
        r.Open = static_cast<float>(std::stod(b.open) / 0.0001);
        r.High = static_cast<float>(std::stod(b.high) / 0.0001);
        r.Low = static_cast<float>(std::stod(b.low) / 0.0001);
        r.Close = static_cast<float>(std::stod(b.close) / 0.0001);
        r.Volume = std::stoi(b.volume);
        last = t + 2.0 / 24;
        exports::SetEnsRecordTime(r, last);
        out.push_back(r);
    }
    EnsRecord closing = out.back();
    closing.Open = closing.High = closing.Low = closing.Close = out.back().Close;
    closing.Volume = 0;
    exports::SetEnsRecordTime(closing, last + double(period) / 86400);
    out.push_back(closing);
    return out;
}

class ExportsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\nGOLD,Gold ounce,0.1\n");
        minute_ = MinuteBars(2024, 3, 11, 20, 0, 300, 5);  // runs past midnight
        minute_[10].volume = "0";
        WriteBars("EURUSD", "M5", minute_);
        WriteBars("GOLD", "D1", WeekOfDays());
        WriteBars("GOLD", "D2", WeekOfDays());
        UseFolder();
        ensign_ = home_ / "ensign";
        ASSERT_TRUE(platform::ForceDirectories(ensign_));
        SetSetting("Ensign", "1");
        SetSetting("EnsignPath", ensign_);
        WriteCatalogue({NewItem("EURUSD", "M5", 300), NewItem("GOLD", "D1", 86400), NewItem("GOLD", "D2", 172800)});
    }

    // The minute item is stored whole and its LoadDate is the end of its last bar.
    void ExpectMetaStockAndLoadDateRight() {
        ExpectSameBars(Stored("EURUSD_M5"), Expected(minute_, 300, 0.001));
        const auto items = ReadCatalogue();
        const auto* m5 = FindItem(items, "EURUSD", "M5");
        ASSERT_NE(m5, nullptr);
        const CsvBar& last = minute_.back();
        EXPECT_NEAR(m5->LoadDate, At(last.y, last.m, last.d, last.h, last.n) + 300.0 / 86400, 1e-6);
    }

    std::vector<CsvBar> minute_;
    std::string ensign_;
};

TEST_F(ExportsTest, EnsignGetsAPeriodFilePerItemAndItsInstrumentsRegistered) {
    mstore::PutBytes(ensign_ + "/symbols.dat", {});
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // Answers of 100 bars: each answer's closing record is replaced by the next answer.
    ASSERT_NO_FATAL_FAILURE(RunOnePass({"/b:100"}));

    EXPECT_EQ(PeriodFile(ensign_ + "/tick/EURUSD.5"), ExpectedRecords(minute_, 300));
    EXPECT_EQ(PeriodFile(ensign_ + "/hist/GOLD.d"), ExpectedRecords(WeekOfDays(), 86400));
    // A D2 item has no Ensign file; its bars are stored all the same.
    std::vector<std::string> folders;
    ASSERT_TRUE(metastock::PosixFileSystem().ListFolder(ensign_, &folders));
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"future.qot", "hist", "symbols.dat", "tick"}));
    EXPECT_EQ(Stored("GOLD_D2").size(), 3u);

    metastock::MsBytes symbols;
    metastock::Append(exports::EncodeEnsSymbol("EURUSD", 7), &symbols);  // tick 0.001: 3 decimals
    metastock::Append(exports::EncodeEnsSymbol("GOLD", 3), &symbols);    // tick 0.1: 1 decimal
    EXPECT_EQ(mstore::Bytes(ensign_ + "/symbols.dat"), symbols);
    EXPECT_EQ(vorn_test::ReadFile(ensign_ + "/future.qot"), "EURUSD\r\nGOLD\r\n");

    // A second pass with nothing new leaves the files as they are.
    ASSERT_NO_FATAL_FAILURE(RunOnePass({"/b:100"}));
    EXPECT_EQ(PeriodFile(ensign_ + "/tick/EURUSD.5"), ExpectedRecords(minute_, 300));
    EXPECT_EQ(vorn_test::ReadFile(ensign_ + "/future.qot"), "EURUSD\r\nGOLD\r\n");
}

TEST_F(ExportsTest, AMonthlyItemClosesItsPeriodFileWithTheNextCalendarMonth) {
    std::vector<CsvBar> months;
    for (int m : {1, 2, 3}) months.push_back({2024, m, 1, 0, 0, "2150.25", "2155.5", "2149.1", "2151.3", "1000"});
    WriteBars("GOLD", "N1", months);
    WriteCatalogue({NewItem("GOLD", "N1", -60)});
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(RunOnePass());

    const std::vector<EnsRecord> records = PeriodFile(ensign_ + "/month/GOLD.m");
    ASSERT_EQ(records.size(), 4u);
    std::vector<EnsRecord> expected = ExpectedRecords(months, -60);
    expected.pop_back();
    EXPECT_EQ(std::vector<EnsRecord>(records.begin(), records.end() - 1), expected);
    // 1 April 2024 at 02:00: the last bar's record (1 March, two hours on) a month later.
    const EnsRecord& closing = records.back();
    EXPECT_EQ(closing.Date, 1240401);
    EXPECT_EQ(closing.Time, 200);
    EXPECT_EQ(closing.Open, expected.back().Close);
    EXPECT_EQ(closing.Close, expected.back().Close);
    EXPECT_EQ(closing.Volume, 0);
}

TEST_F(ExportsTest, AFailingEnsignFileIsLoggedAndMetaStockAndLoadDateStayRight) {
    // "tick" is a file: no period file can be made for the minute item.
    vorn_test::WriteFile(ensign_ + "/tick", "not a folder");
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(RunOnePass());

    EXPECT_TRUE(LogHas("Can't open the Ensign file of EURUSD in " + ensign_)) << LogText();
    ExpectMetaStockAndLoadDateRight();
    // The other items' exports go on.
    EXPECT_EQ(PeriodFile(ensign_ + "/hist/GOLD.d"), ExpectedRecords(WeekOfDays(), 86400));
}

// The same download with every export on: Ensign as above, the TradingSolutions
// workspace, Omega's symbol universe and symbol filter file, and the converter at the
// end of the pass (an "Omega Server" client connected).
class AllOutletsTest : public ExportsTest {
protected:
    void SetUp() override {
        ExportsTest::SetUp();
        mstore::PutBytes(ensign_ + "/symbols.dat", {});

        workspace_ = home_ / "trading solutions";
        ASSERT_TRUE(platform::ForceDirectories(workspace_));
        exports::ExpDatabase trs;
        ASSERT_TRUE(trs.Create(Workspace(), exports::kTradingSolutionsSchema).ok);
        ASSERT_TRUE(trs.Exec(exports::TradingSolutionsSeriesSchema(12)).ok);
        ASSERT_TRUE(trs.Exec("INSERT INTO Data VALUES ('EURUSD_M5', 12)").ok);
        SetUserValue("\\Software\\NeuroDimension\\TradingSolutions\\Settings", "Work 2.1", workspace_);
        SetSetting("TradingSol", "1");

        universe_ = home_ / "omega universe";
        omega_server_ = home_ / "omega server";
        ASSERT_TRUE(platform::ForceDirectories(universe_));
        ASSERT_TRUE(platform::ForceDirectories(omega_server_));
        exports::ExpDatabase universe;
        ASSERT_TRUE(universe.Create(Universe(), exports::kOmegaUniverseSchema).ok);
        mstore::PutBytes(omega_server_ + "/symfilt.dat", {0x10, 0x00, 0x00, 0x00, 0x03, 0x00});
        SetUserValue("\\Software\\Omega Research\\OmegaUniverse\\Main", "Path", universe_);
        SetUserValue("\\Software\\Omega Research\\Server\\Main", "ServerDir", omega_server_);
        SetSetting("EnableOmegaExport", "1");
        SetSetting("EnableOmegaImport", "1");
        SetSetting("OMZPath", home_ / "-omega \"zip\" files/");
        setenv("RECORD_ARGUMENTS_FILE", (home_ / "converter.txt").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("RECORD_ARGUMENTS_FILE");
        ExportsTest::TearDown();
    }
    void SetUserValue(const std::string& key, const std::string& name, const std::string& value) {
        ASSERT_TRUE(settings::RegWriteString(settings::HKEY_CURRENT_USER, key, name, value));
    }
    std::string Workspace() const { return workspace_ + "/NDTSPort.mdb"; }
    std::string Universe() const { return universe_ + "/universe.mdb"; }
    // The pass of an unattended run with an Omega client connected.
    void RunPassWithOmegaClient() {
        TVornWnd wnd;
        Wire(wnd);
        wnd.OmegaClientConnected = true;
        wnd.OmegaConverter = std::string(VORN_TEST_HELPER_DIR) + "/record_arguments";
        ASSERT_NO_FATAL_FAILURE(RunPass(wnd));
        // The converter starts a second after the pass.
        EXPECT_TRUE(WaitFor([&] { return vorn_test::ReadFile(home_ / "converter.txt").has_value(); }, 20000));
    }

    std::string workspace_;
    std::string universe_;
    std::string omega_server_;
};

TEST_F(AllOutletsTest, ADownloadWritesEveryOutlet) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(RunPassWithOmegaClient());

    // MetaStock and Ensign.
    ExpectSameBars(Stored("EURUSD_M5"), Expected(minute_, 300, 0.001));
    EXPECT_EQ(PeriodFile(ensign_ + "/tick/EURUSD.5"), ExpectedRecords(minute_, 300));

    // TradingSolutions: the stored bars in the ticker's series, the exchange registered.
    std::string series;
    for (const StoredBar& bar : Stored("EURUSD_M5")) {
        const kiv::TDateTime t = At(bar.date / 10000, bar.date / 100 % 100, bar.date % 100, bar.time / 100, bar.time % 100);
        series += std::to_string(std::llround((t - 25569) * 86400)) + "|" + std::to_string(std::llround(bar.volume)) + "\n";
    }
    EXPECT_EQ(vorn_test::Sqlite3(Workspace(), "SELECT cast(round((Date - 25569) * 86400) AS INTEGER), "
                                              "cast(Volume AS INTEGER) FROM \"Data Series:12\" ORDER BY rowid"),
              series);
    EXPECT_EQ(vorn_test::Sqlite3(Workspace(), "SELECT count(*), Name FROM Exchanges"), "1|MORVA\n");

    // Omega: the exchange, every catalogue symbol, the filter record and the converter.
    EXPECT_EQ(vorn_test::Sqlite3(Universe(), "SELECT Abbr, ID FROM Exchange"), "MORVA|222\n");
    EXPECT_EQ(vorn_test::Sqlite3(Universe(), "SELECT Symbol, Exchange FROM Forex ORDER BY rowid"),
              "EURUSD_M5|MORVA\nGOLD_D1|MORVA\nGOLD_D2|MORVA\n");
    EXPECT_EQ(mstore::Bytes(omega_server_ + "/symfilt.dat"),
              (metastock::MsBytes{0x10, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x80, 0x02, 0x00, 0x05, 0x00, 'M', 'O',
                                  'R', 'V', 'A', 0xFF, 0xDE, 0x00, 0xFF, 0x01, 0x00, 0x2A, 0x00, 0x00}));
    EXPECT_EQ(settings::RegReadString(settings::HKEY_CURRENT_USER, kVorn4, "CheckOmega"), "0");
    EXPECT_EQ(vorn_test::ReadFile(home_ / "converter.txt"),
              std::string(VORN_TEST_HELPER_DIR) + "\n/o:" + home_ / "-omega \"zip\" files" +
                  "\n/m\n/g\n/x\n/s:+\n/a:+\n/i:+\n/d:+\n");
}

TEST_F(AllOutletsTest, OmegaIsRegisteredOnceUnlessForced) {
    {
        TVornWnd wnd;
        Wire(wnd);
        wnd.FormShow({});
    }
    EXPECT_TRUE(LogHas("Registering MORVA exchange...")) << LogText();
    // Registered: a later start leaves the universe alone, even one that is no database.
    vorn_test::WriteFile(Universe(), "no database");
    log_.clear();
    TVornWnd wnd;
    Wire(wnd);
    wnd.FormShow({});
    EXPECT_FALSE(LogHas("exchange")) << LogText();
    // "Update symbol database" does it again, and says why it cannot.
    wnd.SetOmegaOptions(true);
    EXPECT_TRUE(LogHas("Error accessing exchanges list: file is not a database")) << LogText();
}

TEST_F(AllOutletsTest, FailingDatabasesAreLoggedAndMetaStockAndLoadDateStayRight) {
    vorn_test::WriteFile(Workspace(), "no database");
    vorn_test::WriteFile(Universe(), "no database");
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(RunPassWithOmegaClient());

    EXPECT_TRUE(LogHas("Can't save the bars of EURUSD_M5 in the TradingSolutions database")) << LogText();
    EXPECT_TRUE(LogHas("Error accessing exchanges list: file is not a database")) << LogText();
    ExpectMetaStockAndLoadDateRight();
    EXPECT_EQ(PeriodFile(ensign_ + "/tick/EURUSD.5"), ExpectedRecords(minute_, 300));
}

TEST_F(AllOutletsTest, TradingSolutionsIsAskedToReloadAtTheEndOfAPass) {
    SetSetting("Ms", "1");
    platform::TPresence trading_solutions;
    ASSERT_TRUE(trading_solutions.Hold("TradingSolutions"));
    std::vector<std::string> messages;
    QObject::connect(&trading_solutions, &platform::TPresence::MessageReceived,
                     [&](const QString& text) { messages.push_back(text.toStdString()); });
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TVornWnd wnd;
    Wire(wnd);
    ASSERT_NO_FATAL_FAILURE(RunPass(wnd));
    ASSERT_TRUE(WaitFor([&] { return messages.size() >= 4; }, 20000));
    const std::string down = "Standard Tools: lbuttondown 191 13";
    const std::string up = "Standard Tools: lbuttonup 191 13";
    EXPECT_EQ(messages, (std::vector<std::string>{down, up, down, up}));
}

TEST_F(AllOutletsTest, ATimedDownloadWaitsWhileTheOmegaConverterRuns) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TVornWnd wnd;
    Wire(wnd);
    wnd.FormShow(Arguments());
    const auto idle = wnd.Sck.ConnState();
    {
        platform::TPresence converter;
        ASSERT_TRUE(converter.Hold("TMs2OmWnd"));
        wnd.Timer2Timer();
        EXPECT_EQ(wnd.Sck.ConnState(), idle);
    }
    wnd.Timer2Timer();  // the login starts
    EXPECT_NE(wnd.Sck.ConnState(), idle);
    wnd.ItmStopClick(true);
}

}  // namespace
}  // namespace app_test
