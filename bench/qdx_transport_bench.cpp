// The QDX transport on loopback, each figure beside a baseline from the same run.
//
// Throughput: both ends of one connection send QDX_ADDITEMGROUP packets of 512 bar
// records (id, time, five price texts) to each other at the same time; megabytes per
// second over the bytes carried both ways, beside RC4 alone over the same number of bytes
// on one thread.
//
// Round trip: the client sends a small QDX_GETITEMS request and the server answers with
// one 512-record packet; the median time, beside the same exchange over plain blocking
// TCP sockets without cipher or thread hand-over.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "qdx/wire/buffer.h"
#include "qdx/wire/packet_header.h"
#include "qdx/wire/rc4_cipher.h"
#include "qdx/wire/transport.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 512;
constexpr int kPacketsEachWay = 3000;
constexpr int kWindow = 16;  // packets a side sends ahead of what it has received
constexpr int kRuns = 5;
constexpr int kRoundTrips = 2000;
constexpr int kWarmUp = 100;
constexpr int kWaitMs = 10000;

// Processor time of every thread of the process.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void finish_header(uint8_t* packet, uint8_t opcode, int16_t seq, int32_t length) {
    QDXPacketHeader header;
    header.Flags = QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
    header.Opcode = opcode;
    header.Seq = seq;
    header.Length = length;
    qdx_write_header(packet, header);
}

// The answer to a bar request: table id, record count, then per record the id, the
// start time in milliseconds and five texts (open, high, low, close, volume).
std::vector<uint8_t> bar_group() {
    qdx_buffer* writer = qdx_buffer_create(QDX_HOST_ORDER);
    qdx_buffer_seek(writer, QDX_HEADER_SIZE, 0, true);
    qdx_buffer_put_int16(writer, 3);
    qdx_buffer_put_int16(writer, kRecords);
    for (int i = 0; i < kRecords; ++i) {
        qdx_buffer_put_int32(writer, 100000 + i);
        qdx_buffer_put_int64(writer, int64_t(1704186000000) + int64_t(i) * 60000);
        for (const char* text : {"1.23456", "1.23501", "1.23402", "1.23477", "1.23456"})
            qdx_buffer_put_string(writer, text);
    }
    const int size = qdx_buffer_size(writer);
    uint8_t* block = qdx_buffer_detach(writer);
    qdx_buffer_destroy(writer);
    finish_header(block, QDX_ADDITEMGROUP, 0, size);
    std::vector<uint8_t> packet(block, block + size);
    std::free(block);
    return packet;
}

// The request for a block of bars: table id, count, first id (-1: by the keys), last id.
std::vector<uint8_t> bar_request() {
    std::vector<uint8_t> packet(QDX_HEADER_SIZE + 12, 0);
    uint8_t* body = packet.data() + QDX_HEADER_SIZE;
    qdx_set_u16(body, 3, QDX_HOST_ORDER);
    qdx_set_u16(body + 2, kRecords, QDX_HOST_ORDER);
    qdx_set_u32(body + 4, 0xFFFFFFFFu, QDX_HOST_ORDER);
    qdx_set_u32(body + 8, 0, QDX_HOST_ORDER);
    finish_header(packet.data(), QDX_GETITEMS, 1, int32_t(packet.size()));
    return packet;
}

uint8_t* copy_of(const std::vector<uint8_t>& packet) {
    auto* block = static_cast<uint8_t*>(std::malloc(packet.size()));
    std::memcpy(block, packet.data(), packet.size());
    return block;
}

struct Pair {
    qdx_listener* listener = nullptr;
    tagQDXSOCKSTRUCT* client = nullptr;
    tagQDXSOCKSTRUCT* server = nullptr;

    bool open() {
        listener = qdx_listen("127.0.0.1", 0);
        if (listener == nullptr || listener->error != 0) return false;
        client = qdx_connect("127.0.0.1", listener->port);
        return client != nullptr && client->error == 0 && qdx_accept(listener, kWaitMs, &server) == 0;
    }
    ~Pair() {
        qdx_close(client, false);
        qdx_close(server, false);
        qdx_listener_close(listener);
    }
};

// One end's application: keeps sending until it has sent its share, never more than
// kWindow ahead of what it has received, and takes everything the other end sends.
bool run_side(tagQDXSOCKSTRUCT* side, const std::vector<uint8_t>& packet, int count) {
    int sent = 0;
    int received = 0;
    while (received < count) {
        while (sent < count && sent - received < kWindow) {
            if (qdx_send(side, copy_of(packet)) != 0) return false;
            ++sent;
        }
        uint8_t* got = qdx_recv_wait(side, kWaitMs);
        if (got == nullptr) return false;
        std::free(got);
        ++received;
    }
    return true;
}

// Wall time of one run; *cpu receives the processor time all threads spent on it.
double transport_seconds(const std::vector<uint8_t>& packet, double* cpu) {
    Pair pair;
    if (!pair.open()) return -1;
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    bool server_ok = false;
    std::thread server([&] { server_ok = run_side(pair.server, packet, kPacketsEachWay); });
    const bool client_ok = run_side(pair.client, packet, kPacketsEachWay);
    server.join();
    const double took = seconds_since(start);
    *cpu = cpu_seconds() - cpu_start;
    return client_ok && server_ok ? took : -1;
}

double rc4_seconds(const std::vector<uint8_t>& packet, size_t total_bytes) {
    const uint8_t key[QDX_KEY_SIZE] = {1, 2, 3};
    qdx_rc4 state;
    qdx_rc4_set_key(&state, key, QDX_KEY_SIZE);
    std::vector<uint8_t> bytes = packet;
    const auto start = Clock::now();
    for (size_t done = 0; done < total_bytes; done += bytes.size()) qdx_rc4_apply(&state, bytes.data(), bytes.size());
    return seconds_since(start);
}

double median_us(std::vector<double> samples);

// What the cipher alone costs a round trip: both packets enciphered at one end and
// deciphered at the other.
double cipher_round_trip_us(const std::vector<uint8_t>& request, const std::vector<uint8_t>& answer) {
    const uint8_t key[QDX_KEY_SIZE] = {1, 2, 3};
    qdx_rc4 state;
    qdx_rc4_set_key(&state, key, QDX_KEY_SIZE);
    std::vector<uint8_t> up = request;
    std::vector<uint8_t> down = answer;
    std::vector<double> samples;
    for (int i = 0; i < kRoundTrips; ++i) {
        const auto start = Clock::now();
        for (int pass = 0; pass < 2; ++pass) {
            qdx_rc4_apply(&state, up.data(), up.size());
            qdx_rc4_apply(&state, down.data(), down.size());
        }
        samples.push_back(seconds_since(start));
    }
    return median_us(samples);
}

double median_us(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2] * 1e6;
}

double transport_round_trip_us(const std::vector<uint8_t>& request, const std::vector<uint8_t>& answer) {
    Pair pair;
    if (!pair.open()) return -1;
    std::thread server([&] {
        for (int i = 0; i < kWarmUp + kRoundTrips; ++i) {
            uint8_t* got = qdx_recv_wait(pair.server, kWaitMs);
            if (got == nullptr) return;
            std::free(got);
            if (qdx_send(pair.server, copy_of(answer)) != 0) return;
        }
    });
    std::vector<double> samples;
    for (int i = 0; i < kWarmUp + kRoundTrips; ++i) {
        const auto start = Clock::now();
        if (qdx_send(pair.client, copy_of(request)) != 0) break;
        uint8_t* got = qdx_recv_wait(pair.client, kWaitMs);
        if (got == nullptr) break;
        std::free(got);
        if (i >= kWarmUp) samples.push_back(seconds_since(start));
    }
    server.join();
    return samples.size() == size_t(kRoundTrips) ? median_us(samples) : -1;
}

bool read_all(int sock, uint8_t* out, size_t n) {
    for (size_t done = 0; done < n;) {
        const ssize_t got = recv(sock, out + done, n - done, 0);
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

bool write_all(int sock, const uint8_t* bytes, size_t n) {
    for (size_t done = 0; done < n;) {
        const ssize_t put = send(sock, bytes + done, n - done, MSG_NOSIGNAL);
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

double plain_round_trip_us(const std::vector<uint8_t>& request, const std::vector<uint8_t>& answer) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    const int server_sock = accept(listener, nullptr, nullptr);
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(server_sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    std::thread server([&] {
        std::vector<uint8_t> in(request.size());
        for (int i = 0; i < kWarmUp + kRoundTrips; ++i)
            if (!read_all(server_sock, in.data(), in.size()) || !write_all(server_sock, answer.data(), answer.size()))
                return;
    });
    std::vector<uint8_t> in(answer.size());
    std::vector<double> samples;
    for (int i = 0; i < kWarmUp + kRoundTrips; ++i) {
        const auto start = Clock::now();
        if (!write_all(client, request.data(), request.size()) || !read_all(client, in.data(), in.size())) break;
        if (i >= kWarmUp) samples.push_back(seconds_since(start));
    }
    server.join();
    close(client);
    close(server_sock);
    close(listener);
    return samples.size() == size_t(kRoundTrips) ? median_us(samples) : -1;
}

}  // namespace

int main() {
    const std::vector<uint8_t> answer = bar_group();
    const std::vector<uint8_t> request = bar_request();
    const size_t carried = answer.size() * kPacketsEachWay * 2;
    const double mb = double(carried) / 1e6;
    std::printf("QDX transport on loopback, RC4 from %s\n",
                qdx_rc4_library_available() ? "the crypto library" : "the built-in code");
    std::printf("packet of %d records: %zu bytes; request: %zu bytes\n\n", kRecords, answer.size(), request.size());

    double best_transport = 1e300;
    double best_rc4 = 1e300;
    double best_cpu = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        double cpu = 0;
        const double t = transport_seconds(answer, &cpu);
        if (t < 0) {
            std::printf("transport run failed\n");
            return 1;
        }
        best_transport = std::min(best_transport, t);
        best_cpu = std::min(best_cpu, cpu);
        best_rc4 = std::min(best_rc4, rc4_seconds(answer, carried));
    }
    const double transport_mbs = mb / best_transport;
    const double rc4_mbs = mb / best_rc4;
    std::printf("throughput, %d packets each way at once (%.1f MB carried), best of %d:\n", kPacketsEachWay, mb, kRuns);
    std::printf("  transport          %9.1f MB/s\n", transport_mbs);
    std::printf("  RC4 alone          %9.1f MB/s\n", rc4_mbs);
    std::printf("  ratio              %9.2f   (target >= 0.50)\n", transport_mbs / rc4_mbs);
    // Every byte is enciphered once and deciphered once: two RC4 passes are the floor.
    std::printf("  processor time     %9.2f ns/byte, all threads (RC4 alone %.2f, so two passes %.2f)\n\n",
                best_cpu / double(carried) * 1e9, best_rc4 / double(carried) * 1e9, 2 * best_rc4 / double(carried) * 1e9);

    const double transport_us = transport_round_trip_us(request, answer);
    const double plain_us = plain_round_trip_us(request, answer);
    const double cipher_us = cipher_round_trip_us(request, answer);
    if (transport_us < 0 || plain_us < 0) {
        std::printf("round trip run failed\n");
        return 1;
    }
    std::printf("round trip, %zu-byte request and %zu-byte answer, median of %d:\n", request.size(), answer.size(),
                kRoundTrips);
    std::printf("  transport          %9.1f us\n", transport_us);
    std::printf("  plain TCP          %9.1f us\n", plain_us);
    std::printf("  ratio              %9.2f   (transport / plain)\n", transport_us / plain_us);
    std::printf("  of which RC4       %9.1f us   (both packets enciphered and deciphered)\n", cipher_us);
    std::printf("  hand-overs         %9.1f us   (transport - plain - RC4)\n", transport_us - plain_us - cipher_us);
    return 0;
}
