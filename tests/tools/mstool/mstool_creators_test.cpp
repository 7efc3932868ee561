// Two mstool imports into a folder that does not exist yet, started together and let go
// at the same moment, over and over for a bounded time: whichever makes the folder, the
// other joins it, and both securities keep their bars.
#include <chrono>

#include <gtest/gtest.h>

#include "tests/support/ms_independent_reader.h"
#include "tests/tools/mstool/mstool_process.h"

namespace {

using mstool_test::Mstool;
using mstool_test::MstoolProcess;
using mstool_test::ToolRun;

struct Creator {
    const char* symbol;
    const char* period;
    const char* csv;
    std::vector<std::string> times;  // of the bars, as the reader gives them
};

const Creator kCreators[] = {
    {"ABCD", "M5",
     "Date,Time,Open,High,Low,Close,Volume\n2005-03-04,09:30,1,2,0.5,1.5,10\n2005-03-04,09:35,1.5,2,1,1.25,20\n",
     {"2005-03-04 09:30", "2005-03-04 09:35"}},
    {"WXYZ", "D1",
     "Date,Open,High,Low,Close,Volume\n2005-03-04,10,11,9,10.5,100\n2005-03-07,10.5,12,10,11,200\n"
     "2005-03-08,11,11.5,10.5,11.25,300\n",
     {"2005-03-04", "2005-03-07", "2005-03-08"}},
};

TEST(MstoolCreators, TwoImportsIntoANewFolderBothKeepTheirSecurity) {
    // Enough rounds to meet the race often, few enough to stay within seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int rounds = 0;
    while (rounds < 20 && (rounds < 2 || std::chrono::steady_clock::now() < deadline)) {
        SCOPED_TRACE("round " + std::to_string(++rounds));
        vorn_test::TempFolder dir;
        const std::string folder = dir / "new/data";
        std::vector<std::unique_ptr<MstoolProcess>> imports;
        for (const Creator& c : kCreators)
            imports.push_back(std::make_unique<MstoolProcess>(
                std::vector<std::string>{"import", folder, c.symbol, std::string(c.period) + "_" + c.symbol, c.period},
                mstool_test::HeldInput{}));
        // Both have looked for the folder and found none; nobody makes it before its bars
        // are read. Let both go at once.
        for (const auto& import : imports)
            ASSERT_TRUE(import->WaitUntilReadingInput());
        for (size_t i = 0; i < imports.size(); ++i)
            imports[i]->Feed(kCreators[i].csv);
        for (size_t i = 0; i < imports.size(); ++i) {
            const ToolRun run = imports[i]->Wait();
            EXPECT_EQ(run.exit_code, 0) << kCreators[i].symbol << ": " << run.err;
        }

        const vorn_test::IndependentFolder read = vorn_test::ReadFolderIndependently(folder);
        EXPECT_TRUE(read.faults.empty()) << ::testing::PrintToString(read.faults);
        EXPECT_FALSE(read.shared);
        EXPECT_EQ(read.securities.size(), 2u);
        for (const Creator& c : kCreators) {
            const vorn_test::IndependentSecurity* s = read.Find(c.symbol);
            ASSERT_NE(s, nullptr) << c.symbol;
            std::vector<std::string> times;
            for (const vorn_test::IndependentBar& bar : s->bars)
                times.push_back(bar.when);
            EXPECT_EQ(times, c.times) << c.symbol;
        }
        const ToolRun check = Mstool({"check", folder});
        EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
        if (::testing::Test::HasFailure())
            break;
    }
}

}  // namespace
