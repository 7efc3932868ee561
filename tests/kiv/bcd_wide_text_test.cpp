// Packed decimals and UTF-16 text as the table's fields store them.
#include <gtest/gtest.h>

#include <cstring>

#include "kiv/bcd.h"
#include "kiv/wide_text.h"

namespace kiv {
namespace {

// precision is the count of digits stored, read from bcd[0], and places is how many of them follow
// the point, read from the low six bits of bcd[1].
struct BcdCase {
    const char* text;
    bool ok;
    const char* back;  // with "," as the decimal point
    int precision;
    int places;
};

class BcdText : public ::testing::TestWithParam<BcdCase> {};

TEST_P(BcdText, ReadsAndWrites) {
    const BcdCase c = GetParam();
    uint8_t bcd[kBcdSize];
    // Filling with 0xEE first means no expected byte can come from zeroed memory by chance.
    std::memset(bcd, 0xEE, sizeof bcd);
    ASSERT_EQ(BcdFromText(c.text, ',', bcd), c.ok) << c.text;
    if (!c.ok) return;
    EXPECT_EQ(BcdToText(bcd, ','), c.back) << c.text;
    EXPECT_EQ(bcd[0], c.precision) << c.text;
    EXPECT_EQ(bcd[1] & 0x3F, c.places) << c.text;
}

// Leading integer zeros and trailing fractional zeros are dropped, so 0007.10 keeps two digits
// with one place. -0 loses its sign, either ',' or '.' is taken as the point, and 64 digits fit
// while a 65th is rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, BcdText,
    ::testing::Values(BcdCase{"123.45", true, "123,45", 5, 2}, BcdCase{"-0,050", true, "-0,05", 3, 2},
                      BcdCase{"  +7 ", true, "7", 1, 0}, BcdCase{"-0", true, "0", 1, 0},
                      BcdCase{"0007.10", true, "7,1", 2, 1}, BcdCase{"", false, "", 0, 0},
                      BcdCase{"1.2.3", false, "", 0, 0}, BcdCase{"1e3", false, "", 0, 0},
                      BcdCase{"-", false, "", 0, 0},
                      BcdCase{"1234567890123456789012345678901234567890123456789012345678901234", true,
                              "1234567890123456789012345678901234567890123456789012345678901234", 64, 0},
                      BcdCase{"12345678901234567890123456789012345678901234567890123456789012345", false, "", 0,
                              0}));

TEST(BcdNumbers, DoublesRoundTripAndGarbageStaysInBounds) {
    uint8_t bcd[kBcdSize];
    ASSERT_TRUE(BcdFromDouble(-1234.5, bcd));
    EXPECT_EQ(BcdToDouble(bcd), -1234.5);
    // The top bit of bcd[1] carries the sign of a negative value.
    EXPECT_EQ(bcd[1] & 0x80, 0x80);
    EXPECT_FALSE(BcdFromDouble(1.0 / 0.0, bcd));
    // Bytes from nowhere still read as some number, within the 64 digits.
    std::memset(bcd, 0xFF, sizeof bcd);
    const std::string text = BcdToText(bcd, '.');
    // 66 allows for the 64 digits plus a sign and a decimal point.
    EXPECT_LE(text.size(), 66u);
}

TEST(WideText, RoundTripsAndReplacesMalformedInput) {
    const std::string text = "a\xC5\xBE\xE2\x82\xAC\xF0\x9F\x98\x80";  // a ž € 😀
    const std::u16string units = Utf8ToUtf16(text);
    EXPECT_EQ(units, (std::u16string{u'a', u'\u017E', u'\u20AC', 0xD83D, 0xDE00}));
    EXPECT_EQ(Utf16ToUtf8(units), text);
    // An overlong or a cut-short sequence each becomes a single replacement unit, and a lone
    // surrogate becomes the UTF-8 replacement bytes ahead of the following x.
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), (std::u16string{0xFFFD}));  // overlong
    EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), (std::u16string{0xFFFD}));   // cut short
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");  // lone surrogate
}

}  // namespace
}  // namespace kiv
