/*
 * Supplies the store's file helpers: fixed status texts for file errors and lock timeouts, lookup
 * of folder file names regardless of letter case, opening a file under a lock that retries when
 * the file was replaced meanwhile, and whole-file reads, in-place rewrites and replacement through
 * a synced temporary file and a rename.
 */
#include "metastock/ms_store_io.h"

#include <algorithm>
#include <vector>

#include "metastock/ms_names.h"
#include "metastock/ms_store.h"

namespace metastock {

namespace {

// Only ASCII capitals change; every other byte, including non-ASCII letters, compares as it is.
char LowerLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerLetter);
    return lower;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerLetter(a[i]) != LowerLetter(b[i]))
            return false;
    }
    return true;
}

}  // namespace

const char* ErrorText(MsFileAction action, MsFileKind kind) {
    // Every text is a fixed string, so a status carries it without allocating.
    static const char* const kTexts[3][7] = {
        {"Error opening master", "Error opening emaster", "Error opening security", "Error opening index",
         "Error opening lock", "Error opening user", "Error opening data file"},
        {"Error reading master", "Error reading emaster", "Error reading security", "Error reading index",
         "Error reading lock", "Error reading user", "Error reading data file"},
        {"Error writing master", "Error writing emaster", "Error writing security", "Error writing index",
         "Error writing lock", "Error writing user", "Error writing data file"},
    };
    static_assert(static_cast<int>(MsFileAction::kWriting) == 2 && static_cast<int>(MsFileKind::kData) == 6,
                  "the texts follow the order of the enumerations");
    return kTexts[static_cast<int>(action)][static_cast<int>(kind)];
}

MsStatus FileError(MsFileAction action, MsFileKind kind) { return MsStatus::FileError(ErrorText(action, kind)); }

MsStatus FolderLockBusy() { return MsStatus::Busy("Timed out waiting for the lock on the folder"); }

MsStatus DirectoryFileLockBusy(MsFileKind kind) {
    return MsStatus::Busy(kind == MsFileKind::kMaster ? "Timed out waiting for the lock on MASTER"
                                                      : "Timed out waiting for the lock on EMASTER");
}

MsStatus DataFileLockBusy(int file_number) {
    // Built once, so that a status carries its text without allocating.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t(256);
        t[0] = "Timed out waiting for the lock on a data file";
        for (int n = 1; n < 256; ++n)
            t[static_cast<size_t>(n)] = "Timed out waiting for the lock on " + DataFileName(n);
        return t;
    }();
    // Numbers outside 1 to 255 get the unnamed text at index 0, so 300 yields "…on a data file";
    // the strings never change, so their c_str pointers stay valid.
    const bool named = file_number >= 1 && file_number < 256;
    return MsStatus::Busy(texts[named ? static_cast<size_t>(file_number) : 0].c_str());
}

// The exact spelling is tried first, then the first listed name equal ignoring case; when neither
// exists the exact path is still returned, so a caller creating the file uses the given spelling.
std::string ResolveFilePath(MsFileSystem& fs, const std::string& folder, std::string_view name) {
    const std::string exact = FolderFilePath(folder, name);
    if (fs.Exists(exact))
        return exact;
    std::vector<std::string> names;
    if (fs.ListFolder(folder, &names))
        for (const std::string& found : names)
            if (SameNameIgnoringCase(found, name))
                return FolderFilePath(folder, found);
    return exact;
}

// When the listing fails both sets stay empty and Find returns an empty string for every name.
MsFolderListing::MsFolderListing(MsFileSystem& fs, const std::string& folder) : folder_(folder) {
    std::vector<std::string> names;
    if (!fs.ListFolder(folder, &names))
        return;
    for (std::string& name : names) {
        std::string& found = by_lower_name_[LowerName(name)];
        // The byte-wise smallest spelling wins, so the choice does not depend on the order
        // ListFolder returns names in.
        if (found.empty() || name < found)
            found = name;  // of "F1.DAT" and "f1.dat", always the same one
        exact_names_.insert(std::move(name));
    }
}

std::string MsFolderListing::Find(std::string_view name) const {
    if (exact_names_.count(std::string(name)))
        return FolderFilePath(folder_, name);
    const auto found = by_lower_name_.find(LowerName(name));
    return found == by_lower_name_.end() ? std::string() : FolderFilePath(folder_, found->second);
}

int OpenLocked(MsFileSystem& fs, const std::string& path, MsOpenMode mode, MsLockMode lock, MsLockWait wait,
               MsLockResult* result) {
    // With kNever the limit is 0, so each lock attempt waits 0 ticks and a stale-file retry ends
    // at once.
    const int limit = wait == MsLockWait::kNever ? 0 : fs.LockWaitLimit();
    const uint32_t start = fs.TickCount();
    while (true) {
        const int handle = fs.Open(path, mode);
        if (handle < 0) {
            *result = MsLockResult::kFailed;
            return -1;
        }
        // Unsigned subtraction keeps the elapsed time right across a tick-count wrap; with a limit
        // of 5000 and 3000 elapsed, the lock waits at most 2000.
        const int64_t waited = static_cast<uint32_t>(fs.TickCount() - start);
        *result = fs.Lock(handle, lock, static_cast<int>(std::max<int64_t>(0, limit - waited)));
        // A lock on a handle whose file was renamed over after opening would guard the old file,
        // so that case closes and opens the path again.
        if (*result == MsLockResult::kLocked && fs.IsSameFile(handle, path))
            return handle;
        fs.Close(handle);
        // Only the replaced-file case loops; a busy or failed lock ends the call with that result.
        if (*result != MsLockResult::kLocked)
            return -1;
        if (static_cast<uint32_t>(fs.TickCount() - start) >= static_cast<uint32_t>(limit)) {
            *result = MsLockResult::kBusy;  // replaced again and again for the whole wait
            return -1;
        }
    }
}

// On a negative size, a size above max_size or a short read, out is left untouched.
bool ReadWholeFile(MsFileSystem& fs, int handle, MsBytes* out, int64_t max_size) {
    const int64_t size = fs.Size(handle);
    if (size < 0 || size > max_size)
        return false;
    MsBytes bytes(static_cast<size_t>(size));
    if (fs.Read(handle, 0, bytes) != size)
        return false;
    *out = std::move(bytes);
    return true;
}

bool ReadWholeFile(MsFileSystem& fs, const std::string& path, MsBytes* out) {
    MsHandle h(fs, fs.Open(path, MsOpenMode::kRead));
    return h.ok() && ReadWholeFile(fs, h.get(), out);
}

bool RewriteInPlace(MsFileSystem& fs, int handle, std::span<const uint8_t> bytes, size_t header_size) {
    // A header_size beyond the buffer makes the whole buffer the header; an empty buffer writes
    // nothing and truncates the file to zero.
    const size_t head = std::min(header_size, bytes.size());
    // The bytes after the header go first and the header last, so the header changes only after
    // the rest was written; the truncate then drops any old tail.
    if (bytes.size() > head && !fs.Write(handle, static_cast<int64_t>(head), bytes.subspan(head)))
        return false;
    if (!fs.Write(handle, 0, bytes.first(head)))
        return false;
    return fs.Truncate(handle, static_cast<int64_t>(bytes.size()));
}

bool ReplaceFileAtomically(MsFileSystem& fs, const std::string& path, std::span<const uint8_t> bytes) {
    // The temporary file sits beside the target, so the rename stays in one folder.
    const std::string temporary = path + ".new";
    const int handle = fs.Open(temporary, MsOpenMode::kCreate);
    if (handle < 0)
        return false;
    const bool written = fs.Write(handle, 0, bytes) && fs.Sync(handle);
    fs.Close(handle);
    if (!written || !fs.Rename(temporary, path)) {
        fs.Remove(temporary);
        return false;
    }
    // The rename is done; a folder that cannot be synced only weakens durability.
    const size_t slash = path.find_last_of('/');
    // The parent folder is synced: "x/y/f" gives "x/y", "/f" gives "/", and "f" gives ".".
    fs.SyncFolder(slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash));
    return true;
}

}  // namespace metastock
