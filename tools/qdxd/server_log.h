// The server's log: one line per event, with the time, to a file or standard error.
// Shared by every connection thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace qdxd {

class ServerLog {
public:
    ServerLog() = default;
    ~ServerLog();
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    // Appends to path; empty for standard error. False when the file cannot be opened.
    bool Open(const std::string& path);

    // "2024-06-28 12:00:00.123 " + text, one line; control characters in text are escaped
    // so a client cannot forge lines.
    void Write(std::string_view text);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;  // null: standard error
};

// text with control characters written as \n, \r, \t or \xHH, cut to max_length bytes.
std::string Printable(std::string_view text, size_t max_length = 200);

}  // namespace qdxd
