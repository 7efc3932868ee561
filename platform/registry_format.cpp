/*
 * Reads and writes the settings file's registry export text. ParseRegistryFile drops a UTF-8 mark
 * or converts UTF-16 to UTF-8, then TParser walks the text line by line: one header line, then
 * section lines that choose the current key and value lines that set or remove values in it,
 * stopping at the first fault. FormatRegistryFile goes the other way, writing each key as a
 * section and each value by its kind through AppendValue. Texts the quoted form cannot carry are
 * written as hex bytes, which HexValue turns back into texts on reading.
 */
#include "platform/registry_format.h"

#include <cstdio>

namespace platform {
namespace {

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
// AppendHex breaks the line before byte 25, 50 and so on, so each full line holds 25 bytes.
constexpr size_t kHexBytesPerLine = 25;

// '\r' counts as blank, so lines ended by "\r\n" trim to the same text as lines ended by "\n".
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

// Encodes one code point in 1 to 4 bytes; for example 0xE9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD and an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) -> uint32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600, and i skips the second unit.
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string StripTrailingNuls(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts 1 to max_digits hex digits with no sign or prefix, so 8 digits always fit in uint32_t;
// value is only meaningful when true is returned.
bool ParseHexNumber(std::string_view text, size_t max_digits, uint32_t& value) {
    if (text.empty() || text.size() > max_digits) return false;
    value = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

// "12,ab, 0 ,ff" into bytes; a trailing comma is allowed.
bool ParseHexBytes(std::string_view text, std::string& bytes) {
    bytes.clear();
    text = TrimView(text);
    // Each item must be one or two hex digits; an empty item between commas, as in "1,,2", fails,
    // while empty text gives zero bytes.
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view item = TrimView(text.substr(0, comma));
        uint32_t b = 0;
        if (!ParseHexNumber(item, 2, b)) return false;
        bytes += static_cast<char>(b);
        if (comma == std::string_view::npos) break;
        text = TrimView(text.substr(comma + 1));
    }
    return true;
}

// A quoted text starting at text[pos] == '"'; pos ends after the closing quote.
bool ParseQuoted(std::string_view text, size_t& pos, std::string& out) {
    out.clear();
    for (++pos; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < text.size()) {
            const char next = text[pos + 1];
            if (next == '\\' || next == '"') {
                out += next;
                ++pos;
                continue;
            }
        }
        out += c;
    }
    return false;
}

class TParser {
public:
    // Holds views and references only: text_ must outlive the parser, and the tree and error are
    // filled in place.
    TParser(std::string_view text, TRegTree& tree, TRegParseError& error) : text_(text), tree_(tree), error_(error) {}

    bool Run() {
        std::string_view line;
        // A file of nothing but blank lines succeeds with the tree left as the caller cleared it.
        if (!SkipBlankLines(line)) return true;  // nothing but blanks: an empty registry
        const std::string_view header = TrimView(line);
        // The header is compared exactly after trimming, with case; it alone decides whether hex
        // texts are UTF-16.
        if (header == kHeader4) {
            unicode_payloads_ = false;
        } else if (header == kHeader5) {
            unicode_payloads_ = true;
        } else {
            return Fail("the first line is neither \"REGEDIT4\" nor \"Windows Registry Editor Version 5.00\"");
        }
        while (NextLine(line)) {
            const std::string_view trimmed = TrimView(line);
            // Lines starting with ';' are comments.
            if (trimmed.empty() || trimmed.front() == ';') continue;
            if (trimmed.front() == '[') {
                if (!Section(trimmed)) return false;
            } else if (!Value(trimmed)) {
                return false;
            }
        }
        return true;
    }

private:
    // None before the first section, so values there fail; Dropped for roots not kept and after a
    // "[-key]" line, where values are checked but not stored.
    enum class TSection { None, Kept, Dropped };

    bool NextLine(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const size_t end = text_.find('\n', pos_);
        // A '\r' before the '\n' stays in the line and is removed later by TrimView.
        line = text_.substr(pos_, end == std::string_view::npos ? end : end - pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
        // Counts every line read, including continued hex lines, so Fail reports the line that was
        // being read, 1-based.
        ++line_no_;
        return true;
    }

    bool SkipBlankLines(std::string_view& line) {
        while (NextLine(line))
            if (!TrimView(line).empty()) return true;
        return false;
    }

    bool Fail(const std::string& message) {
        error_.Line = line_no_;
        error_.Message = message;
        return false;
    }

    // "HKEY_CURRENT_USER\A\B" → the root and the key's parts; dropped roots give none.
    bool ResolveSectionPath(std::string_view path, TRegKey*& root, std::vector<std::string>& parts) {
        const size_t slash = path.find('\\');
        const std::string_view root_name = path.substr(0, slash);
        // rest keeps its leading backslash, which SplitKeyPath strips.
        const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
        root = nullptr;
        if (SameName(root_name, "HKEY_CURRENT_USER")) {
            root = &tree_.CurrentUser;
        } else if (SameName(root_name, "HKEY_LOCAL_MACHINE")) {
            root = &tree_.LocalMachine;
        } else if (!SameName(root_name, "HKEY_CLASSES_ROOT") && !SameName(root_name, "HKEY_USERS") &&
                   !SameName(root_name, "HKEY_CURRENT_CONFIG")) {
            return Fail("unknown root key \"" + std::string(root_name) + "\"");
        }
        if (!rest.empty() && rest == "\\") return Fail("empty key name");
        if (!SplitKeyPath(rest, parts)) return Fail("invalid key name \"" + std::string(path) + "\"");
        return true;
    }

    bool Section(std::string_view line) {
        // An empty "[]" gets past this check and then fails as an unknown root, since its root
        // name is empty.
        if (line.size() < 2 || line.back() != ']') return Fail("a section line must end with \"]\"");
        std::string_view path = line.substr(1, line.size() - 2);
        const bool removal = !path.empty() && path.front() == '-';
        if (removal) path.remove_prefix(1);
        TRegKey* root = nullptr;
        std::vector<std::string> parts;
        if (!ResolveSectionPath(path, root, parts)) return false;
        // Set before the early returns, so that values after a dropped or removal section are
        // never written into the key of an earlier section.
        section_ = TSection::Dropped;
        current_ = nullptr;
        if (!root) return true;
        if (removal) {
            // Removing a key removes its subkeys; the root itself is only emptied.
            TRegKey* parent = root;
            // A missing key on the way leaves parent null and the removal does nothing.
            for (size_t i = 0; parent && i + 1 < parts.size(); ++i) parent = parent->FindSubKey(parts[i]);
            if (parts.empty()) *root = TRegKey();
            else if (parent) parent->SubKeys.erase(parts.back());
            return true;
        }
        TRegKey* key = root;
        // SubKey creates each missing key, so a section with no values still leaves an empty key
        // in the tree.
        for (const auto& part : parts) key = &key->SubKey(part);
        current_ = key;
        section_ = TSection::Kept;
        return true;
    }

    static bool EndsWithContinuation(std::string_view text) {
        text = TrimView(text);
        return !text.empty() && text.back() == '\\';
    }

    // The data of a "hex…:" value with its continued lines joined.
    std::string_view JoinContinuedLines(std::string_view data) {
        // joined_ is a member so the returned view stays valid after this call; each loop drops
        // the trailing backslash and appends the next trimmed line, and it ends early when the
        // text runs out.
        if (!EndsWithContinuation(data)) return data;
        joined_.assign(data);
        std::string_view line;
        while (EndsWithContinuation(joined_)) {
            joined_ = std::string(TrimView(joined_));
            joined_.pop_back();
            if (!NextLine(line)) break;
            joined_ += TrimView(line);
        }
        return joined_;
    }

    bool HexValue(std::string_view data, uint32_t type, TRegValue& value) {
        std::string bytes;
        if (!ParseHexBytes(JoinContinuedLines(data), bytes)) return Fail("invalid hex bytes");
        value = TRegValue{type, {}, 0};
        switch (type) {
            case REG_SZ:
            case REG_EXPAND_SZ:
                // In version 5 files texts are UTF-16 little endian; trailing NULs are the text's
                // terminator and are dropped, and AppendValue adds one back when it writes such a
                // text as hex.
                value.Data = StripTrailingNuls(unicode_payloads_ ? Utf16ToUtf8(bytes, false) : bytes);
                break;
            case 7:  // a list of texts, each ended by NUL: kept, in UTF-8
                value.Data = unicode_payloads_ ? Utf16ToUtf8(bytes, false) : bytes;
                break;
            case REG_DWORD:
                // Four bytes are read little endian: 1e,00,00,00 becomes 30. Any other length
                // keeps the raw bytes with the type 4 and Number 0.
                if (bytes.size() == 4) {
                    value = TRegValue::DWord(static_cast<uint32_t>(static_cast<unsigned char>(bytes[0])) |
                                             static_cast<uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
                                             static_cast<uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
                                             static_cast<uint32_t>(static_cast<unsigned char>(bytes[3])) << 24);
                } else {
                    value.Data = bytes;
                }
                break;
            default:
                value.Data = bytes;
                break;
        }
        return true;
    }

    bool Value(std::string_view line) {
        if (section_ == TSection::None) return Fail("a value before the first section");
        std::string name;
        size_t pos = 0;
        // '@' names the key's default value, stored under the empty name.
        if (line.front() == '@') {
            pos = 1;
        } else if (line.front() == '"') {
            if (!ParseQuoted(line, pos, name)) return Fail("unterminated value name");
        } else {
            return Fail("a line that is neither a section nor a value");
        }
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        if (pos >= line.size() || line[pos] != '=') return Fail("\"=\" expected after the value name");
        ++pos;
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        const std::string_view data = line.substr(pos);

        TRegValue value;
        bool remove = false;
        if (!data.empty() && data.front() == '"') {
            size_t end = 0;
            std::string text;
            if (!ParseQuoted(data, end, text)) return Fail("unterminated text value");
            // Only blanks may follow the closing quote.
            if (!TrimView(data.substr(end)).empty()) return Fail("text after the closing quote");
            value = TRegValue::Text(std::move(text));
        } else if (StartsWithNoCase(data, "dword:")) {
            uint32_t number = 0;
            // The digits after "dword:" are hex: "dword:0000001e" is 30.
            if (!ParseHexNumber(TrimView(data.substr(6)), 8, number)) return Fail("invalid dword value");
            value = TRegValue::DWord(number);
        } else if (StartsWithNoCase(data, "hex:")) {
            if (!HexValue(data.substr(4), REG_BINARY, value)) return false;
        } else if (StartsWithNoCase(data, "hex(")) {
            const size_t close = data.find("):");
            uint32_t type = 0;
            // The number between "hex(" and "):" is the type in hex, so "hex(2):" is
            // REG_EXPAND_SZ.
            if (close == std::string_view::npos || !ParseHexNumber(data.substr(4, close - 4), 8, type))
                return Fail("invalid hex(…) value");
            if (!HexValue(data.substr(close + 2), type, value)) return false;
        } else if (TrimView(data) == "-") {
            remove = true;
        } else {
            return Fail("unknown kind of value");
        }
        // The value is fully checked before this, so faults in dropped sections still fail the
        // whole file.
        if (section_ == TSection::Dropped) return true;
        // Removing a value that is not there is no fault.
        if (remove) current_->RemoveValue(name);
        else current_->SetValue(name, std::move(value));
        return true;
    }

    std::string_view text_;
    TRegTree& tree_;
    TRegParseError& error_;
    size_t pos_ = 0;
    int line_no_ = 0;
    bool unicode_payloads_ = false;
    TSection section_ = TSection::None;
    TRegKey* current_ = nullptr;
    std::string joined_;
};

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        // Escapes exactly the two characters ParseQuoted unescapes.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

void AppendHex(std::string& out, std::string_view prefix, std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    out += prefix;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Every 25th byte starts a continued line: a comma, a backslash, a line end and two
        // blanks, the form JoinContinuedLines joins back.
        if (i) out += (i % kHexBytesPerLine == 0) ? ",\\\n  " : ",";
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
}

void AppendValue(std::string& out, const std::string& name, const TRegValue& value) {
    if (name.empty()) out += '@';
    else AppendQuoted(out, name);
    out += '=';
    // The longest text written here, "hex(ffffffff):", needs 15 bytes with its NUL.
    char prefix[32];
    switch (value.Type) {
        case REG_SZ:
            // A line end cannot stand inside a quoted text; such texts go as bytes.
            if (value.Data.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
                AppendQuoted(out, value.Data);
            } else {
                AppendHex(out, "hex(1):", value.Data + '\0');
            }
            break;
        case REG_EXPAND_SZ:
            AppendHex(out, "hex(2):", value.Data + '\0');
            break;
        case REG_DWORD:
            // Eight hex digits with leading zeros: 30 gives "dword:0000001e".
            std::snprintf(prefix, sizeof prefix, "dword:%08x", value.Number);
            out += prefix;
            break;
        case REG_BINARY:
            AppendHex(out, "hex:", value.Data);
            break;
        default:
            std::snprintf(prefix, sizeof prefix, "hex(%x):", value.Type);
            AppendHex(out, prefix, value.Data);
            break;
    }
    out += '\n';
}

void AppendKey(std::string& out, const std::string& path, const TRegKey& key, bool write_empty) {
    // Roots are written only when they hold values; every key below them is written even when
    // empty, so empty keys survive a save and a reload.
    if (write_empty || !key.Values.empty()) {
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& [name, value] : key.Values) AppendValue(out, name, value);
        out += '\n';
    }
    // Subkeys come out in TNameLess order, not the order they were created.
    for (const auto& [name, sub] : key.SubKeys) AppendKey(out, path + '\\' + name, *sub, true);
}

}  // namespace

bool ParseRegistryFile(std::string_view bytes, TRegTree& tree, TRegParseError& error) {
    tree.Clear();
    error = {};
    std::string converted;
    const std::string_view mark = bytes.substr(0, 2);
    // A UTF-16 byte order mark picks the byte order; converted holds the UTF-8 text that bytes
    // then views, for the rest of the parse.
    if (mark == "\xFF\xFE" || mark == "\xFE\xFF") {
        converted = Utf16ToUtf8(bytes.substr(2), mark == "\xFE\xFF");
        bytes = converted;
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    TParser parser(bytes, tree, error);
    if (parser.Run()) return true;
    // A failed parse leaves an empty tree, never a partial one.
    tree.Clear();
    return false;
}

std::string FormatRegistryFile(const TRegTree& tree) {
    // The REGEDIT4 header makes the parser read hex texts as single bytes, matching AppendValue,
    // which writes the UTF-8 bytes as they are.
    std::string out = std::string(kHeader4) + "\n\n";
    for (TRootKey root : {TRootKey::CurrentUser, TRootKey::LocalMachine})
        AppendKey(out, RootKeyName(root), tree.Root(root), false);
    return out;
}

}  // namespace platform
