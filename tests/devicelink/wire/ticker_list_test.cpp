// The ticker list over HTTP as outside input: status checked, size bounded, a bad answer
// refused as a whole.
#include "devicelink/wire/ticker_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace devicelink {
namespace {

// Each ticker becomes name:digits followed by a space, so an empty list renders as "" and every
// expected string ends in a space.
std::string Names(const TTickerList& list) {
    std::string text;
    for (const TDeviceTicker& t : list.Tickers) text += t.Name + ":" + std::to_string(t.Digits) + " ";
    return text;
}

// answer is the raw reply, status line and headers included. tickers is the expected Names text,
// which is empty whenever a fault is expected.
struct AnswerCase {
    const char* name;
    std::string answer;
    TTickerListFault fault;
    const char* tickers;
};

class TickerAnswerCases : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TickerAnswerCases, ReadsOrRefuses) {
    const TTickerList list = ParseTickerAnswer(GetParam().answer);
    EXPECT_EQ(list.Fault, GetParam().fault) << TickerListFaultText(list);
    EXPECT_EQ(Names(list), GetParam().tickers);
}

// The blank line after the headers ends them; the body of ticker lines follows it.
const std::string kHeader = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

// Either ';' or ',' separates name and digits, repeats included, and blanks are trimmed. A missing
// digit count, a non-number or 99 keeps the ticker with 0 digits. A status other than 200 refuses
// the whole answer even when a body follows. For TooLarge, the body alone is kMaxTickerAnswerBytes
// long, so the answer as a whole exceeds that bound.
INSTANTIATE_TEST_SUITE_P(
    Answers, TickerAnswerCases,
    ::testing::Values(
        AnswerCase{"AsTheDeviceWritesIt", kHeader + "ABC;2\r\nXYZ ; 4\r\nQQ;;3\r\n", TTickerListFault::None,
                   "ABC:2 XYZ:4 QQ:3 "},
        AnswerCase{"Plain", kHeader + "ABC,2\r\nXYZ,4\r\n", TTickerListFault::None, "ABC:2 XYZ:4 "},
        AnswerCase{"BlankLinesSkipped", kHeader + "ABC,2\r\n\r\n  \r\nXYZ,4", TTickerListFault::None, "ABC:2 XYZ:4 "},
        AnswerCase{"DigitsMissingOrBad", kHeader + "ABC\nXYZ, x\nQQ,,3\nLONG,99\n", TTickerListFault::None,
                   "ABC:0 XYZ:0 QQ:3 LONG:0 "},
        AnswerCase{"NamesTrimmed", kHeader + "  ABC , 2 \n", TTickerListFault::None, "ABC:2 "},
        AnswerCase{"LineFeedsOnly", "HTTP/1.1 200 OK\nServer: x\n\nABC,1\n", TTickerListFault::None, "ABC:1 "},
        AnswerCase{"NotFound", "HTTP/1.0 404 Not Found\r\n\r\nABC,2\r\n", TTickerListFault::BadStatus, ""},
        AnswerCase{"ServerError", "HTTP/1.0 500 Oops\r\n\r\nABC,2\r\n", TTickerListFault::BadStatus, ""},
        AnswerCase{"NoStatusLine", "ABC,2\r\nXYZ,4\r\n", TTickerListFault::NotHttp, ""},
        AnswerCase{"Nothing", "", TTickerListFault::NotHttp, ""},
        AnswerCase{"HeaderCutOff", "HTTP/1.0 200 OK\r\nContent-Type: te", TTickerListFault::NoBody, ""},
        AnswerCase{"EmptyBody", kHeader, TTickerListFault::NoTickers, ""},
        AnswerCase{"OnlyBlankLines", kHeader + "\r\n\r\n,,\r\n", TTickerListFault::NoTickers, ""},
        AnswerCase{"TooLarge", kHeader + std::string(kMaxTickerAnswerBytes, 'A'), TTickerListFault::TooLarge, ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// The fault text carries the number read from the status line.
TEST(TickerListTest, FaultTextNamesTheStatus) {
    EXPECT_EQ(TickerListFaultText(ParseTickerAnswer("HTTP/1.0 404 Not Found\r\n\r\n")), "HTTP status 404");
}

// Digit counts are written as plain decimals and read back as 10 to the minus digits. A decimal
// comma is also accepted. Empty text, non-numbers, zero, negatives and 1e999 are refused.
TEST(TickSizeTextTest, GeneralFormAndBack) {
    const std::pair<int, const char*> cases[] = {{0, "1"}, {1, "0.1"}, {2, "0.01"}, {4, "0.0001"}, {9, "0.000000001"}};
    for (const auto& [digits, text] : cases) {
        EXPECT_EQ(TickSizeText(digits), text);
        double size = 0;
        ASSERT_TRUE(ReadTickSize(text, size));
        EXPECT_DOUBLE_EQ(size, 1 / std::pow(10.0, digits));
    }
    double size = 7;
    EXPECT_TRUE(ReadTickSize("0,01", size));
    EXPECT_DOUBLE_EQ(size, 0.01);
    for (const char* bad : {"", "x", "0", "-1", "1e999"}) EXPECT_FALSE(ReadTickSize(bad, size)) << bad;
}

}  // namespace
}  // namespace devicelink
