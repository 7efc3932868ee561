#include "settings/reg.h"

#include "settings/reg_table_walk.h"
#include "kiv/format_settings.h"

namespace settings {
namespace {

using platform::TRegistry;

// The key as a path from the root with a trailing backslash, ready for "n" to be added:
// the routines open one numbered subkey after another, and a path without its leading
// backslash would be taken from the subkey opened last.
std::string TableKey(std::string_view key) {
    std::string path(key);
    if (path.empty() || path.front() != '\\') path.insert(path.begin(), '\\');
    if (path.back() != '\\') path += '\\';
    return path;
}

// Deletes the key if it is there; false only when it is there and stays.
bool RemoveKey(TRegistry& reg, const std::string& key) {
    return !reg.KeyExists(key) || reg.DeleteKey(key);
}

}  // namespace

bool RegWriteString(TRootKey root, std::string_view key, std::string_view name, std::string_view text) {
    if (text.empty()) {
        // What is asked for is that no value is there; one that never was is no failure.
        TRegistry reg(root);
        if (!reg.OpenKey(key, false) || reg.DeleteValue(name)) return true;
        return reg.LastError() == platform::TRegError::ValueNotFound ||
               reg.LastError() == platform::TRegError::KeyNotFound;
    }
    TRegistry reg(root);
    return reg.OpenKey(key, true) && reg.WriteString(name, text);
}

std::string RegReadString(TRootKey root, std::string_view key, std::string_view name) {
    TRegistry reg(root);
    if (!reg.OpenKey(key, false)) return {};
    return reg.ReadString(name).value_or("");
}

int32_t RegReadInteger(TRootKey root, std::string_view key, std::string_view name) {
    TRegistry reg(root);
    if (!reg.OpenKey(key, false)) return 0;
    return reg.ReadInteger(name).value_or(0);
}

bool RegDeleteValue(TRootKey root, std::string_view key, std::string_view name) {
    TRegistry reg(root);
    return reg.OpenKey(key, false) && reg.DeleteValue(name);
}

bool RegDeleteKey(TRootKey root, std::string_view key) {
    TRegistry reg(root);
    return reg.DeleteKey(key);
}

bool RegKeyExists(TRootKey root, std::string_view key) {
    TRegistry reg(root);
    return reg.KeyExists(key);
}

bool SaveTableToRegistry(TRootKey root, std::string_view key, kiv::TKivMemoryData& table) {
    const std::string base = TableKey(key);
    kiv::ScopedStorageFormat storage_form;
    TRegistry reg(root);
    // One change of the settings file: a reader never finds half a table, and a failure
    // leaves the old one.
    reg.BeginUpdate();
    bool ok = RemoveKey(reg, base);
    try {
        detail::TControlsOff controls(table);
        detail::TKeepPosition position(table);
        int n = 0;
        for (table.First(); ok && !table.Eof(); table.Next(), ++n) {
            // The subkey is made even when every field is empty: loading stops at the
            // first missing number, and the records after it would be lost.
            ok = reg.OpenKey(base + std::to_string(n), true);
            for (int i = 0; ok && i < table.FieldCount(); ++i) {
                const kiv::TField& field = table.Fields(i);
                const std::string text = field.AsString();
                if (!text.empty()) ok = reg.WriteString(field.FieldName(), text);
            }
        }
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        reg.CancelUpdate();
        return false;
    }
    return reg.EndUpdate();
}

bool LoadTableFromRegistry(TRootKey root, std::string_view key, kiv::TKivMemoryData& table) {
    const std::string base = TableKey(key);
    kiv::ScopedStorageFormat storage_form;
    TRegistry reg(root);
    reg.BeginUpdate();  // one consistent state of the file for the whole table
    bool ok = true;
    try {
        detail::TControlsOff controls(table);
        table.EmptyTable();
        for (int n = 0; reg.OpenKey(base + std::to_string(n), false); ++n) {
            table.Append();
            for (int i = 0; i < table.FieldCount(); ++i) {
                kiv::TField& field = table.Fields(i);
                const auto text = reg.ReadString(field.FieldName());
                if (!text || text->empty()) continue;
                try {
                    field.SetAsString(*text);
                } catch (const kiv::EDatabaseError&) {
                    // A value that does not fit its field is left out; the record stays.
                }
            }
            try {
                table.Post();
            } catch (const kiv::EDatabaseError&) {
                table.Cancel();
            }
        }
        table.First();
    } catch (const std::exception&) {
        ok = false;
        try {
            table.Cancel();
        } catch (const std::exception&) {
        }
    }
    reg.EndUpdate();
    return ok;
}

bool SaveListToRegistry(TRootKey root, std::string_view key, std::string_view name,
                        const std::vector<std::string>& list) {
    const std::string base = TableKey(key);
    TRegistry reg(root);
    reg.BeginUpdate();
    bool ok = RemoveKey(reg, base);
    for (size_t i = 0; ok && i < list.size(); ++i)
        ok = reg.OpenKey(base + std::to_string(i), true) && reg.WriteString(name, list[i]);
    if (!ok) {
        reg.CancelUpdate();
        return false;
    }
    return reg.EndUpdate();
}

void LoadListFromRegistry(TRootKey root, std::string_view key, std::string_view name,
                          std::vector<std::string>& list) {
    const std::string base = TableKey(key);
    list.clear();
    TRegistry reg(root);
    reg.BeginUpdate();
    for (int n = 0; reg.OpenKey(base + std::to_string(n), false); ++n)
        list.push_back(reg.ReadString(name).value_or(""));
    reg.EndUpdate();
}

}  // namespace settings
