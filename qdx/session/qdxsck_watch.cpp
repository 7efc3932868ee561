// The connection watch and what happens when the server goes away.
#include <QTimer>

#include "platform/clock.h"
#include "qdx/session/qdxsck.h"

namespace {

bool ConnectionEnded(const tagQDXSOCKSTRUCT* connection) {
    return (connection->flags & QDX_SOCK_ENDED) != 0 || connection->sock < 0;
}

// A server often answers its last requests and closes at once: what it sent before it
// went is handled before the session calls it gone.
bool AnswersWaiting(const tagQDXSOCKSTRUCT* connection, qdx_queue* process_queue) {
    return qdx_queue_count(process_queue) > 0 || qdx_queue_count(connection->recv_queue) > 0;
}

}  // namespace

// The server is gone: the logout that follows sends nothing. Without a connection (it
// never came up) there is nothing to log out of, and the session is simply not connected.
void TQDXSck::DropToConnecting() {
    conn_state_ = connection_ != nullptr ? QDX_STATE_CONNECTING : QDX_STATE_DISCONNECTED;
}

bool TQDXSck::RequestDisconnect(const std::string& message) {
    CloseLoginForm();
    const std::string text =
        message.empty() ? "Server '" + GetFullServerName() + "' is no longer availiable." : message;
    platform::TPromptAnswer answer = platform::TPromptAnswer::Yes;
    if (Settings.ActionOCL != aclAsk || (conn_state_ <= QDX_STATE_CONNECTING && Settings.ReconnectDelay <= 0)) {
        if (Settings.ActionOCL == aclInform || (Settings.ActionOCL == aclAsk && conn_state_ <= QDX_STATE_CONNECTING))
            WriteToLog(text);
    } else {
        platform::TPrompt prompt;
        prompt.Id = "disconnect";
        prompt.Kind = platform::TPromptKind::Question;
        prompt.Caption = "Error";
        prompt.Text = text;
        prompt.Buttons.push_back({platform::TPromptAnswer::Yes, "&Close all"});
        if (!Settings.NotShowOfflineButton) prompt.Buttons.push_back({platform::TPromptAnswer::No, "&Work offline"});
        prompt.Buttons.push_back({platform::TPromptAnswer::Retry, "&Reconnect"});
        // Unattended: wait out the countdown and reconnect; without one, close everything.
        prompt.Default = Settings.ReconnectDelay > 0 ? platform::TPromptAnswer::Retry : platform::TPromptAnswer::Yes;
        if (Settings.ReconnectDelay > 0) {
            prompt.Countdown.Seconds = Settings.ReconnectDelay;
            prompt.Countdown.TickMs = Settings.Timings.ReconnectTickMs;
            prompt.Countdown.AtZero = platform::TPromptAnswer::Retry;
            prompt.Countdown.Caption = [](int remaining) {
                return "Recoonecting in " + std::to_string(remaining) + " sec.";
            };
        }
        const bool watch_was_enabled = timer_enabled_;
        timer_enabled_ = false;
        ++disconnect_depth_;
        answer = platform::Prompter().Ask(prompt);
        --disconnect_depth_;
        timer_enabled_ = watch_was_enabled;
    }

    switch (answer) {
        case platform::TPromptAnswer::Retry:
            Fire(AfterTerminate, nullptr, 0, true);
            DropToConnecting();
            Logout({.FireEvents = false});
            // From the event loop, not from here: a server that stays away for hours must
            // not nest one reconnect inside the last.
            QTimer::singleShot(0, this, [this] { DoLogin(false); });
            return true;
        case platform::TPromptAnswer::No:
            Fire(AfterOffline, nullptr, 0, true);
            DropToConnecting();
            Logout({.FireEvents = false, .KeepTables = true});
            conn_state_ = QDX_STATE_OFFLINE;
            return false;
        default:  // "&Close all", or the box closed without a choice
            Fire(AfterTerminate, nullptr, 0, true);
            DropToConnecting();
            Logout();
            return false;
    }
}

void TQDXSck::FOnTimer() {
    // The watch looks again once what the server sent before it went has been handled.
    if (connection_ != nullptr && ConnectionEnded(connection_) && AnswersWaiting(connection_, process_queue_)) return;
    timer_enabled_ = false;
    try {
        if (connection_ != nullptr && ConnectionEnded(connection_) && conn_state_ > QDX_STATE_OFFLINE) {
            const std::string text = "Server '" + GetFullServerName() + "' not available.";
            if (error_flag_) {
                WriteToLog(text);
                Logout();
            } else {
                RequestDisconnect(text);
            }
        }
        if (conn_state_ == QDX_STATE_CONNECTING && connection_ != nullptr &&
            Now() - last_error_time_ > Settings.Timings.LoginTimeoutMs / kiv::MSecsPerDay)
            RequestDisconnect("Server '" + GetFullServerName() + "' not responding (timeout).");
        if (conn_state_ == QDX_STATE_LOGGED_IN && connection_ != nullptr) {
            const int status = qdx_status(connection_);
            ProcessError(status);
            if (status != 0) RequestDisconnect("Server '" + GetFullServerName() + "' not responding.");
        }
    } catch (...) {
        WriteToLog("Fatal error.");
        RequestDisconnect("Server '" + GetFullServerName() + "' not responding (fatal error).");
    }
    timer_enabled_ = true;
}
