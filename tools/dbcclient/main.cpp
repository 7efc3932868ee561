// dbcclient: connects to the client data server, says hello, asks for instruments and
// prints every packet it receives, decoded, one line each.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "distribution/wire/dbc_decode.h"
#include "distribution/wire/dbc_packets.h"
#include "distribution/wire/dbc_reader.h"
#include "options.h"
#include "packet_text.h"

namespace {

using distribution::DbcBytes;

// Accepts only a dotted IPv4 literal, not a host name; returns a connected blocking socket, or -1
// after printing why.
int Connect(const dbcclient::Options& o) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(o.port));
    if (::inet_pton(AF_INET, o.host.c_str(), &address.sin_addr) != 1) {
        std::fprintf(stderr, "dbcclient: %s is not an IPv4 address\n", o.host.c_str());
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "dbcclient: cannot connect to %s:%d: %s\n", o.host.c_str(), o.port, std::strerror(errno));
        // A socket that was created but could not connect is closed so it does not leak.
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may write only part of the buffer, retrying on EINTR. MSG_NOSIGNAL turns a
// closed peer into an error return instead of SIGPIPE, so the caller can report errno.
bool SendAll(int fd, const DbcBytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Hello, the instrument requests and the asked-for commands, in one write.
DbcBytes Greeting(const dbcclient::Options& o) {
    // All commands share one timestamp, and sequence numbers follow their order from 0. For
    // example, two instruments plus --command plus --status give 0 and 1 to the instruments, 2 to
    // the command and 3 to the status request.
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    DbcBytes out = distribution::BuildHello(o.name, static_cast<size_t>(o.hello_size));
    uint32_t sequence = 0;
    const auto add = [&](const std::string& name) {
        const DbcBytes packet = distribution::BuildCommand(name, sequence++, now);
        out.insert(out.end(), packet.begin(), packet.end());
    };
    for (const std::string& name : o.instruments) add(name);
    if (o.command) add("QORCOMMAND_OP");
    if (o.status) add("MESSAGE_STATUS");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    dbcclient::Options o;
    std::string error;
    if (!dbcclient::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &o, &error)) {
        std::fprintf(stderr, "dbcclient: %s\n%s", error.c_str(), dbcclient::kUsage);
        return 2;
    }
    if (o.help) {
        std::fputs(dbcclient::kUsage, stdout);
        return 0;
    }
    // Line buffering makes each packet line reach a pipe as soon as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int fd = Connect(o);
    if (fd < 0) return 1;
    if (!SendAll(fd, Greeting(o))) {
        std::fprintf(stderr, "dbcclient: cannot send: %s\n", std::strerror(errno));
        ::close(fd);
        return 1;
    }
    // An end of 0 means no deadline, and poll then waits without a limit.
    const time_t end = o.seconds > 0 ? std::time(nullptr) + o.seconds : 0;
    DbcBytes pending;
    std::vector<uint8_t> chunk(65536);
    long printed = 0;
    int status = 0;
    for (;;) {
        int wait_ms = -1;
        if (end) {
            const time_t left = end - std::time(nullptr);
            if (left <= 0) break;
            // The remaining whole seconds become poll's timeout; when it expires, poll returns 0
            // and the check below ends the loop.
            wait_ms = static_cast<int>(left * 1000);
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        // A timeout, or a poll error other than EINTR, ends reading with the current status.
        if (ready <= 0) break;
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the server closed
        // Received bytes are appended to pending because a packet can span several recv calls.
        pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
        size_t used = 0;
        for (;;) {
            const auto rest = std::span<const uint8_t>(pending).subspan(used);
            const distribution::DbcFrame frame = distribution::FramePacket(rest);
            // kNeedMore leaves the incomplete tail in pending for the next recv.
            if (frame.kind == distribution::DbcFrameKind::kNeedMore) break;
            distribution::DbcServerPacket packet;
            if (frame.kind == distribution::DbcFrameKind::kMalformed ||
                !distribution::DecodeServerPacket(rest.first(frame.length), &packet, &error)) {
                std::fprintf(stderr, "dbcclient: malformed packet: %s\n",
                             frame.kind == distribution::DbcFrameKind::kMalformed ? frame.problem.c_str()
                                                                                  : error.c_str());
                status = 3;
                break;
            }
            std::printf("%s\n", dbcclient::PacketLine(packet, o.json).c_str());
            used += frame.length;
            // Reaching the count stops framing at once, and any bytes after this packet are never
            // printed.
            if (o.count > 0 && ++printed >= o.count) break;
        }
        // Only the consumed prefix is erased, so a partial packet stays at the front for the next
        // pass.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
        if (status != 0 || (o.count > 0 && printed >= o.count)) break;
    }
    ::close(fd);
    return status;
}
