/*
 * Tests a 32-bit packed decimal word: the low 24 bits hold the mantissa and bit 24 the sign. Bits
 * 25 to 27 hold the places (digits after the point), and the top nibble holds the exponent, with
 * bit 31 as its sign. The value is ±mantissa / 10^places × 10^exponent. The tests cover joining
 * parts into a word and splitting them back, writing text and parsing it, and conversion to
 * double. They also check that the text and double forms agree bit for bit.
 */
#include "qdx/wire/packet_packed.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

namespace {

// On a failed join, EXPECT_TRUE reports it and the helper returns 0, because a refused join leaves
// the word as it was.
uint32_t Word(bool negative, uint32_t mantissa, int places, int exponent) {
    uint32_t word = 0;
    EXPECT_TRUE(qdx_packed_join({negative, mantissa, places, exponent}, word));
    return word;
}

TEST(PackedDecimal, BitLayout) {
    // Places 7 shifted left by 25 gives 0x0E000000, and exponent 7 by 28 gives 0x70000000. For -1,
    // bit 31 is set with magnitude 1, giving 0x90000000. In 0x95000000, the 9 is exponent -1, and
    // the 5 (0101) is places 2 with the sign bit set.
    EXPECT_EQ(Word(false, 5, 0, 0), 5u);
    EXPECT_EQ(Word(true, 1, 0, 0), 0x01000001u);
    EXPECT_EQ(Word(false, 1, 7, 0), 0x0E000001u);
    EXPECT_EQ(Word(false, 1, 0, 7), 0x70000001u);
    EXPECT_EQ(Word(false, 1, 0, -1), 0x90000001u);
    EXPECT_EQ(Word(true, 0xFFFFFF, 7, -7), 0xFFFFFFFFu);

    const QDXPackedParts parts = qdx_packed_split(0x95000000u | 1234u);
    EXPECT_TRUE(parts.negative);
    EXPECT_EQ(parts.mantissa, 1234u);
    EXPECT_EQ(parts.places, 2);
    EXPECT_EQ(parts.exponent, -1);
}

TEST(PackedDecimal, JoinRefusesPartsOutOfRange) {
    // The valid ranges are mantissa up to 0xFFFFFF, places 0 to 7 and exponent -7 to 7. The word
    // starts at 42 to show that a refused join writes nothing.
    uint32_t word = 42;
    const QDXPackedParts bad[] = {
        {false, 0x1000000, 0, 0}, {false, 1, 8, 0}, {false, 1, -1, 0},
        {false, 1, 0, 8},         {false, 1, 0, -8},
    };
    for (const QDXPackedParts& parts : bad) EXPECT_FALSE(qdx_packed_join(parts, word));
    EXPECT_EQ(word, 42u);
}

TEST(PackedDecimal, ZeroNeverBecomesTheNotANumberWord) {
    // 0 × 10^−7 has the bit pattern of the not-a-number word.
    EXPECT_EQ(Word(false, 0, 0, -7), 0u);
    // Starting at 1 catches a parse that succeeds but never writes the word.
    uint32_t word = 1;
    ASSERT_TRUE(qdx_packed_parse("0e-7", word));
    EXPECT_NE(word, QDX_PACKED_NAN);
    EXPECT_EQ(qdx_packed_text(word), "0");
}

struct TextCase {
    uint32_t word;
    char separator;
    const char* text;
};

class PackedText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PackedText, ReadsAsWritten) {
    EXPECT_EQ(qdx_packed_text(GetParam().word, GetParam().separator), GetParam().text);
}

// The point goes places digits from the right, padded with zeros (5 with two places is "0.05"),
// and is written even when places is 0 ("5."). A nonzero exponent is added as e±n. The separator
// only replaces the point, and word 0 prints as plain "0".
INSTANTIATE_TEST_SUITE_P(
    Cases, PackedText,
    ::testing::Values(TextCase{0, '.', "0"}, TextCase{QDX_PACKED_NAN, '.', "NAN"},
                      TextCase{0x04000005u, '.', "0.05"},  // mantissa 5, two places
                      TextCase{5, '.', "5."},              // the point is always written
                      TextCase{0x25000000u | 1234u, '.', "-12.34e2"},
                      TextCase{0xB4000000u | 1234u, '.', "12.34e-3"},
                      TextCase{0x04000000u, '.', "0.00"}, TextCase{0x02000005u, '.', "0.5"},
                      TextCase{0x0E000000u | 0xFFFFFFu, '.', "1.6777215"},
                      TextCase{0x70000001u, '.', "1.e7"}, TextCase{0x04000005u, ',', "0,05"},
                      TextCase{5, ',', "5,"}, TextCase{0x25000000u | 1234u, ',', "-12,34e2"},
                      TextCase{QDX_PACKED_NAN, ',', "NAN"}));

struct ParseCase {
    const char* text;
    bool ok;
    uint32_t word;
};

class PackedParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PackedParse, GivesTheWord) {
    // Failing cases also expect 0, so parse overwrites the 12345 whether it succeeds or not.
    uint32_t word = 12345;
    EXPECT_EQ(qdx_packed_parse(GetParam().text, word), GetParam().ok);
    EXPECT_EQ(word, GetParam().word) << std::hex << word;
}

// "123456789" keeps 12345678 with exponent 1. "1e9" becomes mantissa 100 with exponent 7. "1e-14"
// uses places 7 with exponent -7, giving 0xFE000001. "1e-20" cannot be folded into range, so it
// fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackedParse,
    ::testing::Values(
        ParseCase{"0", true, 0}, ParseCase{"", true, 0}, ParseCase{"abc", true, 0},
        ParseCase{"NAN", true, QDX_PACKED_NAN}, ParseCase{" \t\nNAN", true, QDX_PACKED_NAN},
        ParseCase{"-12.34e2", true, 0x25000000u | 1234u},
        ParseCase{"  -12.34E2", true, 0x25000000u | 1234u}, ParseCase{"5.", true, 5},
        ParseCase{"+5", true, 5}, ParseCase{"0.05", true, 0x04000005u},
        ParseCase{"12.34e-3", true, 0xB4000000u | 1234u}, ParseCase{"12abc", true, 12},
        ParseCase{"1.2.3", true, 0x02000000u | 12u},  // the second point ends the number
        ParseCase{"3e", true, 3},                     // "e" without digits is no exponent
        ParseCase{"3e+", true, 3}, ParseCase{"3E+2", true, 0x20000003u},
        ParseCase{"-0", true, 0},
        // Places beyond the seventh are dropped, not counted into the mantissa.
        ParseCase{"0.123456789", true, 0x0E000000u | 1234567u},
        // A mantissa that does not fit keeps its leading digits and its magnitude.
        ParseCase{"123456789", true, 0x10000000u | 12345678u},
        ParseCase{"16777215", true, 0xFFFFFFu},
        // Exponents beyond ±7 are folded into places and mantissa where they can be.
        ParseCase{"1e9", true, 0x70000000u | 100u}, ParseCase{"1.5e9", true, 0x70000000u | 150u},
        ParseCase{"0.5e8", true, 0x70000005u},
        ParseCase{"1e-14", true, 0xFE000001u},  // 10^(−7 − 7)
        ParseCase{"1e-20", false, 0}, ParseCase{"1e99999999999", false, 0},
        ParseCase{"0e-7", true, 0}));

TEST(PackedDecimal, ValueOfTheWord) {
    EXPECT_DOUBLE_EQ(qdx_packed_to_double(0x25000000u | 1234u), -1234.0);
    EXPECT_DOUBLE_EQ(qdx_packed_to_double(0x04000005u), 0.05);
    EXPECT_DOUBLE_EQ(qdx_packed_to_double(0xB4000000u | 1234u), 0.01234);
    EXPECT_TRUE(std::isnan(qdx_packed_to_double(QDX_PACKED_NAN)));
    uint32_t word = 0;
    ASSERT_TRUE(qdx_packed_parse("123456789", word));
    // The dropped ninth digit shows in the value: 12345678 × 10 is 123456780.
    EXPECT_DOUBLE_EQ(qdx_packed_to_double(word), 123456780.0);
    ASSERT_TRUE(qdx_packed_parse("1.5e9", word));
    EXPECT_DOUBLE_EQ(qdx_packed_to_double(word), 1.5e9);
}

// A reader may take the number instead of reading the text back: both are the same double,
// to the last bit, for every shape of word.
TEST(PackedDecimal, TheValueIsTheNumberItsTextReads) {
    // A fixed-seed linear congruential generator makes the mantissas repeatable. For each one,
    // every sign, places and exponent is tried: 2 × 8 × 15 shapes, 480000 words in all.
    uint32_t state = 12345;
    int checked = 0;
    for (int i = 0; i < 2000; ++i) {
        state = state * 1103515245u + 12345u;
        const uint32_t mantissa = (state >> 4) & QDX_PACKED_MAX_MANTISSA;
        for (int negative = 0; negative < 2; ++negative)
            for (int places = 0; places <= QDX_PACKED_MAX_PLACES; ++places)
                for (int exponent = -QDX_PACKED_MAX_EXPONENT; exponent <= QDX_PACKED_MAX_EXPONENT; ++exponent) {
                    uint32_t word = 0;
                    ASSERT_TRUE(qdx_packed_join({negative == 1, mantissa, places, exponent}, word));
                    const std::string text = qdx_packed_text(word);
                    double read = 0;
                    // from_chars must consume the whole text, so forms such as "5." and "1.e7"
                    // must be valid floating-point text. The ASSERT below then demands the exact
                    // same double.
                    const auto result = std::from_chars(text.data(), text.data() + text.size(), read);
                    ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
                    ASSERT_EQ(qdx_packed_to_double(word), read) << text;
                    ++checked;
                }
    }
    EXPECT_EQ(checked, 2000 * 2 * 8 * 15);
}

TEST(PackedDecimal, TextAndParseAgreeOnEveryShape) {
    // Mantissa 0 is left out, because zero prints as "0" and its places and exponent cannot be
    // read back from that text.
    for (int negative = 0; negative < 2; ++negative)
        for (int places = 0; places <= 7; ++places)
            for (int exponent = -7; exponent <= 7; ++exponent)
                for (uint32_t mantissa : {1u, 5u, 1234u, 1000000u, 0xFFFFFFu}) {
                    const uint32_t word = Word(negative, mantissa, places, exponent);
                    uint32_t back = 0;
                    ASSERT_TRUE(qdx_packed_parse(qdx_packed_text(word), back));
                    EXPECT_EQ(back, word) << qdx_packed_text(word);
                }
}

}  // namespace
