// A pass of the server beside a folder the receiving device fills: the device's writes
// never advance an item's LoadDate, so the pass must leave such a folder alone rather
// than cut its securities back to that LoadDate.
#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"

namespace app_test {
namespace {

class DeviceFolderPassTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        device_folder_ = home_ / "device" + "/";
        ASSERT_TRUE(platform::ForceDirectories(device_folder_));
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\nGOLD,Gold ounce,0.1\n");
        eurusd_ = MinuteBars(2024, 3, 11, 20, 0, 40, 5);
        gold_ = MinuteBars(2024, 3, 11, 20, 0, 30, 5);
        WriteBars("EURUSD", "M5", eurusd_);
        WriteBars("GOLD", "M5", gold_);
        WriteCatalogue({NewItem("EURUSD", "M5", 300)});
        WriteCatalogue({NewItem("GOLD", "M5", 300)}, device_folder_);
    }

    std::string device_folder_;
    std::vector<CsvBar> eurusd_;
    std::vector<CsvBar> gold_;
};

TEST_F(DeviceFolderPassTest, APassOfTheServerLeavesADeviceFedFolderUntouched) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // The folder holds bars (here from the server, while it was the server's).
    ASSERT_NO_FATAL_FAILURE(UseFolders({{folder_, "Morva"}, {device_folder_, "Morva"}}));
    ASSERT_NO_FATAL_FAILURE(RunOnePass());
    const std::vector<StoredBar> held = Stored("GOLD_M5", device_folder_);
    ExpectSameBars(held, Expected(gold_, 300, 0.1));

    // Now the device fills it: its item's LoadDate stays where the device leaves it.
    ASSERT_NO_FATAL_FAILURE(UseFolders({{folder_, "Morva"}, {device_folder_, "rorUror"}}));
    WriteCatalogue({NewItem("GOLD", "M5", 300)}, device_folder_);
    ASSERT_NO_FATAL_FAILURE(RunOnePass());
    ExpectSameBars(Stored("GOLD_M5", device_folder_), held);
    ExpectSameBars(Stored("EURUSD_M5"), Expected(eurusd_, 300, 0.001));
}

}  // namespace
}  // namespace app_test
