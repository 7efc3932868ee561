// Logging in (the connect sequence and its continuation as the answers come) and out.
#include <cstdlib>
#include <string.h>

#include "kiv/format_settings.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_parse.h"
#include "qdx/session/qdxsck.h"
#include "qdx/wire/session_key.h"

void TQDXSck::Login(bool show_form) {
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
    if (!Fire(BeforeLogin, nullptr, 0)) return false;
    if (from_form) {
        const std::string server = kiv::Trim(login_form_->Server);
        const size_t blank = server.find(' ');
        const std::string address = server.substr(0, blank);
        ServerRemark = blank == std::string::npos ? std::string() : kiv::Trim(server.substr(blank + 1));
        const size_t colon = address.find(':');
        ServerAddress = address.substr(0, colon);
        int32_t port = 0;
        if (colon != std::string::npos && kiv::TryStrToInt(address.substr(colon + 1), port)) ServerPortNo = port;
        UserName = login_form_->UserName;
        Password = login_form_->Password;
        if (!login_form_->AccTypes.empty()) UserPrefix = login_form_->ChosenPrefix();
        AnalyzeParameters(ServerRemark);
    }

    if (app_) {
        TQDXSck* other = app_->FindSocket(ServerAddress, ServerPortNo);
        if (other != nullptr && other != this && !app_->EnableMultiConnect) {
            ShowErrorBox("already-connected", "Server '" + GetFullServerName() + "' already connected.");
            ReenableOrCreateLoginForm();
            return false;
        }
    }
    // Connected already (to this server or another): that session ends first.
    if (connection_ != nullptr || conn_state_ > QDX_STATE_OFFLINE) Logout(false, false, true, true);

    CloseAllTables();
    StartDispatchTimer();
    bytes_in_ = 0;
    bytes_out_ = 0;
    EmptyQueues();

    const int port = ServerPortNo >= 0 && ServerPortNo <= 65535 ? ServerPortNo : 0;
    connection_ = qdx_connect(ServerAddress.c_str(), static_cast<uint16_t>(port), Timings.Transport);
    const int status = connection_ ? qdx_status(connection_) : QDXERR_LOWMEMORY;
    ProcessError(status);
    if (status != 0) {
        CloseConnection(false);
        if (!Fire(AfterLoginError, nullptr, status)) return false;
        if (ReconnectDelay > 0) {
            RequestDisconnect("Server '" + GetFullServerName() + "' not responding.");
            return false;
        }
        ReenableOrCreateLoginForm();
        return false;
    }

    qdx_set_timeout(connection_, SckTimeout);
    qdx_set_recv_notify(connection_, &TQDXSck::RecvNotify, this);
    connect_time_ = Now();
    conn_state_ = QDX_STATE_CONNECTING;
    QDXVersion version;
    if (app_) {
        app_->GetAppVersion();
        const auto& numbers = app_->VersionNumbers();
        version = {uint8_t(numbers[0]), uint8_t(numbers[1]), uint8_t(numbers[2])};
    }
    SendTracked(qdx_pkt_handshake(NextSeq(), version, app_ ? uint8_t(app_->AppCode) : 0));
    // A packet that came while the handshake was being sent is not left waiting for the timer.
    ScheduleDispatch();
    return true;
}

void TQDXSck::HandshakeAnswer(int error, const QDXHandshakeReply& reply) {
    ProcessError(error);
    if (error != 0) {
        CloseLoginForm();
        Logout(false, true, true, true);
        Fire(AfterLoginError, nullptr, error);
        return;
    }
    server_version_ = qdx_version_text(reply.ServerVersion);
    messages_table_ = nullptr;
    std::vector<uint8_t> block;
    std::string reason;
    int code = qdx_make_session_key(session_key_.data());
    if (code == 0)
        code = qdx_encrypt_session_key(reply.Modulus.data(), reply.Modulus.size(), session_key_.data(), &block,
                                       &reason);
    if (code != 0) {
        if (!reason.empty()) WriteToLog(reason);
        ProcessError(code);
        CloseLoginForm();
        Logout(false, true, true, true);
        return;
    }
    SendTracked(qdx_pkt_setencryption(NextSeq(), block));
    if (connection_ != nullptr) ProcessError(qdx_flush(connection_));
}

void TQDXSck::EncryptionAnswer(int error) {
    ProcessError(error);
    if (error != 0) {
        CloseLoginForm();
        Logout(false, true, true, true);
        Fire(AfterLoginError, nullptr, error);
        return;
    }
    // Both streams start again under the new key: the server switched right after its answer.
    qdx_set_key(connection_, session_key_.data());
    WipeSessionKey();
    std::string text = qdx_login_text(UserPrefix, UserName, Password);
    uint8_t* packet = qdx_pkt_login(NextSeq(), app_ ? int16_t(app_->AccessLevel) : 0, text.c_str());
    explicit_bzero(text.data(), text.size());
    SendTracked(packet);
}

void TQDXSck::LoginAnswer(int error) {
    ProcessError(error);
    if (error != 0) {
        if (!Fire(AfterLoginError, nullptr, error)) return;
        Logout(false, false, true, true);
        ReenableOrCreateLoginForm();
        Fire(AfterLogin, nullptr, 0, false);
        return;
    }
    conn_state_ = QDX_STATE_LOGGED_IN;
    if (!Profile.empty()) SendTracked(qdx_pkt_profile(NextSeq(), 1, Profile.c_str()));
    bool success = true;
    if (ShowProfilesDialog)
        ListProfiles(true);  // its answer opens the profiles window; closing it goes on
    else
        success = ContinueLogin();
    Fire(AfterLogin, nullptr, 0, success);
}

bool TQDXSck::ContinueLogin() {
    if (!Fire(BeforeGetTables, nullptr, 0)) return false;
    bool failed = false;
    forced_seq_ = QDX_SILENT_SEQ;
    uint8_t* options = qdx_pkt_getoptions(NextSeq(), 0);
    int code = options ? SendPkt(options) : QDXERR_INVALIDFORMAT;
    ProcessError(code);
    failed = failed || code != 0;
    if (!NotRequestTables) {
        uint8_t* tables = qdx_pkt_gettables(NextSeq());
        code = tables ? SendPkt(tables) : QDXERR_INVALIDFORMAT;
        ProcessError(code);
        failed = failed || code != 0;
    }
    if (failed) {
        Logout(false, false, true, true);
        ReenableOrCreateLoginForm();
        return false;
    }
    CloseLoginForm();
    return true;
}

bool TQDXSck::Logout(bool ask, bool fire, bool downgrade, bool close_tables) {
    if (conn_state_ == QDX_STATE_DISCONNECTED || connection_ == nullptr) return true;
    if (fire && !Fire(BeforeLogout, nullptr, 0)) return false;
    if (ask && !platform::Prompter().Confirm("confirm-logout",
                                             "Are you sure you want to disconnect from server '" +
                                                 GetFullServerName() + "'?",
                                             true))
        return false;
    if (conn_state_ > QDX_STATE_CONNECTING) {
        if (AutoSaveProfile) SendTracked(qdx_pkt_profile(NextSeq(), 4));
        SendTracked(qdx_pkt_logout(NextSeq()));
        if (!downgrade) return true;  // the server's QDX_LOGOUT completes it
        conn_state_ = QDX_STATE_CONNECTING;
    }
    const bool failed_before = error_flag_;
    if (close_tables) CloseAllTables();
    CloseProfilesForm();
    CloseConnection(true);
    ProcessError(0);
    conn_state_ = QDX_STATE_DISCONNECTED;
    connect_time_ = 0;
    if (fire) Fire(AfterLogout, nullptr, 0, !failed_before);
    return true;
}
