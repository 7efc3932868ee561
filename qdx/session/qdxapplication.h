// TQDXApplication: the program-wide companion of the sessions. It carries the
// application's identity towards the server, keeps the list of sessions, writes the
// message log that every part of the program uses, and collects the messages servers
// publish in their "Messages" tables into one store.
#pragma once

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/kivmemds.h"
#include "common/messagelog.h"

class TQDXSck;
class TQDXTableDef;
struct tagQDXSOCKSTRUCT;

// What the log needs to know of a session: the name it shows for it.
class TQDXLogSource {
public:
    virtual ~TQDXLogSource() = default;
    virtual std::string FullServerName() const = 0;
};

class TQDXApplication : public QObject {
    Q_OBJECT

public:
    explicit TQDXApplication(QObject* parent = nullptr);
    // Logs every session out and leaves them without an application.
    ~TQDXApplication() override;

    bool Enabled = false;
    int AppCode = 0;
    int AccessLevel = 0;
    std::string AppCaption;
    std::string AppRegEntry;
    // A bare file name is kept in the log folder (platform/paths.h).
    std::string LogFileName;
    bool LogToFile = false;
    bool ShowMsgWindow = false;
    bool BeepOnMessage = false;
    bool EnableMultiConnect = false;
    // The on-screen log; none when nothing shows it.
    TMessageLog* LogDestination = nullptr;

    int MaxLogLines() const { return max_log_lines_; }
    void SetMaxLogLines(int lines);

    // "[" + local date and time + "] " (+ full server name + " ") + text, on screen and,
    // with LogToFile, appended to the log file. Never throws.
    void WriteToLog(const TQDXLogSource* session, std::string_view text);
    // The same line to the log file only (with LogToFile). Never throws.
    void WriteToFile(const TQDXLogSource* session, std::string_view text);

    // The version as "first.second.third"; all zero means "not set", and then the
    // program's own version is taken.
    std::string GetAppVersion();
    void SetAppVersion(std::string_view text);
    const std::array<int, 3>& VersionNumbers() const { return version_; }

    std::string LogFilePath() const;

    // ---- sessions
    void AddSocket(TQDXSck* session);
    void DeleteSocket(TQDXSck* session);
    // The session that owns the connection and is connected (state above 1).
    TQDXSck* FindSocket(const tagQDXSOCKSTRUCT* connection) const;
    // The first connected session with that address and port.
    TQDXSck* FindSocket(std::string_view address, int port) const;
    // Logs out every session, last first (no question, events, tables closed), then
    // empties the list.
    void CloseAllServers();
    // True while the list is not empty.
    bool IsConnected() const { return !sessions_.empty(); }
    const std::vector<TQDXSck*>& Sessions() const { return sessions_; }

    // ---- server messages
    // A table of class "Messages" received a new record (its dataset is on it): the
    // record is copied into the store and announced.
    void MessageRecordAdded(TQDXTableDef& table);
    // Makes the store on first use, with the fields of the sessions' messages table that
    // has the most.
    void CreateMessageTable();
    void NewMessageReceived();
    // Puts the store on the newest message with that subject and shows the message
    // window; false when there is none.
    bool SeekMessage(std::string_view subject);
    // The background check: shows the message window for a new message.
    void ProcessCmd();
    kiv::TKivMemoryData* MessageStore() const { return message_store_.get(); }
    bool NewMessage() const { return new_message_; }

    // Hooks of the desktop: the message window and the beep. Without them a new message
    // is only stored.
    std::function<void()> ShowMessageWindow;
    std::function<void()> Beep;
    // Fired when a new message arrives.
    std::function<void(QObject* sender)> OnNewMessage;

signals:
    // Every line written, for views and the headless runner's standard error.
    void LogLineWritten(const QString& line);

private:
    void AppendToFile(const std::string& line) const;

    std::array<int, 3> version_{0, 0, 0};
    int max_log_lines_ = 100;
    std::vector<TQDXSck*> sessions_;
    std::unique_ptr<kiv::TKivMemoryData> message_store_;
    bool new_message_ = false;
    QTimer check_timer_;
};
