// qdxd's history port: serves the monthly archives of its market to fast downloads.
// Each connection carries one request, the raw line or an HTTP GET (history_request.h),
// and gets one answer, then the server closes it: the archive's bytes alone for the raw
// line (nothing for a month it does not have), an HTTP answer for a GET (200 with the
// archive, 404, or 400 for a request it cannot read).
//
// Threads: Run accepts on the caller's thread and serves each connection on a thread of
// its own; Stop (any thread) wakes every one of them, and Run returns after they ended.
#pragma once

#include <atomic>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "history_archive_cache.h"
#include "history_months.h"
#include "market.h"
#include "server_log.h"

namespace qdxd {

class HistoryServer {
public:
    HistoryServer(const Market& market, ServerLog& log, std::vector<HistoryMonth> gaps);
    ~HistoryServer();
    HistoryServer(const HistoryServer&) = delete;
    HistoryServer& operator=(const HistoryServer&) = delete;

    // Starts listening; false with the reason in error.
    bool Listen(const std::string& address, int port, std::string& error);
    // "127.0.0.1:40124"
    const std::string& Address() const { return address_; }

    void Run();
    void Stop();

private:
    void Serve(int fd, int number);
    // The request line and, for HTTP, the rest of the head; false when none came in time.
    bool ReadRequest(int fd, std::string& line);
    bool SendAll(int fd, const std::string& bytes);
    // Waits until fd has the events or the server stops; false on a stop, a time-out or an error.
    bool WaitFor(int fd, short events, int timeout_ms);

    const Market& market_;
    ServerLog& log_;
    const std::vector<HistoryMonth> gaps_;
    HistoryArchiveCache archives_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;  // an eventfd made readable by Stop
    std::string address_;
    std::atomic<bool> stopping_{false};
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    // Joins the workers that have ended.
    void Reap();
    std::list<Worker> workers_;  // the accepting thread's alone
};

}  // namespace qdxd
