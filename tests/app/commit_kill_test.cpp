// The program killed between storing bars and saving the folder file: the data file is
// ahead of the catalogue's LoadDate, and the next pass cuts what lies past LoadDate and
// downloads it again, so the folder ends with exactly the server's bars.
#include <gtest/gtest.h>

#include "tests/app/headless_fixture.h"
#include "tests/support/temp_folder.h"

namespace app_test {
namespace {

TEST_F(HeadlessTest, AKillBeforeTheFolderFileIsSavedCostsARedownloadNeverAGapOrADoubledBar) {
    const auto bars = MinuteBars(2024, 3, 11, 0, 0, 1400);
    const std::vector<CsvBar> first_half(bars.begin(), bars.begin() + 700);
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});

    // A pass that stores the first half and saves the folder file.
    WriteBars("EURUSD", "M1", first_half);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_EQ(Run(Arguments({"/g", "/x", "/b:50"})), 0) << ReadText(err_path_);
    ASSERT_EQ(Stored("EURUSD_M1").size(), 700u);
    const kiv::TDateTime half_stored = ReadCatalogue().at(0).LoadDate;
    ASSERT_EQ(server_.Stop(), 0);

    // The rest: the program dies at its first commit, its bars synced, the folder file not.
    WriteBars("EURUSD", "M1", bars);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    {
        vorn_test::ScopedEnv kill("VORN_TEST_KILL_AT_COMMIT", std::string("1"));
        VornProcess vorn;
        Start(vorn, Arguments({"/g", "/x", "/b:50"}));
        EXPECT_EQ(vorn.Wait(), -1) << "not killed: " << ReadText(err_path_);
    }
    EXPECT_GT(Stored("EURUSD_M1").size(), 700u);
    EXPECT_EQ(ReadCatalogue().at(0).LoadDate, half_stored);

    // The next pass: no gap, no bar twice.
    EXPECT_EQ(Run(Arguments({"/g", "/x", "/b:50"})), 0) << ReadText(err_path_);
    ExpectSameBars(Stored("EURUSD_M1"), Expected(bars, 60, 0.001));
    EXPECT_GT(ReadCatalogue().at(0).LoadDate, half_stored);
}

}  // namespace
}  // namespace app_test
