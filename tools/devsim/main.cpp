// devsim: a receiving device on loopback for tests, the demo and users without the device.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "device_stream.h"
#include "market.h"
#include "options.h"

namespace {

// Written only by the signal handler and read by the server's run loop, so it is a volatile
// sig_atomic_t.
volatile std::sig_atomic_t stop_requested = 0;

void RequestStop(int) { stop_requested = 1; }

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    devsim::Options options;
    std::string error;
    if (!devsim::ParseOptions(args, options, error)) {
        std::cerr << "devsim: " << error << "\nTry 'devsim --help'.\n";
        return 2;
    }
    if (options.help) {
        std::cout << devsim::HelpText();
        return 0;
    }
    // Without --start the first bar lies history periods before now: --history 30 with --period 5
    // puts it 9000 seconds back.
    const int64_t first_wall = options.start.empty()
                                   ? devsim::WallNow() - int64_t{options.history} * options.period_minutes * 60
                                   : devsim::WallOfText(options.start);
    devsim::Market market(options, first_wall);
    devsim::DeviceServer server(options, market);
    if (!server.Listen(error)) {
        std::cerr << "devsim: cannot listen: " << error << "\n";
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Ignored so that writing to a client that has gone away fails the write instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    std::string first_line = "listening on " + server.DeviceAddress();
    if (options.http_port >= 0) first_line += " tickers on " + server.TickerAddress();
    std::printf("%s\n", first_line.c_str());
    // Flushed at once so a test reading standard output sees the address before any bars flow.
    std::fflush(stdout);
    server.Run(stop_requested);
    return 0;
}
