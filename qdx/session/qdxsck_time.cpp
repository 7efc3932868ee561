// The server's time: known from its "Time" table, else taken as UTC + 1 hour; and
// setting the local clock to the server's minutes and seconds.
#include <QTimer>

#include <cmath>

#include "platform/clock.h"
#include "qdx/session/qdxsck.h"

namespace {

kiv::TDateTime DefaultOffset() { return (double(platform::TimeZoneBias()) / 3600.0 + 1.0) / 24.0; }

}  // namespace

kiv::TDateTime TQDXSck::GetServerTime() {
    TQDXTableDef* time_table = FindTableByClass("Time");
    if (conn_state_ != QDX_STATE_LOGGED_IN || time_table == nullptr) return -1;
    const kiv::TDateTime now = Now();
    if (now - time_refreshed_ > Settings.Timings.TimeRefreshMinutes / (24.0 * 60.0)) {
        time_refreshed_ = now;
        time_table->Refresh();
    }
    return now + time_offset_;
}

kiv::TDateTime TQDXSck::GetTime() {
    const kiv::TDateTime server = GetServerTime();
    return server >= 0 ? server : Now() + DefaultOffset();
}

void TQDXSck::SyncronizeTime() {
    const double hours = std::round(time_offset_ * 24.0);
    const kiv::TDateTime remainder = time_offset_ - hours / 24.0;
    const bool big_step = std::fabs(remainder) > 1.0 / (24.0 * 60.0);
    // A jump of the clock must not look like a silent server.
    if (big_step && connection_ != nullptr) qdx_set_timeout(connection_, 0);
    std::string error;
    if (platform::Clock().SetLocalTime(Now() + remainder, error)) {
        time_offset_ = hours / 24.0;
    } else {
        // The offset keeps its minutes and seconds, so server time stays right.
        WriteToLog("Can't set the computer's clock: " + error);
    }
    time_refreshed_ = 0;
    GetServerTime();
    if (big_step)
        QTimer::singleShot(Settings.Timings.ClockRestoreDelayMs, this, [this] {
            if (connection_ != nullptr) qdx_set_timeout(connection_, Settings.SckTimeout);
        });
}
