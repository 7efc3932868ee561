// Logging in (the connect sequence and its continuation as the answers come) and out.
#include <cstdlib>
#include <string.h>

#include "common/server_address.h"
#include "kiv/format_settings.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_parse.h"
#include "qdx/session/qdxsck.h"
#include "qdx/wire/session_key.h"

void TQDXSck::Login(bool show_form) {
    // Without the form, logs in straight from Settings; with it, a visible form is raised, else
    // one is created.
    if (!show_form) {
        DoLogin(false);
        return;
    }
    if (login_form_->Visible())
        login_form_->BringToFront();
    else
        CreateLoginForm();
}

bool TQDXSck::DoLogin(bool from_form) {
    // A BeforeLogin handler can veto before any setting changes.
    if (!Fire(BeforeLogin, nullptr, 0)) return false;
    if (from_form) {
        const TServerAddress server = ParseServerAddress(login_form_->Server);
        // Remark and host always come from the typed text; the port only when it parsed as valid,
        // so "host" alone keeps the current port.
        Settings.ServerRemark = server.Remark;
        Settings.ServerAddress = server.Host;
        if (server.Valid) Settings.ServerPortNo = server.Port;
        Settings.UserName = login_form_->UserName;
        Settings.Password = login_form_->Password;
        // The prefix is taken only when account types were offered, else Settings.UserPrefix
        // stays.
        if (!login_form_->AccTypes.empty()) Settings.UserPrefix = login_form_->ChosenPrefix();
        AnalyzeParameters(Settings.ServerRemark);
    }

    if (app_) {
        TQDXSck* other = app_->FindSocket(Settings.ServerAddress, Settings.ServerPortNo);
        // A second session of the same application on the same address and port is refused unless
        // EnableMultiConnect is set.
        if (other != nullptr && other != this && !app_->EnableMultiConnect) {
            ShowErrorBox("already-connected", "Server '" + GetFullServerName() + "' already connected.");
            ReenableOrCreateLoginForm();
            return false;
        }
    }
    // Connected already (to this server or another): that session ends first.
    if (connection_ != nullptr || conn_state_ > QDX_STATE_OFFLINE) Logout({.FireEvents = false});

    // Clears what the previous connection left: tables, byte counters and queues.
    CloseAllTables();
    StartDispatchTimer();
    bytes_in_ = 0;
    bytes_out_ = 0;
    EmptyQueues();

    // A port outside 0 to 65535, e.g. -1 or 70000, is passed as 0.
    const int port = Settings.ServerPortNo >= 0 && Settings.ServerPortNo <= 65535 ? Settings.ServerPortNo : 0;
    connection_ = qdx_connect(Settings.ServerAddress.c_str(), static_cast<uint16_t>(port), Settings.Timings.Transport);
    // No connection object at all counts as QDXERR_LOWMEMORY.
    const int status = connection_ ? qdx_status(connection_) : QDXERR_LOWMEMORY;
    ProcessError(status);
    if (status != 0) {
        CloseConnection(false);
        // AfterLoginError can stop further handling. With a reconnect delay the disconnect box
        // counts down to a retry; without one the form comes back.
        if (!Fire(AfterLoginError, nullptr, status)) return false;
        if (Settings.ReconnectDelay > 0) {
            RequestDisconnect("Server '" + GetFullServerName() + "' not responding.");
            return false;
        }
        ReenableOrCreateLoginForm();
        return false;
    }

    qdx_set_timeout(connection_, Settings.SckTimeout);
    qdx_set_recv_notify(connection_, &TQDXSck::RecvNotify, this);
    connect_time_ = Now();
    // From here the answers drive the login: HandshakeAnswer, then EncryptionAnswer, then
    // LoginAnswer, then ContinueLogin directly or after the profiles window closes.
    conn_state_ = QDX_STATE_CONNECTING;
    QDXVersion version;
    if (app_) {
        app_->GetAppVersion();
        const auto& numbers = app_->VersionNumbers();
        // Only the first three version numbers are sent, each cut to a byte; without an
        // application the version stays default and the code is 0.
        version = {uint8_t(numbers[0]), uint8_t(numbers[1]), uint8_t(numbers[2])};
    }
    SendTracked(qdx_pkt_handshake(NextSeq(), version, app_ ? uint8_t(app_->AppCode) : 0));
    // A packet that came while the handshake was being sent is not left waiting for the timer.
    ScheduleDispatch();
    return true;
}

void TQDXSck::RefuseLogin(int error) {
    // The form closes and the session logs out with default options before the error is reported.
    CloseLoginForm();
    Logout();
    Fire(AfterLoginError, nullptr, error);
}

void TQDXSck::HandshakeAnswer(int error, const QDXHandshakeReply& reply) {
    ProcessError(error);
    if (error != 0) {
        RefuseLogin(error);
        return;
    }
    server_version_ = qdx_version_text(reply.ServerVersion);
    messages_table_ = nullptr;
    std::vector<uint8_t> block;
    std::string reason;
    // A fresh key is made into session_key_, then enciphered with the server's modulus into block;
    // reason may carry text about a failure.
    int code = qdx_make_session_key(session_key_.data());
    if (code == 0)
        code = qdx_encrypt_session_key(reply.Modulus.data(), reply.Modulus.size(), session_key_.data(), &block,
                                       &reason);
    if (code != 0) {
        // A key that cannot be made or enciphered ends the attempt as a refusal does: the
        // owner hears of it, so an unattended run does not wait for a login that never comes.
        if (!reason.empty()) WriteToLog(reason);
        ProcessError(code);
        RefuseLogin(code);
        return;
    }
    SendTracked(qdx_pkt_setencryption(NextSeq(), block));
    // Flushed so the encryption request goes out now.
    if (connection_ != nullptr) ProcessError(qdx_flush(connection_));
}

void TQDXSck::EncryptionAnswer(int error) {
    ProcessError(error);
    if (error != 0) {
        RefuseLogin(error);
        return;
    }
    // Both streams start again under the new key: the server switched right after its answer.
    qdx_set_key(connection_, session_key_.data());
    // Once the connection holds the key, the session's copy is wiped.
    WipeSessionKey();
    std::string text = qdx_login_text(Settings.UserPrefix, Settings.UserName, Settings.Password);
    uint8_t* packet = qdx_pkt_login(NextSeq(), app_ ? int16_t(app_->AccessLevel) : 0, text.c_str());
    // The text with the password is wiped once the packet is built.
    explicit_bzero(text.data(), text.size());
    SendTracked(packet);
}

void TQDXSck::LoginAnswer(int error) {
    ProcessError(error);
    if (error != 0) {
        // If AfterLoginError allows, the session logs out silently, the form comes back, and
        // AfterLogin reports failure.
        if (!Fire(AfterLoginError, nullptr, error)) return;
        Logout({.FireEvents = false});
        ReenableOrCreateLoginForm();
        Fire(AfterLogin, nullptr, 0, false);
        return;
    }
    conn_state_ = QDX_STATE_LOGGED_IN;
    tables_announced_ = false;
    // A configured profile is requested before options and tables.
    if (!Settings.Profile.empty()) SendTracked(qdx_pkt_profile(NextSeq(), 1, Settings.Profile.c_str()));
    bool success = true;
    // With the profiles window, AfterLogin reports success at once; the rest of the login waits
    // for CloseClick.
    if (Settings.ShowProfilesDialog)
        ListProfiles(true);  // its answer opens the profiles window; closing it goes on
    else
        success = ContinueLogin();
    Fire(AfterLogin, nullptr, 0, success);
}

bool TQDXSck::ContinueLogin() {
    if (!Fire(BeforeGetTables, nullptr, 0)) return false;
    bool failed = false;
    // The options and tables requests below go out with the silent sequence number.
    forced_seq_ = QDX_SILENT_SEQ;
    uint8_t* options = qdx_pkt_getoptions(NextSeq(), 0);
    int code = options ? SendPkt(options) : QDXERR_INVALIDFORMAT;
    ProcessError(code);
    // Both requests are tried even if the first fails; any failure logs out silently and brings
    // the form back.
    failed = failed || code != 0;
    if (!Settings.NotRequestTables) {
        uint8_t* tables = qdx_pkt_gettables(NextSeq());
        code = tables ? SendPkt(tables) : QDXERR_INVALIDFORMAT;
        ProcessError(code);
        failed = failed || code != 0;
    }
    if (failed) {
        Logout({.FireEvents = false});
        ReenableOrCreateLoginForm();
        return false;
    }
    CloseLoginForm();
    return true;
}

bool TQDXSck::Logout(const TQDXLogoutOptions& options) {
    // Already disconnected or without a connection: nothing to do, and it counts as done.
    if (conn_state_ == QDX_STATE_DISCONNECTED || connection_ == nullptr) return true;
    // The BeforeLogout veto and the confirmation can each stop here with the connection untouched.
    if (options.FireEvents && !Fire(BeforeLogout, nullptr, 0)) return false;
    if (options.AskFirst &&
        !platform::Prompter().Confirm(
            "confirm-logout", "Are you sure you want to disconnect from server '" + GetFullServerName() + "'?", true))
        return false;
    // Only a logged-in session sends the optional profile save and the logout request;
    // WaitForServer leaves the connection open for the server's reply.
    if (conn_state_ > QDX_STATE_CONNECTING) {
        if (Settings.AutoSaveProfile) SendTracked(qdx_pkt_profile(NextSeq(), 4));
        SendTracked(qdx_pkt_logout(NextSeq()));
        if (options.WaitForServer) return true;  // the server's QDX_LOGOUT completes it
        conn_state_ = QDX_STATE_CONNECTING;
    }
    // Read before ProcessError(0), so AfterLogout reports whether an error had been flagged before
    // this logout.
    const bool failed_before = error_flag_;
    if (!options.KeepTables) CloseAllTables();
    CloseProfilesForm();
    CloseConnection(true);
    ProcessError(0);
    conn_state_ = QDX_STATE_DISCONNECTED;
    connect_time_ = 0;
    if (options.FireEvents) Fire(AfterLogout, nullptr, 0, !failed_before);
    return true;
}
