#include "metastock/ms_store_io.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "metastock/ms_names.h"
#include "metastock/ms_store.h"

namespace metastock {

namespace {

std::mutex& ErrorMutex() {
    static std::mutex m;
    return m;
}

std::string& ErrorTextStorage() {
    static std::string text;
    return text;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

std::string ErrorText(MsFileAction action, MsFileKind kind) {
    std::string text = "Error ";
    switch (action) {
        case MsFileAction::kOpening: text += "opening "; break;
        case MsFileAction::kReading: text += "reading "; break;
        case MsFileAction::kWriting: text += "writing "; break;
    }
    switch (kind) {
        case MsFileKind::kMaster: text += "master"; break;
        case MsFileKind::kEmaster: text += "emaster"; break;
        case MsFileKind::kSecurity: text += "security"; break;
        case MsFileKind::kIndex: text += "index"; break;
        case MsFileKind::kLock: text += "lock"; break;
        case MsFileKind::kUser: text += "user"; break;
        case MsFileKind::kData: text += "data file"; break;
    }
    return text;
}

void SetLastError(std::string text) {
    std::lock_guard<std::mutex> guard(ErrorMutex());
    ErrorTextStorage() = std::move(text);
}

void ReportFileError(MsFileAction action, MsFileKind kind) { SetLastError(ErrorText(action, kind)); }

std::string ms_last_error() {
    std::lock_guard<std::mutex> guard(ErrorMutex());
    return ErrorTextStorage();
}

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
    const size_t head = std::min(header_size, bytes.size());
    if (bytes.size() > head && !fs.Write(handle, static_cast<int64_t>(head), bytes.subspan(head)))
        return false;
    if (!fs.Write(handle, 0, bytes.first(head)))
        return false;
    return fs.Truncate(handle, static_cast<int64_t>(bytes.size()));
}

bool ReplaceFileAtomically(MsFileSystem& fs, const std::string& path, std::span<const uint8_t> bytes) {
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
    fs.SyncFolder(slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash));
    return true;
}

}  // namespace metastock
