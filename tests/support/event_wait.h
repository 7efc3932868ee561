// Waiting on the event loop in tests: the loop runs (timers, queued calls, sockets) until
// a condition holds or the time is up.
#pragma once

#include <QEventLoop>
#include <QTimer>

namespace vorn_test {

// Every wait is bounded by this; a healthy run never comes near it.
inline constexpr int kEventWaitMs = 15000;

// The condition's value once it holds or the time is up.
template <typename Condition>
bool WaitFor(Condition condition, int limit_ms = kEventWaitMs) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(limit_ms);
    loop.exec();
    return condition();
}

}  // namespace vorn_test
