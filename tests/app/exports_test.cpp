// The exports fed by a download against the reference server: Ensign's period files with
// one record per stored bar and the closing record, the instruments registered in
// symbols.dat and future.qot, and an export that fails leaving MetaStock and LoadDate right.
#include <gtest/gtest.h>

#include <algorithm>

#include "distribution/exports/ensign_layout.h"
#include "tests/app/app_fixture.h"
#include "tests/distribution/exports/ensign_test_support.h"
#include "tests/metastock/store_test_support.h"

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
        } else {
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

TEST_F(ExportsTest, AFailingEnsignFileIsLoggedAndMetaStockAndLoadDateStayRight) {
    // "tick" is a file: no period file can be made for the minute item.
    vorn_test::WriteFile(ensign_ + "/tick", "not a folder");
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(RunOnePass());

    EXPECT_TRUE(LogHas("Can't open the Ensign file of EURUSD in " + ensign_)) << LogText();
    ExpectSameBars(Stored("EURUSD_M5"), Expected(minute_, 300, 0.001));
    const auto items = ReadCatalogue();
    const auto* m5 = FindItem(items, "EURUSD", "M5");
    ASSERT_NE(m5, nullptr);
    const CsvBar& last = minute_.back();
    EXPECT_NEAR(m5->LoadDate, At(last.y, last.m, last.d, last.h, last.n) + 300.0 / 86400, 1e-6);
    // The other items' exports go on.
    EXPECT_EQ(PeriodFile(ensign_ + "/hist/GOLD.d"), ExpectedRecords(WeekOfDays(), 86400));
}

}  // namespace
}  // namespace app_test
