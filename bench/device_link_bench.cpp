// The receiving-device link: device lines per second read from a loopback socket (the
// baseline: the same bytes, only read), read and parsed, read, parsed and stored through
// the main window's writer into a "rorUror" folder, and read, parsed and sent as ticks to
// 10 charting programs over loopback, all in the same run.
//
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON
//   cmake --build build-rel --target device_link_bench && build-rel/bin/device_link_bench
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/vornwnd.h"
#include "bench/loopback_port.h"
#include "devicelink/wire/device_line_reader.h"
#include "devicelink/wire/device_ticks.h"
#include "distribution/wire/dbc_packets.h"
#include "platform/paths.h"
#include "settings/reg.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSymbols = 20;
constexpr int kMinutes = 10000;      // per symbol: 200,000 lines in all
constexpr int kSendMinutes = 1000;   // the lines sent to clients: 20,000, mostly four ticks each
constexpr int kClients = 10;
constexpr size_t kHelloSize = 300;
constexpr size_t kReadSize = 65536;

double SecondsSince(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

std::string Ticker(int s) { return "SYM" + std::to_string(s); }

// One line per symbol per minute from 2024-03-04 00:00 on, in the order the device sends.
std::string DeviceLines(int minutes) {
    std::string text;
    text.reserve(size_t(kSymbols) * size_t(minutes) * 56);
    char line[128];
    for (int m = 0; m < minutes; ++m) {
        const int day = 4 + m / 1440, hour = (m % 1440) / 60, minute = m % 60;
        for (int s = 0; s < kSymbols; ++s) {
            const double price = 100 + s + (m % 97) * 0.01;
            std::snprintf(line, sizeof line, "%s,1,202403%02d,%02d%02d00,%.2f,%.2f,%.2f,%.2f,%d\r\n", Ticker(s).c_str(),
                          day, hour, minute, price, price + 0.05, price - 0.04, price + 0.01, 1 + (m + s) % 20);
            text += line;
        }
    }
    return text;
}

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void SendAll(int fd, const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) std::exit(1);
        sent += size_t(n);
    }
}

// Sends the bytes over loopback from a thread; consume gets every read on this thread.
double ThroughSocket(const std::string& bytes, const std::function<void(std::string_view)>& consume) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    socklen_t size = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        std::exit(1);
    std::thread writer([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
        SendAll(fd, bytes.data(), bytes.size());
        ::close(fd);
    });
    const int fd = ::accept(listener, nullptr, nullptr);
    std::vector<char> buffer(kReadSize);
    const auto begin = Clock::now();
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        consume(std::string_view(buffer.data(), size_t(n)));
    }
    const double seconds = SecondsSince(begin);
    writer.join();
    ::close(fd);
    ::close(listener);
    return seconds;
}

// A fresh home with one "rorUror" folder holding every symbol's one-minute item.
void Configure(const std::string& home) {
    platform::ForceDirectories(home);
    setenv("VORN_HOME", home.c_str(), 1);
    setenv("VORN_REGISTRY", (home + "/registry.reg").c_str(), 1);
    const std::string folder = home + "/device/";
    platform::ForceDirectories(folder);
    TDm dm;
    dm.TblSources.AppendRecord({true, folder, std::string("rorUror")});
    for (int s = 0; s < kSymbols; ++s)
        dm.TblOptionsDir.AppendRecord({Ticker(s), int64_t(60), true, Ticker(s) + "_M1", kiv::UnixDateDelta,
                                       kiv::TValue(), std::string("M1"), false, false});
    settings::SaveTableToTextFile(folder + "IMASTER", ';', dm.TblOptionsDir, "");
    settings::SaveTableToRegistry(settings::HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4\\Sources", dm.TblSources);
    settings::RegWriteString(settings::HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4", "MSPath", folder);
    settings::RegWriteString(settings::HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4", "SendOrSave", "0");
}

void Report(const char* what, double lines, double seconds, double baseline_rate) {
    std::printf("%-38s %12.0f lines/s  (%.3fx the plain read)\n", what, lines / seconds,
                lines / seconds / baseline_rate);
}

// The bytes a charting program that asked for every symbol is owed for the lines' ticks:
// the ticks each bar makes at the tick size of a ticker the list does not hold.
size_t TickBytes(const std::string& lines) {
    devicelink::TDeviceLineReader reader;
    std::vector<devicelink::TDeviceBar> bars;
    reader.Feed(lines, bars);
    size_t bytes = 0;
    for (const devicelink::TDeviceBar& bar : bars) {
        devicelink::TScaledBar scaled;
        if (!devicelink::ScaleDeviceBar(bar.Opn, bar.High, bar.Low, bar.Cls, bar.Vol, 0.0001, scaled)) continue;
        distribution::DbcDataRecord record;
        record.name = bar.Symbol;
        bytes += devicelink::BarAsTicks(scaled).Ticks.size() * distribution::BuildDataPacket(record, 0, 0).size();
    }
    return bytes;
}

// A charting program on a thread: says hello, asks for every symbol's one-minute bars and
// reads until it has what it is owed (or the server drops it).
class TChartClient {
public:
    TChartClient(int port, size_t tick_bytes) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = Loopback(port);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) std::exit(1);
        distribution::DbcBytes greeting = distribution::BuildHello("bench", kHelloSize);
        size_t owed = kHelloSize + tick_bytes;
        for (int s = 0; s < kSymbols; ++s) {
            const distribution::DbcBytes request = distribution::BuildCommand(Ticker(s) + "_M1", 0, 0);
            greeting.insert(greeting.end(), request.begin(), request.end());
            owed += distribution::BuildStatus(0, 0).size();
        }
        SendAll(fd_, reinterpret_cast<const char*>(greeting.data()), greeting.size());
        reader_ = std::thread([this, owed] {
            std::vector<char> chunk(1 << 16);
            size_t got = 0;
            while (got < owed) {
                const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
                if (n <= 0) break;
                got += size_t(n);
            }
            complete_ = got == owed;
            done_ = true;
        });
    }
    ~TChartClient() {
        reader_.join();
        ::close(fd_);
    }
    bool Done() const { return done_; }
    bool Complete() const { return complete_; }

private:
    int fd_ = -1;
    std::thread reader_;
    std::atomic<bool> done_{false};
    std::atomic<bool> complete_{false};
};

// The bytes through a loopback socket into the window, read by read as the device link
// hands them over; the event loop turns after every read, as in the program (the waiting
// bars are saved there, the clients written to).
void IntoWindow(TVornWnd& wnd, const std::string& bytes) {
    devicelink::TDeviceLineReader reader;
    std::vector<devicelink::TDeviceBar> bars;
    ThroughSocket(bytes, [&](std::string_view chunk) {
        bars.clear();
        const devicelink::TDeviceLineCounts read = reader.Feed(chunk, bars);
        wnd.SckSMIRead(bars, read);
        QCoreApplication::processEvents();
    });
}

void RunUntil(const std::function<bool()>& condition) {
    while (!condition()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Seconds from the first byte read until every client has every tick; false in complete
// when a client was dropped.
double SendToClients(TVornWnd& wnd, const std::string& bytes, bool& complete) {
    const size_t tick_bytes = TickBytes(bytes);
    std::vector<std::unique_ptr<TChartClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<TChartClient>(wnd.Ms1.ListeningPort(), tick_bytes));
        // Taken in one by one: the listening queue is short.
        RunUntil([&] { return wnd.Ms1.Clients().size() == clients.size(); });
    }
    RunUntil([&] {
        size_t asked = 0;
        for (const auto& c : wnd.Ms1.Clients()) asked += c->Subscriptions.size();
        return asked == size_t(kClients) * kSymbols;
    });
    const auto begin = Clock::now();
    IntoWindow(wnd, bytes);
    RunUntil([&] {
        for (const auto& c : clients)
            if (!c->Done()) return false;
        return true;
    });
    const double seconds = SecondsSince(begin);
    complete = true;
    for (const auto& c : clients) complete = complete && c->Complete();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::string bytes = DeviceLines(kMinutes);
    const double lines = double(kSymbols) * kMinutes;
    std::printf("%d device lines, %.1f MB, reads of %zu bytes\n", int(lines), double(bytes.size()) / 1e6, kReadSize);

    size_t read_bytes = 0;
    const double plain = ThroughSocket(bytes, [&](std::string_view chunk) { read_bytes += chunk.size(); });
    if (read_bytes != bytes.size()) return 1;
    const double plain_rate = lines / plain;
    std::printf("%-38s %12.0f lines/s\n", "read from the socket", plain_rate);

    devicelink::TDeviceLineReader reader;
    std::vector<devicelink::TDeviceBar> bars;
    const double parsed = ThroughSocket(bytes, [&](std::string_view chunk) {
        bars.clear();
        reader.Feed(chunk, bars);
    });
    Report("read and parsed", lines, parsed, plain_rate);

    char home_template[] = "/tmp/device_link_bench.XXXXXX";
    const char* home = ::mkdtemp(home_template);
    if (home == nullptr) return 1;
    Configure(home);
    int status = 0;
    {
        TVornWnd wnd;
        wnd.FormShow({});
        wnd.SMI.Stop();  // the bench feeds the window itself
        const auto begin = Clock::now();
        IntoWindow(wnd, bytes);
        // As closing the window does: what still waits is saved, the bars synced and the
        // catalogue saved count too.
        wnd.SaveWaitingDeviceBars();
        wnd.CloseStore();
        const double stored = SecondsSince(begin);
        Report("read, parsed and stored", lines, stored, plain_rate);
        std::printf("lines counted by the window: %d; target 200000 lines/s stored: %s\n", wnd.DeviceRecordCount,
                    lines / stored >= 200000 ? "met" : "NOT met");

        // Every bar is fresh: the send-or-save rule sends it, nothing is stored.
        wnd.FrmItemsList.EdtSendOrSave = true;
        wnd.FirstDeviceBatch = false;
        wnd.FrmItemsList.EdtMs = true;
        wnd.FrmItemsList.EdtMsPort = bench::FreeLoopbackPort();
        wnd.Ms1Activate();
        if (!wnd.Ms1.Active()) return 1;
        const std::string send_bytes = DeviceLines(kSendMinutes);
        const double send_lines = double(kSymbols) * kSendMinutes;
        bool complete = false;
        const double sent = SendToClients(wnd, send_bytes, complete);
        char what[64];
        std::snprintf(what, sizeof what, "read, parsed and sent to %d clients", kClients);
        Report(what, send_lines, sent, plain_rate);
        if (!complete) {
            std::printf("a client did not get every tick\n");
            status = 1;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
