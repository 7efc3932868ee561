// The registry: keys under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, named by paths such
// as "\SOFTWARE\Morva\Vorn4" (compared without regard to case), holding text and number
// values. All of it lives in one settings file in the registry export format (see
// registry_format.h), by default ${XDG_CONFIG_HOME:-~/.config}/vorn/registry.reg; the
// environment variable VORN_REGISTRY names another file.
//
// Several processes may use the same file. Every change locks the sibling file
// "<file>.lock", re-reads the settings file if another process changed it, applies the
// change and replaces the file atomically, so that concurrent writers keep each other's
// changes and readers never see a half-written file. A read sees what other processes
// wrote before it. A file that cannot be read as settings is renamed to
// "<file>.bad-<date>-<time>", reported through the registry log, and the registry starts
// empty, so the program runs on its defaults.
//
// Failures come back as values (false or an empty optional, with LastError()); nothing
// here throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_tree.h"

namespace platform {

enum class TRegError {
    None,
    KeyNotFound,
    ValueNotFound,
    WrongType,     // the value exists but is not of the kind asked for
    InvalidName,   // a key or value name the file cannot hold, or the root as a key to delete
    WriteFailed,   // the settings file could not be locked, read or replaced
};

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// The settings file this process uses, as it stands in the environment now.
std::string RegistryFilePath();

// Where the registry reports events the user should hear of (a settings file that could
// not be read, for instance). Process-wide; an empty function restores the default,
// which writes the line to standard error. Returns the previous one.
using TRegistryLog = std::function<void(const std::string& line)>;
TRegistryLog SetRegistryLog(TRegistryLog log);

class TRegistryFile;

class TRegistry {
public:
    // On RegistryFilePath().
    explicit TRegistry(TRootKey root = HKEY_CURRENT_USER);
    TRegistry(TRootKey root, const std::string& file);
    // Ends an update left open without saving it.
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    TRootKey RootKey() const { return root_; }
    // Also closes the open key.
    void SetRootKey(TRootKey root);
    const std::string& FileName() const;
    // The open key as "\A\B"; empty when no key is open (the root itself).
    std::string CurrentPath() const;

    // Key paths starting with "\" start at the root, others at the open key.
    bool OpenKey(std::string_view key, bool create);
    void CloseKey();
    bool KeyExists(std::string_view key);
    // Deletes the key with all its subkeys.
    bool DeleteKey(std::string_view key);
    // The open key's subkeys (ordered by name) and values (in the order written).
    std::vector<std::string> GetKeyNames();
    std::vector<std::string> GetValueNames();

    // Values of the open key; the empty name is the key's default value.
    bool ValueExists(std::string_view name);
    std::optional<TRegDataType> GetDataType(std::string_view name);
    std::optional<std::string> ReadString(std::string_view name);
    std::optional<int32_t> ReadInteger(std::string_view name);
    bool WriteString(std::string_view name, std::string_view text);
    bool WriteInteger(std::string_view name, int32_t value);
    bool DeleteValue(std::string_view name);

    // Groups the operations up to the matching EndUpdate into one change of the file:
    // the file stays locked in between, reads see one consistent state, and the file is
    // written once, by EndUpdate, which says whether that worked. CancelUpdate drops
    // the changes made since BeginUpdate. Updates nest; they belong to the calling
    // thread, and other threads of the process wait for them.
    void BeginUpdate();
    bool EndUpdate();
    void CancelUpdate();

    TRegError LastError() const { return error_; }
    const std::string& LastErrorText() const { return error_text_; }

private:
    bool Fail(TRegError error, std::string text);
    void Succeed();
    bool Resolve(std::string_view key, std::vector<std::string>& parts);
    TRegKey* FindKey(const std::vector<std::string>& parts);
    TRegKey* CurrentKey();
    // The named value of the current key, the file's lock held and refreshed; none, with
    // the failure recorded, when the key or the value is missing.
    const TRegValue* CurrentValue(std::string_view name);
    // The names of the current key's subkeys or values (a member pointer of TRegKey).
    template <class Members>
    std::vector<std::string> NamesOfCurrentKey(Members members);
    bool Change(const std::function<bool()>& apply);

    std::shared_ptr<TRegistryFile> file_;
    TRootKey root_;
    std::vector<std::string> current_;
    int update_depth_ = 0;
    TRegError error_ = TRegError::None;
    std::string error_text_;
};

}  // namespace platform
