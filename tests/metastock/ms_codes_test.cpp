/*
 * Checks the conversions between doubles and four-byte MBF numbers, date and time codes, seconds
 * since 1970, and field masks. Golden byte tables pin the exact stored layout. Seeded random
 * sweeps check MBF against the IEEE single rule, round trips through double, and gmtime_r. Date
 * and time codes are also sent through MBF and float, the way the files hold them, to show that
 * the stored value decodes to the same date or time. Each refusal test presets its output and
 * checks that failing decoders return false and leave it untouched.
 */
#include "metastock/ms_codes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <ctime>
#include <limits>
#include <random>

#include "ms_test_util.h"

namespace {

using namespace metastock;
using mstest::Hex;

// Splits the 32-bit MBF word low byte first, the order in which the golden strings are written, so
// that results can be compared with the bytes as they lie in the file.
MsBytes MbfBytes(double v) {
    const uint32_t bits = MbfFromDouble(v);
    return MsBytes{static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
                   static_cast<uint8_t>(bits >> 24)};
}

// Inverse of MbfBytes: rebuilds the word low byte first. Casting each byte to uint32_t before
// shifting keeps b[3] << 24 out of signed int arithmetic.
uint32_t FromLittleEndian(const MsBytes& b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// ---- MBF golden bytes -------------------------------------------------------------------

struct MbfGolden {
    double value;
    const char* bytes;  // as they lie in the file
};

class MbfGoldenBytes : public ::testing::TestWithParam<MbfGolden> {};

TEST_P(MbfGoldenBytes, EncodeAndDecode) {
    const MbfGolden& c = GetParam();
    // Both directions are checked against the same string. Exact equality is fair because every
    // value in the table has at most 24 significant bits, for example the top case, (2^24 − 1) ×
    // 2^103, which is a full 24-bit mantissa.
    EXPECT_EQ(MbfBytes(c.value), Hex(c.bytes)) << c.value;
    EXPECT_EQ(MbfToDouble(FromLittleEndian(Hex(c.bytes))), c.value) << c.bytes;
}

INSTANTIATE_TEST_SUITE_P(Examples, MbfGoldenBytes,
                         ::testing::Values(MbfGolden{1.0, "00 00 00 81"}, MbfGolden{100.0, "00 00 48 87"},
                                           MbfGolden{-2.5, "00 00 A0 82"}, MbfGolden{0.0, "00 00 00 00"},
                                           MbfGolden{0.5, "00 00 00 80"},
                                           // short dates around 2000
                                           MbfGolden{991231.0, "F0 FF 71 94"},
                                           MbfGolden{1000101.0, "50 2A 74 94"},
                                           MbfGolden{1050304.0, "00 36 00 95"},
                                           // a clock time and a volume
                                           MbfGolden{93000.0, "00 A4 35 91"}, MbfGolden{1234.0, "00 40 1A 8B"},
                                           // the extremes MBF holds
                                           MbfGolden{std::ldexp(1.0, -128), "00 00 00 01"},
                                           MbfGolden{std::ldexp(double((1 << 24) - 1), 103), "FF FF 7F FF"}));

TEST(Mbf, ZeroIsFourZeroBytesBothWays) {
    EXPECT_EQ(MbfFromDouble(0.0), 0u);
    // Negative zero also encodes to the all-zero word, and the signbit check shows that zero
    // always decodes to +0, never to −0.
    EXPECT_EQ(MbfFromDouble(-0.0), 0u);
    EXPECT_EQ(MbfToDouble(0), 0.0);
    EXPECT_FALSE(std::signbit(MbfToDouble(0)));
}

TEST(Mbf, ExponentZeroIsZeroWhateverTheOtherBits) {
    // The exponent is the top byte, so each of these words has exponent zero, while the low bits
    // cover the sign bit 0x00800000 and mantissa patterns.
    for (uint32_t low : {0x00000001u, 0x00800000u, 0x007FFFFFu, 0x00FFFFFFu})
        EXPECT_EQ(MbfToDouble(low), 0.0) << std::hex << low;
}

// The rule for every normal IEEE single MBF can hold: exponent + 2, sign to bit 23,
// mantissa unchanged; and back. Checked over a spread of exponents and random mantissas.
TEST(Mbf, FollowsTheIeeeRuleForEveryNormalSingle) {
    // A fixed seed makes any failing case reproducible.
    std::mt19937 rng(20050304);
    // Exponents 1 to 253 are the normal single exponents whose value plus 2 still fits in a byte:
    // 253 + 2 = 255, while 254 would need 256.
    for (uint32_t exponent = 1; exponent <= 253; ++exponent) {
        for (int i = 0; i < 200; ++i) {
            const uint32_t sign = rng() & 1;
            // The first two draws force the mantissa edges, all zeros and all ones. The rest are
            // random.
            const uint32_t mantissa = (i == 0) ? 0 : (i == 1 ? 0x7FFFFF : rng() & 0x7FFFFF);
            const uint32_t ieee = sign << 31 | exponent << 23 | mantissa;
            const float f = std::bit_cast<float>(ieee);
            // For example, 1.0f has exponent 127, sign 0 and mantissa 0, so the expected word is
            // 129 << 24 = 0x81000000.
            const uint32_t expected = (exponent + 2) << 24 | sign << 23 | mantissa;
            ASSERT_EQ(MbfFromDouble(f), expected) << f;
            // ASSERT stops at the first mismatch rather than flooding the log across 253 × 200
            // cases.
            ASSERT_EQ(MbfToDouble(expected), static_cast<double>(f)) << f;
        }
    }
}

// Covers exponents 254 and 255 too, which no normal single reaches. A double holds every 24-bit
// mantissa in that range, so each MBF word must come back unchanged.
TEST(Mbf, EveryMbfNumberSurvivesTheTripThroughDouble) {
    std::mt19937 rng(991231);
    for (uint32_t exponent = 1; exponent <= 255; ++exponent)
        for (int i = 0; i < 100; ++i) {
            // Exponent 0 is left out because it reads as zero whatever the low bits hold, so such
            // a word could not round-trip.
            const uint32_t bits = exponent << 24 | (rng() & 0xFFFFFF);
            ASSERT_EQ(MbfFromDouble(MbfToDouble(bits)), bits) << std::hex << bits;
        }
}

// A double goes to the nearest MBF number, as it would go to the nearest IEEE single.
TEST(Mbf, RoundsDoublesLikeSingles) {
    std::mt19937_64 rng(1000101);
    // Normal singles only: below them a single loses bits MBF keeps.
    std::uniform_real_distribution<double> mantissa(0.5, 1.0);
    // With a mantissa in [0.5, 1), exponent −125 gives values from 2^−126, the smallest normal
    // single, upward.
    std::uniform_int_distribution<int> exponent(-125, 127);
    for (int i = 0; i < 100000; ++i) {
        const double d = std::ldexp(rng() & 1 ? mantissa(rng) : -mantissa(rng), exponent(rng));
        // static_cast<float> gives the IEEE round-to-nearest-even result, so MBF encoding must
        // round exactly the same way.
        ASSERT_EQ(MbfToDouble(MbfFromDouble(d)), static_cast<double>(static_cast<float>(d))) << d;
    }
}

struct Rounding {
    double in;
    double out;
};

class MbfRounding : public ::testing::TestWithParam<Rounding> {};

TEST_P(MbfRounding, KeepsTwentyFourBits) {
    EXPECT_EQ(MbfToDouble(MbfFromDouble(GetParam().in)), GetParam().out) << GetParam().in;
}

// Worked: 16777217 is 2^24 + 1, halfway between 2^24 and 2^24 + 2, and the tie goes to the even
// 2^24. 16777218 needs only 24 bits and is kept.
INSTANTIATE_TEST_SUITE_P(
    Limits, MbfRounding,
    ::testing::Values(Rounding{1.0 + std::ldexp(1.0, -24), 1.0},                          // tie to even, down
                      Rounding{1.0 + 3 * std::ldexp(1.0, -24), 1.0 + std::ldexp(1.0, -22)},  // tie to even, up
                      Rounding{1.0 + std::ldexp(1.0, -23), 1.0 + std::ldexp(1.0, -23)},      // the last bit kept
                      Rounding{2.0 - std::ldexp(1.0, -25), 2.0},                            // carries into the exponent
                      Rounding{16777217.0, 16777216.0},   // whole numbers beyond 2^24 are not all held
                      Rounding{16777218.0, 16777218.0}, Rounding{0.1, static_cast<double>(0.1f)},
                      Rounding{-1234.5678, static_cast<double>(-1234.5678f)}));

struct Clamp {
    double in;
    uint32_t bits;
};

class MbfClamp : public ::testing::TestWithParam<Clamp> {};

TEST_P(MbfClamp, OutOfReachValues) { EXPECT_EQ(MbfFromDouble(GetParam().in), GetParam().bits) << GetParam().in; }

INSTANTIATE_TEST_SUITE_P(
    Limits, MbfClamp,
    ::testing::Values(Clamp{std::ldexp(1.0, 127), kMbfLargest},            // one exponent above MBF's top
                      Clamp{FLT_MAX, kMbfLargest}, Clamp{-FLT_MAX, kMbfLargest | 0x00800000},
                      Clamp{1e300, kMbfLargest}, Clamp{std::numeric_limits<double>::infinity(), kMbfLargest},
                      Clamp{-std::numeric_limits<double>::infinity(), kMbfLargest | 0x00800000},
                      Clamp{std::ldexp(2.0 - std::ldexp(1.0, -30), 126), kMbfLargest},  // rounds up past the top
                      Clamp{std::numeric_limits<double>::quiet_NaN(), 0},
                      Clamp{std::ldexp(1.0, -129), 0},        // below the smallest MBF number
                      Clamp{-std::ldexp(1.0, -140), 0}, Clamp{1e-300, 0},
                      Clamp{std::ldexp(1.0, -128), kMbfSmallest},
                      Clamp{std::ldexp(2.0 - std::ldexp(1.0, -30), -129), kMbfSmallest},  // rounds up to it
                      // IEEE subnormals MBF can hold keep their value
                      Clamp{static_cast<double>(std::bit_cast<float>(0x00400000u)), 0x02000000},  // 2^-127
                      Clamp{static_cast<double>(std::bit_cast<float>(0x00200000u)), 0x01000000},  // 2^-128
                      Clamp{static_cast<double>(std::bit_cast<float>(0x00300000u)), 0x01400000},  // 1.5 × 2^-128
                      Clamp{static_cast<double>(std::bit_cast<float>(0x00000001u)), 0}));         // 2^-149

// The two lowest MBF exponents lie below IEEE's normal range: they read back as the
// subnormal singles of the same value, never as infinities or NaN.
TEST(Mbf, LowestExponentsReadAsSubnormals) {
    EXPECT_EQ(MbfToDouble(0x02000000), std::ldexp(1.0, -127));
    EXPECT_EQ(MbfToDouble(0x01000000), std::ldexp(1.0, -128));
    // Exponent byte 1 with sign bit 23 set and mantissa 0x400000 gives −1.5 × 2^−128.
    EXPECT_EQ(MbfToDouble(0x01C00000), -std::ldexp(1.5, -128));
    EXPECT_EQ(static_cast<float>(MbfToDouble(0x02000000)), std::bit_cast<float>(0x00400000u));
    // 0x017FFFFF is the largest mantissa at exponent 1, and it must still be finite.
    EXPECT_TRUE(std::isfinite(MbfToDouble(0x017FFFFF)));
}

// ---- Date and time codes ------------------------------------------------------------------

struct DateCase {
    MsDate date;
    // The short code puts year − 1900 in front of MMDD: 2005-03-04 gives 105 × 10000 + 304 =
    // 1050304, and 1900-01-01 gives just 101.
    int32_t short_code;
    // The long code is the full year followed by MMDD, as in 20050304.
    int32_t long_code;
};

class DateCodes : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateCodes, BothWays) {
    const DateCase& c = GetParam();
    EXPECT_EQ(ShortDateCode(c.date), c.short_code);
    EXPECT_EQ(LongDateCode(c.date), c.long_code);
    MsDate d;
    ASSERT_TRUE(DecodeShortDate(c.short_code, &d));
    EXPECT_EQ(d, c.date);
    d = {};
    ASSERT_TRUE(DecodeLongDate(c.long_code, &d));
    EXPECT_EQ(d, c.date);
    // Through the four bytes of MBF and IEEE, as the files hold it.
    d = {};
    // The largest short code here, 1991231, is below 2^24, so MBF and float both hold every one of
    // these codes exactly.
    ASSERT_TRUE(DecodeShortDate(MbfToDouble(MbfFromDouble(c.short_code)), &d));
    EXPECT_EQ(d, c.date);
    d = {};
    ASSERT_TRUE(DecodeShortDate(static_cast<float>(c.short_code), &d));
    EXPECT_EQ(d, c.date);
}

// The cases span 1900 to 2099 and include the leap day of 2000.
INSTANTIATE_TEST_SUITE_P(Calendar, DateCodes,
                         ::testing::Values(DateCase{{1999, 12, 31}, 991231, 19991231},
                                           DateCase{{2000, 1, 1}, 1000101, 20000101},
                                           DateCase{{2005, 3, 4}, 1050304, 20050304},
                                           DateCase{{2000, 2, 29}, 1000229, 20000229},
                                           DateCase{{1900, 1, 1}, 101, 19000101},
                                           DateCase{{2099, 12, 31}, 1991231, 20991231}));

TEST(DateCodes, RefuseWhatNamesNoDate) {
    // Nonzero preset values let the final check prove that no failed decode wrote to d.
    MsDate d{1, 2, 3};
    const MsDate untouched = d;
    // The short codes refused are zero and negatives, day 32, a fractional code, month 13, month
    // 0, leap days in non-leap years, NaN, infinities and a code too large.
    for (double code : {0.0, -1.0, 991232.0, 991131.5, 1001301.0, 1000001.0, 2000229.0 /* 2100 is no leap year */,
                        990229.0, std::nan(""), double(INFINITY), -double(INFINITY), 1e12})
        EXPECT_FALSE(DecodeShortDate(code, &d)) << code;
    // The long codes refused are zero, a negative, month 13, April 31, 1900-02-29 (not a leap
    // year), day 0, and 100000000.
    for (int32_t code : {0, -20050304, 20051304, 20050431, 19000229, 20050300, 99999999 + 1})
        EXPECT_FALSE(DecodeLongDate(code, &d)) << code;
    EXPECT_EQ(d, untouched);
}

struct TimeCase {
    MsTime time;
    int32_t clock;
    // The packed code is the clock code times ten, with a trailing tenths digit: 09:30:00 gives
    // 93000 and 930000.
    int32_t packed;
    int seconds;
};

class TimeCodes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeCodes, BothWays) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(ClockTimeCode(c.time), c.clock);
    EXPECT_EQ(PackedTimeCode(c.time), c.packed);
    EXPECT_EQ(SecondsOfDay(c.time), c.seconds);
    MsTime t;
    ASSERT_TRUE(DecodeClockTime(c.clock, &t));
    EXPECT_EQ(t, c.time);
    t = {};
    ASSERT_TRUE(DecodeClockTime(MbfToDouble(MbfFromDouble(c.clock)), &t));
    EXPECT_EQ(t, c.time);
    t = {};
    ASSERT_TRUE(DecodePackedTime(c.packed, &t));
    EXPECT_EQ(t, c.time);
    t = {};
    ASSERT_TRUE(TimeOfDay(c.seconds, &t));
    EXPECT_EQ(t, c.time);
}

INSTANTIATE_TEST_SUITE_P(Clock, TimeCodes,
                         ::testing::Values(TimeCase{{9, 30, 0}, 93000, 930000, 34200},
                                           TimeCase{{0, 0, 0}, 0, 0, 0},
                                           TimeCase{{0, 1, 0}, 100, 1000, 60},
                                           TimeCase{{23, 59, 59}, 235959, 2359590, 86399},
                                           TimeCase{{24, 0, 0}, 240000, 2400000, 86400},
                                           TimeCase{{12, 0, 7}, 120007, 1200070, 43207}));

TEST(TimeCodes, RefuseWhatNamesNoTime) {
    MsTime t{1, 2, 3};
    const MsTime untouched = t;
    // These are refused for minute 60, second 60, any time past 24:00, a fraction, and non-finite
    // values.
    for (double code : {-1.0, 96000.0, 93060.0, 240001.0, 240100.0, 250000.0, 93000.5, std::nan(""), double(INFINITY)})
        EXPECT_FALSE(DecodeClockTime(code, &t)) << code;
    for (int32_t code : {-1, 960000, 930600, 2400010, 2401000, 2500000})
        EXPECT_FALSE(DecodePackedTime(code, &t)) << code;
    for (int seconds : {-1, 86401})
        EXPECT_FALSE(TimeOfDay(seconds, &t)) << seconds;
    EXPECT_EQ(t, untouched);
}

TEST(TimeCodes, PackedTenthsAreDropped) {
    MsTime t;
    // The tenths digit is dropped: 930005 becomes 93000, which is 09:30:00, and 930599 becomes
    // 93059, which is 09:30:59.
    ASSERT_TRUE(DecodePackedTime(930005, &t));
    EXPECT_EQ(t, (MsTime{9, 30, 0}));
    ASSERT_TRUE(DecodePackedTime(930599, &t));
    EXPECT_EQ(t, (MsTime{9, 30, 59}));
}

// ---- Seconds since 1970 -------------------------------------------------------------------

TEST(UnixTime, KnownInstants) {
    struct Case {
        int64_t seconds;
        MsDateTime at;
    };
    for (const Case& c : {Case{0, {{1970, 1, 1}, {0, 0, 0}}}, Case{1109928600, {{2005, 3, 4}, {9, 30, 0}}},
                          Case{946684740, {{1999, 12, 31}, {23, 59, 0}}}, Case{951782400, {{2000, 2, 29}, {0, 0, 0}}},
                          Case{-1, {{1969, 12, 31}, {23, 59, 59}}}}) {
        MsDateTime at;
        ASSERT_TRUE(DateTimeFromUnix(c.seconds, &at)) << c.seconds;
        EXPECT_EQ(at, c.at) << c.seconds;
        int64_t back = 0;
        ASSERT_TRUE(UnixFromDateTime(c.at, &back));
        EXPECT_EQ(back, c.seconds);
    }
}

// Against the C library's own calendar, over two centuries of random instants.
TEST(UnixTime, AgreesWithGmtime) {
    std::mt19937_64 rng(93000);
    std::uniform_int_distribution<int64_t> when(-2208988800LL, 4102444800LL);  // 1900 to 2100
    for (int i = 0; i < 20000; ++i) {
        const int64_t s = when(rng);
        const time_t t = static_cast<time_t>(s);
        std::tm parts{};
        ASSERT_NE(gmtime_r(&t, &parts), nullptr);
        MsDateTime at;
        ASSERT_TRUE(DateTimeFromUnix(s, &at));
        // std::tm counts years from 1900 and months from 0, hence the +1900 and +1.
        const MsDateTime expected{{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday},
                                  {parts.tm_hour, parts.tm_min, parts.tm_sec}};
        ASSERT_EQ(at, expected) << s;
        int64_t back = 0;
        ASSERT_TRUE(UnixFromDateTime(at, &back));
        ASSERT_EQ(back, s);
    }
}

TEST(UnixTime, RefusesWhatTheCalendarCannotHold) {
    MsDateTime at;
    EXPECT_FALSE(DateTimeFromUnix(INT64_MAX, &at));
    EXPECT_FALSE(DateTimeFromUnix(INT64_MIN, &at));
    EXPECT_FALSE(DateTimeFromUnix(253402300800LL, &at));  // 10000-01-01
    // The calendar's upper limit is the last second of year 9999.
    EXPECT_TRUE(DateTimeFromUnix(253402300799LL, &at));   // 9999-12-31 23:59:59
    int64_t s = 0;
    EXPECT_FALSE(UnixFromDateTime({{2005, 2, 29}, {0, 0, 0}}, &s));
    EXPECT_FALSE(UnixFromDateTime({{2005, 3, 4}, {9, 60, 0}}, &s));
    ASSERT_TRUE(UnixFromDateTime({{2005, 3, 4}, {24, 0, 0}}, &s));  // the end of a day is the next day's start
    // 24:00 on 4 March equals 1109928600 (09:30) + 14.5 × 3600 = 1109980800, the next day's
    // midnight.
    EXPECT_EQ(s, 1109980800);
}

// ---- Field mask -----------------------------------------------------------------------------

struct MaskCase {
    uint8_t mask;
    bool valid;
    int fields;
};

class FieldMasks : public ::testing::TestWithParam<MaskCase> {};

TEST_P(FieldMasks, CountAndLength) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(IsValidFieldMask(c.mask), c.valid);
    EXPECT_EQ(FieldCount(c.mask), c.fields);
    // Every field takes four bytes, so the record length is 4 × the field count.
    EXPECT_EQ(RecordLength(c.mask), 4 * c.fields);
}

// Valid masks have the low three bits 0x07 set. FieldCount still counts the bits of invalid masks:
// 0x08 gives 1 and 0x3E gives 5.
INSTANTIATE_TEST_SUITE_P(Masks, FieldMasks,
                         ::testing::Values(MaskCase{0x3F, true, 6}, MaskCase{0xBF, true, 7}, MaskCase{0xFF, true, 8},
                                           MaskCase{0x07, true, 3}, MaskCase{0x7F, true, 7},
                                           MaskCase{0x0F, true, 4}, MaskCase{0x08, false, 1},
                                           MaskCase{0x38, false, 3}, MaskCase{0x00, false, 0},
                                           MaskCase{0x3E, false, 5}));

TEST(FieldMasks, NormalizingMakesEveryMaskValidAndKeepsItsOtherFields) {
    for (int m = 0; m < 256; ++m) {
        const uint8_t mask = static_cast<uint8_t>(m);
        const uint8_t n = NormalizeFieldMask(mask);
        EXPECT_TRUE(IsValidFieldMask(n)) << m;
        // 0xF8 selects the five optional bits, so normalizing may only change the low three bits.
        EXPECT_EQ(n & 0xF8, mask & 0xF8) << m;
        if (IsValidFieldMask(mask)) {
            EXPECT_EQ(n, mask) << m;
        }
    }
}

}  // namespace
