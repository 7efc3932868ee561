/*
 * Runs one HTTP ticker-list fetch on a Qt socket. Start resets the state, arms the single-shot
 * timeout and begins the connect; the connected signal sends the request, and readyRead collects
 * the answer. The server's close, an error, the timeout or an oversized answer each lead to
 * Finish. running_ guards Finish, so it runs once per fetch however many of these signals arrive:
 * it drains the socket, aborts it, parses the answer and calls OnDone.
 */
#include "devicelink/ticker_fetch.h"

#include <charconv>

namespace devicelink {

namespace {

// "host" or "host:port"; a port that is no port leaves the default.
void SplitHost(const std::string& text, std::string& host, int& port) {
    // Defaults first: the whole text is the host and the port is kTickerListPort.
    host = text;
    port = kTickerListPort;
    // The last colon splits; "box:8080" gives "box" and 8080, while "box:abc" keeps "box:abc" as
    // the host with the default port.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return;
    int parsed = 0;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error != std::errc() || end != last || parsed < 1 || parsed > 65535) return;
    host = text.substr(0, colon);
    port = parsed;
}

}  // namespace

TTickerListFetch::TTickerListFetch(QObject* parent) : QObject(parent) {
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] { Finish(); });
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        connected_ = true;
        socket_.write(kTickerListRequest.data(), static_cast<qint64>(kTickerListRequest.size()));
    });
    connect(&socket_, &QTcpSocket::readyRead, this, [this] {
        const QByteArray bytes = socket_.readAll();
        // One byte past the bound is enough to refuse the answer.
        if (answer_.size() + static_cast<size_t>(bytes.size()) > kMaxTickerAnswerBytes) {
            too_large_ = true;
            Finish();
            return;
        }
        answer_.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] { Finish(); });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The server's close after its answer is the end of the answer, not a failure.
        if (error == QAbstractSocket::RemoteHostClosedError && connected_) return;
        // Errors while still connected are left to the disconnected signal or the timeout.
        if (socket_.state() != QAbstractSocket::ConnectedState) Finish();
    });
}

bool TTickerListFetch::Start(const std::string& host_text) {
    if (running_ || host_text.empty()) return false;
    std::string host;
    int port = 0;
    SplitHost(host_text, host, port);
    running_ = true;
    connected_ = false;
    too_large_ = false;
    answer_.clear();
    // Armed before the connect, so a connect that never completes still ends in Finish.
    timeout_.start(TimeoutMs);
    socket_.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    return true;
}

void TTickerListFetch::Finish() {
    if (!running_) return;
    // Cleared first, so the disconnected signal that abort below may raise returns at once.
    running_ = false;
    timeout_.stop();
    // Bytes that came after the last readyRead are held to the same bound.
    if (socket_.bytesAvailable() > 0 && !too_large_) {
        const QByteArray rest = socket_.readAll();
        if (answer_.size() + static_cast<size_t>(rest.size()) > kMaxTickerAnswerBytes) too_large_ = true;
        else answer_.append(rest.constData(), static_cast<size_t>(rest.size()));
    }
    socket_.abort();
    TTickerList list;
    if (too_large_) list.Fault = TTickerListFault::TooLarge;
    else list = ParseTickerAnswer(answer_);
    answer_.clear();
    // connected false tells OnDone that the host never answered the connect.
    if (OnDone) OnDone(connected_, list);
}

}  // namespace devicelink
