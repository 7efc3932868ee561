// An import that takes a data file past its cap: the oldest bars go, as the format
// wants, and mstool says how many.
#include <gtest/gtest.h>

#include "metastock/ms_codes.h"
#include "metastock/ms_store.h"
#include "tests/support/ms_independent_reader.h"
#include "tests/tools/mstool/mstool_process.h"

namespace {

using mstool_test::Mstool;
using mstool_test::ToolRun;

// 2005-03-04 09:30.
constexpr int64_t kStart = 1109928600;

// One-minute bars from kStart + first minutes on; the volume is the bar's number.
std::string MinuteBars(int first, int count) {
    std::string csv;
    csv.reserve(static_cast<size_t>(count) * 40);
    for (int i = first; i < first + count; ++i) {
        metastock::MsDateTime dt;
        EXPECT_TRUE(metastock::DateTimeFromUnix(kStart + int64_t{60} * i, &dt));
        char line[80];
        std::snprintf(line, sizeof line, "%04d-%02d-%02d,%02d:%02d,1,2,0.5,1.5,%d\n", dt.date.year, dt.date.month,
                      dt.date.day, dt.time.hour, dt.time.minute, i);
        csv += line;
    }
    return csv;
}

struct TrimCase {
    int stored;         // bars the security holds before
    int imported;       // bars of the import
    const char* note;   // after "N bars imported"
    int held;           // bars the data file holds afterwards
};

class MstoolTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(MstoolTrim, SaysHowManyOfTheOldestBarsWentOut) {
    const TrimCase c = GetParam();
    vorn_test::TempFolder dir;
    if (c.stored > 0) {
        ASSERT_EQ(Mstool({"import", dir.Path(), "ABCD", "M1_ABCD", "M1"}, MinuteBars(0, c.stored)).exit_code, 0);
    }
    const ToolRun run = Mstool({"import", dir.Path(), "ABCD", "M1_ABCD", "M1"}, MinuteBars(c.stored, c.imported));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "ABCD: " + std::to_string(c.imported) + " bars imported" + c.note + "\n");

    // The newest bars are there, in order, and the folder reads as sound.
    const vorn_test::IndependentFolder folder = vorn_test::ReadFolderIndependently(dir.Path());
    EXPECT_TRUE(folder.faults.empty()) << ::testing::PrintToString(folder.faults);
    const vorn_test::IndependentSecurity* s = folder.Find("ABCD");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(static_cast<int>(s->bars.size()), c.held);
    EXPECT_EQ(s->bars.front().volume, c.stored + c.imported - c.held);
    EXPECT_EQ(s->bars.back().volume, c.stored + c.imported - 1);
    EXPECT_EQ(Mstool({"check", dir.Path()}).exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, MstoolTrim,
    ::testing::Values(TrimCase{61340, 100, "", 61440},  // exactly at the cap: nothing goes
                      TrimCase{61400, 100, ", the 12348 oldest dropped (a data file holds at most 61440 bars)", 49152},
                      // One import larger than the cap pushes out its own first bars.
                      TrimCase{0, 61441, ", the 12289 oldest dropped (a data file holds at most 61440 bars)", 49152}));

}  // namespace
