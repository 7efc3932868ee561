#include "platform/presence.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

// How long a connection attempt or a delivery may take. A holder that is alive answers
// at once: the system accepts the connection for it.
constexpr int kConnectWaitMs = 2000;

std::string PresenceFolder() {
    for (const char* name : {"VORN_PRESENCE_DIR", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return QDir::tempPath().toStdString();
}

// Serialises taking a class over between processes, so that two programs starting at
// once cannot both remove a stale socket and listen.
class TTakeOverLock {
public:
    explicit TTakeOverLock(const std::string& socket_path)
        : fd_(::open((socket_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~TTakeOverLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    TTakeOverLock(const TTakeOverLock&) = delete;
    TTakeOverLock& operator=(const TTakeOverLock&) = delete;

private:
    int fd_;
};

bool SomebodyAnswers(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool answered = probe.waitForConnected(kConnectWaitMs);
    probe.abort();
    return answered;
}

}  // namespace

std::string PresenceSocketPath(const std::string& window_class) {
    return PresenceFolder() + "/vorn-" + std::to_string(::getuid()) + "-" + window_class;
}

bool WindowExists(const std::string& window_class) {
    return SomebodyAnswers(QString::fromStdString(PresenceSocketPath(window_class)));
}

bool SendMessage(const std::string& window_class, const std::string& text) {
    if (text.size() > size_t(kMaxPresenceMessage) || text.find_first_of("\r\n") != std::string::npos) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(PresenceSocketPath(window_class)));
    if (!socket.waitForConnected(kConnectWaitMs)) return false;
    const QByteArray line = QByteArray::fromStdString(text) + '\n';
    if (socket.write(line) != line.size()) return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kConnectWaitMs)) return false;
    socket.disconnectFromServer();
    return true;
}

bool WaitForWindowGone(const std::string& window_class, int timeout_ms) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(PresenceSocketPath(window_class)));
    if (!socket.waitForConnected(std::min(timeout_ms, kConnectWaitMs))) return !WindowExists(window_class);
    // The holder never writes to a connection of its own accord; it closes when the holder
    // releases the class or ends.
    socket.waitForDisconnected(timeout_ms);
    return socket.state() == QLocalSocket::UnconnectedState;
}

TPresence::TPresence(QObject* parent) : QObject(parent) {}

TPresence::~TPresence() { Release(); }

bool TPresence::Hold(const std::string& window_class) {
    Release();
    const std::string path = PresenceSocketPath(window_class);
    const QString qpath = QString::fromStdString(path);
    TTakeOverLock lock(path);
    if (SomebodyAnswers(qpath)) return false;
    // Nobody answers: what is left there belongs to a program that has gone.
    QLocalServer::removeServer(qpath);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(qpath)) {
        delete server;
        return false;
    }
    server_ = server;
    window_class_ = window_class;
    connect(server_, &QLocalServer::newConnection, this, &TPresence::AcceptConnections);
    return true;
}

void TPresence::Release() {
    if (server_ == nullptr) return;
    server_->close();  // removes the socket file
    delete server_;
    server_ = nullptr;
    window_class_.clear();
}

bool TPresence::Holding() const { return server_ != nullptr; }

void TPresence::AcceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                QByteArray line = socket->readLine();
                line.chop(1);
                if (line.endsWith('\r')) line.chop(1);
                if (line.size() > kMaxPresenceMessage) continue;
                emit MessageReceived(QString::fromUtf8(line));
            }
            // A sender that never ends its line is not listened to any longer.
            if (socket->bytesAvailable() > kMaxPresenceMessage) socket->abort();
        });
    }
}

}  // namespace platform
