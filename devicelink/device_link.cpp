/*
 * Wires TDeviceLink's socket and timer to its callbacks: timer ticks start connects, and socket
 * signals drive OnConnect, OnRead and OnDisconnect. was_connected_ pairs each OnConnect with one
 * OnDisconnect, whether the socket drops or Stop aborts it. Every read passes through reader_,
 * which is reset for each new connection.
 */
#include "devicelink/device_link.h"

#include "devicelink/device_port.h"

namespace devicelink {

TDeviceLink::TDeviceLink(QObject* parent) : QObject(parent) {
    Port = [] { return DevicePort(); };
    TmrSMI.setSingleShot(false);
    connect(&TmrSMI, &QTimer::timeout, this, &TDeviceLink::TmrSMITimer);
    connect(&SckSMI, &QTcpSocket::connected, this, [this] {
        was_connected_ = true;
        // Without the reset, a partial line left by the previous connection would be joined to the
        // new stream.
        reader_.Reset();
        if (OnConnect) OnConnect();
    });
    connect(&SckSMI, &QTcpSocket::disconnected, this, [this] {
        // Lines still waiting in the socket belong to the connection that ended.
        if (SckSMI.bytesAvailable() > 0) SckSMIRead();
        // No OnDisconnect without an OnConnect before it.
        if (!was_connected_) return;
        was_connected_ = false;
        if (OnDisconnect) OnDisconnect();
    });
    connect(&SckSMI, &QTcpSocket::readyRead, this, &TDeviceLink::SckSMIRead);
}

void TDeviceLink::Start(int interval_ms) { TmrSMI.start(interval_ms); }

void TDeviceLink::Stop() {
    TmrSMI.stop();
    SckSMI.abort();
    // Whether or not abort already reported the end through the disconnected signal,
    // was_connected_ lets OnDisconnect run once.
    if (was_connected_) {
        was_connected_ = false;
        if (OnDisconnect) OnDisconnect();
    }
}

void TDeviceLink::TmrSMITimer() {
    // An empty SourceActive counts as active.
    if (SourceActive && !SourceActive()) return;
    switch (SckSMI.state()) {
    case QAbstractSocket::ConnectedState:
    case QAbstractSocket::ClosingState:
        return;
    case QAbstractSocket::UnconnectedState:
        break;
    default:
        // A connect still pending after a whole tick: start afresh.
        SckSMI.abort();
        break;
    }
    SckSMI.connectToHost(QString::fromLatin1(kDeviceHost), static_cast<quint16>(Port()));
}

void TDeviceLink::SckSMIRead() {
    const QByteArray bytes = SckSMI.readAll();
    // Cleared on each read, so OnRead gets this read's bars only.
    bars_.clear();
    const TDeviceLineCounts read = reader_.Feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), bars_);
    if (OnRead) OnRead(bars_, read);
}

}  // namespace devicelink
