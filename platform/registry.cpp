/*
 * Implements TRegistry on top of a TRegistryFile shared by every TRegistry in the process that
 * names the same path, along with the process-wide event log and the default file location. Each
 * TRegistry keeps its own root, open key path (current_) and last error, while the tree and its
 * locks belong to the file object. Reads take the file's recursive mutex, refresh the cached tree
 * and look up the name. Each write goes through Change, which wraps it in a file update, so it is
 * saved at once, or at the outermost EndUpdate when the caller has an update open. Most successful
 * calls clear the last error, and failures set it through Fail.
 */
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#include "platform/registry_file.h"

namespace platform {
namespace {

// Built on first use as a function-local static, so reporting works regardless of the order in
// which statics are initialised.
std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}

// The installed sink; an empty function means the standard error default.
TRegistryLog& LogSink() {
    static TRegistryLog sink;
    return sink;
}

// Uses HOME when it is set and non-empty, then the password entry of the real user id, and "." as
// the last resort, so a path can always be built.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return ".";
}

// Each part gets a leading backslash: {"SOFTWARE","Morva"} gives "\SOFTWARE\Morva", and no parts
// give "", which stands for the root.
std::string JoinPath(const std::vector<std::string>& parts) {
    std::string path;
    for (const auto& part : parts) path += '\\' + part;
    return path;
}

}  // namespace

// A non-empty VORN_REGISTRY is used exactly as given. Otherwise, XDG_CONFIG_HOME=/x gives
// "/x/vorn/registry.reg", and HOME=/home/u without a usable XDG value gives
// "/home/u/.config/vorn/registry.reg".
std::string RegistryFilePath() {
    if (const char* file = std::getenv("VORN_REGISTRY"); file && *file) return file;
    std::string config;
    // Relative values of the variable are to be ignored, as if it were unset.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') config = xdg;
    else config = HomeFolder() + "/.config";
    return config + "/vorn/registry.reg";
}

TRegistryLog SetRegistryLog(TRegistryLog log) {
    std::lock_guard<std::mutex> guard(LogMutex());
    TRegistryLog previous = std::move(LogSink());
    LogSink() = std::move(log);
    return previous;
}

// The sink is copied under the mutex and called outside it. A sink that itself reports or installs
// a sink therefore does not deadlock on the non-recursive mutex, and a slow sink does not hold up
// other threads.
void ReportRegistryEvent(const std::string& line) {
    TRegistryLog sink;
    {
        std::lock_guard<std::mutex> guard(LogMutex());
        sink = LogSink();
    }
    if (sink) sink(line);
    else std::fprintf(stderr, "vorn: %s\n", line.c_str());
}

TRegistry::TRegistry(TRootKey root) : TRegistry(root, RegistryFilePath()) {}

// TRegistryFile::For gives every TRegistry on the same path string the same file object, so they
// share its cached tree and its locks.
TRegistry::TRegistry(TRootKey root, const std::string& file) : file_(TRegistryFile::For(file)), root_(root) {}

// Each CancelUpdate undoes one BeginUpdate of this object, so the shared file's mutex and lock are
// released before the object goes away.
TRegistry::~TRegistry() {
    while (update_depth_ > 0) CancelUpdate();
}

void TRegistry::SetRootKey(TRootKey root) {
    root_ = root;
    // The open key path was relative to the old root, so it is dropped.
    CloseKey();
}

const std::string& TRegistry::FileName() const { return file_->Path(); }

std::string TRegistry::CurrentPath() const { return JoinPath(current_); }

// Returns false so that callers can write "return Fail(...)".
bool TRegistry::Fail(TRegError error, std::string text) {
    error_ = error;
    error_text_ = std::move(text);
    return false;
}

void TRegistry::Succeed() {
    error_ = TRegError::None;
    error_text_.clear();
}

// Example: with current_ {"SOFTWARE"}, "Morva\Vorn4" resolves to {"SOFTWARE","Morva","Vorn4"}, and
// "\Other" resolves to {"Other"}. parts is meaningful only when this returns true.
bool TRegistry::Resolve(std::string_view key, std::vector<std::string>& parts) {
    std::vector<std::string> relative;
    if (!SplitKeyPath(key, relative))
        return Fail(TRegError::InvalidName, "invalid key name \"" + std::string(key) + "\"");
    if (!key.empty() && key.front() == '\\') parts.clear();
    else parts = current_;
    parts.insert(parts.end(), relative.begin(), relative.end());
    if (parts.size() > kMaxKeyDepth) return Fail(TRegError::InvalidName, "key path too deep");
    return true;
}

// Walks down from root_'s top key one name at a time; an empty path yields the root itself. A miss
// records KeyNotFound with the whole path, but a hit does not clear the last error. Callers hold
// the file mutex.
TRegKey* TRegistry::FindKey(const std::vector<std::string>& parts) {
    TRegKey* key = &file_->Tree().Root(root_);
    for (const auto& part : parts) {
        key = key->FindSubKey(part);
        if (!key) {
            Fail(TRegError::KeyNotFound, "key " + JoinPath(parts) + " not found");
            return nullptr;
        }
    }
    return key;
}

TRegKey* TRegistry::CurrentKey() { return FindKey(current_); }

// Every change is an update of its own unless one is open already.
bool TRegistry::Change(const std::function<bool()>& apply) {
    std::string error;
    // Takes the mutex and, at the outermost level, the cross-process lock and a fresh read. Every
    // exit below must call EndUpdate to balance this.
    file_->BeginUpdate();
    // Refused when the lock could not be taken or the file is not healthy; the file's reason
    // becomes a WriteFailed error.
    if (!file_->CanChange(error)) {
        std::string ignored;
        file_->EndUpdate(ignored);
        return Fail(TRegError::WriteFailed, error);
    }
    // apply has already recorded its own failure (through FindKey or Fail), so false is returned
    // without overwriting it, and nothing is marked changed.
    if (!apply()) {
        std::string ignored;
        file_->EndUpdate(ignored);
        return false;
    }
    file_->MarkChanged();
    // Inside an outer update this only releases one level and succeeds; the actual write, and any
    // write failure, come at the outermost EndUpdate.
    if (!file_->EndUpdate(error)) return Fail(TRegError::WriteFailed, error);
    Succeed();
    return true;
}

bool TRegistry::OpenKey(std::string_view key, bool create) {
    std::vector<std::string> parts;
    if (!Resolve(key, parts)) return false;
    {
        std::lock_guard<std::recursive_mutex> guard(file_->Mutex());
        file_->Refresh();
        if (FindKey(parts)) {
            current_ = std::move(parts);
            Succeed();
            return true;
        }
    }
    // With create false, a missing key returns false with the KeyNotFound recorded by FindKey, and
    // current_ stays as it was.
    if (!create) return false;
    // The path is walked again inside the update, on the tree as re-read under the lock, rather
    // than reusing the first lookup.
    const bool created = Change([&] {
        TRegKey* k = &file_->Tree().Root(root_);
        for (const auto& part : parts) k = &k->SubKey(part);
        return true;
    });
    if (created) current_ = std::move(parts);
    return created;
}

void TRegistry::CloseKey() { current_.clear(); }

// Returns false both for a missing key and for an invalid name; LastError tells the two apart.
bool TRegistry::KeyExists(std::string_view key) {
    std::vector<std::string> parts;
    if (!Resolve(key, parts)) return false;
    std::lock_guard<std::recursive_mutex> guard(file_->Mutex());
    file_->Refresh();
    if (!FindKey(parts)) return false;
    Succeed();
    return true;
}

bool TRegistry::DeleteKey(std::string_view key) {
    std::vector<std::string> parts;
    if (!Resolve(key, parts)) return false;
    // A path that resolves to no parts names the root key itself.
    if (parts.empty()) return Fail(TRegError::InvalidName, "a root key cannot be deleted");
    return Change([&] {
        // The last name is removed from its parent's subkeys and, on failure, pushed back so the
        // message names the full path. current_ is not adjusted, so if the open key is deleted,
        // later calls on it fail with KeyNotFound.
        const std::string name = parts.back();
        parts.pop_back();
        TRegKey* parent = FindKey(parts);
        if (!parent || !parent->SubKeys.erase(name)) {
            parts.push_back(name);
            return Fail(TRegError::KeyNotFound, "key " + JoinPath(parts) + " not found");
        }
        return true;
    });
}

// With no key open this lists the root's members. A missing open key gives an empty list with
// KeyNotFound, while a key with no members gives an empty list with LastError None.
template <class Members>
std::vector<std::string> TRegistry::NamesOfCurrentKey(Members members) {
    std::vector<std::string> names;
    std::lock_guard<std::recursive_mutex> guard(file_->Mutex());
    file_->Refresh();
    if (const TRegKey* key = CurrentKey()) {
        for (const auto& entry : key->*members) names.push_back(entry.first);
        Succeed();
    }
    return names;
}

std::vector<std::string> TRegistry::GetKeyNames() { return NamesOfCurrentKey(&TRegKey::SubKeys); }

std::vector<std::string> TRegistry::GetValueNames() { return NamesOfCurrentKey(&TRegKey::Values); }

bool TRegistry::ValueExists(std::string_view name) {
    std::lock_guard<std::recursive_mutex> guard(file_->Mutex());
    file_->Refresh();
    if (!CurrentValue(name)) return false;
    Succeed();
    return true;
}

const TRegValue* TRegistry::CurrentValue(std::string_view name) {
    const TRegKey* key = CurrentKey();
    if (!key) return nullptr;
    const TRegValue* value = key->FindValue(name);
    if (!value) Fail(TRegError::ValueNotFound, "value \"" + std::string(name) + "\" not found");
    return value;
}

std::optional<TRegDataType> TRegistry::GetDataType(std::string_view name) {
    std::lock_guard<std::recursive_mutex> guard(file_->Mutex());
    file_->Refresh();
    const TRegValue* value = CurrentValue(name);
    if (!value) return std::nullopt;
    Succeed();
    // Stored types other than these four still succeed, reported as rdUnknown.
    switch (value->Type) {
        case REG_SZ: return TRegDataType::rdString;
        case REG_EXPAND_SZ: return TRegDataType::rdExpandString;
        case REG_DWORD: return TRegDataType::rdInteger;
        case REG_BINARY: return TRegDataType::rdBinary;
        default: return TRegDataType::rdUnknown;
    }
}

std::optional<std::string> TRegistry::ReadString(std::string_view name) {
    std::lock_guard<std::recursive_mutex> guard(file_->Mutex());
    file_->Refresh();
    const TRegValue* value = CurrentValue(name);
    if (!value) return std::nullopt;
    // Expandable text is returned as stored; no variables are expanded here.
    if (value->Type != REG_SZ && value->Type != REG_EXPAND_SZ) {
        Fail(TRegError::WrongType, "value \"" + std::string(name) + "\" is not a text");
        return std::nullopt;
    }
    Succeed();
    return value->Data;
}

std::optional<int32_t> TRegistry::ReadInteger(std::string_view name) {
    std::lock_guard<std::recursive_mutex> guard(file_->Mutex());
    file_->Refresh();
    const TRegValue* value = CurrentValue(name);
    if (!value) return std::nullopt;
    if (value->Type != REG_DWORD) {
        Fail(TRegError::WrongType, "value \"" + std::string(name) + "\" is not a number");
        return std::nullopt;
    }
    Succeed();
    // The stored 32-bit pattern is reinterpreted: 0xFFFFFFFF reads as -1, and WriteInteger(-1)
    // stores 0xFFFFFFFF, so values round-trip.
    return static_cast<int32_t>(value->Number);
}

bool TRegistry::WriteString(std::string_view name, std::string_view text) {
    // Checked before Change, so an invalid name takes no lock and leaves the file untouched.
    if (!ValidValueName(name)) return Fail(TRegError::InvalidName, "invalid value name");
    return Change([&] {
        TRegKey* key = CurrentKey();
        if (key) key->SetValue(name, TRegValue::Text(std::string(text)));
        return key != nullptr;
    });
}

bool TRegistry::WriteInteger(std::string_view name, int32_t value) {
    if (!ValidValueName(name)) return Fail(TRegError::InvalidName, "invalid value name");
    return Change([&] {
        TRegKey* key = CurrentKey();
        if (key) key->SetValue(name, TRegValue::DWord(static_cast<uint32_t>(value)));
        return key != nullptr;
    });
}

bool TRegistry::DeleteValue(std::string_view name) {
    // Unlike the writes, the name is not validated first; a name that is not present fails with
    // ValueNotFound.
    return Change([&] {
        TRegKey* key = CurrentKey();
        if (!key) return false;
        if (!key->RemoveValue(name))
            return Fail(TRegError::ValueNotFound, "value \"" + std::string(name) + "\" not found");
        return true;
    });
}

// update_depth_ counts only this object's own updates. This keeps EndUpdate and CancelUpdate from
// unbalancing the shared file's mutex, and tells the destructor how many to drop. A lock that
// could not be taken is not reported here; later changes fail through CanChange.
void TRegistry::BeginUpdate() {
    file_->BeginUpdate();
    ++update_depth_;
}

bool TRegistry::EndUpdate() {
    // An unmatched EndUpdate is refused before it can touch the file.
    if (update_depth_ == 0) return Fail(TRegError::WriteFailed, "no update is open");
    --update_depth_;
    std::string error;
    if (!file_->EndUpdate(error)) return Fail(TRegError::WriteFailed, error);
    Succeed();
    return true;
}

void TRegistry::CancelUpdate() {
    if (update_depth_ == 0) return;
    --update_depth_;
    file_->CancelUpdate();
}

}  // namespace platform
