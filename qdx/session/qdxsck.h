// TQDXSck: one session with a QDX server. It owns the connection, logs in with the
// enciphered handshake, keeps the tables the server announces, runs the command
// dispatcher (ProcessCmd), watches the connection and offers to reconnect when the server
// goes away. It reports through the application log and through its events, which its
// owner (the main window) handles.
//
// Everything runs on the thread that owns the session (the main thread): a timer runs
// the dispatcher every SleepTimeout ms, and the transport wakes it at once when a packet
// arrives (one queued call, however many packets come), so a block of records costs one
// round trip rather than a timer tick.
//
// The windows the session opens (login, profiles, details) are non-visual models here;
// the desktop shows them through TQDXSessionViews. Boxes and questions go through the
// prompter (platform/prompter.h).
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kiv/datetime.h"
#include "platform/prompter.h"
#include "qdx/wire/packet_parse.h"
#include "qdx/session/qdxapplication.h"
#include "qdx/session/qdxsck_forms.h"
#include "qdx/session/qdxtabledef.h"
#include "common/queue.h"
#include "qdx/wire/transport.h"

class TQDXSck;

enum TTableClassesOpt { tcDisclaim, tcAccept };
enum TActionOCL { aclAsk, aclInform, aclSilent };
enum TShowAccType { atNone, atRDC, atRDCA, atRDCO, atRDCOA };

// Connection states.
inline constexpr int QDX_STATE_DISCONNECTED = 0;
inline constexpr int QDX_STATE_OFFLINE = 1;     // tables kept, no connection
inline constexpr int QDX_STATE_CONNECTING = 2;  // handshake and key exchange under way
inline constexpr int QDX_STATE_LOGGED_IN = 3;

// The sequence number of requests whose answers the user is not shown.
inline constexpr int16_t QDX_SILENT_SEQ = 9999;
// From this number on the counter starts again at 1.
inline constexpr int16_t QDX_SEQ_WRAP = 9000;

// Event handlers. Every handler receives the application object and the session first.
using TQDXPacketQuery = std::function<bool(TQDXApplication*, TQDXSck*, TQDXTableDef*, int id)>;
using TQDXPacketNotice = std::function<void(TQDXApplication*, TQDXSck*, TQDXTableDef*, int id, bool success)>;
using TQDXErrorNotice = std::function<void(TQDXApplication*, TQDXSck*, TQDXTableDef*, int id)>;
using TQDXItemDetailsQuery =
    std::function<bool(TQDXApplication*, TQDXSck*, TQDXTableDef*, int id, std::string& message)>;
using TQDXAddTableQuery = std::function<bool(TQDXApplication*, TQDXSck*, const std::string& name,
                                             const std::string& table_class, const std::string& caption, int id)>;
using TQDXNotifyEvent = std::function<void(QObject* sender)>;

// Intervals the session keeps. The defaults are the program's; tests shorten them.
struct TQDXSckTimings {
    int WatchIntervalMs = 500;         // the connection watch runs at most this often
    int LoginTimeoutMs = 300000;       // no answer while connecting ends the attempt
    int ReconnectTickMs = 1000;        // one second of the reconnect countdown
    int TimeRefreshMinutes = 10;       // the "Time" table is asked again after this
    int ClockRestoreDelayMs = 200;     // after setting the clock, before time-outs come back
    const qdx_transport_settings* Transport = nullptr;  // the transport's own seams
};

class TQDXSck : public QObject, public TQDXLogSource {
    Q_OBJECT

public:
    explicit TQDXSck(QObject* parent = nullptr);
    ~TQDXSck() override;
    TQDXSck(const TQDXSck&) = delete;
    TQDXSck& operator=(const TQDXSck&) = delete;

    // ---- published properties
    std::string ServerAddress;
    int ServerPortNo = 0;
    std::string ServerRemark;
    std::string UserName;
    std::string UserPrefix;
    std::string Password;  // kept only in memory; never logged, traced or stored
    std::string Profile;
    std::string Caption;
    std::string SocketRegEntry;
    int SleepTimeout = 100;
    int SckTimeout = 60000;
    bool NotSynchronized = false;
    bool ShowProfilesDialog = false;
    bool AutoSaveProfile = false;
    bool NotShowMessages = false;
    bool NotShowOfflineButton = false;
    std::vector<std::string> TableClasses;
    TTableClassesOpt TableClassesOpt = tcDisclaim;
    TActionOCL ActionOCL = aclAsk;
    bool NotRequestTables = false;
    bool AutoRequestItems = false;
    bool AutoRequestStructure = false;
    bool DisableFastModify = false;
    bool AlwaysConfirmed = false;
    bool CheckDuplicates = false;
    TShowAccType ShowAccType = atNone;
    bool Trace = false;
    // Seconds of the automatic reconnect countdown; 0 = none.
    int ReconnectDelay = 0;
    int Decimals = 2;
    TQDXSckTimings Timings;
    // The desktop's windows; none in unattended runs and tests.
    TQDXSessionViews* Views = nullptr;

    TQDXApplication* QDXApp() const { return app_.data(); }
    // Registers the session in the application's list (and leaves the old one's).
    void SetQDXApp(TQDXApplication* app);
    int LastErrorCode() const { return last_error_code_; }
    // Reports the code (ProcessError).
    void SetLastErrorCode(int code) { ProcessError(code); }

    // ---- events
    TQDXPacketQuery BeforePacket, BeforeLogin, BeforeLogout, BeforeGetTables, BeforeAddItem, BeforeUpdateItem,
        BeforeUpdateItemPart, BeforeAddItemGroup, BeforeDeleteItem, BeforeDeleteItemGroup, AfterLoginError;
    TQDXPacketNotice AfterPacket, AfterAcknowledge, AfterLogin, AfterLogout, AfterOffline, AfterTerminate,
        AfterAddTable, AfterGetOptions, AfterDeleteTable, AfterSetKeyValue, AfterAddKey, AfterAddItem,
        AfterUpdateItem, AfterUpdateItemPart, AfterAddItemGroup, AfterDeleteItem, AfterDeleteItemGroup;
    TQDXErrorNotice OnPacketError, OnError;
    TQDXItemDetailsQuery BeforeItemDetails;
    TQDXAddTableQuery BeforeAddTable;
    TQDXNotifyEvent AfterProfilesDialog;

    // ---- internal state, readable
    int ConnState() const { return conn_state_; }
    tagQDXSOCKSTRUCT* Connection() const { return connection_; }
    int SeqCounter() const { return seq_counter_; }
    int ForcedSeq() const { return forced_seq_; }
    void SetForcedSeq(int seq) { forced_seq_ = seq; }
    int ReceivedSeq() const { return received_seq_; }
    bool ErrorFlag() const { return error_flag_; }
    kiv::TDateTime LastErrorTime() const { return last_error_time_; }
    const std::string& ServerVersion() const { return server_version_; }
    kiv::TDateTime TimeOffset() const { return time_offset_; }
    kiv::TDateTime TimeRefreshed() const { return time_refreshed_; }
    bool TimerEnabled() const { return timer_enabled_; }
    TQDXTableDef* MessagesTable() const { return messages_table_; }
    const std::vector<std::string>& ProfileNames() const { return profile_names_; }
    const uint8_t* PendingPacket() const { return pending_packet_; }
    // The last packet sent (its own length; never a login request).
    const std::vector<uint8_t>& LastSent() const { return last_sent_; }
    int64_t BytesIn() const { return bytes_in_; }
    int64_t BytesOut() const { return bytes_out_; }
    kiv::TDateTime ConnectTime() const { return connect_time_; }
    const std::string& LoadingTable() const { return loading_table_; }
    bool DispatcherBusy() const { return busy_; }
    // Set while the session is being destroyed: its windows tell no view any more.
    bool Destroying() const { return destroying_; }
    int DeferredCount() const { return qdx_queue_count(deferred_queue_); }

    // ---- operations
    // With true: brings the login window up (making it when there is none); with false:
    // DoLogin(false) with the current properties.
    void Login(bool show_form);
    // The connect sequence; from_form takes the server, user and password from the login
    // window.
    bool DoLogin(bool from_form);
    bool ContinueLogin();
    bool Logout(bool ask, bool fire, bool downgrade, bool close_tables);
    // Traces, counts, numbers and queues the packet; the session takes the packet in
    // every case (a refused one is freed). Returns the error code; callers report it.
    int SendPkt(tagQDXSOCKSTRUCT* connection, uint8_t* packet);
    int SendPkt(uint8_t* packet) { return SendPkt(connection_, packet); }
    // The sequence number for the next request (the counter advances).
    int16_t NextSeq();
    void ProcessError(int code);
    // The connection-lost handling; true when the user chose to reconnect.
    bool RequestDisconnect(const std::string& message);
    // The connection watch.
    void FOnTimer();
    // One run of the dispatcher (processcmd.cpp).
    void ProcessCmd();
    void ListProfiles(bool silent);
    void CheckInProfiles(const std::string& name);
    void CheckOutProfiles(const std::string& name);

    std::string GetFullServerName() const;
    std::string FullServerName() const override { return GetFullServerName(); }
    std::string GetServerNameWithoutVersion() const;
    void SetServerName(const std::string& text);
    void AnalyzeParameters(const std::string& remark);

    TQDXLoginForm* LoginForm() const { return login_form_.get(); }
    TQDXProfilesForm* ProfilesForm() const { return profiles_form_.get(); }
    TQDXLoginForm* CreateLoginForm();
    bool LoginFormVisible() const;

    // Server time (−1 while unknown), the time to use (server time, else UTC + 1 h), and
    // setting the local clock to the server's minutes and seconds.
    kiv::TDateTime GetServerTime();
    kiv::TDateTime GetTime();
    void SyncronizeTime();

    bool GetDataLoaded();

    // The table list.
    void AddTable(TQDXTableDef* table);
    void DestroyTable(TQDXTableDef* table);
    void DeleteTable(TQDXTableDef* table);
    void DeleteTableFromList(TQDXTableDef* table);
    TQDXTableDef* FindTable(int id) const;
    TQDXTableDef* FindTable(std::string_view name) const;
    TQDXTableDef* FindTableByClass(std::string_view table_class) const;
    void CloseAllTables();
    void EmptyTablesList();
    TQDXTableDef* GetTableDef(int index) const;
    int GetTablesCount() const { return static_cast<int>(tables_.size()); }
    void SetClasses(const std::vector<std::string>& classes) { TableClasses = classes; }
    // The owner interface the tables reach the session through.
    TQDXTableOwner* TableOwner();

    void CheckLastMessage(TQDXTableDef* table);
    static bool IsHtml(std::string_view text);
    static bool PktCmp(const uint8_t* a, const uint8_t* b);

    void WriteToLog(std::string_view text) const;

private:
    friend class TQDXSckDispatch;
    friend class TQDXSckTableOwner;

    kiv::TDateTime Now() const;
    void StartDispatchTimer();
    void ScheduleDispatch();
    static void RecvNotify(void* ctx);
    void CloseConnection(bool graceful);
    void DropToConnecting();
    void EmptyQueues();
    void ReenableOrCreateLoginForm();
    void CloseLoginForm();
    void CloseProfilesForm();
    void OpenProfilesForm(bool during_login);
    void ProfilesFormClosed(bool during_login);
    void ShowErrorBox(const std::string& id, const std::string& text);
    bool Fire(const TQDXPacketQuery& event, TQDXTableDef* table, int id);
    void Fire(const TQDXPacketNotice& event, TQDXTableDef* table, int id, bool success);
    void HandshakeAnswer(int error, const QDXHandshakeReply& reply);
    void EncryptionAnswer(int error);
    void LoginAnswer(int error);
    void SendTracked(uint8_t* packet);
    void WipeSessionKey();

    QPointer<TQDXApplication> app_;  // null once the application is gone
    int last_error_code_ = 0;
    int conn_state_ = QDX_STATE_DISCONNECTED;
    tagQDXSOCKSTRUCT* connection_ = nullptr;
    int seq_counter_ = 0;
    int forced_seq_ = 0;
    int received_seq_ = 0;
    bool error_flag_ = false;
    kiv::TDateTime last_error_time_ = 0;
    std::string server_version_;
    std::array<uint8_t, QDX_KEY_SIZE> session_key_{};
    kiv::TDateTime time_offset_ = 0;
    kiv::TDateTime time_refreshed_ = 0;
    bool timer_enabled_ = true;
    int64_t last_timer_run_ms_ = 0;
    std::vector<TQDXTableDef*> tables_;
    TQDXTableDef* messages_table_ = nullptr;
    std::vector<std::string> profile_names_;
    qdx_queue* process_queue_ = nullptr;
    qdx_queue* deferred_queue_ = nullptr;
    uint8_t* pending_packet_ = nullptr;
    std::unordered_set<const uint8_t*> retried_;  // packets tried again after they waited
    std::vector<uint8_t> last_sent_;
    int64_t bytes_in_ = 0;
    int64_t bytes_out_ = 0;
    kiv::TDateTime connect_time_ = 0;
    std::string loading_table_;
    std::unique_ptr<TQDXLoginForm> login_form_;
    std::unique_ptr<TQDXProfilesForm> profiles_form_;
    std::unique_ptr<TQDXTableOwner> table_owner_;
    QTimer dispatch_timer_;
    bool busy_ = false;
    bool destroying_ = false;
    int disconnect_depth_ = 0;
    std::atomic<bool> wake_pending_{false};
};
