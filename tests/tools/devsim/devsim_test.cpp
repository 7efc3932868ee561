// devsim as the link sees it: device lines of a generated market read by the project's own
// line reader, one line per symbol per period, faster on request; lines split across
// writes, malformed lines, a dropped connection; the ticker list over HTTP.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devicelink/wire/device_line.h"
#include "devicelink/wire/device_line_reader.h"
#include "devicelink/wire/ticker_list.h"
#include "kiv/datetime.h"
#include "tests/support/devsim_process.h"

namespace {

using devicelink::TDeviceBar;
using devicelink::TDeviceLineReader;

// The bars of a stream, with their local (device) times: the lines parsed one by one.
std::vector<TDeviceBar> LocalBars(const std::string& bytes, int& malformed) {
    // A last piece with no newline is still parsed. A stream that ends in a newline yields no
    // empty piece, because pos then equals the size and the loop stops.
    std::vector<TDeviceBar> bars;
    malformed = 0;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t feed = bytes.find('\n', pos);
        if (feed == std::string::npos) feed = bytes.size();
        TDeviceBar bar;
        if (devicelink::ParseDeviceLine(bytes.substr(pos, feed - pos), bar) == devicelink::TDeviceLineFault::None)
            bars.push_back(bar);
        else
            ++malformed;
        // At the end, feed equals the size, so pos goes one past it and the loop ends.
        pos = feed + 1;
    }
    return bars;
}

// Returns only the "HH:MM" part of the time of day; the eight-byte buffer holds those five
// characters and the terminator.
std::string Minute(kiv::TDateTime t) {
    int h, m, s, ms;
    kiv::DecodeTime(t, h, m, s, ms);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", h, m);
    return text;
}

class DevsimTest : public ::testing::Test {
protected:
    // Fails the test with devsim's own error text if the process cannot be started.
    void Start(std::vector<std::string> args) {
        ASSERT_TRUE(devsim_.Start(args)) << devsim_.error();
    }
    vorn_test::DevsimProcess devsim_;
};

TEST_F(DevsimTest, OneLinePerSymbolPerPeriodFromTheStart) {
    Start({"--symbols", "ABC:2,XYZ:4", "--start", "200503041030", "--history", "3", "--minutes", "3"});
    const vorn_test::StreamRead read = vorn_test::ReadDeviceLines(devsim_.port(), 6);
    int malformed = 0;
    const std::vector<TDeviceBar> bars = LocalBars(read.bytes, malformed);
    EXPECT_EQ(malformed, 0);
    // Two symbols and three minutes give six bars, interleaved per minute. Example: bar 3 is
    // XYZ_M1 at 10:31 (3 % 2 = 1, 3 / 2 = 1).
    ASSERT_EQ(bars.size(), 6u);
    const char* symbols[] = {"ABC_M1", "XYZ_M1"};
    const char* minutes[] = {"10:30", "10:31", "10:32"};
    for (size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i].Symbol, symbols[i % 2]);
        EXPECT_EQ(Minute(bars[i].StaTS), minutes[i / 2]);
        EXPECT_LE(bars[i].Low, std::min(bars[i].Opn, bars[i].Cls));
        EXPECT_GE(bars[i].High, std::max(bars[i].Opn, bars[i].Cls));
        EXPECT_GE(bars[i].Vol, 1);
    }
    // Every connection gets the same bars.
    EXPECT_EQ(vorn_test::ReadDeviceLines(devsim_.port(), 6).bytes, read.bytes);
    // devsim must end with status 0 when it is stopped.
    EXPECT_EQ(devsim_.Stop(), 0);
}

TEST_F(DevsimTest, FasterOnRequestAndNothingPastTheLastBar) {
    // Three symbols over four minutes give 12 lines, 10 ms apart.
    Start({"--interval-ms", "10", "--minutes", "4"});  // three symbols, no history
    const int fd = vorn_test::ConnectLoopback(devsim_.port());
    ASSERT_GE(fd, 0);
    const vorn_test::StreamRead read = vorn_test::ReadLines(fd, 12);
    int malformed = 0;
    EXPECT_EQ(LocalBars(read.bytes, malformed).size(), 12u);
    // The stream stays open after the last bar, with nothing more on it.
    pollfd p{fd, POLLIN, 0};
    // A return of 0 means 100 ms passed with neither data nor a hangup on the socket.
    EXPECT_EQ(::poll(&p, 1, 100), 0);
    ::close(fd);
}

TEST_F(DevsimTest, SplitLinesArriveInPiecesAndReadWhole) {
    Start({"--start", "200503041030", "--history", "2", "--minutes", "2", "--split", "7", "--split-pause-ms", "5"});
    const vorn_test::StreamRead read = vorn_test::ReadDeviceLines(devsim_.port(), 6);
    // Shows that at least one read stopped mid-line, so the reader below really had to join
    // pieces.
    EXPECT_GT(read.reads_ending_mid_line, 0);
    TDeviceLineReader reader;
    std::vector<TDeviceBar> bars;
    reader.Feed(read.bytes, bars);
    EXPECT_EQ(bars.size(), 6u);
    EXPECT_EQ(reader.Counts().Malformed, 0);
}

TEST_F(DevsimTest, MalformedLinesBetweenTheGoodOnes) {
    Start({"--start", "200503041030", "--history", "2", "--minutes", "2", "--malformed-every", "2"});
    // Three symbols, two bars: g g m g g m g g.
    const vorn_test::StreamRead read = vorn_test::ReadDeviceLines(devsim_.port(), 8);
    TDeviceLineReader reader;
    std::vector<TDeviceBar> bars;
    reader.Feed(read.bytes, bars);
    EXPECT_EQ(bars.size(), 6u);
    // Malformed lines count as lines, so 6 good and 2 malformed make 8.
    EXPECT_EQ(reader.Counts().Lines, 8);
    EXPECT_EQ(reader.Counts().Malformed, 2);
}

TEST_F(DevsimTest, DropsTheConnectionAfterNLines) {
    Start({"--history", "10", "--drop-after", "4"});
    // Asks for far more lines than devsim sends, so the read ends only when the connection closes.
    const vorn_test::StreamRead read = vorn_test::ReadDeviceLines(devsim_.port(), 100);
    EXPECT_TRUE(read.closed);
    int malformed = 0;
    EXPECT_EQ(LocalBars(read.bytes, malformed).size(), 4u);
}

TEST_F(DevsimTest, ServesTheTickerList) {
    // Port 0 lets devsim choose its port, which ticker_port then reports; a value of 0 would mean
    // it never listened.
    Start({"--http-port", "0", "--symbols", "ABC:2,LONGNAME:0"});
    ASSERT_NE(devsim_.ticker_port(), 0);
    const std::string answer =
        vorn_test::HttpExchange(devsim_.ticker_port(), std::string(devicelink::kTickerListRequest));
    const devicelink::TTickerList list = devicelink::ParseTickerAnswer(answer);
    ASSERT_EQ(list.Fault, devicelink::TTickerListFault::None) << answer;
    // Parted with ";" as the device's web server writes it.
    EXPECT_NE(answer.find("\r\n\r\nABC;2\r\nLONGNAME;0\r\n"), std::string::npos) << answer;
    ASSERT_EQ(list.Tickers.size(), 2u);
    EXPECT_EQ(list.Tickers[0].Name, "ABC");
    EXPECT_EQ(list.Tickers[0].Digits, 2);
    EXPECT_EQ(list.Tickers[1].Name, "LONGNAME");
    EXPECT_EQ(list.Tickers[1].Digits, 0);
    // Any other path gets 404, and the parser keeps that status.
    const std::string other = vorn_test::HttpExchange(devsim_.ticker_port(), "GET /other HTTP/1.0\r\n\r\n");
    EXPECT_EQ(devicelink::ParseTickerAnswer(other).Status, 404);
}

TEST_F(DevsimTest, AnswersTheTickerListWithTheStatusAskedFor) {
    Start({"--http-port", "0", "--ticker-status", "500"});
    const devicelink::TTickerList list = devicelink::ParseTickerAnswer(
        vorn_test::HttpExchange(devsim_.ticker_port(), std::string(devicelink::kTickerListRequest)));
    // A non-200 answer is a fault, and the status it carried is kept.
    EXPECT_EQ(list.Fault, devicelink::TTickerListFault::BadStatus);
    EXPECT_EQ(list.Status, 500);
}

// Runs devsim with the arguments; its exit status and standard output.
int RunDevsim(const std::string& args, std::string& output) {
    // The command goes through the shell, so "''" becomes one empty argument. 2>&1 puts error text
    // into the output too.
    const std::string command = std::string(VORN_TEST_HELPER_DIR) + "/devsim " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // Death by a signal counts as -1, never as an exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DevsimCommandLineTest, HelpDocumentsEveryOption) {
    std::string help;
    ASSERT_EQ(RunDevsim("--help", help), 0);
    for (const char* option : {"--listen", "--port", "--http-port", "--symbols", "--seed", "--period", "--start",
                               "--history", "--interval-ms", "--minutes", "--split", "--split-pause-ms",
                               "--malformed-every", "--drop-after", "--ticker-status", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(DevsimCommandLineTest, WrongArgumentsExitWithTwo) {
    // Each of these, including an option with no value, must exit with 2 and point to --help.
    for (const char* args : {"--port 70000", "--symbols ''", "--start 2005", "--bogus 1", "--split"}) {
        std::string output;
        EXPECT_EQ(RunDevsim(args, output), 2) << args;
        EXPECT_NE(output.find("Try 'devsim --help'"), std::string::npos) << args;
    }
}

}  // namespace
