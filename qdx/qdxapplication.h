// TQDXApplication: the program-wide companion of the sessions. It carries the
// application's identity towards the server and writes the message log that every
// part of the program uses.
#pragma once

#include <QObject>

#include <array>
#include <string>
#include <string_view>

#include "qdx/messagelog.h"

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

signals:
    // Every line written, for views and the headless runner's standard error.
    void LogLineWritten(const QString& line);

private:
    void AppendToFile(const std::string& line) const;

    std::array<int, 3> version_{0, 0, 0};
    int max_log_lines_ = 100;
};
