// TDeviceLink: the main window's connection to the receiving device, the socket SckSMI and
// the reconnect timer TmrSMI. Every tick of the timer (30 s) opens the connection when it
// is not open and the device is in use (SourceActive); the connect does not block, so
// the window stays responsive while it runs, and a connect still pending at the next tick
// is given up and tried again. The timer never closes a connection.
//
// The stream goes through a TDeviceLineReader, so a line split across reads is read whole;
// every read hands its bars (in bar time) and its line counts to OnRead, also when it
// brought no bar. Socket errors are not reported: a connection that fails or drops leaves
// the link inactive and the next tick tries again.
//
// Runs on the main thread's event loop; owns its socket, timer and reader.
#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "devicelink/wire/device_line_reader.h"

namespace devicelink {

class TDeviceLink : public QObject {
    Q_OBJECT

public:
    static constexpr int kReconnectMs = 30000;

    explicit TDeviceLink(QObject* parent = nullptr);

    QTcpSocket SckSMI;
    QTimer TmrSMI;

    // Whether a "rorUror" data folder is active; without it the timer opens nothing.
    std::function<bool()> SourceActive;
    // The port to connect to, asked on every attempt (devicelink::DevicePort by default).
    std::function<int()> Port;
    std::function<void()> OnConnect;
    std::function<void()> OnDisconnect;
    std::function<void(std::vector<TDeviceBar>& bars, const TDeviceLineCounts& read)> OnRead;

    // Starts the timer with this interval; the first attempt waits for its first tick.
    void Start(int interval_ms = kReconnectMs);
    // Stops the timer and closes the connection.
    void Stop();
    // TmrSMITimer: opens the connection when it should be open and is not.
    void TmrSMITimer();
    bool Connected() const { return SckSMI.state() == QAbstractSocket::ConnectedState; }
    const TDeviceLineCounts& Counts() const { return reader_.Counts(); }

private:
    void SckSMIRead();

    TDeviceLineReader reader_;
    std::vector<TDeviceBar> bars_;  // one read's bars; kept for its capacity
    bool was_connected_ = false;
};

}  // namespace devicelink
