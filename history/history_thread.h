// Trd1, the fast download's background thread. The main thread hands it one item at a
// time (a THistoryJob copied out of the catalogue); the thread fetches, unpacks and reads
// that item's months (item_download.h) at idle priority and hands the bars back by a
// queued call (ItemDone, on the thread that owns this object). It never touches the
// catalogue, the bar table or the store: the main thread stores what it gets, so the
// store has one owner.
//
// A run owns a private folder (mode 0700) for the archives, made by BeginRun and removed
// by EndRun. RequestStop is seen at once: it wakes a fetch that waits for the network, and
// the month loops and the line reader look at the flag. Wait blocks until the thread has
// really ended; after it, no ItemDone of the stopped item arrives.
#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <string>

#include "history/archive/item_download.h"

class QThread;

class THistoryThread : public QObject {
    Q_OBJECT

public:
    explicit THistoryThread(QObject* parent = nullptr);
    ~THistoryThread() override;  // stops, waits and ends the run
    THistoryThread(const THistoryThread&) = delete;
    THistoryThread& operator=(const THistoryThread&) = delete;

    // Starts a run with its folder under base; false when the folder cannot be made.
    bool BeginRun(const std::string& base);
    // Removes the run's folder; the thread must have ended (Wait).
    void EndRun();
    bool RunActive() const { return !folder_.empty(); }
    const std::string& Folder() const { return folder_; }

    // Downloads one item on the thread; ItemDone follows. One item at a time.
    void Download(history::THistoryJob job, int century);
    // An item is being downloaded (its ItemDone has not been delivered yet).
    bool Busy() const { return thread_ != nullptr; }

    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    // Blocks until the thread has ended; a result it leaves is dropped.
    void Wait();

signals:
    void ItemDone(const history::TItemDownload& result);

private:
    void Finished(std::shared_ptr<history::TItemDownload> result);

    std::string folder_;
    std::atomic<bool> stop_{false};
    int wake_fd_ = -1;
    QThread* thread_ = nullptr;
    uint64_t generation_ = 0;  // an item's result is delivered only while its generation holds
};
