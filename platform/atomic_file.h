// Replacing a file so that readers and a crash only ever see the old or the new
// contents, never a mix: the new contents go to a temporary file in the same folder,
// which is synced and renamed over the old one; then the folder is synced so that the
// rename itself survives a power cut.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

struct TAtomicWriteOptions {
    // Permission bits of a file that does not exist yet (the process's umask applies);
    // an existing file keeps its own.
    mode_t NewFileMode = 0666;
    // Modification time to give the new file; the current time when not set.
    std::optional<timespec> ModificationTime;
    // Create missing parent folders with these permission bits (umask applies).
    std::optional<mode_t> CreateFolders;
};

// Writes contents to path atomically. On failure the old file is untouched, no
// temporary file is left behind, and error (when given) says what went wrong.
bool WriteFileAtomically(const std::string& path, std::string_view contents,
                         const TAtomicWriteOptions& options = {}, std::string* error = nullptr);

// The fsyncs WriteFileAtomically has made in this process so far (the file's and the
// folder's), for the benchmark's count of syncs per bar stored. Safe from any thread.
uint64_t AtomicWriteSyncCount();

// Creates path and its missing parents as folders; true when the folder exists after.
bool MakeFolders(const std::string& path, mode_t mode, std::string* error = nullptr);

// The folder part of a path ("." for a bare file name).
std::string FolderOf(const std::string& path);

}  // namespace platform
