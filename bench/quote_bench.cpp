// Live quotes end to end: qdxd streams "UserQuotes" updates, and the main window's
// session receives them, applies them to the quote table and routes every one: ticks
// built and sent to 10 subscribed client programs on loopback sockets, the D-Bus texts,
// the spreadsheet's cells. Printed beside the rate at which the same session receives and
// applies the same stream with nothing routed, in the same run (windows before and after
// the routed one, averaged).
//
// The offered rate doubles from level to level, each on a fresh server and main window,
// until the routed handling falls behind: a rate it cannot keep up with leaves it working
// without a pause, so what it handles there is its capacity. Every level starts with
// nothing quoted (--user-quotes ""), so setting up runs before the stream; the window
// then follows every instrument as the program does (AddQuoteItem).
//
// The spreadsheet window is open all the while: its paints are counted against the
// frames its screen showed in the routed window, however fast the quotes came.
//
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON
//   cmake --build build-rel --target quote_bench qdxd && build-rel/bin/quote_bench
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/vorn_quotes.h"
#include "app/vornwnd.h"
#include "bench/bench_session_support.h"
#include "bench/loopback_port.h"
#include "distribution/wire/dbc_packets.h"
#include "quotes/windows/quotes_window.h"
#include "settings/reg.h"

namespace {

using namespace bench;

int clients_wanted = 10;  // the first argument may change it, to see what the clients cost
constexpr size_t kHelloSize = 300;
constexpr int kFirstRate = 5000;
constexpr int kLastRate = 640000;  // qdxd offers at most 1,000,000
constexpr double kWindowSeconds = 1.5;

// A client program: hello, every symbol asked for, then it reads whatever comes.
class Client {
public:
    Client(int port, const std::vector<std::string>& symbols) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror("connect");
            std::exit(1);
        }
        distribution::DbcBytes greeting = distribution::BuildHello("bench", kHelloSize);
        for (const std::string& symbol : symbols) {
            const distribution::DbcBytes ask = distribution::BuildCommand(symbol, 0, 0);
            greeting.insert(greeting.end(), ask.begin(), ask.end());
        }
        if (::send(fd_, greeting.data(), greeting.size(), MSG_NOSIGNAL) != ssize_t(greeting.size())) std::exit(1);
        reader_ = std::thread([this] {
            std::vector<char> chunk(1 << 16);
            for (;;) {
                const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
                if (n <= 0) return;
                bytes += size_t(n);
            }
        });
    }
    ~Client() {
        ::shutdown(fd_, SHUT_RDWR);
        reader_.join();
        ::close(fd_);
    }
    std::atomic<size_t> bytes{0};

private:
    int fd_ = -1;
    std::thread reader_;
};

// Runs the event loop for the window; the updates the quote table took meanwhile.
int64_t Window(const int64_t& posted, double seconds, double& measured) {
    const int64_t before = posted;
    const auto begin = Clock::now();
    while (SecondsSince(begin) < seconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    measured = SecondsSince(begin);
    return posted - before;
}

void Configure(const std::string& home) {
    setenv("VORN_HOME", home.c_str(), 1);
    setenv("VORN_REGISTRY", (home + "/registry.reg").c_str(), 1);
    setenv("VORN_PRESENCE_DIR", home.c_str(), 1);
    std::ofstream(home + "/accounts") << "rbench:bench\n";
    const std::string port = std::to_string(bench::FreeLoopbackPort());
    // Ticks to clients, asks and bids too; no items to download.
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"Ms", "1"}, {"MsPort", port},
                                      {"BidAskDownload", "1"}})
        settings::RegWriteString(settings::HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4", name, value);
}

struct Level {
    int offered = 0;
    double alone = 0;   // updates/s received and applied, nothing routed
    double routed = 0;  // updates/s end to end
    int collected = 0;  // quote updates collected for ticks in the routed window
    double client_mb = 0;
    int paints = 0;
    double frames = 0;
    double frame_ms = 0;
};

// One level: a fresh server offering `rate` updates a second and a fresh main window.
bool RunLevel(const std::string& home, int rate, Level& level) {
    Server server;
    if (!server.Start({"--accounts", home + "/accounts", "--generate", "7", "--history", "5", "--key-bits", "512",
                       "--quote-rate", std::to_string(rate), "--user-quotes", "", "--log", home + "/qdxd.log"})) {
        std::fprintf(stderr, "qdxd did not start (is it built next to this program?)\n");
        return false;
    }
    TVornWnd wnd;
    wnd.FormShow({"/u:rbench", "/p:bench", "/s:127.0.0.1:" + std::to_string(server.port())});
    wnd.Ms1Activate();
    wnd.Timer2Timer();
    kiv::TKivMemoryData& table = wnd.rDm.TblQuotes;
    kiv::TKivMemoryData& items = wnd.rDm.TblItems;
    if (!WaitFor([&] {
            return wnd.Sck.ConnState() == QDX_STATE_LOGGED_IN && !wnd.PassInProgress() && table.Active() &&
                   items.Active() && !items.IsEmpty();
        })) {
        std::fprintf(stderr, "the window did not log in\n");
        return false;
    }

    // Every instrument in the spreadsheet and asked for by every client.
    std::vector<std::string> names, symbols;
    for (items.First(); !items.Eof(); items.Next()) {
        if (!items.FieldByName("Enabled").AsBoolean()) continue;
        names.push_back(items.FieldByName("Name").AsString());
        for (const char* suffix : {"", "-ASK", "-BID"}) symbols.push_back(names.back() + suffix);
    }
    wnd.Quotes->Router.Sheet.SetNames(names);
    TFrmQuotes sheet(wnd.Quotes->Router, table);
    sheet.resize(400, 300);
    sheet.show();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < clients_wanted; ++i) clients.push_back(std::make_unique<Client>(wnd.Ms1.ListeningPort(), symbols));
    const size_t wanted = size_t(clients_wanted) * symbols.size();
    if (!WaitFor([&] {
            size_t ready = 0;
            for (const auto& c : wnd.Ms1.Clients()) ready += c->Subscriptions.size();
            return ready == wanted;
        })) {
        std::fprintf(stderr, "the clients did not subscribe\n");
        return false;
    }

    int64_t posted = 0;
    QObject::connect(&wnd.rDm, &TrDm::QuotePosted, [&](kiv::TKivMemoryData* t) { posted += t == &table; });
    auto route = [&](bool on) {
        // The window's own routing connection (TVornWnd::ConnectQuotes), off and on.
        QObject::disconnect(&wnd.rDm, &TrDm::QuotePosted, &wnd, nullptr);
        if (on)
            QObject::connect(&wnd.rDm, &TrDm::QuotePosted, &wnd, [&](kiv::TKivMemoryData* t) {
                if (t == &table) wnd.Quotes->Router.TblQuotesAfterPost(*t, wnd.rDm.DefQuotes.ChangedFields());
            });
    };
    // The stream starts as the window follows the instruments.
    for (const std::string& name : names) wnd.AddQuoteItem(name);
    if (!WaitFor([&] { return table.RecordCount() == int(names.size()); })) {
        std::fprintf(stderr, "the server did not quote the instruments followed\n");
        return false;
    }
    double seconds_a = 0, seconds_b = 0, seconds_c = 0, warm = 0;
    route(false);
    Window(posted, kWindowSeconds / 4, warm);
    const int64_t alone_before = Window(posted, kWindowSeconds, seconds_a);

    auto client_bytes = [&] {
        size_t bytes = 0;
        for (const auto& c : clients) bytes += c->bytes;
        return bytes;
    };
    const size_t bytes_before = client_bytes();
    const int collected_before = wnd.RealtimeRecordCount;
    const int paints_before = sheet.PaintCount();
    route(true);
    const int64_t routed = Window(posted, kWindowSeconds, seconds_b);
    level.paints = sheet.PaintCount() - paints_before;
    level.collected = wnd.RealtimeRecordCount - collected_before;
    route(false);
    const int64_t alone_after = Window(posted, kWindowSeconds, seconds_c);
    level.client_mb = double(client_bytes() - bytes_before) / 1e6;

    level.offered = rate;
    level.alone = double(alone_before + alone_after) / (seconds_a + seconds_c);
    level.routed = double(routed) / seconds_b;
    level.frame_ms = sheet.RepaintTimer().interval();
    level.frames = seconds_b * 1000 / level.frame_ms;
    clients.clear();
    wnd.Sck.Logout({.FireEvents = false});
    return level.collected > 0 && (clients_wanted == 0 || level.client_mb > 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    if (argc > 1) clients_wanted = std::max(0, std::atoi(argv[1]));
    char folder[] = "/tmp/vorn-quote-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string home = folder;
    Configure(home);
    platform::THeadlessPrompter quiet([](const std::string&) {});
    platform::TScopedPrompter prompter(quiet);

    std::printf("quote_bench: 7 instruments, %d clients x 21 symbols, windows of %.1f s\n", clients_wanted,
                kWindowSeconds);
    std::printf("%10s %16s %16s %7s %10s %12s %14s\n", "offered/s", "alone upd/s", "routed upd/s", "ratio",
                "collected", "client MB", "paints/frames");
    int result = 0;
    double capacity = 0;
    bool paints_ok = true;
    for (int rate = kFirstRate; rate <= kLastRate; rate *= 2) {
        Level level;
        if (!RunLevel(home, rate, level)) {
            std::fprintf(stderr, "no ticks reached the clients at %d updates/s\n", rate);
            result = 1;
            break;
        }
        std::printf("%10d %16.0f %16.0f %7.2f %10d %12.1f %7d/%-6.0f\n", level.offered, level.alone, level.routed,
                    level.routed / level.alone, level.collected, level.client_mb, level.paints, level.frames);
        std::fflush(stdout);
        capacity = std::max(capacity, level.routed);
        paints_ok = paints_ok && level.paints <= level.frames + 1;
        // Behind the offered rate: working without a pause, at its capacity.
        if (level.routed < 0.9 * rate) break;
    }
    std::printf("end to end: %.0f updates/s at most; target 50000: %s; paints within the frames: %s\n", capacity,
                capacity >= 50000 ? "met" : "NOT met", paints_ok ? "yes" : "NO");
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
