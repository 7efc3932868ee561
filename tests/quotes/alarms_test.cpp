// Alarms: the crossing rule as a table of moves, which row fires, the counter, the list in
// the registry and which sound paths may be played.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "quotes/alarms.h"
#include "tests/support/temp_folder.h"

namespace quotes {
namespace {

// One row of the crossing table: the price before the move (old), the price after it (now) and
// whether an alarm set at level 100 must fire; name becomes the test's name.
struct MoveCase {
    const char* name;
    double old;
    double now;
    bool fires;
};

class AlarmCrossing : public ::testing::TestWithParam<MoveCase> {};

// CheckAlarm takes the new price before the old one. The returned row and its Counter must agree:
// a firing raises Counter from 0 to 1, and a move that does not fire leaves it at 0.
TEST_P(AlarmCrossing, FiresOnlyOnACrossingOfTheLevel) {
    const MoveCase& c = GetParam();
    std::vector<TAlarm> alarms = {{"EURUSD", "LAST", 100, true, "", 0}};
    TAlarm* fired = CheckAlarm(alarms, "EURUSD", "LAST", c.now, c.old);
    EXPECT_EQ(fired != nullptr, c.fires);
    EXPECT_EQ(alarms[0].Counter, c.fires ? 1 : 0);
}

// Across the table, reaching or passing 100 from either side fires, leaving 100 does not, and a
// move wholly below it does not. An old price of 0 never fires (0 to 101 stays quiet). A fall from
// 101 to 0 passes 100 and does fire. Each name must be a unique gtest name of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Moves, AlarmCrossing,
                         ::testing::Values(MoveCase{"UpOntoTheLevel", 99, 100, true},
                                           MoveCase{"UpThroughTheLevel", 99, 101, true},
                                           MoveCase{"UpFromTheLevel", 100, 101, false},
                                           MoveCase{"DownOntoTheLevel", 101, 100, true},
                                           MoveCase{"DownThroughTheLevel", 101, 99, true},
                                           MoveCase{"DownFromTheLevel", 100, 99, false},
                                           MoveCase{"StaysOnTheLevel", 100, 100, false},
                                           MoveCase{"BelowTheLevel", 98, 99, false},
                                           MoveCase{"NoOldPrice", 0, 101, false},
                                           MoveCase{"DownToNothing", 101, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Alarms, OnlyEnabledRowsOfTheItemAndQuoteAndTheFirstThatCrosses) {
    std::vector<TAlarm> alarms = {{"EURUSD", "LAST", 100, false, "", 0},       // disabled
                                  {"EURUSD", "BID", 100, true, "", 0},         // other quote
                                  {"EURUSD_SPOT", "LAST", 100, true, "", 0},   // other item
                                  {"EURUSD", "LAST", 105, true, "", 0},        // not crossed
                                  {"EURUSD", "LAST", 100, true, "", 0},        // fires
                                  {"EURUSD", "LAST", 100, true, "", 0}};       // not reached
    // Only a matching item and quote count. EURUSD_SPOT is another item, not a longer EURUSD. Row
    // 3's level 105 lies outside 99.5..100.5. Row 4 fires and ends the search, so row 5 keeps a
    // Counter of 0 even though it would also cross.
    TAlarm* fired = CheckAlarm(alarms, "EURUSD", "LAST", 100.5, 99.5);
    ASSERT_EQ(fired, &alarms[4]);
    for (size_t i = 0; i < alarms.size(); ++i) EXPECT_EQ(alarms[i].Counter, i == 4 ? 1 : 0) << i;
}

TEST(Alarms, TheCounterCountsEveryFiring) {
    std::vector<TAlarm> alarms = {{"DAX", "ASK", 18000, true, "", 0}};
    for (int i = 0; i < 12; ++i) {
        // Even i moves 17999 to 18001 and odd i moves 18001 to 17999, so each of the 12 calls
        // crosses 18000 in turn, up and then down, and every one must fire.
        ASSERT_NE(CheckAlarm(alarms, "DAX", "ASK", i % 2 ? 17999 : 18001, i % 2 ? 18001 : 17999), nullptr) << i;
    }
    EXPECT_EQ(alarms[0].Counter, 12);
}

TEST(Alarms, ShownAlarmIsTheFirstEnabledRow) {
    const std::vector<TAlarm> alarms = {{"DAX", "ASK", 1, false, "", 0}, {"DAX", "ASK", 2, true, "", 0},
                                        {"DAX", "ASK", 3, true, "", 0}};
    // Row 0 is disabled, so row 1 (level 2) is shown ahead of row 2 (level 3). For BID there is no
    // row at all, which gives nullptr.
    EXPECT_EQ(ShownAlarm(alarms, "DAX", "ASK"), &alarms[1]);
    EXPECT_EQ(ShownAlarm(alarms, "DAX", "BID"), nullptr);
}

// Points VORN_REGISTRY at a file in the test's own temporary folder, which these tests then save
// to, load from and read back as text. The destructor removes the variable so it cannot reach
// later tests.
class AlarmRegistry : public ::testing::Test {
protected:
    AlarmRegistry() { setenv("VORN_REGISTRY", (folder_ / "registry.reg").c_str(), 1); }
    ~AlarmRegistry() override { unsetenv("VORN_REGISTRY"); }
    vorn_test::TempFolder folder_;
};

TEST_F(AlarmRegistry, TheListComesBackWithLongNamesAndNoCounters) {
    std::vector<TAlarm> alarms = {{"EURUSD_SPOT_LONDON", "LAST", 1.0855, true, "/tmp/ring.wav", 3},
                                  {"DAX", "BID", 18000.5, false, "", 0}};
    ASSERT_TRUE(SaveAlarms(alarms));
    // The loaded list must equal the saved one with Counter zeroed: the 3 saved with the first row
    // does not come back. The long item name must survive whole.
    alarms[0].Counter = 0;
    EXPECT_EQ(LoadAlarms(), alarms);
    const std::string file = [&] {
        std::ifstream in(folder_ / "registry.reg");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\SOFTWARE\\Morva\\Vorn4\\Alarms\\0]"), std::string::npos) << file;
    // The price 1.0855 is written with a decimal comma.
    EXPECT_NE(file.find("\"Value\"=\"1,0855\""), std::string::npos) << file;
    // Saving the empty list and loading it back gives nothing, so a save replaces the earlier rows
    // rather than adding to them.
    ASSERT_TRUE(SaveAlarms({}));
    EXPECT_TRUE(LoadAlarms().empty());
}

TEST_F(AlarmRegistry, OnlyAReadableRegularFileIsPlayed) {
    const std::string sound = folder_ / "ring.wav";
    std::ofstream(sound) << "RIFF";
    const std::string locked = folder_ / "locked.wav";
    std::ofstream(locked) << "RIFF";
    ::chmod(locked.c_str(), 0);
    const std::string marker = folder_ / "touched";
    struct Case {
        std::string path;
        bool playable;
    };
    const bool root = ::geteuid() == 0;  // root reads a file without rights
    // Only the readable regular file plays. Empty, missing, directory and device paths do not. The
    // last two cases would create the marker file if the path ever reached a shell.
    for (const Case& c : {Case{sound, true}, Case{"", false}, Case{folder_ / "missing.wav", false},
                          Case{folder_.Path(), false}, Case{"/dev/null", false}, Case{locked, root},
                          Case{"$(touch " + marker + ")", false}, Case{"`touch " + marker + "`", false}}) {
        EXPECT_EQ(PlayableSoundFile(c.path), c.playable) << c.path;
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a path is never run";
}

}  // namespace
}  // namespace quotes
