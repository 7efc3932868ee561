// TTickerListFetch: the device's ticker list fetched over HTTP without blocking the main
// thread. It connects to the host (the setting names "host" or "host:port"; the port is
// 80 by default), sends kTickerListRequest, reads the answer up to the server's close,
// bounded by kMaxTickerAnswerBytes, and hands the parsed list to OnDone. A fetch that has
// neither connected nor finished after TimeoutMs is given up.
//
// One fetch at a time; Start while one runs does nothing. Main thread only; owns its
// socket.
#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <string>

#include "devicelink/wire/ticker_list.h"

namespace devicelink {

class TTickerListFetch : public QObject {
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 30000;

    explicit TTickerListFetch(QObject* parent = nullptr);

    int TimeoutMs = kTimeoutMs;
    // connected: whether the host answered the connect at all.
    std::function<void(bool connected, const TTickerList& list)> OnDone;

    // False when a fetch runs already or the host text is empty.
    bool Start(const std::string& host);
    bool Running() const { return running_; }

private:
    void Finish();

    QTcpSocket socket_;
    QTimer timeout_;
    std::string answer_;
    bool running_ = false;
    bool connected_ = false;
    bool too_large_ = false;
};

}  // namespace devicelink
