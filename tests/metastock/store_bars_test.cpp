// Appending bars and cutting them off: the records written, the limits of one append and
// of one file, and the entry's first and last bar.
#include <gtest/gtest.h>

#include "metastock/ms_sec.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_bars.h"
#include "store_test_support.h"
#include "tests/metastock/ms_test_util.h"

namespace {

using namespace mstore;
using mstest::Dump;
using mstest::Hex;

// Each test gets a fresh folder with two securities. ABCD is intraday and its bars land in F1.DAT.
// WXYZ is daily and its bars land in F2.DAT, as the file checks below show.
class StoreBars : public ::testing::Test {
protected:
    void SetUp() override {
        CreateFolder(dir.Path(), {Security("ABCD"), Security("WXYZ", 'D', 0, "D1_WXYZ")});
        // ASSERT_TRUE inside SetUp stops the test before it runs, so no test body ever sees a null
        // folder or security.
        folder = OpenFolder(dir.Path());
        ASSERT_TRUE(folder);
        // These pointers come from the open folder and are only used while `folder` is alive; a
        // test that resets `folder` must not touch them afterwards.
        intraday = ms_find_security(folder.get(), "ABCD");
        daily = ms_find_security(folder.get(), "WXYZ");
        ASSERT_TRUE(intraday && daily);
    }

    // The entry as ~MSFL.SEC holds it now.
    SecurityRecord SecRecord(int record_number) {
        // The file is decoded again from disk on every call, so the result shows what the store
        // wrote, not what it holds in memory.
        SecurityFile sec;
        EXPECT_TRUE(DecodeSecurityFile(Bytes(dir / "~MSFL.SEC"), &sec).ok());
        // `record_number` starts at 1, as in the data file names; `at` throws rather than reading
        // past the end when the number is out of range.
        return sec.records.at(static_cast<size_t>(record_number - 1));
    }

    int Append(MsSecurity* s, const std::vector<MsBar>& bars) {
        // Returns the number of bars the store reports as stored, which can be fewer than
        // `bars.size()`.
        return AppendBars(folder.get(), s, bars.data(), static_cast<int>(bars.size()));
    }

    vorn_test::TempFolder dir;
    MsFolderPtr folder;
    MsSecurity* intraday = nullptr;
    MsSecurity* daily = nullptr;
};

// The file starts with a 28-byte header record counted as one of the records, so one bar gives a
// count of 2. An intraday bar takes 28 bytes, and a daily bar takes 24. The negative low and the
// zero close test the sign and zero encodings. The fractional volume tests that the fraction is
// dropped.
TEST_F(StoreBars, AnAppendedBarHasTheGoldenRecordBytes) {
    MsBar bar;
    bar.time = kMarch4At0930;
    bar.open = 1.0;
    bar.high = 100.0;
    bar.low = -2.5;
    bar.close = 0.0;
    bar.volume = 1234.9;
    ASSERT_EQ(AppendBars(folder.get(), intraday, &bar, 1), 1);
    // header: 0, then 2 records; date 1050304, time 93000, open, high, low, close, volume 1234
    const MsBytes expected = Hex(
        "00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "00 36 00 95 00 A4 35 91 00 00 00 81 00 00 48 87 00 00 A0 82 00 00 00 00 00 40 1A 8B");
    EXPECT_EQ(Dump(Bytes(dir / "F1.DAT")), Dump(expected));

    // The same in-memory bar goes to the daily security, so only the record layout differs between
    // the two expected files.
    ASSERT_EQ(AppendBars(folder.get(), daily, &bar, 1), 1);
    // A daily security's record has no time and no open interest: 6 fields.
    const MsBytes daily_expected = Hex(
        "00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "00 36 00 95 00 00 00 81 00 00 48 87 00 00 A0 82 00 00 00 00 00 40 1A 8B");
    EXPECT_EQ(Dump(Bytes(dir / "F2.DAT")), Dump(daily_expected));
}

// Bars(start, n) spaces bars five minutes apart: the 10th bar is at 9:30 + 9×5 = 10:15. The second
// append starts one day (86400 s) later, so its two bars are 9:30 and 9:35 on March 5.
TEST_F(StoreBars, AppendsSetFirstAndLastBarInMemoryAndInTheSecurityFile) {
    ASSERT_EQ(Append(intraday, Bars(kMarch4At0930, 10)), 10);
    EXPECT_EQ(intraday->bar_count, 10);
    EXPECT_EQ(intraday->first_bar, (MsDateTime{{2005, 3, 4}, {9, 30, 0}}));
    EXPECT_EQ(intraday->last_bar, (MsDateTime{{2005, 3, 4}, {10, 15, 0}}));
    ASSERT_EQ(Append(intraday, Bars(kMarch4At0930 + 86400, 2)), 2);
    EXPECT_EQ(intraday->bar_count, 12);
    EXPECT_EQ(intraday->first_bar, (MsDateTime{{2005, 3, 4}, {9, 30, 0}}));
    EXPECT_EQ(intraday->last_bar, (MsDateTime{{2005, 3, 5}, {9, 35, 0}}));
    // The security file keeps an eight-digit date and a time one digit longer than the emaster's
    // (930000 against 93000).
    const SecurityRecord r = SecRecord(1);
    EXPECT_EQ(r.first_date, 20050304);
    EXPECT_EQ(r.first_time, 930000);
    EXPECT_EQ(r.last_date, 20050305);
    EXPECT_EQ(r.last_time, 935000);
    EXPECT_EQ(HeaderBarCount(dir.Path(), 1), 12);
    // A lock state of 0 shows that each append releases any lock it took.
    EXPECT_EQ(ms_lock_state(folder.get(), intraday), 0);

    // The master and emaster files are only read after the folder is closed, which is when they
    // must carry the range. The master date is the year less 1900 followed by month and day: (2005
    // − 1900) × 10000 + 304 = 1050304.
    folder.reset();
    const MasterFile master = ReadMaster(dir.Path());
    EXPECT_EQ(master.records[0].first_date, 1050304);
    EXPECT_EQ(master.records[0].last_date, 1050305);
    const EmasterFile emaster = ReadEmaster(dir.Path());
    EXPECT_EQ(emaster.records[0].first_time, 93000);
    EXPECT_EQ(emaster.records[0].last_time, 93500);
    EXPECT_EQ(emaster.records[0].first_date_long, 20050304);
}

// A count of zero or below is not an error. `appended` starts at −1 to prove the call sets it to
// 0, and the header still counts no bars.
TEST_F(StoreBars, CountsBelowOneStoreNothing) {
    const auto bars = Bars(kMarch4At0930, 1);
    for (int count : {0, -1, -50000}) {
        int appended = -1;
        EXPECT_TRUE(ms_append_bars(folder.get(), intraday, bars.data(), count, &appended).ok()) << count;
        EXPECT_EQ(appended, 0) << count;
    }
    EXPECT_EQ(HeaderBarCount(dir.Path(), 1), 0);
}

// One bar out of range, in the middle of three, stops all of them. The file stays at its 28-byte
// header and the header count stays at 0.
TEST_F(StoreBars, BarsWhoseTimeCannotBeStoredRefuseTheWholeAppend) {
    // The lower case is one second before 1900-01-01 00:00 in Unix seconds. The upper one is far
    // past the last date the format can store.
    struct Case {
        const char* what;
        int64_t time;
    } cases[] = {
        {"before 1900", -2208988801},        // 1899-12-31 23:59:59
        {"past what a short date holds", 64060588800},  // 3999-12-31... as seconds
    };
    for (const Case& c : cases) {
        std::vector<MsBar> bars = Bars(kMarch4At0930, 3);
        bars[1].time = c.time;
        int appended = -1;
        const MsStatus status = ms_append_bars(folder.get(), intraday, bars.data(), 3, &appended);
        EXPECT_EQ(status.code(), MsCode::kFileError) << c.what;
        EXPECT_EQ(status.ToString(), "Error writing data file") << c.what;
        EXPECT_EQ(appended, 0) << c.what;
        EXPECT_EQ(HeaderBarCount(dir.Path(), 1), 0) << c.what;
        EXPECT_EQ(Bytes(dir / "F1.DAT").size(), 28u) << c.what;
    }
    // Exactly 1900-01-01 00:00 is accepted, so the lower limit includes that second.
    std::vector<MsBar> first_day = Bars(-2208988800, 1);  // 1900-01-01 00:00 is fine
    EXPECT_EQ(Append(intraday, first_day), 1);
}

// The third argument of Bars sets a 60-second spacing. Of 50000 bars given, only indices 0 to
// 49150 are written, and the rest are left out without an error.
TEST_F(StoreBars, OneAppendStoresAtMostTheFirst49151Bars) {
    const auto bars = Bars(kMarch4At0930, 50000, 60);
    ASSERT_EQ(Append(intraday, bars), 49151);
    EXPECT_EQ(intraday->bar_count, 49151);
    const auto stored = ReadBars(dir.Path(), 1);
    ASSERT_EQ(stored.size(), 49151u);
    EXPECT_EQ(stored.back().volume, bars[49150].volume);
    MsDateTime last;
    ASSERT_TRUE(DateTimeFromUnix(bars[49150].time, &last));
    EXPECT_EQ(intraday->last_bar, last);
}

struct TrimCase {
    int existing;
    int added;
    int expected_total;  // bars in the file afterwards
};

// Runs the StoreBars SetUp once for each TrimCase.
class StoreTrim : public StoreBars, public ::testing::WithParamInterface<TrimCase> {};

// Past 61440 bars the file keeps its newest bars so that they and the new ones make 49152.
TEST_P(StoreTrim, KeepsTheNewestBarsWhenTheFileWouldPass61440) {
    const TrimCase c = GetParam();
    // `all` holds the old bars followed by the new ones, one minute apart, so the newest bars are
    // always at the end.
    const auto all = Bars(kMarch4At0930, c.existing + c.added, 60);
    // The old bars go in chunks of at most 49151, because one append stores no more; 61400 takes
    // 49151 and then 12249.
    for (int done = 0; done < c.existing;) {
        const int n = std::min(49151, c.existing - done);
        ASSERT_EQ(AppendBars(folder.get(), intraday, all.data() + done, n), n);
        done += n;
    }
    int appended = 0;
    int dropped = -1;
    ASSERT_TRUE(ms_append_bars(folder.get(), intraday, all.data() + c.existing, c.added, &appended, &dropped).ok());
    EXPECT_EQ(appended, c.added);
    // The store says how many old bars went, so that callers can tell their users.
    EXPECT_EQ(dropped, c.existing + c.added - c.expected_total);
    EXPECT_EQ(intraday->bar_count, c.expected_total);
    const auto stored = ReadBars(dir.Path(), 1);
    ASSERT_EQ(static_cast<int>(stored.size()), c.expected_total);
    // The stored bars are the newest ones, in order, ending with the last one added.
    const size_t first = all.size() - stored.size();
    // Checking every 997th bar keeps the loop short while still covering the whole range.
    for (size_t i = 0; i < stored.size(); i += 997)
        EXPECT_EQ(stored[i].volume, all[first + i].volume) << i;
    EXPECT_EQ(stored.back().volume, all.back().volume);
    MsDateTime first_bar;
    ASSERT_TRUE(DateTimeFromUnix(all[first].time, &first_bar));
    EXPECT_EQ(intraday->first_bar, first_bar);
    const SecurityRecord r = SecRecord(1);
    EXPECT_EQ(r.first_date, LongDateCode(first_bar.date));
    EXPECT_EQ(r.first_time, PackedTimeCode(first_bar.time));
    // The trim goes through an F1.DAT.new file, which must not be left behind after a successful
    // append.
    EXPECT_EQ(Names(dir).count("F1.DAT.new"), 0u);
}

// 61340 + 100 reaches exactly 61440 and is kept whole. 61341 + 100 goes one past and is cut to
// 49152, keeping 49052 old bars. 49151 + 49151 keeps just one old bar.
INSTANTIATE_TEST_SUITE_P(Limits, StoreTrim,
                         ::testing::Values(TrimCase{61400, 100, 49152},     // cut to the newest 49052
                                           TrimCase{61340, 100, 61440},     // exactly at the limit: no cut
                                           TrimCase{61341, 100, 49152},
                                           TrimCase{49151, 49151, 49152},   // one old bar survives
                                           TrimCase{61440, 1, 49152}));

struct TruncateCase {
    const char* what;
    int64_t minutes;     // after the first bar; bars are at 0, 5, ..., 45
    int bars_left;       // what the store says and the file's header counts
    int last_minute;     // of the last bar kept, -1 for the cut time itself
};

// Runs the StoreBars SetUp once for each TruncateCase.
class StoreTruncate : public StoreBars, public ::testing::WithParamInterface<TruncateCase> {};

// Bars at or before the cut time stay. With bars every five minutes from 0 to 45, a cut at minute
// 27 keeps the bars at 0, 5, …, 25, which is 6 bars.
TEST_P(StoreTruncate, RemovesTheBarsAfterTheTime) {
    const TruncateCase c = GetParam();
    ASSERT_EQ(Append(intraday, Bars(kMarch4At0930, 10)), 10);
    const MsBytes before = Bytes(dir / "F1.DAT");
    const int64_t cut = kMarch4At0930 + c.minutes * 60;
    int left = -2;
    const MsStatus status = ms_truncate_after(folder.get(), intraday, cut, &left);
    EXPECT_TRUE(status.ok()) << status.ToString();
    EXPECT_EQ(left, c.bars_left);
    EXPECT_EQ(HeaderBarCount(dir.Path(), 1), c.bars_left);
    // The file is cut to the header plus the kept records: 28 × (6 + 1) = 196 bytes for 6 bars.
    EXPECT_EQ(Bytes(dir / "F1.DAT").size(), static_cast<size_t>(28 * (c.bars_left + 1)));
    // When no bar lies after the cut, the file is not rewritten at all, so its bytes match the
    // earlier read exactly.
    if (c.bars_left == 10) {  // nothing to cut: nothing written
        EXPECT_EQ(Bytes(dir / "F1.DAT"), before);
    }
    MsDateTime last;
    // The last bar becomes the newest kept bar. When none is kept, it becomes the cut time itself,
    // and the first bar is then set to the same time.
    ASSERT_TRUE(DateTimeFromUnix(c.last_minute < 0 ? cut : kMarch4At0930 + c.last_minute * 60, &last));
    EXPECT_EQ(intraday->last_bar, last);
    EXPECT_EQ(SecRecord(1).last_time, PackedTimeCode(last.time));
    if (c.bars_left == 0) {
        EXPECT_EQ(intraday->first_bar, last);
    }
    EXPECT_EQ(ms_lock_state(folder.get(), intraday), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreTruncate,
    ::testing::Values(TruncateCase{"at a stored bar: kept", 25, 6, 25},
                      TruncateCase{"between two bars", 27, 6, 25},
                      TruncateCase{"at the first bar", 0, 1, 0},
                      TruncateCase{"before the first bar: empty", -1, 0, -1},
                      TruncateCase{"at the last bar: nothing done", 45, 10, 45},
                      TruncateCase{"after the last bar: nothing done", 600, 10, 45}));

// A cut at minute 20 keeps bars 0 to 20, which is five bars. The next append must write right
// after them, at index 5, not after the ten bars written before.
TEST_F(StoreBars, AppendsAfterATruncationContinueBehindTheKeptBars) {
    ASSERT_EQ(Append(intraday, Bars(kMarch4At0930, 10)), 10);
    int left = -2;
    ASSERT_TRUE(ms_truncate_after(folder.get(), intraday, kMarch4At0930 + 20 * 60, &left).ok());
    ASSERT_EQ(left, 5);
    ASSERT_EQ(Append(intraday, Bars(kMarch4At0930 + 25 * 60, 3)), 3);
    const auto stored = ReadBars(dir.Path(), 1);
    ASSERT_EQ(stored.size(), 8u);
    // ReadBars returns times as HHMMSS: index 4 is the last kept bar (9:50) and index 5 the first
    // new one (9:55).
    EXPECT_EQ(stored[4].time, 95000);
    EXPECT_EQ(stored[5].time, 95500);
    EXPECT_EQ(stored[7].time, 100500);
}

// With F1.DAT removed, the append must create it, header included, instead of failing.
TEST_F(StoreBars, AMissingDataFileIsCreatedOnFirstUse) {
    ASSERT_TRUE(PosixFileSystem().Remove(dir / "F1.DAT"));
    ASSERT_EQ(Append(intraday, Bars(kMarch4At0930, 4)), 4);
    EXPECT_EQ(ReadBars(dir.Path(), 1).size(), 4u);
}

TEST_F(StoreBars, LeftoversOfAnInterruptedAppendAreOverwritten) {
    ASSERT_EQ(Append(intraday, Bars(kMarch4At0930, 2)), 2);
    MsBytes bytes = Bytes(dir / "F1.DAT");
    // 50 junk bytes follow the two records but are not in the header's count, as if an earlier
    // write stopped half-way.
    bytes.insert(bytes.end(), 50, 0xAB);  // records that never made it into the header
    PutBytes(dir / "F1.DAT", bytes);
    ASSERT_EQ(Append(intraday, Bars(kMarch4At0930 + 600, 1)), 1);
    // The header count decides where writing starts. The third bar overwrites the junk and the
    // file ends at 4 × 28 = 112 bytes, with no junk left past it.
    EXPECT_EQ(Bytes(dir / "F1.DAT").size(), 28u * 4);
    EXPECT_EQ(ReadBars(dir.Path(), 1).back().time, 94000);
}

// The fixed values cover both zero signs, the float range limits, subnormals, values too large or
// too small for a float, infinities and NaN.
TEST(StoreEncode, FastMbfMatchesTheCodecForEveryKindOfValue) {
    std::vector<double> values = {0.0, -0.0, 1.0, 100.0, -2.5, 1234.0, 0.1, 1e-30, -1e30, 3.4e38, 1.7e38,
                                  1e-38, 1.2e-38, 5.9e-39, 2.9e-39, 1e-45, 1e300, -1e300, 16777217.0,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()};
    // A fixed seed keeps the random values the same from run to run.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        // Xorshift steps give a new 64-bit pattern each time round.
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        values.push_back(std::bit_cast<double>(x));
        // The low 32 bits are read as a float and widened, which adds values that a float holds
        // exactly; the raw doubles cover NaN payloads and extreme exponents.
        values.push_back(static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(x))));
    }
    for (double v : values)
        ASSERT_EQ(FastMbf(v), MbfFromDouble(v)) << v;
}

}  // namespace
