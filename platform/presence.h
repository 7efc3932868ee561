// Presence of the program's windows between processes. A program "has a window of class
// X" while it holds the local socket named after X; other programs find it by connecting
// and send it short text messages ("VornDisableAutoClose", "close") over that socket.
// Vorn holds "TVornWnd", which is also its single-instance check.
//
// The sockets are per user: "vorn-<uid>-<class>" in $VORN_PRESENCE_DIR, else
// $XDG_RUNTIME_DIR, else the system's temporary folder. A socket left behind by a
// program that died is taken over: nobody answers on it.
#pragma once

#include <QObject>
#include <QString>

#include <string>

class QLocalServer;

namespace platform {

// Sent by a companion program that closes first: close without asking.
inline constexpr const char* kMsgDisableAutoClose = "VornDisableAutoClose";
// Asks the holder to close its window.
inline constexpr const char* kMsgClose = "close";

// The socket's path for a window class.
std::string PresenceSocketPath(const std::string& window_class);

// Whether some program holds the window class now.
bool WindowExists(const std::string& window_class);

// Sends one line of text to the holder of the window class; false when nobody holds it
// or the text could not be delivered. Texts longer than kMaxPresenceMessage or holding a
// line break are refused.
inline constexpr int kMaxPresenceMessage = 1024;
bool SendMessage(const std::string& window_class, const std::string& text);

// Waits until no program holds the window class, at most timeout_ms; true when none
// does. The holder is not disturbed: the wait ends when its socket closes.
bool WaitForWindowGone(const std::string& window_class, int timeout_ms);

class TPresence : public QObject {
    Q_OBJECT

public:
    explicit TPresence(QObject* parent = nullptr);
    ~TPresence() override;

    // Takes the window class; false when another program holds it (or the socket cannot
    // be made). A class is held until Release or the end of the object.
    bool Hold(const std::string& window_class);
    void Release();
    bool Holding() const;
    const std::string& WindowClass() const { return window_class_; }

signals:
    void MessageReceived(const QString& text);

private:
    void AcceptConnections();

    QLocalServer* server_ = nullptr;
    std::string window_class_;
};

}  // namespace platform
