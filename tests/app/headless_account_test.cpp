// What an unattended run tells its scheduler: the log lines per item, the pass's summary,
// the exit status and the JSON report, checked against what the folder holds.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "metastock/ms_names.h"
#include "tests/app/headless_fixture.h"

namespace app_test {
namespace {

// A stored bar's time as the report writes it.
std::string IsoTime(const StoredBar& bar) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:00", bar.date / 10000, bar.date / 100 % 100,
                  bar.date % 100, bar.time / 100, bar.time % 100);
    return text;
}

class HeadlessAccountTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\nGBPUSD,Pound against Dollar,0.001\n");
    }
    QJsonObject Report() {
        QFile file(QString::fromStdString(report_path_));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << report_path_;
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    static QJsonObject ItemOf(const QJsonObject& report, const std::string& symbol) {
        for (const QJsonValue& value : report["items"].toArray())
            if (value.toObject()["symbol"].toString().toStdString() == symbol) return value.toObject();
        ADD_FAILURE() << "no item " << symbol << " in the report";
        return {};
    }
    // The report's item of the symbol, checked against what the folder holds: the bars
    // stored are the folder's last ones.
    QJsonObject ExpectItemMatchesFolder(const QJsonObject& report, const std::string& symbol, size_t stored_before) {
        const QJsonObject item = ItemOf(report, symbol);
        const auto folder = Stored(symbol + "_M1");
        const auto added = static_cast<int64_t>(folder.size() - stored_before);
        EXPECT_EQ(item["period"].toString(), "M1");
        EXPECT_EQ(item["bars_stored"].toInteger(), added) << symbol;
        if (added > 0) {
            EXPECT_EQ(item["first_bar"].toString().toStdString(), IsoTime(folder[stored_before])) << symbol;
            EXPECT_EQ(item["last_bar"].toString().toStdString(), IsoTime(folder.back())) << symbol;
        } else {
            EXPECT_TRUE(item["first_bar"].isNull() && item["last_bar"].isNull()) << symbol;
        }
        return item;
    }
    std::vector<std::string> WithReport(std::vector<std::string> switches) {
        auto args = Arguments(std::move(switches));
        args.push_back("--report");
        args.push_back(report_path_);
        return args;
    }
    // This many minute bars of both items on the server.
    void ServeBoth(int eurusd_bars, int gbpusd_bars) {
        WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 9, 0, eurusd_bars));
        WriteBars("GBPUSD", "M1", MinuteBars(2024, 3, 11, 9, 0, gbpusd_bars));
    }
    void ExpectLogHas(const std::vector<std::string>& lines) {
        const std::string log = ReadText(err_path_);
        for (const std::string& line : lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    static void ExpectTotals(const QJsonObject& report, int status, const char* pass, int done, int failed, int bars) {
        EXPECT_EQ(report["exit_status"].toInt(), status);
        EXPECT_EQ(report["pass"].toString(), pass);
        EXPECT_EQ(report["items_done"].toInt(), done);
        EXPECT_EQ(report["items_failed"].toInt(), failed);
        EXPECT_EQ(report["bars_stored"].toInteger(), bars);
        EXPECT_EQ(report["items"].toArray().size(), done + failed);
    }
    std::string report_path_ = home_ / "report.json";
};

TEST_F(HeadlessAccountTest, APassLogsTheLoginEachItemAndItsTotalsAndReportsThem) {
    ServeBoth(120, 30);
    WriteCatalogue({NewItem("EURUSD", "M1", 60), NewItem("GBPUSD", "M1", 60)});
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_EQ(Run(WithReport({"/g", "/x"})), 0) << ReadText(err_path_);

    ExpectLogHas({"Logged in to 127.0.0.1:" + std::to_string(server_.port()) + ".",
                  "EURUSD M1: 120 bars stored, last bar ", "GBPUSD M1: 30 bars stored, last bar ", "Stop download.\n",
                  "Pass completed: 2 of 2 items stored, 150 bars in "});
    const std::string log = ReadText(err_path_);
    EXPECT_LT(log.find("Stop download."), log.find("Pass completed"));
    EXPECT_EQ(log.find("Failed:"), std::string::npos) << log;

    const QJsonObject report = Report();
    ExpectTotals(report, 0, "completed", 2, 0, 150);
    for (const char* symbol : {"EURUSD", "GBPUSD"})
        EXPECT_TRUE(ExpectItemMatchesFolder(report, symbol, 0)["error"].isNull()) << symbol;
}

// A security whose data file cannot be written (a directory stands in its place, which
// not even root can write as a file) fails; the other item is stored and the pass runs
// to its end.
TEST_F(HeadlessAccountTest, ItemsThatFailInAPassThatRanEndWithStatusFour) {
    ServeBoth(60, 60);
    WriteCatalogue({NewItem("EURUSD", "M1", 60), NewItem("GBPUSD", "M1", 60)});
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_EQ(Run(Arguments({"/g", "/x"})), 0) << ReadText(err_path_);
    ASSERT_EQ(server_.Stop(), 0);

    metastock::MsFolderSnapshot snapshot;
    std::string error;
    ASSERT_EQ(metastock::ReadFolderSnapshot(folder_, &snapshot, &error), metastock::MsReadResult::kOk) << error;
    for (const auto& security : snapshot.securities) {
        if (security.symbol != "GBPUSD_M1") continue;
        const std::string data_file = folder_ + metastock::DataFileName(security.file_number);
        ASSERT_TRUE(std::filesystem::remove(data_file)) << data_file;
        ASSERT_TRUE(std::filesystem::create_directory(data_file)) << data_file;
    }
    const size_t eurusd_before = Stored("EURUSD_M1").size();
    ServeBoth(100, 100);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_EQ(Run(WithReport({"/g", "/x"})), 4) << ReadText(err_path_);

    ExpectLogHas({"EURUSD M1: 40 bars stored, last bar ", "GBPUSD M1: 0 bars stored; failed: ",
                  "Pass completed: 1 of 2 items stored, 40 bars in ", "Failed: GBPUSD M1: "});

    const QJsonObject report = Report();
    ExpectTotals(report, 4, "completed", 1, 1, 40);
    EXPECT_TRUE(ExpectItemMatchesFolder(report, "EURUSD", eurusd_before)["error"].isNull());
    // Its data file cannot be read back either: nothing was stored.
    const QJsonObject failed = ItemOf(report, "GBPUSD");
    EXPECT_EQ(failed["bars_stored"].toInteger(), 0);
    EXPECT_TRUE(failed["first_bar"].isNull() && failed["last_bar"].isNull());
    EXPECT_FALSE(failed["error"].toString().isEmpty());
}

TEST_F(HeadlessAccountTest, AFailedLoginStillWritesTheReport) {
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto args = WithReport({"/g", "/x"});
    args[1] = "/p:not-the-password";
    EXPECT_EQ(Run(args), 1) << ReadText(err_path_);
    ExpectTotals(Report(), 1, "not started", 0, 0, 0);
}

TEST_F(HeadlessAccountTest, ReportWithoutAFileIsAWrongSwitch) {
    EXPECT_EQ(Run({"/g", "--report="}), 2);
    EXPECT_NE(ReadText(err_path_).find("--report takes the file"), std::string::npos) << ReadText(err_path_);
}

// A long item shows its bars so far between the item lines; a signal in the middle of it
// ends the pass, which the log, the status and the report say.
TEST_F(HeadlessAccountTest, ALongItemShowsItsProgressAndASignalStopsThePass) {
    WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 0, 0, 600));
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    ASSERT_NO_FATAL_FAILURE(StartServer({"--silent-after", "60"}));
    ::setenv("VORN_PROGRESS_SECONDS", "0.05", 1);
    VornProcess vorn;
    Start(vorn, WithReport({"/g", "/x", "/b:5"}));
    ::unsetenv("VORN_PROGRESS_SECONDS");
    ASSERT_TRUE(WaitForText(err_path_, " bars so far, ")) << ReadText(err_path_);
    vorn.Signal(SIGTERM);
    EXPECT_EQ(vorn.Wait(), 128 + SIGTERM) << ReadText(err_path_);
    ASSERT_EQ(server_.Stop(), 0);

    ExpectLogHas({"failed: the pass was stopped by a signal.", "Stop download.\n",
                  "Pass stopped by a signal: 0 of 1 items stored, "});
    const QJsonObject report = Report();
    // The signal may come before the first block is stored: whatever the folder holds.
    const int bars = static_cast<int>(Stored("EURUSD_M1").size());
    ExpectTotals(report, 128 + SIGTERM, "stopped by a signal", 0, 1, bars);
    const QJsonObject item = ExpectItemMatchesFolder(report, "EURUSD", 0);
    EXPECT_EQ(item["error"].toString(), "the pass was stopped by a signal");
}

}  // namespace
}  // namespace app_test
