// The receiving-device link: device lines per second read from a loopback socket (the
// baseline: the same bytes, only read), read and parsed, and read, parsed and stored
// through the main window's writer into a "rorUror" folder, all in the same run.
//
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON
//   cmake --build build-rel --target device_link_bench && build-rel/bin/device_link_bench
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/vornwnd.h"
#include "devicelink/wire/device_line_reader.h"
#include "platform/paths.h"
#include "settings/reg.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSymbols = 20;
constexpr int kMinutes = 10000;  // per symbol: 200,000 lines in all
constexpr size_t kReadSize = 65536;

double SecondsSince(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

std::string Ticker(int s) { return "SYM" + std::to_string(s); }

// One line per symbol per minute from 2024-03-04 00:00 on, in the order the device sends.
std::string DeviceLines() {
    std::string text;
    text.reserve(size_t(kSymbols) * kMinutes * 56);
    char line[128];
    for (int m = 0; m < kMinutes; ++m) {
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

// Sends the bytes over loopback from a thread; consume gets every read on this thread.
double ThroughSocket(const std::string& bytes, const std::function<void(std::string_view)>& consume) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        std::exit(1);
    std::thread writer([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) std::exit(1);
            sent += size_t(n);
        }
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
std::string Configure(const std::string& home) {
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
    return folder;
}

void Report(const char* what, double lines, double seconds, double baseline) {
    std::printf("%-34s %12.0f lines/s  (%.2fx the plain read)\n", what, lines / seconds, baseline / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::string bytes = DeviceLines();
    const double lines = double(kSymbols) * kMinutes;
    std::printf("%d device lines, %.1f MB, reads of %zu bytes\n", int(lines), double(bytes.size()) / 1e6, kReadSize);

    size_t read_bytes = 0;
    const double plain = ThroughSocket(bytes, [&](std::string_view chunk) { read_bytes += chunk.size(); });
    if (read_bytes != bytes.size()) return 1;
    std::printf("%-34s %12.0f lines/s\n", "read from the socket", lines / plain);

    devicelink::TDeviceLineReader reader;
    std::vector<devicelink::TDeviceBar> bars;
    const double parsed = ThroughSocket(bytes, [&](std::string_view chunk) {
        bars.clear();
        reader.Feed(chunk, bars);
    });
    Report("read and parsed", lines, parsed, plain);

    char home_template[] = "/tmp/device_link_bench.XXXXXX";
    const char* home = ::mkdtemp(home_template);
    if (home == nullptr) return 1;
    Configure(home);
    TVornWnd wnd;
    wnd.FormShow({});
    wnd.SMI.Stop();  // the bench feeds the window itself
    devicelink::TDeviceLineReader store_reader;
    const auto begin = Clock::now();
    ThroughSocket(bytes, [&](std::string_view chunk) {
        bars.clear();
        const devicelink::TDeviceLineCounts read = store_reader.Feed(chunk, bars);
        wnd.SckSMIRead(bars, read);
    });
    wnd.CloseStore();  // the bars synced and the catalogue saved count too
    const double stored = SecondsSince(begin);
    Report("read, parsed and stored", lines, stored, plain);
    std::printf("lines counted by the window: %d; target 200000 lines/s stored: %s\n", wnd.DeviceRecordCount,
                lines / stored >= 200000 ? "met" : "NOT met");
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
