// The settings file's text: the registry export format, so that settings exported from
// another installation can be used as they are.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\SOFTWARE\Morva\Vorn4]
//   "MSPath"="C:\\Data\\"
//   "Count"=dword:0000001e
//   @="the key's default value"
//
// Reading also takes the newer "Windows Registry Editor Version 5.00" header, files in
// UTF-16 (with a byte order mark), "hex(n):" values spread over continued lines, comment
// lines, and the removal forms "[-key]" and "name"=-. Sections of roots other than the
// two kept here are read over and dropped. Texts are held and written as UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry_tree.h"

namespace platform {

struct TRegParseError {
    int Line = 0;  // 1-based; 0 when the file as a whole is wrong
    std::string Message;
};

// Fills tree (cleared first) from the file's bytes; false with the first fault found.
// An empty or blank file is an empty registry.
bool ParseRegistryFile(std::string_view bytes, TRegTree& tree, TRegParseError& error);

// The file's text for tree, in the REGEDIT4 form, lines ended by "\n".
std::string FormatRegistryFile(const TRegTree& tree);

}  // namespace platform
