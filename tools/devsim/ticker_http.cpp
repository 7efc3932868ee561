/*
 * Builds the HTTP/1.0 answer to a ticker-list request from the request text alone. The caller
 * gathers bytes until RequestComplete holds and sends what TickerAnswer returns, each answer plain
 * text with its Content-Length.
 */
#include "ticker_http.h"

namespace devsim {

namespace {

const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

std::string Answer(int status, const std::string& body) {
    return "HTTP/1.0 " + std::to_string(status) + " " + Reason(status) +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

bool RequestComplete(const std::string& request) {
    return request.find("\r\n\r\n") != std::string::npos || request.find("\n\n") != std::string::npos;
}

std::string TickerAnswer(const std::string& request, const std::string& ticker_list, int status) {
    // An unfinished or oversized header gets 400 with an empty body.
    if (!RequestComplete(request) || request.size() > kMaxRequestBytes) return Answer(400, "");
    const std::string first_line = request.substr(0, request.find_first_of("\r\n"));
    // The space after the path requires that exact path, so a query string or longer path gets
    // 404.
    if (first_line.rfind("GET /bm-upi/tickers.txt ", 0) != 0) return Answer(404, "");
    return Answer(status, status == 200 ? ticker_list : "");
}

}  // namespace devsim
