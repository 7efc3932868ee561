// A folder another program left with MASTER and EMASTER that disagree: each lists a
// security the other lacks. mstool check names both; a write keeps every security, so
// that afterwards each one is in both files and any reader finds it.
#include <gtest/gtest.h>

#include "metastock/ms_codes.h"
#include "metastock/ms_datafile.h"
#include "metastock/ms_emaster.h"
#include "metastock/ms_layout.h"
#include "metastock/ms_master.h"
#include "tests/support/ms_independent_reader.h"
#include "tests/tools/mstool/mstool_process.h"

namespace {

using namespace metastock;
using mstool_test::Mstool;
using mstool_test::ToolRun;

// One daily security of the fixture, its bars on consecutive days of March 2005.
struct Listed {
    const char* symbol;
    int file_number;
    int field_count;  // 6: date, open, high, low, close, volume; 7 adds open interest
    bool in_master;
    bool in_emaster;
    std::vector<std::string> days;  // as the independent reader gives them
};

const Listed kListed[] = {
    {"BOTH", 1, 6, true, true, {"2005-03-01", "2005-03-02"}},
    {"MONLY", 2, 7, true, false, {"2005-03-03", "2005-03-04", "2005-03-07"}},
    {"EONLY", 3, 6, false, true, {"2005-03-08"}},
};

uint8_t MaskOf(const Listed& l) {
    namespace M = layout::mask;
    return l.field_count == 7 ? static_cast<uint8_t>(M::kDaily | M::kOpenInterest) : M::kDaily;
}

double DayCode(const std::string& day) {
    return ShortDateCode(MsDate{std::stoi(day.substr(0, 4)), std::stoi(day.substr(5, 2)), std::stoi(day.substr(8, 2))});
}

void Put(const std::string& path, const MsBytes& bytes) {
    vorn_test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// MASTER, EMASTER and the data files as a program that keeps each directory file on its
// own may leave them: each header counts its own records, both name 3 as the highest
// file number.
void WriteFixture(const std::string& folder) {
    std::vector<MasterRecord> master;
    std::vector<EmasterRecord> emaster;
    for (const Listed& l : kListed) {
        std::vector<BarRecord> bars;
        for (const std::string& day : l.days)
            bars.push_back(BarRecord{DayCode(day), 0, 10, 11, 9, 10.5, 1000, l.field_count == 7 ? 5.0 : 0.0});
        MsBytes data;
        ASSERT_TRUE(EncodeDataFile(MaskOf(l), bars, &data).ok());
        Put(folder + "/F" + std::to_string(l.file_number) + ".DAT", data);
        const double first = bars.front().date;
        const double last = bars.back().date;
        if (l.in_master)
            master.push_back(MasterRecord{l.file_number, l.field_count * 4, l.field_count, std::string(l.symbol) + " name",
                                          first, last, 'D', 0, l.symbol});
        if (l.in_emaster) {
            EmasterRecord e;
            e.file_number = l.file_number;
            e.field_count = l.field_count;
            e.field_mask = MaskOf(l);
            e.symbol = l.symbol;
            e.name = std::string(l.symbol) + " name";
            e.period_char = 'D';
            e.first_date = static_cast<float>(first);
            e.last_date = static_cast<float>(last);
            e.first_date_long = static_cast<int32_t>(first) + 19000000;
            emaster.push_back(e);
        }
    }
    MsBytes master_bytes;
    ASSERT_TRUE(EncodeMaster(MasterHeader{0, 3, 0}, master, &master_bytes).ok());
    Put(folder + "/MASTER", master_bytes);
    MsBytes emaster_bytes;
    ASSERT_TRUE(EncodeEmaster(EmasterHeader{0, 3, 0}, emaster, &emaster_bytes).ok());
    Put(folder + "/EMASTER", emaster_bytes);
}

std::vector<std::string> DaysOf(const vorn_test::IndependentSecurity& s) {
    std::vector<std::string> days;
    for (const vorn_test::IndependentBar& bar : s.bars)
        days.push_back(bar.when);
    return days;
}

TEST(MstoolDisagreement, CheckNamesIt) {
    vorn_test::TempFolder dir;
    WriteFixture(dir.Path());
    const ToolRun check = Mstool({"check", dir.Path()});
    EXPECT_NE(check.exit_code, 0);
    EXPECT_NE(check.out.find("EMASTER record 2 (EONLY), F3.DAT, is not in MASTER"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("MASTER record 2 (MONLY), F2.DAT, is not in EMASTER"), std::string::npos) << check.out;
    // Another reader sees the same disagreement.
    EXPECT_EQ(vorn_test::ReadFolderIndependently(dir.Path()).faults,
              (std::vector<std::string>{"EMASTER lists EONLY (file 3), MASTER does not",
                                        "MASTER lists MONLY (file 2), EMASTER does not"}));
}

// Any write reconciles the two: the security added, or bars appended to one of them.
TEST(MstoolDisagreement, AWriteKeepsEverySecurityInBothFiles) {
    struct Write {
        const char* what;
        const char* symbol;
        const char* csv;
    };
    const Write writes[] = {
        {"a new security", "NEW", "Date,Open,High,Low,Close,Volume\n2005-03-09,1,2,0.5,1.5,10\n"},
        {"bars of the security MASTER alone lists", "MONLY",
         "Date,Open,High,Low,Close,Volume,OpenInterest\n2005-03-09,1,2,0.5,1.5,10,5\n"},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.what);
        vorn_test::TempFolder dir;
        WriteFixture(dir.Path());
        const ToolRun import = Mstool({"import", dir.Path(), w.symbol, "", "D1"}, w.csv);
        ASSERT_EQ(import.exit_code, 0) << import.err;

        const vorn_test::IndependentFolder read = vorn_test::ReadFolderIndependently(dir.Path());
        EXPECT_TRUE(read.faults.empty()) << ::testing::PrintToString(read.faults);
        for (const Listed& l : kListed) {
            const vorn_test::IndependentSecurity* s = read.Find(l.symbol);
            ASSERT_NE(s, nullptr) << l.symbol;
            EXPECT_TRUE(s->in_master && s->in_emaster) << l.symbol;
            EXPECT_EQ(s->file_number, l.file_number) << l.symbol;
            std::vector<std::string> days = l.days;
            if (std::string(w.symbol) == l.symbol)
                days.push_back("2005-03-09");
            EXPECT_EQ(DaysOf(*s), days) << l.symbol;
        }
        const vorn_test::IndependentSecurity* added = read.Find(w.symbol);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->bars.back().when, "2005-03-09");
        // The new security took a file number none of the others uses.
        EXPECT_EQ(read.securities.size(), std::string(w.symbol) == "NEW" ? 4u : 3u);
        const ToolRun check = Mstool({"check", dir.Path()});
        EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    }
}

}  // namespace
