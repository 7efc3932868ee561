/*
 * Keeps one in-memory tree per settings file path, shared by every registry on it, and keeps it in
 * step with the file on disk. A stamp of the file's stat fields decides whether a refresh must
 * re-read the file. A file that cannot be opened or parsed leaves an empty tree, and an unparsable
 * file is renamed aside. Updates pair a recursive in-process mutex with an exclusive flock on the
 * sibling lock file. BeginUpdate and EndUpdate come in matching pairs on one thread: only the
 * outermost pair takes the lock and re-syncs, and the tree is written once, atomically, at the
 * outermost end when something changed and nothing was cancelled.
 */
#include "platform/registry_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/registry_format.h"

namespace platform {
namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Strictly later: equal times do not count, which Write relies on.
bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Reads to end of file, retrying reads interrupted by signals. When it returns false, errno still
// holds the read's error for the caller.
bool ReadAll(int fd, std::string& out) {
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buffer, static_cast<size_t>(n));
    }
}

std::string TimestampText() {
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    // Local time as YYYYMMDD-HHMMSS: 15 characters plus the terminator, well within the buffer.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Renames from to to unless to exists; errno EEXIST when it does.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    // EINVAL or ENOSYS means the no-replace flag is unsupported here. Any other errno, EEXIST
    // included, goes back to the caller.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without that rename: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
    return false;
}

}  // namespace

// Two Absent stamps carry default fields and compare equal, so a file that stays missing is not
// loaded again.
bool TRegistryFile::TStamp::operator==(const TStamp& other) const {
    return State == other.State && Device == other.Device && Inode == other.Inode && Size == other.Size &&
           SameTime(Modified, other.Modified) && SameTime(Changed, other.Changed);
}

// Keyed by the path string as given and never removed, so every caller with the same string shares
// one object for the rest of the process.
std::shared_ptr<TRegistryFile> TRegistryFile::For(const std::string& path) {
    static std::mutex files_mutex;
    static std::map<std::string, std::shared_ptr<TRegistryFile>> files;
    std::lock_guard<std::mutex> guard(files_mutex);
    auto& file = files[path];
    if (!file) file = std::make_shared<TRegistryFile>(path);
    return file;
}

TRegistryFile::TRegistryFile(std::string path) : path_(std::move(path)), lock_path_(path_ + ".lock") {}

TRegistryFile::~TRegistryFile() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

// A stat error other than ENOENT, such as a permission error, gives an Unreadable stamp with no
// other fields set.
TRegistryFile::TStamp TRegistryFile::StampOfPath() const {
    TStamp stamp;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        stamp.State = errno == ENOENT ? TStamp::TState::Absent : TStamp::TState::Unreadable;
        return stamp;
    }
    stamp.State = TStamp::TState::Present;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = st.st_size;
    stamp.Modified = st.st_mtim;
    stamp.Changed = st.st_ctim;
    return stamp;
}

void TRegistryFile::Refresh() {
    // During an update the tree is the update's own working state under the lock, so it is not
    // re-read.
    if (depth_ == 0) Sync(false);
}

// Writers give every new version a later modification time than the one before (see
// Write), so an unchanged stamp means an unchanged file and a read costs one stat().
void TRegistryFile::Sync(bool locked) {
    const TStamp now = StampOfPath();
    // An Unknown stamp forces a load; EndUpdate sets one after a failed or cancelled update so the
    // in-memory tree is discarded.
    if (known_.State != TStamp::TState::Unknown && now == known_) return;
    Load(locked);
}

void TRegistryFile::Load(bool locked) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is the normal first run: an empty, healthy tree, and the first change
        // creates the file.
        if (errno == ENOENT) {
            tree_.Clear();
            known_ = TStamp{};
            known_.State = TStamp::TState::Absent;
            health_ = THealth::Good;
            return;
        }
        SetUnreadable(StampOfPath(), errno);
        return;
    }
    struct stat st {};
    std::string bytes;
    int code = 0;
    // Anything other than a regular file, a directory for instance, is treated as unreadable with
    // EISDIR.
    if (::fstat(fd, &st) != 0) code = errno;
    else if (!S_ISREG(st.st_mode)) code = EISDIR;
    else if (!ReadAll(fd, bytes)) code = errno;
    ::close(fd);
    if (code != 0) {
        SetUnreadable(StampOfPath(), code);
        return;
    }
    // The stamp comes from fstat on the descriptor that was read, so it matches the bytes parsed
    // even if the path has been replaced since.
    TStamp stamp;
    stamp.State = TStamp::TState::Present;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = st.st_size;
    stamp.Modified = st.st_mtim;
    stamp.Changed = st.st_ctim;

    TRegTree tree;
    TRegParseError error;
    // Parsing into a separate tree means the cached tree is replaced only by a complete,
    // successful parse.
    if (ParseRegistryFile(bytes, tree, error)) {
        tree_ = std::move(tree);
        known_ = stamp;
        health_ = THealth::Good;
        return;
    }
    const std::string reason =
        error.Line > 0 ? "line " + std::to_string(error.Line) + ": " + error.Message : error.Message;
    if (!locked) {
        // Only under the lock is it sure that no writer is about to replace the file,
        // so look again under it before moving the file aside.
        std::string lock_error;
        const int lock = OpenLock(lock_error);
        if (lock >= 0) {
            // Under the lock, the file is opened and parsed again; if it still fails, that nested
            // call moves it aside. If the lock cannot be taken, the file is moved aside without
            // it.
            Load(true);
            ::close(lock);
            return;
        }
    }
    MoveAside(stamp, reason);
}

void TRegistryFile::SetUnreadable(const TStamp& stamp, int code) {
    tree_.Clear();
    // Keeping the failing stamp means repeated reads do not reload and report again until the file
    // changes. The Unreadable health blocks writes through CanChange.
    known_ = stamp;
    health_ = THealth::Unreadable;
    health_text_ = "the settings file " + path_ + " cannot be read: " + std::strerror(code);
    ReportRegistryEvent("Settings file " + path_ + " could not be opened (" + std::strerror(code) +
                        "); defaults are used.");
}

void TRegistryFile::MoveAside(const TStamp& stamp, const std::string& reason) {
    tree_.Clear();
    const std::string base = path_ + ".bad-" + TimestampText();
    std::string kept;
    int code = 0;
    // Tries base, base-2, and so on up to base-100. Only EEXIST moves on to the next name; any
    // other error stops the loop.
    for (int attempt = 1; attempt <= 100 && kept.empty(); ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (RenameNoReplace(path_, candidate)) kept = candidate;
        else if ((code = errno) != EEXIST) break;
    }
    if (kept.empty()) {
        // Leaving the file where it is, and refusing to write over it, keeps what may
        // still be recovered from it.
        known_ = stamp;
        health_ = THealth::Unparsable;
        health_text_ = "the settings file " + path_ + " cannot be read and could not be moved aside";
        ReportRegistryEvent("Settings file " + path_ + " could not be read (" + reason +
                            ") nor moved aside (" + std::strerror(code) + "); defaults are used.");
        return;
    }
    // The path normally stamps Absent now, so reads see an empty registry and the next change
    // writes a fresh file.
    known_ = StampOfPath();
    health_ = THealth::Good;
    ReportRegistryEvent("Settings file " + path_ + " could not be read; it was kept as " + kept +
                        " and defaults are used.");
    ReportRegistryEvent("Settings file " + path_ + ": " + reason);
}

// Creates the folder with mode 0700, then blocks until the exclusive lock is held. Returns the
// descriptor, which the caller closes to release the lock, or -1 with error set.
int TRegistryFile::OpenLock(std::string& error) const {
    if (!MakeFolders(FolderOf(lock_path_), 0700, &error)) return -1;
    int fd = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // On a read-only medium the lock file may still exist to be locked.
    if (fd < 0) fd = ::open(lock_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the lock file " + lock_path_ + ": " + std::strerror(errno);
        return -1;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error = "cannot lock " + lock_path_ + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The recursive mutex is taken once per call and released once per EndUpdate. Only the outermost
// call resets the flags, takes the file lock and re-syncs. A failed lock is kept in lock_error_
// and the update continues without it, so reads still work while CanChange refuses changes.
void TRegistryFile::BeginUpdate() {
    mutex_.lock();
    if (depth_++ > 0) return;
    changed_ = false;
    cancelled_ = false;
    lock_error_.clear();
    lock_fd_ = OpenLock(lock_error_);
    Sync(lock_fd_ >= 0);
}

// The lock is checked first, so a missing lock is what gets reported even when the file is also
// unhealthy.
bool TRegistryFile::CanChange(std::string& reason) const {
    if (lock_fd_ < 0) {
        reason = lock_error_;
        return false;
    }
    if (health_ != THealth::Good) {
        reason = health_text_;
        return false;
    }
    return true;
}

bool TRegistryFile::Write(std::string& error) {
    TAtomicWriteOptions options;
    options.NewFileMode = 0600;  // settings may hold a password
    options.CreateFolders = 0700;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Example: if the last known modification is 100 s + 999999999 ns and the clock is not later,
    // the new file gets 101 s + 0 ns. Every process's stamp then sees a change.
    if (known_.State == TStamp::TState::Present && !Later(now, known_.Modified)) {
        now = known_.Modified;
        if (++now.tv_nsec >= 1000000000) {
            now.tv_nsec = 0;
            ++now.tv_sec;
        }
    }
    options.ModificationTime = now;
    if (!WriteFileAtomically(path_, FormatRegistryFile(tree_), options, &error)) return false;
    // Stamping the new file keeps this process from re-reading its own write.
    known_ = StampOfPath();
    return true;
}

void TRegistryFile::CloseUpdate() {
    // Closing the descriptor releases the flock taken by OpenLock.
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    changed_ = false;
    cancelled_ = false;
    mutex_.unlock();
}

bool TRegistryFile::EndUpdate(std::string& error) {
    // Inner levels only give back their mutex count; nothing is written until the outermost level.
    if (--depth_ > 0) {
        mutex_.unlock();
        return true;
    }
    bool ok = true;
    if (cancelled_) {
        error = "the changes were cancelled";
        ok = false;
    } else if (changed_ && !Write(error)) {
        ok = false;
    }
    // The tree no longer matches the file: read it again next time.
    if (!ok) known_ = TStamp{};
    CloseUpdate();
    return ok;
}

void TRegistryFile::CancelUpdate() {
    // The flag stays set up to the outermost EndUpdate. Cancelling at any level therefore means
    // the whole outermost update is not written, and its tree is re-read at the next refresh.
    cancelled_ = true;
    std::string ignored;
    EndUpdate(ignored);
}

}  // namespace platform
