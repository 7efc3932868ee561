#include "connection.h"

#include <algorithm>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>

#include "error_text.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_names.h"

namespace qdxd {

namespace {

// How long a closing connection may take to hand its last answers to the client.
constexpr int kCloseWaitMs = 5000;

}  // namespace

Connection::Connection(const ServerContext& context, const TestHooks& hooks, tagQDXSOCKSTRUCT* record, int number)
    : context_(context),
      hooks_(hooks),
      record_(record),
      label_("client " + std::to_string(number)),
      session_(context, *this, label_),
      quote_pacer_(context.quote_rate) {}

Connection::~Connection() {
    Stop();
    if (thread_.joinable()) thread_.join();
    if (record_ != nullptr) qdx_close(record_, false);
}

void Connection::Start() {
    context_.log->Write(label_ + ": connected from " + record_->host + ":" + std::to_string(record_->port));
    qdx_set_recv_notify(record_, &Connection::OnReceive, this);
    thread_ = std::thread([this] { Run(); });
}

void Connection::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
}

void Connection::OnReceive(void* self) {
    auto* connection = static_cast<Connection*>(self);
    {
        std::lock_guard<std::mutex> hold(connection->lock_);
        connection->pending_ = true;
    }
    connection->wake_.notify_all();
}

void Connection::Send(uint8_t* packet) {
    if (qdx_send(record_, packet) != 0) std::free(packet);
}

void Connection::SendThenSetKey(uint8_t* packet, const uint8_t key[QDX_KEY_SIZE]) {
    if (qdx_send_then_set_key(record_, packet, key) != 0) std::free(packet);
}

void Connection::Run() {
    bool close = ApplyHooks(0);
    bool stopped = false;
    while (!close) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            const auto ready = [this] { return pending_ || stop_; };
            // A news pace or a quote stream wakes the thread to push what is due meanwhile.
            const auto pace = session_.NewsPace();
            if (quote_pacer_.started() || pace.count() > 0) {
                auto due = quote_pacer_.started() ? quote_pacer_.NextDue() : QuotePacer::Clock::time_point::max();
                if (pace.count() > 0) due = std::min(due, QuotePacer::Clock::now() + pace);
                wake_.wait_until(hold, due, ready);
            } else {
                wake_.wait(hold, ready);
            }
            if (stop_) {
                stopped = true;
                break;
            }
            pending_ = false;
        }
        while (!close) {
            uint8_t* packet = qdx_recv(record_);
            if (packet == nullptr) break;
            ++packets_;
            if (mode_ == Mode::kServing) {
                close = session_.Handle(packet) == SessionStep::kClose;
            } else if (mode_ == Mode::kLoggedOut && qdx_packet_opcode(packet) == QDX_LOGOUT) {
                Send(qdx_pkt_logout_reply(qdx_read_header(packet).Seq, QDXERR_NOERROR));
                close = true;
            }
            // A login request holds a password: it does not stay behind in freed memory.
            if (qdx_packet_opcode(packet) == QDX_LOGIN)
                OPENSSL_cleanse(packet, static_cast<size_t>(qdx_packet_length(packet)));
            std::free(packet);
            if (!close) close = ApplyHooks(packets_);
        }
        if (!close && mode_ == Mode::kServing) session_.PublishNews();
        if (!close) SendDueQuotes();
        if (!close && (record_->flags & QDX_SOCK_ACTIVE) == 0) {
            LogEnd();
            break;
        }
    }
    qdx_set_recv_notify(record_, nullptr, nullptr);
    if (close) {
        // A bounded wait for the last answers, whatever the idle time-out. Only the wait
        // takes it, so the socket is left alone: a client that hangs up right after its
        // logout has closed it by now, and setting a time-out on it would fail.
        record_->timeout_ms = kCloseWaitMs;
        context_.log->Write(label_ + ": closing the connection");
    } else if (stopped) {
        context_.log->Write(label_ + ": closed as the server stops");
    }
    qdx_close(record_, close);
    record_ = nullptr;
    finished_ = true;
}

bool Connection::ApplyHooks(int received) {
    if (mode_ != Mode::kServing) return false;
    const std::string after = " after " + std::to_string(received) + " packets";
    if (hooks_.drop_after == received) {
        context_.log->Write(label_ + ": test hook: dropping the connection" + after);
        return true;
    }
    if (hooks_.silent_after == received) {
        context_.log->Write(label_ + ": test hook: silent" + after);
        mode_ = Mode::kSilent;
        qdx_set_timeout(record_, 0);  // no keepalive either
        return false;
    }
    if (hooks_.overlong_after == received) {
        context_.log->Write(label_ + ": test hook: sending an over-long length" + after);
        mode_ = Mode::kSilent;
        SendOverlongHeader();
        return false;
    }
    if (hooks_.logout_after == received) {
        context_.log->Write(label_ + ": test hook: QDX_LOGOUT with " + qdx_error_name(hooks_.logout_error) + after);
        mode_ = Mode::kLoggedOut;
        Send(qdx_pkt_logout_reply(0, static_cast<uint8_t>(hooks_.logout_error)));
        return false;
    }
    return false;
}

// The transport refuses to queue a packet the peer would refuse, so the header goes to
// the socket directly, enciphered in turn with the connection's send stream. Once the
// answers so far are out and keepalives are off, the connection thread writes nothing
// more, and the socket is this thread's alone to write.
void Connection::SendOverlongHeader() {
    qdx_flush(record_);
    qdx_set_timeout(record_, 0);
    qdx_flush(record_);  // a keepalive queued before the time-out went off
    QDXPacketHeader header;
    header.Flags = QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
    header.Opcode = QDX_ADDITEMGROUP;
    header.Length = QDX_MAX_PACKET_LENGTH + 1;
    uint8_t bytes[QDX_HEADER_SIZE];
    qdx_write_header(bytes, header);
    {
        std::lock_guard<std::mutex> hold(record_->cipher_lock);
        qdx_rc4_apply(&record_->send_cipher, bytes, sizeof bytes);
    }
    size_t sent = 0;
    while (sent < sizeof bytes) {
        const int sock = record_->sock;
        if (sock < 0) return;
        const ssize_t n = ::send(sock, bytes + sent, sizeof bytes - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{sock, POLLOUT, 0};
            if (::poll(&writable, 1, kCloseWaitMs) > 0) continue;
        }
        context_.log->Write(label_ + ": the over-long header could not be sent");
        return;
    }
}

void Connection::SendDueQuotes() {
    if (mode_ != Mode::kServing) return;
    const QuotePacer::Clock::time_point now = QuotePacer::Clock::now();
    if (!quote_pacer_.started()) {
        if (session_.StreamingQuotes()) quote_pacer_.Start(now);
        return;
    }
    session_.SendQuoteUpdates(quote_pacer_.Take(now));
}

void Connection::LogEnd() {
    const int error = record_->error;
    if (error == QDXERR_UNKNOWNERROR) {
        context_.log->Write(label_ + ": the client closed the connection");
        return;
    }
    if (IsSocketError(error, ECONNRESET)) {
        context_.log->Write(label_ + ": the client reset the connection (" + ErrorText(error) + ")");
        return;
    }
    context_.log->Write(label_ + ": the connection ended: " + ErrorText(error));
}

}  // namespace qdxd
