// One settings file as the processes' registry handles share it: the tree read from the
// file, kept until the file changes, and the lock and write that every change goes
// through. Used by TRegistry only.
#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "platform/registry_tree.h"

namespace platform {

// Reports a line through the registry log (registry.cpp).
void ReportRegistryEvent(const std::string& line);

class TRegistryFile {
public:
    // The one instance for the path within this process.
    static std::shared_ptr<TRegistryFile> For(const std::string& path);

    explicit TRegistryFile(std::string path);
    ~TRegistryFile();
    TRegistryFile(const TRegistryFile&) = delete;
    TRegistryFile& operator=(const TRegistryFile&) = delete;

    const std::string& Path() const { return path_; }

    // Callers hold the mutex around every use of the tree.
    std::recursive_mutex& Mutex() { return mutex_; }
    // Re-reads the file when another process changed it; not while an update is open,
    // whose tree stays as the update found and changed it.
    void Refresh();
    TRegTree& Tree() { return tree_; }

    // Takes the mutex and, for the outermost update, the file lock, and brings the tree
    // up to date. Every BeginUpdate is matched by one EndUpdate or CancelUpdate on the
    // same thread.
    void BeginUpdate();
    // Whether the open update may change the tree; why not, when it may not.
    bool CanChange(std::string& reason) const;
    void MarkChanged() { changed_ = true; }
    // The outermost one writes the changes, if any; false (and error) when that failed
    // or the update was cancelled, and then the changes are dropped.
    bool EndUpdate(std::string& error);
    void CancelUpdate();

private:
    struct TStamp {
        enum class TState { Unknown, Absent, Present, Unreadable };
        TState State = TState::Unknown;
        dev_t Device = 0;
        ino_t Inode = 0;
        off_t Size = 0;
        timespec Modified{};
        timespec Changed{};
        bool operator==(const TStamp& other) const;
    };
    enum class THealth { Good, Unreadable, Unparsable };

    TStamp StampOfPath() const;
    void Sync(bool locked);
    void Load(bool locked);
    void SetUnreadable(const TStamp& stamp, int code);
    void MoveAside(const TStamp& stamp, const std::string& reason);
    int OpenLock(std::string& error) const;
    bool Write(std::string& error);
    void CloseUpdate();

    const std::string path_;
    const std::string lock_path_;
    std::recursive_mutex mutex_;
    TRegTree tree_;
    TStamp known_;
    THealth health_ = THealth::Good;
    std::string health_text_;
    int depth_ = 0;
    int lock_fd_ = -1;
    std::string lock_error_;
    bool changed_ = false;
    bool cancelled_ = false;
};

}  // namespace platform
