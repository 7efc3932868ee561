/*
 * Carries out the write-then-rename scheme the header describes. WriteFileAtomically first makes
 * sure the folder exists through MakeFolders. It then creates a uniquely named temporary file
 * beside the target, writes, stamps and syncs it, renames it over the path and syncs the folder.
 * Every failure after the temporary file exists goes through one cleanup that closes the
 * descriptor, removes the file and reports the errno of the failing step. A process-wide atomic
 * counter records each fsync, so AtomicWriteSyncCount can read it from any thread.
 */
#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

void SetError(std::string* error, const std::string& what, int code) {
    if (error) *error = what + ": " + std::strerror(code);
}

// Loops because write may accept only part of the data; a call interrupted by a signal (EINTR) is
// retried rather than reported.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::atomic<uint64_t> sync_count{0};

// A name no other writer in this or another process uses at the same time.
std::string TemporaryName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    // The process id keeps processes apart and the counter keeps calls within one process apart,
    // e.g. "news.dat.tmp-4211-0", then "news.dat.tmp-4211-1" on the next call.
    return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // A bare name such as "a.txt" lives in the current folder; "/a.txt" lives in the root, which
    // must stay "/" rather than become an empty text.
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

uint64_t AtomicWriteSyncCount() { return sync_count.load(std::memory_order_relaxed); }

bool MakeFolders(const std::string& path, mode_t mode, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        SetError(error, "cannot create folder " + path, ENOTDIR);
        return false;
    }
    const std::string parent = FolderOf(path);
    // Recursion stops at the current folder or the root, so "a/b/c" creates "a", then "a/b", then
    // "a/b/c".
    if (parent != path && parent != "." && parent != "/" && !MakeFolders(parent, mode, error)) return false;
    // EEXIST counts as success because another writer may have created the folder between the stat
    // and the mkdir.
    if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return true;
    SetError(error, "cannot create folder " + path, errno);
    return false;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, const TAtomicWriteOptions& options,
                         std::string* error) {
    const std::string folder = FolderOf(path);
    if (options.CreateFolders && !MakeFolders(folder, *options.CreateFolders, error)) return false;

    std::string temp;
    int fd = -1;
    // O_EXCL refuses a name that already exists, so a clash retries with the next counter value,
    // at most 100 times; any other error ends the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TemporaryName(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.NewFileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        SetError(error, "cannot create " + temp, errno);
        return false;
    }

    // errno is captured before close and unlink can overwrite it, so the message carries the code
    // of the step that failed.
    auto fail = [&](const std::string& what) {
        const int code = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        SetError(error, what, code);
        return false;
    };

    // Copying an existing regular file's permission bits onto the temporary file keeps them across
    // the rename; otherwise the file would end up with NewFileMode's bits.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
        return fail("cannot set the permissions of " + temp);
    if (!WriteAll(fd, contents)) return fail("cannot write " + temp);
    if (options.ModificationTime) {
        // The first entry leaves the access time at now; the second sets the modification time.
        const timespec times[2] = {{0, UTIME_NOW}, *options.ModificationTime};
        if (::futimens(fd, times) != 0) return fail("cannot set the time of " + temp);
    }
    sync_count.fetch_add(1, std::memory_order_relaxed);
    // Syncing before the rename makes the contents durable before the name points at them.
    if (::fsync(fd) != 0) return fail("cannot sync " + temp);
    const int closed = ::close(fd);
    // fd is cleared before the close result is checked, so fail does not close the descriptor a
    // second time.
    fd = -1;
    if (closed != 0) return fail("cannot close " + temp);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace " + path);

    // The new contents are in place; syncing the folder only makes the rename durable,
    // and some file systems refuse it, so its failure is not the caller's failure.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        sync_count.fetch_add(1, std::memory_order_relaxed);
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace platform
