// The device's ticker list, fetched over HTTP ("GET /bm-upi/tickers.txt HTTP/1.0"): after
// the answer's header, one ticker per line as "name;digits" (digits of the tick size; 0
// when missing or not a number; "," parts the fields too), blank lines skipped.
//
// The answer is outside input: it is read only when the status line says 200, the whole
// answer is bounded (kMaxTickerAnswerBytes), and an answer without a header end or without
// a single ticker is refused, so a bad answer never replaces a good stored list. Plain
// code, one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace devicelink {

inline constexpr std::string_view kTickerListRequest = "GET /bm-upi/tickers.txt HTTP/1.0\r\n\r\n";
inline constexpr int kTickerListPort = 80;
inline constexpr size_t kMaxTickerAnswerBytes = 1024 * 1024;
// More digits than this is no tick size a price in 32 bits can use.
inline constexpr int kMaxTickDigits = 9;

struct TDeviceTicker {
    std::string Name;
    int Digits = 0;
};

enum class TTickerListFault { None, TooLarge, NotHttp, BadStatus, NoBody, NoTickers };

struct TTickerList {
    TTickerListFault Fault = TTickerListFault::None;
    int Status = 0;  // the HTTP status, 0 when there is no status line
    std::vector<TDeviceTicker> Tickers;
};

TTickerList ParseTickerAnswer(std::string_view answer);

// The fault for the log: "HTTP status 404", "answer over 1048576 bytes", …
std::string TickerListFaultText(const TTickerList& list);

// The tick size of the digits in the general form: "1", "0.1", "0.01", …
std::string TickSizeText(int digits);
// The tick size text back as a number ("." or "," as decimal separator); false when it is
// not a positive number.
bool ReadTickSize(std::string_view text, double& tick_size);

}  // namespace devicelink
