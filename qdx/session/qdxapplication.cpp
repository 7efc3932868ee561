/*
 * Implements the program-wide object that sits beside the sessions. It keeps a list of session
 * pointers without owning them, and finds sessions by connection or by address and port. Log lines
 * get a local time stamp and go to the log file, to the on-screen log and to the LogLineWritten
 * signal. Records from every session's "Messages" table are copied into one memory store, and a
 * 100 ms Qt timer drives ProcessCmd, which shows the message window once for each new message. It
 * also turns a dotted version text into three numbers.
 */
#include "qdx/session/qdxapplication.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kiv/format_settings.h"
#include "platform/prompter.h"
#include "qdx/session/qdxsck.h"
#include "qdx/session/qdxtabledef.h"
#include "platform/paths.h"
#include "common/timetext.h"

namespace {

// Date and time come from kiv's formatting, in local time.
std::string LogStamp() {
    const kiv::TDateTime now = kiv::Now();
    // Appended piece by piece: "[" + a temporary trips a false overlap warning of GCC 12.
    std::string stamp = "[";
    stamp += kiv::DateToStr(now);
    stamp += ' ';
    stamp += kiv::TimeToStr(now);
    stamp += "] ";
    return stamp;
}

// Every separator splits, and empty pieces are kept: "" gives one empty part, and "1..2" gives
// "1", "" and "2".
std::vector<std::string> SplitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

TQDXApplication::TQDXApplication(QObject* parent) : QObject(parent) {
    // Every 100 ms the timer runs ProcessCmd, which shows the message window for a new message.
    check_timer_.setInterval(100);
    connect(&check_timer_, &QTimer::timeout, this, &TQDXApplication::ProcessCmd);
    // Without an event loop (a plain tool or test) there is nothing to hand the check to.
    if (QCoreApplication::instance() != nullptr) check_timer_.start();
}

TQDXApplication::~TQDXApplication() {
    check_timer_.stop();
    // The list is copied first because CloseAllServers clears it; each session is then detached,
    // so none keeps a pointer to this object.
    const std::vector<TQDXSck*> sessions = sessions_;
    CloseAllServers();
    for (TQDXSck* session : sessions) session->SetQDXApp(nullptr);
    // A store that is open is closed.
    if (message_store_ && message_store_->Active()) message_store_->Close();
}

// ---------------------------------------------------------------- sessions

void TQDXApplication::AddSocket(TQDXSck* session) {
    if (session == nullptr) return;
    // A session already listed is not added a second time.
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) sessions_.push_back(session);
}

void TQDXApplication::DeleteSocket(TQDXSck* session) {
    // Every occurrence is removed; a session that is not listed leaves the list unchanged.
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

TQDXSck* TQDXApplication::FindSocket(const tagQDXSOCKSTRUCT* connection) const {
    for (TQDXSck* session : sessions_)
        if (session->Connection() == connection && session->ConnState() > QDX_STATE_OFFLINE) return session;
    return nullptr;
}

TQDXSck* TQDXApplication::FindSocket(std::string_view address, int port) const {
    for (TQDXSck* session : sessions_)
        if (session->ConnState() > QDX_STATE_OFFLINE && session->Settings.ServerAddress == address &&
            session->Settings.ServerPortNo == port)
            return session;
    return nullptr;
}

void TQDXApplication::CloseAllServers() {
    const std::vector<TQDXSck*> sessions = sessions_;
    // The loop runs over a copy, so a change to the list while a session logs out cannot disturb
    // it.
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) (*it)->Logout();
    sessions_.clear();
}

// ---------------------------------------------------------------- server messages

void TQDXApplication::CreateMessageTable() {
    // The store is made only once; later calls keep its fields even if a wider table appears.
    if (message_store_) return;
    TQDXTableDef* widest = nullptr;
    for (TQDXSck* session : sessions_) {
        TQDXTableDef* table = session->MessagesTable();
        if (table == nullptr || table->DataSet() == nullptr) continue;
        // The table with the most fields wins; on a tie the first one listed is kept.
        if (widest == nullptr || table->DataSet()->FieldCount() > widest->DataSet()->FieldCount()) widest = table;
    }
    // Without a messages table in the list no store is made, and MessageRecordAdded then models it
    // on its own table.
    if (widest == nullptr) return;
    auto store = std::make_unique<kiv::TKivMemoryData>();
    store->Name = "MessageStore";
    store->CopyStructure(*widest->DataSet());
    store->Open();
    message_store_ = std::move(store);
}

void TQDXApplication::MessageRecordAdded(TQDXTableDef& table) {
    if (table.DataSet() == nullptr) return;
    try {
        CreateMessageTable();
        if (!message_store_) {
            // The table's session is not (or no longer) in the list: its table is the model.
            auto store = std::make_unique<kiv::TKivMemoryData>();
            store->Name = "MessageStore";
            store->CopyStructure(*table.DataSet());
            store->Open();
            message_store_ = std::move(store);
        }
        // The record on the table's dataset is appended to the store.
        TQDXTableDef::AppendRecordFrom(*message_store_, *table.DataSet());
    } catch (const std::exception& error) {
        // A failure cancels any pending edit of the store and informs the user; the message is not
        // announced.
        if (message_store_ && message_store_->State() != kiv::TDataSetState::dsBrowse && message_store_->Active())
            message_store_->Cancel();
        platform::Prompter().Information("message-store", error.what());
        return;
    }
    NewMessageReceived();
}

void TQDXApplication::NewMessageReceived() {
    new_message_ = true;
    // The beep needs both the option and the hook.
    if (BeepOnMessage && Beep) Beep();
    if (OnNewMessage) OnNewMessage(this);
}

bool TQDXApplication::SeekMessage(std::string_view subject) {
    if (!message_store_ || !message_store_->Active() || message_store_->FindField("Subject") == nullptr) return false;
    kiv::TKivMemoryData& store = *message_store_;
    const kiv::TField& field = store.FieldByName("Subject");
    // The scan runs from the last record back, so the newest match wins; SetRecNo counts from 1,
    // hence position + 1.
    for (int position = store.RecordCount() - 1; position >= 0; --position) {
        if (store.RecordFieldAsString(position, field) != subject) continue;
        store.SetRecNo(position + 1);
        if (ShowMessageWindow) ShowMessageWindow();
        return true;
    }
    return false;
}

void TQDXApplication::ProcessCmd() {
    // The window opens once per new message, and only while Enabled; the flag is cleared even
    // without the hooks.
    if (!Enabled || !new_message_) return;
    if (ShowMsgWindow && ShowMessageWindow) ShowMessageWindow();
    new_message_ = false;
}

void TQDXApplication::SetMaxLogLines(int lines) {
    max_log_lines_ = lines;
    if (LogDestination) LogDestination->SetMaxLogLines(lines);
}

std::string TQDXApplication::LogFilePath() const {
    // An empty name gives an empty path, which turns file logging off; a name containing a slash
    // is used as it stands.
    if (LogFileName.empty() || LogFileName.find('/') != std::string::npos) return LogFileName;
    return platform::LogFolder() + LogFileName;
}

void TQDXApplication::AppendToFile(const std::string& line) const {
    const std::string path = LogFilePath();
    if (path.empty()) return;
    const size_t slash = path.rfind('/');
    // Missing parent folders are created before the append.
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
        // The session's full server name follows the stamp, separated by a space.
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
    // A version that was never set is taken from VORN_VERSION the first time it is asked for.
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
        if (!kiv::TryStrToInt(chosen[i], value)) {
            ShowError("Invalid software version " + std::string(text));
            return;
        }
        numbers[i] = value;
        version_[i] = value;
    }
    version_ = numbers;
}
