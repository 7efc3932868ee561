// Unattended progress as a terminal shows it: one line rewritten in place ("\r") while an
// item runs, cleared before the next log line, so the summary still stands on lines of
// its own; into a pipe every progress line is a line of its own and no "\r" is written.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/headless_fixture.h"

namespace app_test {
namespace {

constexpr const char* kClearLine = "\r\033[K";
constexpr const char* kProgress = " bars so far, ";

// Where the program's standard error goes: the test reads `ours`, the program writes `theirs`.
struct ErrorChannel {
    int ours = -1;
    int theirs = -1;
    ~ErrorChannel() {
        if (ours >= 0) ::close(ours);
        if (theirs >= 0) ::close(theirs);
    }
};

// A pseudo-terminal in raw mode, so the bytes arrive as written ("\n" not made "\r\n").
bool OpenTerminal(ErrorChannel& channel) {
    channel.ours = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (channel.ours < 0 || ::grantpt(channel.ours) != 0 || ::unlockpt(channel.ours) != 0) return false;
    const char* name = ::ptsname(channel.ours);
    if (name == nullptr) return false;
    channel.theirs = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios modes{};
    if (channel.theirs < 0 || ::tcgetattr(channel.theirs, &modes) != 0) return false;
    ::cfmakeraw(&modes);
    return ::tcsetattr(channel.theirs, TCSANOW, &modes) == 0;
}

bool OpenPipe(ErrorChannel& channel) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    channel.ours = fds[0];
    channel.theirs = fds[1];
    return true;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// What a terminal shows of each line: the text after the last "\r" before its newline.
std::vector<std::string> ShownLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        const size_t cr = line.rfind(kClearLine);
        if (cr != std::string::npos) line = line.substr(cr + std::string(kClearLine).size());
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

class HeadlessTerminalTest : public HeadlessTest {
protected:
    // Starts vorn --headless on a long item the server stops answering in the middle of,
    // with its standard error on `err`; progress every 50 ms.
    void StartLongItem(int err) {
        WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 0, 0, 600));
        WriteCatalogue({NewItem("EURUSD", "M1", 60)});
        ASSERT_NO_FATAL_FAILURE(StartServer({"--silent-after", "60"}));
        std::vector<std::string> args = {"--headless"};
        for (const std::string& a : Arguments({"/g", "/x", "/b:5", "--start-now"})) args.push_back(a);
        ::setenv("VORN_PROGRESS_SECONDS", "0.05", 1);
        vorn_.StartWithErrorOn(args, err);
        ::unsetenv("VORN_PROGRESS_SECONDS");
    }

    // Reads what the program writes until `enough` holds or the writing side closes
    // (at most a minute); true when `enough` came to hold.
    bool ReadUntil(int fd, const std::function<bool(const std::string&)>& enough) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!enough(text_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) return enough(text_);  // a terminal says EIO once nobody writes to it
            text_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    // Runs the long item to three progress updates, stops it with a signal and reads all it wrote.
    void RunAndStop(ErrorChannel& channel) {
        ASSERT_NO_FATAL_FAILURE(StartLongItem(channel.theirs));
        ::close(channel.theirs);
        channel.theirs = -1;
        ASSERT_TRUE(ReadUntil(channel.ours, [](const std::string& text) { return Count(text, kProgress) >= 3; }))
            << text_;
        vorn_.Signal(SIGTERM);
        ReadUntil(channel.ours, [](const std::string&) { return false; });
        EXPECT_EQ(vorn_.Wait(), 128 + SIGTERM) << text_;
        ASSERT_EQ(server_.Stop(), 0);
    }

    VornProcess vorn_;
    std::string text_;
};

TEST_F(HeadlessTerminalTest, OnATerminalProgressIsOneLineRewrittenInPlace) {
    ErrorChannel terminal;
    ASSERT_TRUE(OpenTerminal(terminal));
    ASSERT_NO_FATAL_FAILURE(RunAndStop(terminal));
    // Every update starts by clearing the line, and none ends it.
    EXPECT_GE(Count(text_, std::string(kClearLine) + "EURUSD M1: "), 3u) << text_;
    const std::vector<std::string> shown = ShownLines(text_);
    for (const std::string& line : shown) EXPECT_EQ(line.find(kProgress), std::string::npos) << line;
    // The log lines and the summary stand whole on lines of their own.
    auto has_line = [&](const std::string& part) {
        for (const std::string& line : shown)
            if (line.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has_line("Stop download.")) << text_;
    EXPECT_TRUE(has_line("Pass stopped by a signal: 0 of 1 items stored, ")) << text_;
    // Nothing is left on the last line after the summary.
    ASSERT_FALSE(text_.empty());
    EXPECT_EQ(text_.back(), '\n');
}

TEST_F(HeadlessTerminalTest, IntoAPipeEveryProgressLineStandsOnItsOwn) {
    ErrorChannel pipe;
    ASSERT_TRUE(OpenPipe(pipe));
    ASSERT_NO_FATAL_FAILURE(RunAndStop(pipe));
    EXPECT_EQ(text_.find('\r'), std::string::npos) << text_;
    const std::vector<std::string> lines = ShownLines(text_);
    size_t progress_lines = 0;
    for (const std::string& line : lines)
        if (line.find(kProgress) != std::string::npos) {
            ++progress_lines;
            EXPECT_NE(line.find("EURUSD M1: "), std::string::npos) << line;
        }
    EXPECT_GE(progress_lines, 3u) << text_;
    bool summary = false;
    for (const std::string& line : lines) summary = summary || line.find("Pass stopped by a signal: ") != std::string::npos;
    EXPECT_TRUE(summary) << text_;
}

}  // namespace
}  // namespace app_test
