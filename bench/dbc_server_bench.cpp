// The client data server on loopback: data packets per second delivered to 1, 10 and 100
// subscribed clients, each beside a plain TCP send of the same bytes to the same number
// of readers in the same run; then 10 clients with one more that never reads, beside the
// 10 alone (a slow client must cost the others nothing measurable).
//
// Every client is a thread with a blocking socket that reads until it has every byte it
// is owed; the server runs on this thread's event loop as in the program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "distribution/msserversocket.h"
#include "distribution/wire/dbc_packets.h"

namespace {

using Clock = std::chrono::steady_clock;
using distribution::DbcBytes;

constexpr size_t kHelloSize = 300;
constexpr size_t kStatusSize = 94;
constexpr size_t kDataSize = 175;  // "ABCDEF", basic layout
constexpr int kBatch = 64;         // prices between turns of the event loop

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

void SendAll(int fd, const DbcBytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) std::exit(1);
        sent += static_cast<size_t>(n);
    }
}

// Reads until owed bytes have come; counts them in done.
void Drain(int fd, size_t owed, std::atomic<int>& done) {
    std::vector<char> chunk(1 << 16);
    size_t got = 0;
    while (got < owed) {
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ++done;
}

void RunUntil(const std::function<bool()>& condition) {
    while (!condition()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Seconds to deliver prices data packets to each of clients subscribed clients (and one
// reader that never reads, when slow).
double ServerRun(int clients, int prices, bool slow) {
    TMSServerSocket server;
    server.Port = 0;
    if (!server.Open()) std::exit(1);
    DbcBytes greeting = distribution::BuildHello("bench", kHelloSize);
    const DbcBytes request = distribution::BuildCommand("ABCDEF", 0, 0);
    greeting.insert(greeting.end(), request.begin(), request.end());
    std::atomic<int> done{0};
    std::vector<std::thread> readers;
    std::vector<int> fds;
    for (int i = 0; i < clients + (slow ? 1 : 0); ++i) {
        const int fd = Connect(server.ListeningPort());
        SendAll(fd, greeting);
        fds.push_back(fd);
        // Taken in one by one: the listening queue is short.
        RunUntil([&] { return server.Clients().size() == fds.size(); });
        if (i < clients)
            readers.emplace_back(Drain, fd, kHelloSize + kStatusSize + size_t(prices) * kDataSize, std::ref(done));
    }
    const size_t all = fds.size();
    RunUntil([&] {
        size_t ready = 0;
        for (const auto& c : server.Clients()) ready += c->Subscriptions.size();
        return ready == all;
    });
    const auto start = Clock::now();
    for (int p = 0; p < prices; ++p) {
        server.SendDataToMS("ABCDEF", {2026, 12, 13, 22, 41, 7}, p, p, 2, false, p, p, p);
        if (p % kBatch == kBatch - 1) QCoreApplication::processEvents();
    }
    RunUntil([&] { return done == clients; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& t : readers) t.join();
    for (const int fd : fds) ::close(fd);
    return seconds;
}

// The same bytes over plain connections: one blocking send of each packet per client.
double PlainRun(int clients, int prices) {
    QTcpServer listener;
    listener.listen(QHostAddress::LocalHost, 0);
    std::atomic<int> done{0};
    std::vector<std::thread> readers;
    std::vector<int> client_fds, server_fds;
    for (int i = 0; i < clients; ++i) {
        const int fd = Connect(listener.serverPort());
        listener.waitForNewConnection(10000);
        QTcpSocket* accepted = listener.nextPendingConnection();
        server_fds.push_back(::dup(static_cast<int>(accepted->socketDescriptor())));
        client_fds.push_back(fd);
        readers.emplace_back(Drain, fd, size_t(prices) * kDataSize, std::ref(done));
    }
    const DbcBytes packet(kDataSize, 0x5A);
    const auto start = Clock::now();
    for (int p = 0; p < prices; ++p)
        for (const int fd : server_fds) SendAll(fd, packet);
    for (auto& t : readers) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const int fd : server_fds) ::close(fd);
    for (const int fd : client_fds) ::close(fd);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("%-28s %14s %14s %8s\n", "data packets delivered", "server pkt/s", "plain pkt/s", "ratio");
    for (const int clients : {1, 10, 100}) {
        const int prices = clients == 1 ? 200000 : clients == 10 ? 50000 : 5000;
        const double server = ServerRun(clients, prices, false);
        const double plain = PlainRun(clients, prices);
        const double packets = double(clients) * prices;
        std::printf("%3d clients x %7d prices   %14.0f %14.0f %8.2f\n", clients, prices, packets / server,
                    packets / plain, plain / server);
    }
    // Alternated and best of five each, so a busy machine does not pass for the slow client.
    const int prices = 50000;
    // The eleventh client that reads is the fair baseline: until its queue is full a client
    // that does not read is served like any other.
    double alone = 1e9, with_slow = 1e9, eleven = 1e9;
    for (int round = 0; round < 5; ++round) {
        alone = std::min(alone, ServerRun(10, prices, false));
        with_slow = std::min(with_slow, ServerRun(10, prices, true));
        eleven = std::min(eleven, ServerRun(11, prices, false));
    }
    std::printf("10 clients, one more that never reads: %.0f pkt/s beside %.0f pkt/s without it (ratio %.2f)\n",
                10.0 * prices / with_slow, 10.0 * prices / alone, alone / with_slow);
    std::printf("10 clients, one more that never reads: %.0f ms beside %.0f ms with one more that reads (ratio %.2f)\n",
                with_slow * 1000, eleven * 1000, eleven / with_slow);
    return 0;
}
