/*
 * Checks how data files encode and decode: a header record followed by bar records, where the
 * field mask picks which fields each record carries, each field four MBF bytes. The header record
 * has the same length as a bar record, and its count includes the header, so n bars store n + 1.
 * Golden bytes pin the layout, while a sweep over all 256 masks checks field order for valid masks
 * and refusal for the others. Header count limits, corrupt counts and record offsets are checked
 * against the same rule.
 */
#include "metastock/ms_datafile.h"

#include <gtest/gtest.h>

#include <bit>

#include "ms_samples.h"
#include "ms_test_util.h"

namespace {

using namespace metastock;
using namespace mstest;

TEST(DataFile, NewFileIsOneHeaderRecordCountingOne) {
    const MsBytes daily = Encoded([](MsBytes* out) { return EncodeDataFile(0x3F, {}, out); });
    // An empty daily file is only the header: 24 bytes for the six fields of 0x3F, with count 1 at
    // offset 2.
    EXPECT_EQ(Dump(daily), Dump(Sparse(24, {{2, Hex("01 00")}})));
    const MsBytes intraday = Encoded([](MsBytes* out) { return EncodeDataFileHeader(0xBF, DataFileHeader{0}, out); });
    EXPECT_EQ(Dump(intraday), Dump(Sparse(28, {{2, Hex("01 00")}})));
}

// One known value per field: 1050304 is 4 March 2005, 93000 is
// 09:30, and a volume of 1234.9 is stored as 1234.
TEST(BarRecord, GoldenBytesDaily) {
    BarRecord b;
    b.date = 1050304;
    b.open = 100.0;
    b.high = 1.0;
    b.low = -2.5;
    b.close = 0.0;
    b.volume = 1234.9;
    // Time and open interest are set only to show that a 0x3F record drops them and decodes them
    // as 0.
    b.time = 93000;         // not in a daily record
    b.open_interest = 7.0;  // nor this
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeBarRecord(0x3F, b, out); });
    EXPECT_EQ(Dump(bytes), Dump(Hex("00 36 00 95  00 00 48 87  00 00 00 81  00 00 A0 82  00 00 00 00  00 40 1A 8B")));
    BarRecord back;
    ASSERT_TRUE(DecodeBarRecord(0x3F, bytes, &back).ok());
    EXPECT_EQ(back.volume, 1234.0);
    EXPECT_EQ(back.time, 0.0);
    EXPECT_EQ(back.open_interest, 0.0);
}

TEST(BarRecord, GoldenBytesIntradayAndOpenInterest) {
    BarRecord b;
    b.date = 1050304;
    b.time = 93000;
    b.open = 100.0;
    b.high = 1.0;
    b.low = -2.5;
    b.close = 0.0;
    b.volume = 1234.9;
    b.open_interest = 0.5;
    EXPECT_EQ(Dump(Encoded([&](MsBytes* out) { return EncodeBarRecord(0xBF, b, out); })),
              Dump(Hex("00 36 00 95  00 A4 35 91  00 00 48 87  00 00 00 81  00 00 A0 82  00 00 00 00  00 40 1A 8B")));
    // 0xBF adds the time right after the date, and 0xFF also appends open interest as the last
    // field.
    EXPECT_EQ(Dump(Encoded([&](MsBytes* out) { return EncodeBarRecord(0xFF, b, out); })),
              Dump(Hex("00 36 00 95  00 A4 35 91  00 00 48 87  00 00 00 81  00 00 A0 82  00 00 00 00  00 40 1A 8B"
                       "  00 00 00 80")));
    // Date, close and volume only.
    EXPECT_EQ(Dump(Encoded([&](MsBytes* out) { return EncodeBarRecord(0x07, b, out); })),
              Dump(Hex("00 36 00 95  00 00 00 00  00 40 1A 8B")));
}

// Each field of the mask lands in its own slot, in the fixed order, for every valid mask.
TEST(BarRecord, FieldOrderForEveryValidMask) {
    BarRecord b;
    b.date = 1;
    b.time = 2;
    b.open = 3;
    b.high = 4;
    b.low = 5;
    b.close = 6;
    b.volume = 7;
    b.open_interest = 8;
    int valid = 0;
    for (int m = 0; m < 256; ++m) {
        const uint8_t mask = static_cast<uint8_t>(m);
        if (!IsValidFieldMask(mask))
            continue;
        ++valid;
        const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeBarRecord(mask, b, out); });
        // Every set mask bit adds one four-byte field.
        ASSERT_EQ(bytes.size(), static_cast<size_t>(4 * std::popcount(mask)));
        // The expected order, built from the mask bits field by field.
        std::vector<double> expected = {1};
        if (mask & 0x80) expected.push_back(2);
        if (mask & 0x20) expected.push_back(3);
        if (mask & 0x08) expected.push_back(4);
        if (mask & 0x10) expected.push_back(5);
        expected.push_back(6);
        expected.push_back(7);
        if (mask & 0x40) expected.push_back(8);
        ASSERT_EQ(expected.size() * 4, bytes.size()) << m;
        for (size_t i = 0; i < expected.size(); ++i) {
            const uint32_t bits = static_cast<uint32_t>(bytes[4 * i]) | bytes[4 * i + 1] << 8 |
                                  bytes[4 * i + 2] << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
            EXPECT_EQ(MbfToDouble(bits), expected[i]) << "mask " << m << " field " << i;
        }
        BarRecord back;
        ASSERT_TRUE(DecodeBarRecord(mask, bytes, &back).ok());
        EXPECT_EQ(back, MaskedBar(b, mask)) << m;
    }
    // The low three bits are fixed and five bits are optional, so there are 2^5 = 32 valid masks.
    EXPECT_EQ(valid, 32);
}

TEST(BarRecord, VolumeLosesItsFractionTowardZero) {
    // Volume is truncated: −3.7 gives −3, and 1e6 + 0.5 gives 1e6.
    for (auto [in, out] : {std::pair{1234.9, 1234.0}, std::pair{0.99, 0.0}, std::pair{-3.7, -3.0},
                           std::pair{1e6 + 0.5, 1e6}}) {
        BarRecord b;
        b.volume = in;
        const MsBytes bytes = Encoded([&](MsBytes* o) { return EncodeBarRecord(0x3F, b, o); });
        BarRecord back;
        ASSERT_TRUE(DecodeBarRecord(0x3F, bytes, &back).ok());
        EXPECT_EQ(back.volume, out) << in;
    }
}

// A mask whose bit count does not match the fields it selects would write records of
// another length than the file's directory entries say; no record is written or read.
TEST(BarRecord, MasksWithoutDateCloseVolumeAreRefused) {
    // Long enough for eight fields. Its content does not matter because the mask is refused before
    // any byte is read.
    const MsBytes some(32, 0x81);
    int refused = 0;
    for (int m = 0; m < 256; ++m) {
        const uint8_t mask = static_cast<uint8_t>(m);
        if (IsValidFieldMask(mask))
            continue;
        ++refused;
        MsBytes out;
        EXPECT_EQ(EncodeBarRecord(mask, SampleBar(), &out).code(), MsCode::kOutOfRange) << m;
        EXPECT_EQ(EncodeDataFileHeader(mask, DataFileHeader{}, &out).code(), MsCode::kOutOfRange) << m;
        // A refused encode must leave the output buffer empty.
        EXPECT_TRUE(out.empty());
        BarRecord b;
        EXPECT_EQ(DecodeBarRecord(mask, some, &b).code(), MsCode::kMalformed) << m;
        std::vector<BarRecord> bars;
        EXPECT_EQ(DecodeDataFile(mask, some, &bars).code(), MsCode::kMalformed) << m;
    }
    // 256 − 32 = 224 masks are refused.
    EXPECT_EQ(refused, 256 - 32);
}

TEST(DataFileHeader, CountLimits) {
    MsBytes out;
    ASSERT_TRUE(EncodeDataFileHeader(0x3F, DataFileHeader{65534}, &out).ok());
    // 65534 bars store 65535 (0xFFFF) at offset 2, the largest 16-bit value, which is why 65535
    // bars are refused.
    EXPECT_EQ(MsBytes(out.begin(), out.begin() + 4), Hex("00 00 FF FF"));
    DataFileHeader h;
    ASSERT_TRUE(DecodeDataFileHeader(out, &h).ok());
    EXPECT_EQ(h.bar_count, 65534);
    out.clear();
    EXPECT_EQ(EncodeDataFileHeader(0x3F, DataFileHeader{65535}, &out).code(), MsCode::kOutOfRange);
    EXPECT_EQ(EncodeDataFileHeader(0x3F, DataFileHeader{-1}, &out).code(), MsCode::kOutOfRange);
    EXPECT_TRUE(out.empty());
}

TEST(DataFileHeader, ZeroRecordsIsMalformed) {
    DataFileHeader h{77};
    // A count of zero cannot occur because the header counts itself. The previous bar_count must
    // survive the failure.
    EXPECT_EQ(DecodeDataFileHeader(Hex("00 00 00 00"), &h).code(), MsCode::kMalformed);
    EXPECT_EQ(h.bar_count, 77);
    // The first two bytes are not the count: whatever they hold, the count is at 2.
    ASSERT_TRUE(DecodeDataFileHeader(Hex("12 34 03 00"), &h).ok());
    EXPECT_EQ(h.bar_count, 2);
}

TEST(DataFile, CorruptCountsAreRefused) {
    std::vector<BarRecord> bars;
    for (int i = 0; i < 5; ++i)
        bars.push_back(MaskedBar(SampleBar(i), 0xBF));
    const MsBytes good = Encoded([&](MsBytes* out) { return EncodeDataFile(0xBF, bars, out); });
    // Five bars plus the header make 6 records of 28 bytes.
    ASSERT_EQ(good.size(), 6u * 28);
    EXPECT_EQ(MsBytes(good.begin(), good.begin() + 4), Hex("00 00 06 00"));
    struct Case {
        uint16_t records;
        MsCode code;
    };
    // A count of 7 needs 7 × 28 = 196 bytes, but only 168 are present, so the file is too short.
    // 0xFFFF fails the same way.
    for (const Case& c : {Case{0, MsCode::kMalformed}, Case{7, MsCode::kTooShort}, Case{0xFFFF, MsCode::kTooShort}}) {
        MsBytes bad = good;
        PutLe16(bad, 2, c.records);
        std::vector<BarRecord> out;
        EXPECT_EQ(DecodeDataFile(0xBF, bad, &out).code(), c.code) << c.records;
        EXPECT_TRUE(out.empty());
    }
    // Fewer counted than present: only those are bars (the rest is not yet committed).
    MsBytes fewer = good;
    // A count of 3 means the header plus 2 bars, so only the first two bars are returned.
    PutLe16(fewer, 2, 3);
    std::vector<BarRecord> out;
    ASSERT_TRUE(DecodeDataFile(0xBF, fewer, &out).ok());
    EXPECT_EQ(out, std::vector<BarRecord>(bars.begin(), bars.begin() + 2));
}

TEST(DataFile, MostBarsAFileHolds) {
    std::vector<BarRecord> bars(65534, MaskedBar(SampleBar(), 0x07));
    MsBytes out;
    ASSERT_TRUE(EncodeDataFile(0x07, bars, &out).ok());
    // 65534 bars plus the header make 65535 records of 12 bytes, since 0x07 carries three fields.
    EXPECT_EQ(out.size(), 65535u * 12);
    std::vector<BarRecord> back;
    ASSERT_TRUE(DecodeDataFile(0x07, out, &back).ok());
    EXPECT_EQ(back.size(), 65534u);
    bars.push_back(bars.back());
    MsBytes none;
    // One more bar would need a count of 65536, which does not fit in 16 bits.
    EXPECT_EQ(EncodeDataFile(0x07, bars, &none).code(), MsCode::kOutOfRange);
    EXPECT_TRUE(none.empty());
}

TEST(DataFile, BarOffsets) {
    // The offset is (index + 1) × record length: 24 × 1 = 24, 28 × 10 = 280, and 32 × 61440 for
    // the last case.
    EXPECT_EQ(BarRecordOffset(0x3F, 0), 24);
    EXPECT_EQ(BarRecordOffset(0xBF, 9), 280);
    EXPECT_EQ(BarRecordOffset(0xFF, 61439), 61440 * 32);
}

}  // namespace
