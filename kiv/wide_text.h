// UTF-8 text to and from the UTF-16 code units that wide-text fields store.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// Malformed UTF-8 turns into U+FFFD replacement characters.
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates turn into U+FFFD replacement characters.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace kiv
