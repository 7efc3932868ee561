// The session's life, its names, error reporting, sending, the table list and profiles.
// Logging in and out: qdxsck_login.cpp; the connection watch and the reconnect question:
// qdxsck_watch.cpp; time services: qdxsck_time.cpp; the dispatcher: processcmd.cpp.
#include "qdx/session/qdxsck.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string.h>

#include "qdx/session/connection_error_text.h"
#include "common/server_address.h"
#include "kiv/format_settings.h"
#include "platform/clock.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_names.h"
#include "qdx/session/qdxsck_table_owner.h"

namespace {

// Thin wrapper so the name builders below can trim a composed string in one call.
std::string Trimmed(const std::string& text) { return kiv::Trim(text); }

// explicit_bzero overwrites the bytes so the compiler cannot drop the wipe; clear() then empties
// the vector but keeps its capacity, so the zeroed storage stays with the vector for the next
// assign.
void WipeBytes(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

}  // namespace

// The login window, profiles window and table owner each get a reference to this session as they
// are made. The dispatch timer is only connected here; it runs ProcessCmd once StartDispatchTimer
// starts it. Worked offset: the expression divides the bias by 3600 and adds 1 hour, then divides
// by 24 to get days, so a bias of 3600 gives (1 + 1) / 24 ≈ 0.083.
TQDXSck::TQDXSck(QObject* parent) : QObject(parent) {
    // Until the server's time is known it is taken as UTC + 1 hour.
    time_offset_ = (double(platform::TimeZoneBias()) / 3600.0 + 1.0) / 24.0;
    process_queue_ = qdx_queue_create_standard();
    deferred_queue_ = qdx_queue_create_standard();
    login_form_ = std::make_unique<TQDXLoginForm>(*this);
    profiles_form_ = std::make_unique<TQDXProfilesForm>(*this);
    table_owner_ = std::make_unique<TQDXSckTableOwner>(*this);
    connect(&dispatch_timer_, &QTimer::timeout, this, &TQDXSck::ProcessCmd);
}

// destroying_ is set first so that ReenableOrCreateLoginForm, reachable through Logout, opens no
// window. The timer stops so that ProcessCmd cannot run during teardown.
TQDXSck::~TQDXSck() {
    destroying_ = true;
    dispatch_timer_.stop();
    timer_enabled_ = false;
    Logout();
    // Returns at once if Logout already cleared connection_; otherwise the connection is closed
    // without the graceful path.
    CloseConnection(false);
    WipeBytes(last_sent_);
    WipeSessionKey();
    if (!Settings.Password.empty()) explicit_bzero(Settings.Password.data(), Settings.Password.size());
    // Must come before the queues are destroyed: it clears them and drops the pending packet
    // pointer and the retried set.
    EmptyQueues();
    qdx_queue_destroy(process_queue_);
    qdx_queue_destroy(deferred_queue_);
    // CloseAllTables deletes dynamic tables and cleans up static ones. EmptyTablesList then
    // unbinds the static ones that remain from the owner interface.
    CloseAllTables();
    EmptyTablesList();
    // app_ is a QPointer, so this is skipped when the application object is already gone.
    if (app_) app_->DeleteSocket(this);
}

kiv::TDateTime TQDXSck::Now() const { return platform::Clock().Now(); }

void TQDXSck::SetQDXApp(TQDXApplication* app) {
    // Setting the same application again would otherwise remove the session from its list and add
    // it back.
    if (app_ == app) return;
    if (app_) app_->DeleteSocket(this);
    app_ = app;
    if (app_) app_->AddSocket(this);
}

void TQDXSck::WriteToLog(std::string_view text) const {
    if (app_) app_->WriteToLog(this, text);
}

TQDXTableOwner* TQDXSck::TableOwner() { return table_owner_.get(); }

// With no handler attached, the query counts as allowed.
bool TQDXSck::Fire(const TQDXPacketQuery& event, TQDXTableDef* table, int id) {
    return event ? event(app_, this, table, id) : true;
}

void TQDXSck::Fire(const TQDXPacketNotice& event, TQDXTableDef* table, int id, bool success) {
    if (event) event(app_, this, table, id, success);
}

// ---------------------------------------------------------------- names

std::string TQDXSck::GetFullServerName() const {
    // Example: address "srv", port 1234, version "2.1", no caption and no remark gives "srv:1234
    // v.2.1". With the caption "Main" it gives "srv:1234 (Main)", and the version and remark are
    // left out.
    if (Settings.ServerAddress.empty()) return {};
    const std::string host = Settings.ServerAddress + ":" + std::to_string(Settings.ServerPortNo);
    if (Settings.Caption.empty()) return Trimmed(host + " v." + server_version_ + " " + Settings.ServerRemark);
    return Trimmed(host + " (" + Settings.Caption + ")");
}

std::string TQDXSck::GetServerNameWithoutVersion() const {
    if (Settings.ServerAddress.empty()) return {};
    return Trimmed(Settings.ServerAddress + ":" + std::to_string(Settings.ServerPortNo) + " " + Settings.ServerRemark);
}

// The host is stored even when the port part is invalid. The port keeps its old value when the
// text has none or when it is invalid; only the invalid case shows a message.
void TQDXSck::SetServerName(const std::string& text) {
    const TServerAddress server = ParseServerAddress(text);
    Settings.ServerAddress = server.Host;
    if (!server.HasPort) return;
    if (server.Valid)
        Settings.ServerPortNo = server.Port;
    else
        platform::Prompter().Information("invalid-server", "Invalid server: '" + text + "'");
}

void TQDXSck::AnalyzeParameters(const std::string& remark) {
    size_t pos = 0;
    while (pos < remark.size()) {
        while (pos < remark.size() && remark[pos] == ' ') ++pos;
        // find returns npos after the last word, and min clamps it to the string's end. Trailing
        // spaces yield an empty word, which the length test drops.
        const size_t end = std::min(remark.find(' ', pos), remark.size());
        const std::string word = remark.substr(pos, end - pos);
        pos = end;
        if (word.size() < 3 || word[0] != '/' || word[2] != ':' || app_ == nullptr) continue;
        const std::string value = word.substr(3);
        int32_t number = 0;
        switch (word[1]) {
            case 'A':
            case 'a':
                // A value that does not parse as an integer leaves AppCode unchanged; the same
                // holds for AccessLevel below.
                if (kiv::TryStrToInt(value, number)) app_->AppCode = number;
                break;
            case 'L':
            case 'l':
                if (kiv::TryStrToInt(value, number)) app_->AccessLevel = number;
                break;
            case 'V':
            case 'v':
                app_->SetAppVersion(value);
                break;
            default:
                break;
        }
    }
}

// ---------------------------------------------------------------- errors and sending

void TQDXSck::ShowErrorBox(const std::string& id, const std::string& text) {
    platform::Prompter().Error(id, text, "Error");
}

// The code and time are recorded even for 0, so a success also becomes the last error code; only
// the flag tells an error apart.
void TQDXSck::ProcessError(int code) {
    last_error_code_ = code;
    last_error_time_ = Now();
    error_flag_ = true;
    if (code == 0) {
        error_flag_ = false;
        return;
    }
    // Socket failures read as what happened, with the server's address; the log keeps
    // the code for support.
    const std::string server =
        Settings.ServerAddress.empty() ? std::string() : Settings.ServerAddress + ":" + std::to_string(Settings.ServerPortNo);
    WriteToLog("ERROR: " + qdx_connection_error_log_text(code, server));
    if (OnError) OnError(app_, this, nullptr, code);
    // A box appears only for codes the error table marks for a dialog, when messages are not
    // suppressed, and when no automatic reconnect countdown is set.
    if (qdx_error_shows_dialog(code) && !Settings.NotShowMessages && Settings.ReconnectDelay == 0)
        ShowErrorBox("qdx-error", qdx_connection_error_text(code, server));
}

// The counter starts at 0, so the first call returns 0. Once it passes 32767 it restarts: at 32768
// the call returns 1 and leaves 2. SendPkt separately renumbers headers from QDX_SEQ_WRAP on.
int16_t TQDXSck::NextSeq() {
    // Requests sent past the session's numbering (straight to the transport) never wrap
    // it; keep the counter inside the 16 bits it travels in.
    if (seq_counter_ > 32767) seq_counter_ = 1;
    return static_cast<int16_t>(seq_counter_++);
}

// Every failure path frees the packet; on success it is not freed here. bytes_out_ is counted
// before the send, so a failed send still adds to it.
int TQDXSck::SendPkt(tagQDXSOCKSTRUCT* connection, uint8_t* packet) {
    if (packet == nullptr) return QDXERR_INVALIDFORMAT;
    QDXPacketHeader header = qdx_read_header(packet);
    if (Settings.Trace) WriteToLog(std::string(">> ") + qdx_opcode_name(header.Opcode));
    const bool login = header.Opcode == QDX_LOGIN;
    auto discard = [&] {
        // A login request holds the password in the clear: never leave it in freed memory.
        if (login && header.Length >= QDX_HEADER_SIZE) explicit_bzero(packet, static_cast<size_t>(header.Length));
        std::free(packet);
    };
    if (connection == nullptr) {
        discard();
        return QDXERR_SESSIONLOST;
    }
    // Checked before anything is counted or copied, so a header with a bad length never reaches
    // last_sent_.
    if (header.Length < QDX_HEADER_SIZE || header.Length > QDX_MAX_PACKET_LENGTH) {
        std::free(packet);
        return QDXERR_INVALIDFORMAT;
    }
    bytes_out_ += header.Length;
    if (Settings.AlwaysConfirmed) header.Flags |= QDX_FLAG_CONFIRMED;
    qdx_write_header(packet, header);
    // Kept whole for a confirmed re-send, whatever its length; the login request is
    // never kept.
    WipeBytes(last_sent_);
    // last_sent_ is always wiped first, so after a login request it is empty. It keeps the header
    // as written just above, before the sequence number is forced or wrapped.
    if (!login) last_sent_.assign(packet, packet + header.Length);
    // forced_seq_ is one-shot: ListProfiles(true) sets it to QDX_SILENT_SEQ and it is cleared
    // here. Because of the else, a forced 9999 skips the wrap. Example: a header seq of 9000 goes
    // out as 1 and resets the counter, so the next NextSeq returns 1.
    if (forced_seq_ > 0) {
        header.Seq = static_cast<int16_t>(forced_seq_);
        forced_seq_ = 0;
    } else if (header.Seq >= QDX_SEQ_WRAP) {
        header.Seq = 1;
        seq_counter_ = 1;
    }
    qdx_write_header(packet, header);
    const int code = qdx_send(connection, packet);
    if (code != 0) discard();
    return code;
}

void TQDXSck::SendTracked(uint8_t* packet) {
    // Routing the result through ProcessError means a successful send clears the error flag.
    ProcessError(packet ? SendPkt(packet) : QDXERR_INVALIDFORMAT);
}

// ---------------------------------------------------------------- the dispatcher's schedule

void TQDXSck::StartDispatchTimer() {
    // A SleepTimeout of 0 or less becomes 1 ms, so the timer never gets a zero or negative
    // interval.
    dispatch_timer_.setInterval(Settings.SleepTimeout > 0 ? Settings.SleepTimeout : 1);
    if (!dispatch_timer_.isActive()) dispatch_timer_.start();
}

// ctx is the session passed when the notifier was registered. The flag is cleared inside the
// queued call before ProcessCmd runs, so packets arriving during that run queue one more run.
void TQDXSck::RecvNotify(void* ctx) {
    auto* session = static_cast<TQDXSck*>(ctx);
    // One queued run however many packets arrive before it starts.
    if (session->wake_pending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        session,
        [session] {
            session->wake_pending_ = false;
            session->ProcessCmd();
        },
        Qt::QueuedConnection);
}

void TQDXSck::ScheduleDispatch() { RecvNotify(this); }

// pending_packet_ is only forgotten here, not freed.
void TQDXSck::EmptyQueues() {
    pending_packet_ = nullptr;
    retried_.clear();
    if (process_queue_) qdx_queue_clear(process_queue_);
    if (deferred_queue_) qdx_queue_clear(deferred_queue_);
}

// connection_ is nulled and the receive notifier detached before closing, so a second call returns
// at once and no RecvNotify comes for the closed connection.
void TQDXSck::CloseConnection(bool graceful) {
    if (connection_ == nullptr) return;
    tagQDXSOCKSTRUCT* connection = connection_;
    connection_ = nullptr;
    qdx_set_recv_notify(connection, nullptr, nullptr);
    qdx_close(connection, graceful);
}

void TQDXSck::WipeSessionKey() { explicit_bzero(session_key_.data(), session_key_.size()); }

// ---------------------------------------------------------------- windows

TQDXLoginForm* TQDXSck::CreateLoginForm() {
    login_form_->Show();
    return login_form_.get();
}

bool TQDXSck::LoginFormVisible() const { return login_form_->Visible(); }

void TQDXSck::CloseLoginForm() {
    if (login_form_->Visible()) login_form_->Close();
}

// A visible login window gets its fields enabled again. Otherwise a new one opens only when a lost
// connection is set to ask.
void TQDXSck::ReenableOrCreateLoginForm() {
    if (destroying_) return;
    if (login_form_->Visible())
        login_form_->EnableFields(true);
    else if (Settings.ActionOCL == aclAsk)
        CreateLoginForm();
}

void TQDXSck::CloseProfilesForm() { profiles_form_->Dismiss(); }

void TQDXSck::OpenProfilesForm(bool during_login) {
    profiles_form_->Open(during_login);
    // Nobody can close the window in an unattended run: it closes at once, so that a
    // login waiting for it goes on.
    if (Views == nullptr && during_login)
        QTimer::singleShot(0, this, [this] {
            // Checked again when the call runs, since the user or the login may have closed the
            // window meanwhile.
            if (profiles_form_->Visible() && profiles_form_->DuringLogin()) profiles_form_->CloseClick();
        });
}

// ---------------------------------------------------------------- profiles

void TQDXSck::ListProfiles(bool silent) {
    // Even for a silent request, NextSeq still advances the counter while the forced number
    // replaces it in SendPkt.
    if (silent) forced_seq_ = QDX_SILENT_SEQ;
    SendTracked(qdx_pkt_profile(NextSeq(), 5));
}

// Adding a name twice keeps one entry; the window refreshes only while it is shown.
void TQDXSck::CheckInProfiles(const std::string& name) {
    if (std::find(profile_names_.begin(), profile_names_.end(), name) == profile_names_.end())
        profile_names_.push_back(name);
    if (profiles_form_->Visible()) profiles_form_->Refresh();
}

void TQDXSck::CheckOutProfiles(const std::string& name) {
    profile_names_.erase(std::remove(profile_names_.begin(), profile_names_.end(), name), profile_names_.end());
    if (profiles_form_->Visible()) profiles_form_->Refresh();
}

// ---------------------------------------------------------------- tables

void TQDXSck::AddTable(TQDXTableDef* table) {
    // A table already listed is not added twice but is still bound to this session's owner
    // interface.
    if (table == nullptr) return;
    if (std::find(tables_.begin(), tables_.end(), table) == tables_.end()) tables_.push_back(table);
    if (table->QDXSocket() != table_owner_.get()) table->SetQDXSocket(table_owner_.get());
}

// Clears messages_table_ too, so it never points at a table no longer in the list.
void TQDXSck::DeleteTableFromList(TQDXTableDef* table) {
    tables_.erase(std::remove(tables_.begin(), tables_.end(), table), tables_.end());
    if (messages_table_ == table) messages_table_ = nullptr;
}

// The session deletes dynamic tables. Static ones are only cleaned up and stay in the list.
void TQDXSck::DestroyTable(TQDXTableDef* table) {
    if (table == nullptr) return;
    if (table->Dynamic) {
        DeleteTableFromList(table);
        delete table;
    } else {
        table->Cleanup();
    }
}

void TQDXSck::DeleteTable(TQDXTableDef* table) { DestroyTable(table); }

// Linear search; if two tables share an id, the one added first is returned.
TQDXTableDef* TQDXSck::FindTable(int id) const {
    for (TQDXTableDef* table : tables_)
        if (table->TableID == id) return table;
    return nullptr;
}

TQDXTableDef* TQDXSck::FindTable(std::string_view name) const {
    for (TQDXTableDef* table : tables_)
        if (table->TableName == name) return table;
    return nullptr;
}

TQDXTableDef* TQDXSck::FindTableByClass(std::string_view table_class) const {
    for (TQDXTableDef* table : tables_)
        if (table->TableClass == table_class) return table;
    return nullptr;
}

TQDXTableDef* TQDXSck::GetTableDef(int index) const {
    return index >= 0 && index < GetTablesCount() ? tables_[static_cast<size_t>(index)] : nullptr;
}

// Iterates over a copy because DestroyTable removes dynamic tables from tables_. Static tables
// remain listed afterwards.
void TQDXSck::CloseAllTables() {
    const std::vector<TQDXTableDef*> tables = tables_;
    for (TQDXTableDef* table : tables) DestroyTable(table);
    messages_table_ = nullptr;
}

// The list is emptied before any table is deleted, so nothing deleted here can be found through
// it.
void TQDXSck::EmptyTablesList() {
    const std::vector<TQDXTableDef*> tables = tables_;
    tables_.clear();
    messages_table_ = nullptr;
    for (TQDXTableDef* table : tables) {
        if (table->Dynamic)
            delete table;
        else
            table->SetQDXSocket(nullptr);
    }
}

bool TQDXSck::GetDataLoaded() {
    // Cleared first, so a true result leaves LoadingTable() empty.
    loading_table_.clear();
    if (conn_state_ < QDX_STATE_LOGGED_IN) return false;
    for (TQDXTableDef* table : tables_) {
        if (table->Loaded() || table->NotRequestItems || table->IgnoreLoadCheck) continue;
        // A table kept for the server that it has not announced (this session) never loads.
        if (tables_announced_ && !table->Active()) continue;
        loading_table_ = table->TableName;
        return false;
    }
    return true;
}

// Case-insensitive "PANIC" or a Level that parses to 0 ends the session. number starts at -1 so
// that a failed parse cannot match.
void TQDXSck::CheckLastMessage(TQDXTableDef* table) {
    if (table == nullptr || table->DataSet() == nullptr || !table->DataSet()->Active()) return;
    const kiv::TField* level = table->DataSet()->FindField("Level");
    if (level == nullptr || level->IsNull()) return;
    const std::string text = kiv::Trim(level->AsString());
    int32_t number = -1;
    if (kiv::SameText(text, "PANIC") || (kiv::TryStrToInt(text, number) && number == 0)) {
        // Once the record is applied: the table is still in the middle of adding it, and
        // logging out closes it.
        QTimer::singleShot(0, this, [this] { Logout(); });
    }
}

bool TQDXSck::IsHtml(std::string_view text) {
    // Leading whitespace and letter case are ignored; rfind at position 0 tests only for the
    // prefix.
    return kiv::LowerCase(kiv::Trim(text)).rfind("<html>", 0) == 0;
}

bool TQDXSck::PktCmp(const uint8_t* a, const uint8_t* b) {
    // Only the opcodes are compared. A null pointer on either side gives false.
    return a != nullptr && b != nullptr && qdx_packet_opcode(a) == qdx_packet_opcode(b);
}
