// TQDXSck: one session with a QDX server. It owns the connection, logs in with the
// enciphered handshake, keeps the tables the server announces, runs the command
// dispatcher (ProcessCmd), watches the connection and offers to reconnect when the server
// goes away. It reports through the application log and through its events, which its
// owner (the main window) handles.
//
// The owner configures it through Settings (TQDXSckSettings) and drives it through the
// operations below; the connection state, counters, queues and keys stay inside. Tests
// and benchmarks look inside through TQDXSckProbe (qdxsck_probe.h). Failures are the
// protocol's error codes (ProcessError, LastErrorCode); nothing here throws to callers.
//
// Everything runs on the thread that owns the session (the main thread): a timer runs
// the dispatcher every Settings.SleepTimeout ms, and the transport wakes it at once when
// a packet arrives (one queued call, however many packets come), so a block of records
// costs one round trip rather than a timer tick.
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

// What the owner of a session sets before it logs in. The session writes back only what
// the login window and the server decide: the server text and the account from the login
// window (DoLogin(true)), the profile from the server's answers.
struct TQDXSckSettings {
    // ---- the server and the account
    std::string ServerAddress;
    int ServerPortNo = 0;
    std::string ServerRemark;  // the server text after the address; its "/X:value" words set parameters
    std::string UserName;
    std::string UserPrefix;  // the account type's letter ("r", "d", "c"); empty for none
    std::string Password;    // kept only in memory; never logged, traced or stored
    std::string Profile;     // asked for after the login; the server's answers change it
    // ---- names
    std::string Caption;         // the server's name in messages, and the login window's caption
    std::string SocketRegEntry;  // the login settings' key below the application's
    // ---- timing
    int SleepTimeout = 100;  // ms between runs of the dispatcher
    int SckTimeout = 60000;  // ms of silence after which the transport gives up
    TQDXSckTimings Timings;
    // ---- behaviour
    bool NotSynchronized = false;
    bool ShowProfilesDialog = false;  // the profiles window opens during the login
    bool AutoSaveProfile = false;     // the profile is saved when logging out
    bool NotShowMessages = false;     // errors are logged, never shown in a box
    bool NotShowOfflineButton = false;
    // The tables to take ("Accept") or to refuse ("Disclaim") of those the server announces.
    std::vector<std::string> TableClasses;
    TTableClassesOpt TableClassesOpt = tcDisclaim;
    TActionOCL ActionOCL = aclAsk;  // what a lost connection does
    int ReconnectDelay = 0;         // seconds of the automatic reconnect countdown; 0 = none
    bool NotRequestTables = false;
    bool AutoRequestItems = false;
    bool AutoRequestStructure = false;
    bool DisableFastModify = false;
    bool AlwaysConfirmed = false;  // every request goes out already confirmed
    bool CheckDuplicates = false;
    TShowAccType ShowAccType = atNone;
    bool Trace = false;  // every packet's name goes to the log
    int Decimals = 2;
};

// How Logout goes. The default is the usual end of a session: no question, with its
// events, at once, the tables closed.
struct TQDXLogoutOptions {
    bool AskFirst = false;       // "Are you sure you want to disconnect from server '…'?"
    bool FireEvents = true;      // BeforeLogout may refuse it; AfterLogout reports it
    bool WaitForServer = false;  // a logged-in session ends when the server's QDX_LOGOUT comes
    bool KeepTables = false;     // the tables stay (working offline)
};

class TQDXSck : public QObject, public TQDXLogSource {
    Q_OBJECT

public:
    // Bytes received and sent since the last connect (the statistics window shows them).
    uint64_t BytesIn() const { return static_cast<uint64_t>(bytes_in_); }
    uint64_t BytesOut() const { return static_cast<uint64_t>(bytes_out_); }

    explicit TQDXSck(QObject* parent = nullptr);
    ~TQDXSck() override;
    TQDXSck(const TQDXSck&) = delete;
    TQDXSck& operator=(const TQDXSck&) = delete;

    TQDXSckSettings Settings;
    // The desktop's windows; none in unattended runs and tests.
    TQDXSessionViews* Views = nullptr;

    TQDXApplication* QDXApp() const { return app_.data(); }
    // Registers the session in the application's list (and leaves the old one's).
    void SetQDXApp(TQDXApplication* app);
    int LastErrorCode() const { return last_error_code_; }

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

    // ---- state
    int ConnState() const { return conn_state_; }
    // The transport connection; null when there is none.
    tagQDXSOCKSTRUCT* Connection() const { return connection_; }
    // The server's "Messages" table, once it has announced one.
    TQDXTableDef* MessagesTable() const { return messages_table_; }
    // The server's profiles, as its answers listed them.
    const std::vector<std::string>& ProfileNames() const { return profile_names_; }
    // Set while the session is being destroyed: its windows tell no view any more.
    bool Destroying() const { return destroying_; }

    // ---- operations
    // With true: brings the login window up (making it when there is none); with false:
    // DoLogin(false) with the current properties.
    void Login(bool show_form);
    // The connect sequence; from_form takes the server, user and password from the login
    // window.
    bool DoLogin(bool from_form);
    bool ContinueLogin();
    // False when the user or BeforeLogout kept the session.
    bool Logout(const TQDXLogoutOptions& options = {});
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

    // True when logged in and every table the server announced in this session has loaded
    // its records (unless it is marked not to request items or to be left out of the
    // check). Tables bound to the session that the server never announced are not waited
    // for; until the server announces its first table, every table is. Otherwise false,
    // with the first table still loading in LoadingTable().
    bool GetDataLoaded();
    const std::string& LoadingTable() const { return loading_table_; }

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
    // The owner interface the tables reach the session through.
    TQDXTableOwner* TableOwner();

    void CheckLastMessage(TQDXTableDef* table);
    static bool IsHtml(std::string_view text);
    static bool PktCmp(const uint8_t* a, const uint8_t* b);

    void WriteToLog(std::string_view text) const;

private:
    friend class TQDXSckDispatch;
    friend class TQDXSckTableOwner;
    friend class TQDXSckProbe;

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
    void ShowErrorBox(const std::string& id, const std::string& text);
    bool Fire(const TQDXPacketQuery& event, TQDXTableDef* table, int id);
    void Fire(const TQDXPacketNotice& event, TQDXTableDef* table, int id, bool success);
    // The server refused the handshake, the key or the login, or its key cannot be used:
    // the attempt ends and AfterLoginError reports the code.
    void RefuseLogin(int error);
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
    bool tables_announced_ = false;  // a QDX_ADDTABLE came since the login
    std::unique_ptr<TQDXLoginForm> login_form_;
    std::unique_ptr<TQDXProfilesForm> profiles_form_;
    std::unique_ptr<TQDXTableOwner> table_owner_;
    QTimer dispatch_timer_;
    bool busy_ = false;
    bool destroying_ = false;
    int disconnect_depth_ = 0;
    std::atomic<bool> wake_pending_{false};
};
