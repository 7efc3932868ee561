/*
 * Implements the store's file system interface with POSIX calls, through a single instance that
 * PosixFileSystem hands out. Handles are raw file descriptors, and each Open makes a new open file
 * description, so flock and OFD record locks belong to that handle alone. Reads and writes use
 * positioned calls and loop until every byte has moved, retrying after signal interruptions. A
 * lock wait polls a non-blocking flock, with doubling pauses, against a monotonic deadline. Each
 * fsync, of a file or of a folder, bumps one relaxed atomic counter that PosixSyncCount reads.
 */
#include "metastock/ms_file_system.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace metastock {

namespace {

// The longest pause between two tries of a held lock, in microseconds.
constexpr int64_t kLongestPause = 5000;

// A tally only, with no other data published through it, so relaxed ordering is enough.
std::atomic<uint64_t> sync_count{0};

// Uses a monotonic clock so that a lock deadline does not move when the wall clock is set; for
// example, 2 s and 500000 ns give 2000500.
int64_t MonotonicMicroseconds() {
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

class Posix final : public MsFileSystem {
public:
    int Open(const std::string& path, MsOpenMode mode) override {
        int flags = O_CLOEXEC;
        switch (mode) {
            case MsOpenMode::kRead: flags |= O_RDONLY; break;
            case MsOpenMode::kReadWrite: flags |= O_RDWR; break;
            // O_TRUNC gives kCreate its meaning of an existing file cut to zero length; the 0666
            // mode, less the umask, applies only when the file is newly created.
            case MsOpenMode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
            case MsOpenMode::kFolder: flags |= O_RDONLY | O_DIRECTORY; break;
        }
        int fd;
        // Open is tried again when a signal interrupts it; any other failure returns -1.
        do {
            fd = ::open(path.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        return fd;
    }

    void Close(int handle) override {
        if (handle >= 0)
            ::close(handle);
    }

    // Pread may return fewer bytes than asked, so it loops; a zero return means end of file, which
    // is the only case with a short count. A failure after some bytes were read still returns -1
    // and drops the partial count.
    int64_t Read(int handle, int64_t offset, std::span<uint8_t> out) override {
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(handle, out.data() + done, out.size() - done, offset + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
        }
        return static_cast<int64_t>(done);
    }

    bool Write(int handle, int64_t offset, std::span<const uint8_t> data) override {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::pwrite(handle, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            // A pwrite that writes nothing while data is left makes no progress, so it counts as a
            // failure instead of looping forever.
            if (n == 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    int64_t Size(int handle) override {
        struct stat st {};
        if (::fstat(handle, &st) != 0)
            return -1;
        return st.st_size;
    }

    bool Truncate(int handle, int64_t length) override {
        int r;
        do {
            r = ::ftruncate(handle, length);
        } while (r != 0 && errno == EINTR);
        return r == 0;
    }

    bool Sync(int handle) override {
        // The count goes up before the fsync, so failed syncs are counted too.
        sync_count.fetch_add(1, std::memory_order_relaxed);
        return ::fsync(handle) == 0;
    }

    MsLockResult Lock(int handle, MsLockMode mode, int wait_ms) override {
        // flock cannot wait with a limit, so a held lock is tried again after growing
        // pauses: quick while the holder is quick, cheap while it is not.
        const int op = (mode == MsLockMode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        // The deadline is fixed once, before the first try. With wait_ms 0, a held lock finds no
        // time left and reports kBusy after a single try.
        const int64_t deadline = MonotonicMicroseconds() + int64_t{wait_ms} * 1000;
        // Pauses in microseconds: 20, 40, 80, 160, 320, 640, 1280, 2560, then 5000 from the ninth
        // on, each cut to the time left.
        int64_t pause = 20;
        while (::flock(handle, op) != 0) {
            // An interrupted flock is tried again at once, without a pause.
            if (errno == EINTR)
                continue;
            // Any error other than a held lock, such as a bad handle, is kFailed, not kBusy.
            if (errno != EWOULDBLOCK)
                return MsLockResult::kFailed;
            const int64_t left = deadline - MonotonicMicroseconds();
            if (left <= 0)
                return MsLockResult::kBusy;
            const int64_t wait = pause < left ? pause : left;
            // Splits microseconds for nanosleep: 5000 gives 0 s and 5000000 ns.
            const timespec ts{static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000) * 1000};
            ::nanosleep(&ts, nullptr);
            pause = pause * 2 < kLongestPause ? pause * 2 : kLongestPause;
        }
        return MsLockResult::kLocked;
    }

    void Unlock(int handle) override { ::flock(handle, LOCK_UN); }

    bool HoldMarker(int handle, int64_t offset) override {
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = offset;
        lock.l_len = 1;
        // An OFD lock belongs to the open file description, so it lasts until this handle is
        // closed, and two handles in one process still conflict.
        return ::fcntl(handle, F_OFD_SETLK, &lock) == 0;
    }

    bool IsMarkerHeld(int handle, int64_t offset) override {
        struct flock lock {};
        // Asks about a write lock, which any other description's read lock would block. A failed
        // query counts as not held.
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = offset;
        lock.l_len = 1;
        if (::fcntl(handle, F_OFD_GETLK, &lock) != 0)
            return false;
        return lock.l_type != F_UNLCK;
    }

    bool IsSameFile(int handle, const std::string& path) override {
        struct stat open_file {};
        struct stat named {};
        if (::fstat(handle, &open_file) != 0 || ::stat(path.c_str(), &named) != 0)
            return false;
        // Compares device and inode, so a file renamed over the path reads as different; a missing
        // path gives false.
        return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
    }

    bool Exists(const std::string& path) override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }

    bool IsFolder(const std::string& path) override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

    bool Rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0;
    }

    bool SetReadOnly(const std::string& path, bool read_only) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return false;
        // Keeps the permission and special bits (07777). Read-only clears every write bit;
        // writable adds back only the owner's. For example, 0664 becomes 0444, then 0644.
        const mode_t mode = read_only ? (st.st_mode & 07777 & ~mode_t{0222}) : (st.st_mode & 07777) | S_IWUSR;
        return ::chmod(path.c_str(), mode) == 0;
    }

    bool IsReadOnly(const std::string& path) override {
        struct stat st {};
        // Read-only means no write bit for owner, group or others.
        return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
    }

    bool ListFolder(const std::string& path, std::vector<std::string>* names) override {
        DIR* dir = ::opendir(path.c_str());
        if (!dir)
            return false;
        names->clear();
        // Names come in the order readdir returns them; they are not sorted.
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names->push_back(name);
        }
        ::closedir(dir);
        return true;
    }

    bool SyncFolder(const std::string& path) override {
        // The folder itself is opened so that its entry changes can be made durable through its
        // own descriptor.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        sync_count.fetch_add(1, std::memory_order_relaxed);
        const bool ok = ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }

    uint32_t TickCount() override {
        timespec ts {};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
        // Keeps the low 32 bits, so the count wraps after 2^32 ms, about 49.7 days.
        return static_cast<uint32_t>(ms);
    }
};

}  // namespace

MsFileSystem& PosixFileSystem() {
    // A function-local static, built on the first call in a thread-safe way and kept until the
    // process ends.
    static Posix posix;
    return posix;
}

uint64_t PosixSyncCount() { return sync_count.load(std::memory_order_relaxed); }

}  // namespace metastock
