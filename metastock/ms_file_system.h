// Every file operation of the store goes through this interface, so that a test can put a
// file system underneath that fails at a chosen moment (a disk that fills after N bytes, a
// file that cannot be opened) and check what the store reports and what it leaves behind.
// The real one works on POSIX files; handles are its file descriptors.
//
// Locks are advisory whole-file locks (flock): each open handle is its own holder, so two
// handles on one file conflict even inside one process, and a process that dies releases
// its locks. They stand in for the other programs' exclusive sharing modes. No wait for a
// lock is endless: a holder that never lets go (a stopped process, a hung disk) makes the
// waiter give up after LockWaitLimit() and report the lock busy.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace metastock {

enum class MsOpenMode {
    kRead,          // an existing file, for reading
    kReadWrite,     // an existing file, for reading and writing
    kCreate,        // created, or cut to nothing when it exists; reading and writing
    kFolder,        // an existing folder, only to be locked
};

enum class MsLockMode { kShared, kExclusive };

enum class MsLockResult {
    kLocked,
    kBusy,      // other handles held it for the whole wait
    kFailed,    // it cannot be had at all (not a file that takes locks, ...)
};

// How long a lock wait lasts at most unless a file system says otherwise: far longer than
// any change of a folder takes, short enough that a stuck holder is reported, not waited
// for without end.
inline constexpr int kMsLockWaitLimitMs = 30000;

class MsFileSystem {
public:
    virtual ~MsFileSystem() = default;

    // A handle of 0 or more, or -1 when the file cannot be opened.
    virtual int Open(const std::string& path, MsOpenMode mode) = 0;
    virtual void Close(int handle) = 0;

    // Up to out.size() bytes from offset; fewer only at the end of the file. -1 on failure.
    virtual int64_t Read(int handle, int64_t offset, std::span<uint8_t> out) = 0;
    // All of data at offset, or false. Part of it may have been written when it fails.
    virtual bool Write(int handle, int64_t offset, std::span<const uint8_t> data) = 0;
    // The file's length, or -1.
    virtual int64_t Size(int handle) = 0;
    virtual bool Truncate(int handle, int64_t length) = 0;
    // Makes what was written survive a power cut.
    virtual bool Sync(int handle) = 0;

    // Takes the lock, waiting up to wait_ms milliseconds while other handles hold it; with
    // 0 it only takes a lock that is free now.
    virtual MsLockResult Lock(int handle, MsLockMode mode, int wait_ms) = 0;
    // The longest the store waits for one lock.
    virtual int LockWaitLimit() { return kMsLockWaitLimitMs; }
    virtual void Unlock(int handle) = 0;
    // A shared lock on one byte of a file, held by this handle until it is closed or the
    // process ends: a sign of life other processes can test for. The byte need not exist.
    virtual bool HoldMarker(int handle, int64_t offset) = 0;
    // Whether another handle holds a marker on that byte.
    virtual bool IsMarkerHeld(int handle, int64_t offset) = 0;
    // Whether path still names the file the handle has open (it may have been replaced
    // or removed since).
    virtual bool IsSameFile(int handle, const std::string& path) = 0;

    virtual bool Exists(const std::string& path) = 0;
    virtual bool IsFolder(const std::string& path) = 0;
    virtual bool Remove(const std::string& path) = 0;
    // Replaces to when it exists.
    virtual bool Rename(const std::string& from, const std::string& to) = 0;
    // Read-only takes every write permission away; writable gives the owner's back.
    virtual bool SetReadOnly(const std::string& path, bool read_only) = 0;
    virtual bool IsReadOnly(const std::string& path) = 0;
    // The names in a folder, "." and ".." left out.
    virtual bool ListFolder(const std::string& path, std::vector<std::string>* names) = 0;
    // Makes the folder itself durable after names in it were added, removed or renamed.
    virtual bool SyncFolder(const std::string& path) = 0;

    // Milliseconds of a steady clock, for the serial that marks one shared opening.
    virtual uint32_t TickCount() = 0;
};

// The POSIX file system; lives for the whole process.
MsFileSystem& PosixFileSystem();

// The fsyncs the POSIX file system has made in this process so far (Sync and SyncFolder),
// for the benchmark's count of syncs per bar stored. Safe from any thread.
uint64_t PosixSyncCount();

}  // namespace metastock
