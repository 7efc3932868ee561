// File helpers the store operations share: the status naming a file that failed, names
// found without regard to case, whole-file reads that check every byte, writes that
// report failure, atomic replacement, and the lock on a folder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// Holds a whole-file lock on a handle for its lifetime.
class MsFileLock {
public:
    MsFileLock(MsFileSystem& fs, int handle, MsLockMode mode) : fs_(fs), handle_(handle) {
        locked_ = handle_ >= 0 && fs_.Lock(handle_, mode);
    }
    ~MsFileLock() {
        if (locked_)
            fs_.Unlock(handle_);
    }
    MsFileLock(const MsFileLock&) = delete;
    MsFileLock& operator=(const MsFileLock&) = delete;

    bool locked() const { return locked_; }

private:
    MsFileSystem& fs_;
    int handle_;
    bool locked_ = false;
};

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
