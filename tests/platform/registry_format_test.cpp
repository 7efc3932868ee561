// The settings file's text: what is written, what is read back, what other installations
// export, and what is refused.
#include "platform/registry_format.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Trees are equal when every key has the same values in the same order and the same
// subkeys (names compared as spelt).
bool SameKey(const TRegKey& a, const TRegKey& b, std::string& where, const std::string& path) {
    // Values are compared as whole ordered sequences, so the same values in another order count as
    // different.
    if (a.Values != b.Values) {
        where = path + ": values differ";
        return false;
    }
    if (a.SubKeys.size() != b.SubKeys.size()) {
        where = path + ": subkey counts differ";
        return false;
    }
    // The counts already match, so both iterators advance in step and pair subkeys by position.
    // Names are compared by exact spelling, and each recursion adds "\\name" to the path so a
    // failure reports where it happened.
    for (auto ia = a.SubKeys.begin(), ib = b.SubKeys.begin(); ia != a.SubKeys.end(); ++ia, ++ib) {
        if (ia->first != ib->first) {
            where = path + ": subkey " + ia->first + " vs " + ib->first;
            return false;
        }
        if (!SameKey(*ia->second, *ib->second, where, path + "\\" + ia->first)) return false;
    }
    return true;
}

::testing::AssertionResult SameTree(const TRegTree& a, const TRegTree& b) {
    // Only the two roots are compared, and where holds the first difference found.
    std::string where;
    if (!SameKey(a.CurrentUser, b.CurrentUser, where, "HKEY_CURRENT_USER") ||
        !SameKey(a.LocalMachine, b.LocalMachine, where, "HKEY_LOCAL_MACHINE"))
        return ::testing::AssertionFailure() << where;
    return ::testing::AssertionSuccess();
}

// Creates each missing key along the path through SubKey. A path that SplitKeyPath refuses records
// a test failure and leaves no parts, so the root itself is returned.
TRegKey& KeyAt(TRegTree& tree, TRootKey root, std::string_view path) {
    std::vector<std::string> parts;
    EXPECT_TRUE(SplitKeyPath(path, parts)) << path;
    TRegKey* key = &tree.Root(root);
    for (const auto& part : parts) key = &key->SubKey(part);
    return *key;
}

// Read-only lookup that never adds keys. It returns null for a path that will not split or at the
// first missing part.
const TRegKey* FindKeyAt(const TRegTree& tree, TRootKey root, std::string_view path) {
    std::vector<std::string> parts;
    if (!SplitKeyPath(path, parts)) return nullptr;
    const TRegKey* key = &tree.Root(root);
    for (const auto& part : parts)
        if (!(key = key->FindSubKey(part))) return nullptr;
    return key;
}

// The text shows the REGEDIT4 header and a section for every ancestor key, even one without
// values. Backslashes and quotes are escaped in names and text, a DWord is written as eight
// lowercase hex digits (30 becomes 0000001e), and the empty name is written as @. Values keep the
// order they were set in, and current user comes before local machine.
TEST(RegistryFormat, WritesTheExportFormat) {
    TRegTree tree;
    TRegKey& key = KeyAt(tree, HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4");
    key.SetValue("MSPath", TRegValue::Text("C:\\Data\\"));
    key.SetValue("Say \"hi\"", TRegValue::Text(""));
    key.SetValue("N", TRegValue::DWord(30));
    key.SetValue("", TRegValue::Text("default"));
    KeyAt(tree, HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4\\Sources\\0").SetValue("Active", TRegValue::Text("True"));
    KeyAt(tree, HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Morva").SetValue("Max", TRegValue::DWord(0xFFFFFFFFu));

    EXPECT_EQ(FormatRegistryFile(tree),
              "REGEDIT4\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE]\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Morva]\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Morva\\Vorn4]\n"
              "\"MSPath\"=\"C:\\\\Data\\\\\"\n"
              "\"Say \\\"hi\\\"\"=\"\"\n"
              "\"N\"=dword:0000001e\n"
              "@=\"default\"\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Morva\\Vorn4\\Sources]\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Morva\\Vorn4\\Sources\\0]\n"
              "\"Active\"=\"True\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morva]\n"
              "\"Max\"=dword:ffffffff\n"
              "\n");
}

TEST(RegistryFormat, EmptyRegistryIsJustTheHeader) {
    // An empty tree still writes the header followed by one blank line.
    EXPECT_EQ(FormatRegistryFile(TRegTree{}), "REGEDIT4\n\n");
}

struct RoundTripCase {
    const char* label;
    TRegValue value;
};

class RegistryRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Each value is stored under six names. They cover the empty default name, a literal "@" that must
// stay apart from it, quotes and backslashes, UTF-8, and characters the format uses as syntax. The
// key name also contains brackets.
TEST_P(RegistryRoundTrip, ValueReadsBackAsWritten) {
    const TRegValue& value = GetParam().value;
    for (const char* name : {"Name", "", "@", "with \"quotes\" and \\", "ünï ☃", "semi;colon=[x]"}) {
        TRegTree tree;
        KeyAt(tree, HKEY_CURRENT_USER, "\\Software\\Key [1]").SetValue(name, value);
        const std::string text = FormatRegistryFile(tree);
        TRegTree back;
        TRegParseError error;
        ASSERT_TRUE(ParseRegistryFile(text, back, error)) << error.Line << ": " << error.Message << "\n" << text;
        EXPECT_TRUE(SameTree(tree, back)) << "name [" << name << "]\n" << text;
    }
}

// Every byte value from 0 to 255 once, so the binary form must carry each one.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// The cases cover text with escapes, blanks and line ends, the two DWord extremes, binary data
// including empty, and kinds given by number through the raw constructor.
INSTANTIATE_TEST_SUITE_P(
    Values, RegistryRoundTrip,
    ::testing::Values(RoundTripCase{"empty", TRegValue::Text("")},
                      RoundTripCase{"plain", TRegValue::Text("1,5")},
                      RoundTripCase{"escapes", TRegValue::Text("a\\\"b\\\\\"\\")},
                      RoundTripCase{"trailing backslash", TRegValue::Text("C:\\Data\\")},
                      RoundTripCase{"blanks kept", TRegValue::Text("  x  \t")},
                      RoundTripCase{"utf8", TRegValue::Text("Grüße, 日本")},
                      RoundTripCase{"line ends", TRegValue::Text("one\r\ntwo\nthree\r")},
                      RoundTripCase{"text of one line end", TRegValue::Text("\n")},
                      RoundTripCase{"dword zero", TRegValue::DWord(0)},
                      RoundTripCase{"dword max", TRegValue::DWord(0xFFFFFFFFu)},
                      RoundTripCase{"binary", TRegValue{REG_BINARY, AllBytes(), 0}},
                      RoundTripCase{"empty binary", TRegValue{REG_BINARY, "", 0}},
                      RoundTripCase{"expand string", TRegValue{REG_EXPAND_SZ, "%HOME%\\x", 0}},
                      RoundTripCase{"multi string", TRegValue{7, std::string("a\0b\0\0", 5), 0}},
                      RoundTripCase{"qword", TRegValue{0xb, std::string("\x01\0\0\0\0\0\0\x80", 8), 0}},
                      RoundTripCase{"none", TRegValue{REG_NONE, "", 0}}),
    [](const auto& info) {
        std::string name;
        // Test names allow only letters, digits and underscores, so every other label character
        // becomes "_"; "dword max" becomes "dword_max".
        for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A key with no values must survive the round trip. A lookup in other casing still finds the key,
// while the stored names keep their spelling, with Empty listed before MixedCase.
TEST(RegistryFormat, KeepsKeysWithoutValuesAndTheSpellingOfNames) {
    TRegTree tree;
    KeyAt(tree, HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4\\Empty");
    KeyAt(tree, HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4\\MixedCase").SetValue("VaLuE", TRegValue::Text("x"));
    TRegTree back;
    TRegParseError error;
    ASSERT_TRUE(ParseRegistryFile(FormatRegistryFile(tree), back, error)) << error.Message;
    EXPECT_TRUE(SameTree(tree, back));
    const TRegKey* key = FindKeyAt(back, HKEY_CURRENT_USER, "\\software\\MORVA\\vorn4");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->SubKeys.begin()->first, "Empty");
    EXPECT_EQ(std::next(key->SubKeys.begin())->first, "MixedCase");
}

// Turns ASCII text into UTF-16 little endian by putting a zero after each byte, behind the byte
// order mark. It is correct only for 7-bit characters.
std::string Utf16LeWithBom(const std::string& ascii_crlf) {
    std::string out = "\xFF\xFE";
    for (char c : ascii_crlf) {
        out += c;
        out += '\0';
    }
    return out;
}

// What the registry editor of another installation writes: UTF-16 with a byte order
// mark, CR LF line ends, the newer header, long values spread over lines.
constexpr const char* kExported =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; exported for the new machine\r\n"
    "[HKEY_CURRENT_USER\\Software\\Morva\\Vorn4]\r\n"
    "\"MSPath\"=\"D:\\\\Morva\\\\Data\\\\\"\r\n"
    "\"DownloadPeriod\" = \"30\"\r\n"
    "\"Count\"=dword:0000001E\r\n"
    "\"Home\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,5c,00,\\\r\n"
    "  78,00,00,00\r\n"
    "\"Text\"=hex(1):61,00,62,00,00,00\r\n"
    "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    "\"Big\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    "\"Flags\"=hex(4):2a,00,00,00\r\n"
    "\"Blob\"=hex:de,ad,\\\r\n"
    "  be,ef\r\n"
    "@=\"the default\"\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\.vorn]\r\n"
    "@=\"VornFile\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morva\\Vorn4\\Gone]\r\n"
    "\"x\"=\"1\"\r\n"
    "\r\n"
    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Morva\\Vorn4\\Gone]\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morva\\Vorn4]\r\n"
    "\"Drop\"=\"1\"\r\n"
    "\"Drop\"=-\r\n"
    "\"Keep\"=\"2\"\r\n";

// The expected table shows what the reader accepts: blanks around "=", upper-case DWord digits,
// and lines joined after a trailing backslash. hex(2) and hex(1) data arrive as narrow text
// without the final terminator, and hex(4) becomes a DWord. Values keep their file order.
TEST(RegistryFormat, ReadsAFileExportedElsewhere) {
    TRegTree tree;
    TRegParseError error;
    ASSERT_TRUE(ParseRegistryFile(Utf16LeWithBom(kExported), tree, error)) << error.Line << ": " << error.Message;

    const TRegKey* key = FindKeyAt(tree, HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4");
    ASSERT_NE(key, nullptr);
    struct Expected {
        const char* name;
        TRegValue value;
    };
    const Expected expected[] = {
        {"MSPath", TRegValue::Text("D:\\Morva\\Data\\")},
        {"DownloadPeriod", TRegValue::Text("30")},
        {"Count", TRegValue::DWord(30)},
        {"Home", TRegValue{REG_EXPAND_SZ, "%HOME%\\x", 0}},
        {"Text", TRegValue::Text("ab")},
        {"List", TRegValue{7, std::string("a\0b\0\0", 5), 0}},
        {"Big", TRegValue{0xb, std::string("\x01\0\0\0\0\0\0\0", 8), 0}},
        {"Flags", TRegValue::DWord(42)},
        {"Blob", TRegValue{REG_BINARY, "\xde\xad\xbe\xef", 0}},
        {"", TRegValue::Text("the default")},
    };
    ASSERT_EQ(key->Values.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(key->Values[i].first, expected[i].name);
        EXPECT_EQ(key->Values[i].second, expected[i].value) << expected[i].name;
    }

    // A key created and later removed with "[-...]" is gone. A value followed by "=-" is deleted,
    // while later values remain.
    const TRegKey* machine = FindKeyAt(tree, HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Morva\\Vorn4");
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->FindSubKey("Gone"), nullptr);
    EXPECT_EQ(machine->FindValue("Drop"), nullptr);
    ASSERT_NE(machine->FindValue("Keep"), nullptr);
    EXPECT_EQ(machine->FindValue("Keep")->Data, "2");
}

// The same text behind a UTF-8 byte order mark must give the same tree as the UTF-16 form.
TEST(RegistryFormat, ExportedFileReadsTheSameInUtf8) {
    TRegTree wide, narrow;
    TRegParseError error;
    ASSERT_TRUE(ParseRegistryFile(Utf16LeWithBom(kExported), wide, error));
    ASSERT_TRUE(ParseRegistryFile(std::string("\xEF\xBB\xBF") + kExported, narrow, error)) << error.Message;
    EXPECT_TRUE(SameTree(wide, narrow));
    // And what is read is written and read again unchanged.
    TRegTree again;
    // Writing the parsed tree and parsing it again must give the same tree.
    ASSERT_TRUE(ParseRegistryFile(FormatRegistryFile(wide), again, error)) << error.Message;
    EXPECT_TRUE(SameTree(wide, again));
}

struct AcceptedCase {
    const char* label;
    std::string text;
    // The number of values expected under HKEY_CURRENT_USER\A.
    size_t user_values;  // values under HKEY_CURRENT_USER\A
};

class RegistryAccepts : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(RegistryAccepts, Parses) {
    TRegTree tree;
    TRegParseError error;
    ASSERT_TRUE(ParseRegistryFile(GetParam().text, tree, error)) << error.Line << ": " << error.Message;
    const TRegKey* key = FindKeyAt(tree, HKEY_CURRENT_USER, "\\A");
    // A missing key counts as zero values, which is what the empty and dropped-root cases expect.
    EXPECT_EQ(key ? key->Values.size() : 0u, GetParam().user_values);
}

// Names match without case, so "X" replaces "x", and "[...\\a]" reopens "A" and adds a second
// value. A section with a trailing backslash is accepted. An HKEY_USERS section is accepted but
// puts nothing under HKEY_CURRENT_USER\A. A continuation at the end of the file still yields its
// value, and an unpaired UTF-16 surrogate does not fail the parse.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RegistryAccepts,
    ::testing::Values(AcceptedCase{"empty", "", 0}, AcceptedCase{"blank", " \n\r\n\t\n", 0},
                      AcceptedCase{"header only", "REGEDIT4", 0},
                      AcceptedCase{"no final line end", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"", 1},
                      AcceptedCase{"blank lines first", "\n\nREGEDIT4\n[HKEY_CURRENT_USER\\A]\n@=\"1\"\n", 1},
                      AcceptedCase{"indented lines", "REGEDIT4\n  [HKEY_CURRENT_USER\\A]  \n  \"x\" = dword:1  \n", 1},
                      AcceptedCase{"lower-case root", "REGEDIT4\n[hkey_current_user\\A]\n\"x\"=\"1\"\n", 1},
                      AcceptedCase{"later value wins", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n\"X\"=\"2\"\n", 1},
                      AcceptedCase{"section again", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n[HKEY_CURRENT_USER\\a]\n\"y\"=\"1\"\n", 2},
                      AcceptedCase{"trailing backslash in section", "REGEDIT4\n[HKEY_CURRENT_USER\\A\\]\n\"x\"=\"1\"\n", 1},
                      AcceptedCase{"comment lines", "REGEDIT4\n;[HKEY_CURRENT_USER\\B]\n[HKEY_CURRENT_USER\\A]\n; \"x\"\n\"x\"=\"1\"\n", 1},
                      AcceptedCase{"dropped root", "REGEDIT4\n[HKEY_USERS\\S-1]\n\"x\"=\"1\"\n", 0},
                      AcceptedCase{"continued line at the end", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:01,\\\n", 1},
                      AcceptedCase{"unpaired utf16 surrogate", [] {
                          // Built by hand because Utf16LeWithBom handles only ASCII; the tail is
                          // the closing quote and CR LF as UTF-16 little endian.
                          std::string text = Utf16LeWithBom("REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"");
                          text += std::string("\x01\xd8", 2);  // a high surrogate with no low one
                          return text + std::string("\"\0\r\0\n\0", 6);
                      }(), 1}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

struct RefusedCase {
    const char* label;
    std::string text;
    int line;
};

class RegistryRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RegistryRefuses, SaysWhichLine) {
    TRegTree tree;
    TRegParseError error;
    EXPECT_FALSE(ParseRegistryFile(GetParam().text, tree, error));
    EXPECT_EQ(error.Line, GetParam().line);
    EXPECT_FALSE(error.Message.empty());
    // Nothing half-read is left behind.
    EXPECT_TRUE(tree.CurrentUser.SubKeys.empty() && tree.CurrentUser.Values.empty());
}

// Header, blank line, section and one value, four lines in all.
const std::string kGood = "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"ok\"=\"1\"\n";

// Several refusals sit next to accepted forms: a nine-digit DWord, an empty DWord, a hex byte of
// three digits, an unknown value kind or root, an empty key name from a doubled backslash, and a
// path one level deeper than kMaxKeyDepth.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RegistryRefuses,
    ::testing::Values(RefusedCase{"no header", "[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n", 1},
                      RefusedCase{"other header", "REGEDIT5\n", 1},
                      RefusedCase{"binary junk", std::string("\0\0\0\x01garbage", 11), 1},
                      RefusedCase{"value before section", "REGEDIT4\n\"x\"=\"1\"\n", 2},
                      RefusedCase{"unterminated text", kGood + "\"x\"=\"abc\n", 5},
                      RefusedCase{"unterminated name", kGood + "\"x=\"abc\"\n", 5},
                      RefusedCase{"text after quote", kGood + "\"x\"=\"abc\"def\n", 5},
                      RefusedCase{"no equals", kGood + "\"x\" \"abc\"\n", 5},
                      RefusedCase{"bare word", kGood + "x=1\n", 5},
                      RefusedCase{"bad dword digit", kGood + "\"x\"=dword:0000001g\n", 5},
                      RefusedCase{"dword too long", kGood + "\"x\"=dword:100000000\n", 5},
                      RefusedCase{"empty dword", kGood + "\"x\"=dword:\n", 5},
                      RefusedCase{"bad hex byte", kGood + "\"x\"=hex:01,zz\n", 5},
                      RefusedCase{"hex byte too wide", kGood + "\"x\"=hex:100\n", 5},
                      RefusedCase{"bad hex kind", kGood + "\"x\"=hex(q):01\n", 5},
                      RefusedCase{"unknown kind", kGood + "\"x\"=qword:01\n", 5},
                      RefusedCase{"unknown root", kGood + "[HKEY_NOWHERE\\A]\n", 5},
                      RefusedCase{"unclosed section", kGood + "[HKEY_CURRENT_USER\\A\n", 5},
                      RefusedCase{"empty key name", kGood + "[HKEY_CURRENT_USER\\A\\\\B]\n", 5},
                      RefusedCase{"too deep", kGood + "[HKEY_CURRENT_USER" + [] {
                          std::string p;
                          // Runs kMaxKeyDepth + 1 times, giving one more part than the limit
                          // allows.
                          for (size_t i = 0; i <= kMaxKeyDepth; ++i) p += "\\k";
                          return p;
                      }() + "]\n", 5}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

struct PathCase {
    const char* path;
    bool valid;
    std::vector<std::string> parts;
};

// One leading and one trailing backslash are ignored, while empty inner parts and control
// characters make a path invalid. On failure parts is cleared, which the "left over" start value
// checks.
TEST(RegistryKeyPath, Splits) {
    const PathCase cases[] = {
        {"", true, {}},
        {"\\", true, {}},
        {"\\SOFTWARE\\Morva\\Vorn4", true, {"SOFTWARE", "Morva", "Vorn4"}},
        {"SOFTWARE\\Morva\\", true, {"SOFTWARE", "Morva"}},
        {"Sources\\0", true, {"Sources", "0"}},
        {"A B\\c.d", true, {"A B", "c.d"}},
        {"\\\\", false, {}},
        {"A\\\\B", false, {}},
        {"A\\B\\\\", false, {}},
        {"A\nB", false, {}},
        {"A\tB", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> parts{"left over"};
        EXPECT_EQ(SplitKeyPath(c.path, parts), c.valid) << c.path;
        EXPECT_EQ(parts, c.parts) << c.path;
    }
}

TEST(RegistryNames, CompareWithoutCase) {
    EXPECT_TRUE(SameName("Vorn4", "vORN4"));
    EXPECT_FALSE(SameName("Vorn4", "Vorn5"));
    EXPECT_FALSE(SameName("Vorn", "Vorn4"));
    // TNameLess orders without case, so "abc" and "ABC" are equivalent, with neither less than the
    // other. "a" sorts before "B", and a prefix such as "1" sorts before "10".
    TNameLess less;
    EXPECT_FALSE(less("abc", "ABC"));
    EXPECT_FALSE(less("ABC", "abc"));
    EXPECT_TRUE(less("a", "B"));
    EXPECT_TRUE(less("B", "c"));
    EXPECT_TRUE(less("1", "10"));
}

}  // namespace
}  // namespace platform
