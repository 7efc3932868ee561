/*
 * Handles the application object's log and version. WriteToLog stamps a line with the local date
 * and time and the session's server name. It appends the line to the log file when LogToFile is
 * set, inserts it into the on-screen log while that is visible, and emits it. WriteToFile does
 * only the file part. The version is kept as three integers, and GetAppVersion parses VORN_VERSION
 * into them while all three are zero.
 */
#include "qdx/qdxapplication.h"

#include <cstdio>
#include <string>
#include <vector>

#include "kiv/format_settings.h"
#include "platform/paths.h"
#include "qdx/timetext.h"

namespace {

std::string LogStamp() {
    const kiv::TDateTime now = kiv::Now();
    return "[" + kiv::DateToStr(now) + " " + kiv::TimeToStr(now) + "] ";
}

std::vector<std::string> SplitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        // Empty parts are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty
        // part.
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

TQDXApplication::TQDXApplication(QObject* parent) : QObject(parent) {}

void TQDXApplication::SetMaxLogLines(int lines) {
    max_log_lines_ = lines;
    // The limit is stored for MaxLogLines and passed on only to an on-screen log that is set at
    // this moment.
    if (LogDestination) LogDestination->SetMaxLogLines(lines);
}

std::string TQDXApplication::LogFilePath() const {
    if (LogFileName.empty() || LogFileName.find('/') != std::string::npos) return LogFileName;
    return platform::LogFolder() + LogFileName;
}

void TQDXApplication::AppendToFile(const std::string& line) const {
    const std::string path = LogFilePath();
    if (path.empty()) return;
    const size_t slash = path.rfind('/');
    // The folder is created first, since fopen in append mode does not create directories.
    if (slash != std::string::npos) platform::ForceDirectories(path.substr(0, slash));
    // Opened and closed for every line, so the file is complete whenever the program stops.
    if (FILE* file = std::fopen(path.c_str(), "a")) {
        std::fputs(line.c_str(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

void TQDXApplication::WriteToLog(const TQDXLogSource* session, std::string_view text) {
    try {
        std::string line = LogStamp();
        // With no session the line holds only the stamp and the text.
        if (session) line += session->FullServerName() + " ";
        line += text;
        if (LogToFile) AppendToFile(line);
        if (LogDestination && LogDestination->Visible()) LogDestination->InsertLine(line);
        emit LogLineWritten(QString::fromStdString(line));
    } catch (...) {
        // The log is the last resort for reporting; a failure here has nowhere to go.
    }
}

void TQDXApplication::WriteToFile(const TQDXLogSource* session, std::string_view text) {
    try {
        if (!LogToFile) return;
        AppendToFile(LogStamp() + (session ? session->FullServerName() : std::string()) + " " + std::string(text));
    } catch (...) {
    }
}

std::string TQDXApplication::GetAppVersion() {
    if (version_[0] == 0 && version_[1] == 0 && version_[2] == 0) SetAppVersion(VORN_VERSION);
    return std::to_string(version_[0]) + "." + std::to_string(version_[1]) + "." + std::to_string(version_[2]);
}

void TQDXApplication::SetAppVersion(std::string_view text) {
    const std::vector<std::string> parts = SplitAt(text, '.');
    // Four parts and more: first, second and last; fewer: as many as there are, then 0.
    std::vector<std::string> chosen;
    if (parts.size() >= 4)
        chosen = {parts[0], parts[1], parts.back()};
    else
        chosen = parts;
    std::array<int, 3> numbers{0, 0, 0};
    for (size_t i = 0; i < chosen.size() && i < 3; ++i) {
        int32_t value = 0;
        // A part that TryStrToInt rejects is reported through ShowError and ends the parse.
        if (!kiv::TryStrToInt(chosen[i], value)) {
            ShowError("Invalid software version " + std::string(text));
            return;
        }
        numbers[i] = value;
        version_[i] = value;
    }
    version_ = numbers;
}
