// File helpers the store operations share: the status naming a file that failed, names
// found without regard to case, whole-file reads that check every byte, writes that
// report failure, atomic replacement, and file locks with a bounded wait.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "metastock/ms_file_system.h"
#include "metastock/ms_status.h"

namespace metastock {

// Which of a folder's files an error text names.
enum class MsFileKind { kMaster, kEmaster, kSecurity, kIndex, kLock, kUser, kData };
enum class MsFileAction { kOpening, kReading, kWriting };

// "Error opening master", "Error reading security", "Error writing data file", ...
const char* ErrorText(MsFileAction action, MsFileKind kind);
// A kFileError status with that text.
MsStatus FileError(MsFileAction action, MsFileKind kind);

// The path of the file in the folder whose name equals name without regard to case,
// preferring the exact spelling; the exactly spelt path when there is none, so that a
// new file gets the name as given. Other programs write "master" or "F1.dat".
std::string ResolveFilePath(MsFileSystem& fs, const std::string& folder, std::string_view name);

// The files of a folder, listed once, to find many of them by name as ResolveFilePath
// finds one: without regard to case, the exact spelling first.
class MsFolderListing {
public:
    MsFolderListing(MsFileSystem& fs, const std::string& folder);
    // The path of the file with this name; empty when the folder has none.
    std::string Find(std::string_view name) const;

private:
    std::string folder_;
    std::unordered_set<std::string> exact_names_;
    std::unordered_map<std::string, std::string> by_lower_name_;  // to a name on disk
};

// Every byte of an open file. False when it cannot be read or is larger than max_size.
bool ReadWholeFile(MsFileSystem& fs, int handle, MsBytes* out, int64_t max_size = int64_t{1} << 30);
// Opens, reads and closes.
bool ReadWholeFile(MsFileSystem& fs, const std::string& path, MsBytes* out);

// Writes bytes over an open file and cuts it after them. The records after the first
// header_size bytes go first and the header last, so a reader never finds a header that
// counts records which are not there yet.
bool RewriteInPlace(MsFileSystem& fs, int handle, std::span<const uint8_t> bytes, size_t header_size);

// Replaces the file at path with bytes so that a crash leaves the old or the new
// contents: a temporary file beside it, synced, renamed over it. Permission bits are the
// process's defaults. False, with no temporary file left, when any step fails.
bool ReplaceFileAtomically(MsFileSystem& fs, const std::string& path, std::span<const uint8_t> bytes);

// The kBusy statuses, one per lock: "Timed out waiting for the lock on the folder",
// "... on MASTER" (kMaster) or "... on EMASTER" (kEmaster), "... on F3.DAT" (data file
// numbers 1 to 255; others name no number).
MsStatus FolderLockBusy();
MsStatus DirectoryFileLockBusy(MsFileKind kind);
MsStatus DataFileLockBusy(int file_number);

// Whether a lock is waited for (up to the file system's LockWaitLimit) or only taken
// when it is free now.
enum class MsLockWait { kUpToLimit, kNever };

// Holds a whole-file lock on a handle for its lifetime.
class MsFileLock {
public:
    MsFileLock(MsFileSystem& fs, int handle, MsLockMode mode, MsLockWait wait = MsLockWait::kUpToLimit)
        : fs_(fs), handle_(handle) {
        if (handle_ >= 0)
            result_ = fs_.Lock(handle_, mode, wait == MsLockWait::kNever ? 0 : fs_.LockWaitLimit());
    }
    ~MsFileLock() {
        if (locked())
            fs_.Unlock(handle_);
    }
    MsFileLock(const MsFileLock&) = delete;
    MsFileLock& operator=(const MsFileLock&) = delete;

    bool locked() const { return result_ == MsLockResult::kLocked; }
    bool busy() const { return result_ == MsLockResult::kBusy; }

private:
    MsFileSystem& fs_;
    int handle_;
    MsLockResult result_ = MsLockResult::kFailed;
};

// Opens the file at path and locks it, opening it again whenever another program replaced
// the file while this one waited (the lock then came with the old file), for as long as
// the wait allows. The handle, for the caller to close, or -1 with *result kBusy (the
// lock stayed taken past the limit) or kFailed (the file cannot be opened or locked).
int OpenLocked(MsFileSystem& fs, const std::string& path, MsOpenMode mode, MsLockMode lock, MsLockWait wait,
               MsLockResult* result);

// The status of a folder lock that was not had: busy, or else the failure given.
inline MsStatus FolderLockFailure(const MsFileLock& lock, MsStatus failure) {
    return lock.busy() ? FolderLockBusy() : failure;
}

// A handle closed when it goes out of scope.
class MsHandle {
public:
    MsHandle(MsFileSystem& fs, int handle) : fs_(fs), handle_(handle) {}
    ~MsHandle() { fs_.Close(handle_); }
    MsHandle(const MsHandle&) = delete;
    MsHandle& operator=(const MsHandle&) = delete;

    int get() const { return handle_; }
    bool ok() const { return handle_ >= 0; }
    void Reset(int handle) {
        fs_.Close(handle_);
        handle_ = handle;
    }
    int Release() {
        const int h = handle_;
        handle_ = -1;
        return h;
    }

private:
    MsFileSystem& fs_;
    int handle_;
};

}  // namespace metastock
