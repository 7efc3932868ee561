/*
 * Writes log lines stamped with the local time and milliseconds to an appended file or to standard
 * error. A single mutex serialises writers across connection threads. Printable escapes control
 * characters so each entry stays on one line.
 */
#include "server_log.h"

#include <chrono>
#include <ctime>

namespace qdxd {

ServerLog::~ServerLog() {
    if (file_ != nullptr) std::fclose(file_);
}

// The file is opened before the lock is taken, and it replaces any file opened earlier. With an
// empty path the log keeps writing to standard error.
bool ServerLog::Open(const std::string& path) {
    if (path.empty()) return true;
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) return false;
    std::lock_guard<std::mutex> hold(mutex_);
    if (file_ != nullptr) std::fclose(file_);
    file_ = file;
    return true;
}

void ServerLog::Write(std::string_view text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The sub-second remainder of the time, 0 to 999.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
    // The line is formatted outside the lock, and the text is cut to 4000 bytes so one entry
    // cannot grow without bound.
    const std::string line = stamp + Printable(text, 4000) + "\n";
    std::lock_guard<std::mutex> hold(mutex_);
    std::FILE* out = file_ != nullptr ? file_ : stderr;
    std::fputs(line.c_str(), out);
    // Flushing each line makes it visible at once, even if the process dies.
    std::fflush(out);
}

std::string Printable(std::string_view text, size_t max_length) {
    std::string out;
    for (char c : text) {
        // The limit counts output bytes, so each escape such as \x01 uses four of them. "..." is
        // added only when input remains.
        if (out.size() >= max_length) {
            out += "...";
            break;
        }
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace qdxd
