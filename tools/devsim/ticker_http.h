// The ticker list over HTTP, as the device's web server answers it: any GET of
// /bm-upi/tickers.txt gets the list (or the status --ticker-status asks for), any other
// path 404. The connection closes after the answer (HTTP/1.0).
#pragma once

#include <cstddef>
#include <string>

namespace devsim {

// A request is read up to its blank line; a longer one is answered 400.
inline constexpr size_t kMaxRequestBytes = 16 * 1024;

// Whether the request text holds its whole header.
bool RequestComplete(const std::string& request);

// The whole answer, header and body, to the request.
std::string TickerAnswer(const std::string& request, const std::string& ticker_list, int status);

}  // namespace devsim
