// Storage routines shared by the whole program: single registry values, tables and lists
// kept in the registry as numbered subkeys, and tables kept in text files such as a data
// folder's "IMASTER".
//
// Every registry routine takes the root key first; the program passes HKEY_CURRENT_USER.
// Tables in the registry: the key gets one subkey per record, "0", "1", … in table order,
// each holding one text value per field, named after the field. Lists: one subkey per
// item holding one named value.
//
// While a table routine runs, values are formatted and parsed in the storage form (date
// "dd.mm.yyyy", time "hh:nn:ss", decimal ","), so what is stored does not depend on the
// user's locale. Nothing here throws.
//
// Each routine that changes the registry rewrites the settings file. Many changes in a
// row (saving every setting) go faster between BeginUpdate and EndUpdate of a
// platform::TRegistry on the same thread: the routines then change the registry in
// memory, and EndUpdate writes the file once and says whether that worked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/kivmemds.h"
#include "platform/registry.h"

namespace settings {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using platform::TRootKey;

// Writes the text, creating the key. An empty text deletes the value instead. False
// when the registry could not be changed.
bool RegWriteString(TRootKey root, std::string_view key, std::string_view name, std::string_view text);
// The text, or empty when the key or the value is missing or cannot be read as text.
std::string RegReadString(TRootKey root, std::string_view key, std::string_view name);
// The number value, or 0 when the key or the value is missing or is not a number.
int32_t RegReadInteger(TRootKey root, std::string_view key, std::string_view name);
// False when the key or the value does not exist or the registry could not be changed.
bool RegDeleteValue(TRootKey root, std::string_view key, std::string_view name);
// Deletes the key with its subkeys; false when it does not exist or on error.
bool RegDeleteKey(TRootKey root, std::string_view key);
bool RegKeyExists(TRootKey root, std::string_view key);

// Replaces the key by the table's records; fields with an empty text are left out, but
// every record gets its subkey. The table keeps its position. Written all at once: true
// when the registry holds the whole table, false when it was left as it was.
bool SaveTableToRegistry(TRootKey root, std::string_view key, kiv::TKivMemoryData& table);
// Empties the table and appends a record for each subkey "0", "1", … up to the first one
// missing; a value that does not fit its field is skipped. Ends on the first record.
// False when the table could not be filled (it is closed, for instance).
bool LoadTableFromRegistry(TRootKey root, std::string_view key, kiv::TKivMemoryData& table);
// Replaces the key by the list, item i as the value name under subkey i (empty items
// too). Written all at once; false when the registry was left as it was.
bool SaveListToRegistry(TRootKey root, std::string_view key, std::string_view name,
                        const std::vector<std::string>& list);
// Clears the list and adds the value name of each subkey "0", "1", … up to the first
// one missing (an item whose value is missing reads as empty).
void LoadListFromRegistry(TRootKey root, std::string_view key, std::string_view name,
                          std::vector<std::string>& list);

// Text files of tables: the header line, then per record one line per field, the field's
// name, the separator and its value, and an empty line after each record. Date-time
// fields hold their day count ("45000,5"), booleans "True" or "False", other fields
// their text; a null field holds nothing after the separator.
//
// Writes the file atomically: a failure leaves the old file whole. False when the file
// could not be written or the table not read.
bool SaveTableToTextFile(const std::string& path, char separator, kiv::TKivMemoryData& table,
                         std::string_view header);
// Empties the table and reads the file into it; lines that name no field of the table,
// hold a value the field does not take or are longer than kMaxTextFileLine are
// skipped. Ends on the first record. False when the file cannot be opened or read.
bool LoadTableFromTextFile(const std::string& path, char separator, kiv::TKivMemoryData& table,
                           std::string& header);
inline constexpr size_t kMaxTextFileLine = 64999;

// The number of non-empty fields of the text: runs of separators count as one, leading
// and trailing ones are ignored.
int CountFields(std::string_view text, char separator);
// The index-th (from 1) non-empty field as CountFields counts them; empty when there is
// none.
std::string ExtractField(std::string_view text, int index, char separator);

}  // namespace settings
