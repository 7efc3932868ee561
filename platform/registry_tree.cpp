/*
 * Implements the in-memory registry tree: name matching that ignores ASCII case, value lookup and
 * update on a key's ordered list of values, subkey lookup and creation in a map ordered by that
 * same matching, and the checks that split key paths and admit value names before they reach the
 * tree.
 */
#include "platform/registry_tree.h"

#include <algorithm>

namespace platform {
namespace {

// Only ASCII letters fold; other bytes, including UTF-8 ones, must match exactly.
char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

const char* RootKeyName(TRootKey root) {
    return root == TRootKey::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// Compares folded bytes as unsigned, so a name sorts before any longer name it begins: "ab" is
// less than "ABC".
bool TNameLess::operator()(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(Fold(a[i]));
        const auto cb = static_cast<unsigned char>(Fold(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Fold(x) == Fold(y);
           });
}

// A linear search, keeping Values in the order they were first set.
const TRegValue* TRegKey::FindValue(std::string_view name) const {
    for (const auto& [n, v] : Values)
        if (SameName(n, name)) return &v;
    return nullptr;
}

TRegValue* TRegKey::FindValue(std::string_view name) {
    return const_cast<TRegValue*>(static_cast<const TRegKey*>(this)->FindValue(name));
}

void TRegKey::SetValue(std::string_view name, TRegValue value) {
    // An existing value keeps its name's first spelling and its place; only the value is replaced.
    if (TRegValue* existing = FindValue(name)) *existing = std::move(value);
    else Values.emplace_back(std::string(name), std::move(value));
}

bool TRegKey::RemoveValue(std::string_view name) {
    const auto it = std::find_if(Values.begin(), Values.end(), [&](const auto& v) { return SameName(v.first, name); });
    if (it == Values.end()) return false;
    Values.erase(it);
    return true;
}

TRegKey* TRegKey::FindSubKey(std::string_view name) const {
    // TNameLess is transparent, so a string_view is looked up without building a string.
    const auto it = SubKeys.find(name);
    return it == SubKeys.end() ? nullptr : it->second.get();
}

TRegKey& TRegKey::SubKey(std::string_view name) {
    auto it = SubKeys.find(name);
    if (it == SubKeys.end()) it = SubKeys.emplace(std::string(name), std::make_unique<TRegKey>()).first;
    return *it->second;
}

void TRegTree::Clear() {
    CurrentUser = TRegKey();
    LocalMachine = TRegKey();
}

bool SplitKeyPath(std::string_view path, std::vector<std::string>& parts) {
    parts.clear();
    // Only one leading and one trailing backslash are stripped; "\" alone gives no parts, meaning
    // the root itself.
    if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    if (path.empty()) return true;
    if (path.back() == '\\') path.remove_suffix(1);
    size_t start = 0;
    while (true) {
        const size_t end = path.find('\\', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        // An empty part comes from a doubled backslash, as in "A\\B"; on any failure parts is left
        // empty.
        if (part.empty() || HasControlCharacter(part)) {
            parts.clear();
            return false;
        }
        parts.emplace_back(part);
        if (parts.size() > kMaxKeyDepth) {
            parts.clear();
            return false;
        }
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool ValidValueName(std::string_view name) {
    return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace platform
