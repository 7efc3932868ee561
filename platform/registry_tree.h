// The registry's contents in memory: two root keys, each a tree of keys whose names
// compare without regard to case, each key holding named values of a few kinds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

enum class TRootKey { CurrentUser, LocalMachine };
inline constexpr TRootKey HKEY_CURRENT_USER = TRootKey::CurrentUser;
inline constexpr TRootKey HKEY_LOCAL_MACHINE = TRootKey::LocalMachine;

// The root's name as section headers of the settings file spell it.
const char* RootKeyName(TRootKey root);

// Value kinds, numbered as the settings file's "hex(n):" notation numbers them.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

struct TRegValue {
    uint32_t Type = REG_SZ;
    // REG_SZ and REG_EXPAND_SZ: the text (UTF-8); other kinds but REG_DWORD: the raw
    // bytes, kept so that they are written back as they were read.
    std::string Data;
    uint32_t Number = 0;  // REG_DWORD

    static TRegValue Text(std::string text) { return {REG_SZ, std::move(text), 0}; }
    static TRegValue DWord(uint32_t number) { return {REG_DWORD, {}, number}; }
    bool operator==(const TRegValue&) const = default;
};

// Orders names the way key and value names match: ASCII letters without regard to case.
struct TNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
bool SameName(std::string_view a, std::string_view b);

struct TRegKey {
    // In the order they were first written; a name occurs once.
    std::vector<std::pair<std::string, TRegValue>> Values;
    // Keyed by the name as first spelt.
    std::map<std::string, std::unique_ptr<TRegKey>, TNameLess> SubKeys;

    const TRegValue* FindValue(std::string_view name) const;
    TRegValue* FindValue(std::string_view name);
    void SetValue(std::string_view name, TRegValue value);
    bool RemoveValue(std::string_view name);
    TRegKey* FindSubKey(std::string_view name) const;
    TRegKey& SubKey(std::string_view name);  // created when missing
};

struct TRegTree {
    TRegKey CurrentUser;
    TRegKey LocalMachine;

    TRegKey& Root(TRootKey root) { return root == TRootKey::CurrentUser ? CurrentUser : LocalMachine; }
    const TRegKey& Root(TRootKey root) const {
        return root == TRootKey::CurrentUser ? CurrentUser : LocalMachine;
    }
    void Clear();
};

// Deeper paths are refused, so that no file can make the tree deeper than a stack walk
// of it can follow.
inline constexpr size_t kMaxKeyDepth = 512;

// Splits "\A\B\" into {"A", "B"}: "\" separates, one leading and one trailing "\" are
// allowed. False for an empty part in the middle, a name holding a control character
// (the settings file could not hold it) or more than kMaxKeyDepth parts.
bool SplitKeyPath(std::string_view path, std::vector<std::string>& parts);
// Value names may hold anything but line ends and NUL, for the same reason.
bool ValidValueName(std::string_view name);

}  // namespace platform
