/*
 * Runs one item download at a time on a QThread and posts the result back to this object's thread.
 * An eventfd lets RequestStop wake a fetch that is waiting on the network. A generation counter,
 * raised by each Download and each Wait, makes a posted result count only while no newer call has
 * come in between. thread_ is set by Download and cleared by Finished or Wait, so Busy holds until
 * the result is either delivered or dropped.
 */
#include "history/history_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QThread>

THistoryThread::THistoryThread(QObject* parent) : QObject(parent) {
    // If eventfd fails, wake_fd_ stays negative and RequestStop can only set the flag.
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

THistoryThread::~THistoryThread() {
    RequestStop();
    Wait();
    EndRun();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool THistoryThread::BeginRun(const std::string& base) {
    // The previous thread must have ended before its folder is removed.
    Wait();
    EndRun();
    folder_ = history::MakeRunFolder(base);
    stop_ = false;
    // A wake left from the last run's stop would end this run's first wait.
    uint64_t pending = 0;
    // A non-blocking read resets the eventfd counter to zero. When nothing is pending the read
    // fails at once, and the result is ignored either way.
    [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &pending, sizeof pending);
    return !folder_.empty();
}

void THistoryThread::EndRun() {
    history::RemoveRunFolder(folder_);
    folder_.clear();
}

void THistoryThread::Download(history::THistoryJob job, int century) {
    // The thread sees this object's stop flag and wake descriptor only through its copy of the
    // job.
    job.Fetch.Stop = &stop_;
    job.Fetch.WakeFd = wake_fd_;
    const uint64_t generation = ++generation_;
    // The thread gets its own copy of the folder path rather than reading folder_.
    const std::string folder = folder_;
    thread_ = QThread::create([this, job = std::move(job), folder, century, generation] {
        auto result = std::make_shared<history::TItemDownload>(history::DownloadItem(job, folder, century));
        QMetaObject::invokeMethod(
            this,
            [this, result, generation] {
                // This runs on the owner's thread. A changed generation means Wait or a later
                // Download came first, so the result is discarded.
                if (generation == generation_) Finished(result);
            },
            Qt::QueuedConnection);
    });
    thread_->setObjectName("history download");
    thread_->start(QThread::IdlePriority);
}

void THistoryThread::RequestStop() {
    stop_ = true;
    if (wake_fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void THistoryThread::Wait() {
    if (!thread_) return;
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    // Any call the ended thread has already queued now carries an old generation.
    ++generation_;  // the result the thread posted is dropped
}

void THistoryThread::Finished(std::shared_ptr<history::TItemDownload> result) {
    // The posted call is the thread function's last act, so this wait returns as soon as that
    // function has returned.
    thread_->wait();  // it has posted its last word
    delete thread_;
    thread_ = nullptr;
    emit ItemDone(*result);
}
