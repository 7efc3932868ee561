/*
 * Checks the user file codec: golden bytes for the 71-byte header and slot records, and the
 * cutting and splitting of the user and owner texts joined by a colon. It also covers the stamp
 * and build-date helpers, and the refusal of counts above eight or below zero. Expected bytes come
 * from Sparse so offsets stay literal numbers. Corrupt-header cases patch one 16-bit field of a
 * valid encoded file before decoding.
 */
#include "metastock/ms_usr.h"

#include <gtest/gtest.h>

#include "ms_samples.h"
#include "ms_test_util.h"

namespace {

using namespace metastock;
using namespace mstest;

struct VersionCase {
    int version;
    const char* text;
};

class UserHeaderVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(UserHeaderVersion, GoldenBytes) {
    const VersionCase& c = GetParam();
    const MsBytes bytes =
        Encoded([&](MsBytes* out) { return EncodeUserHeader(UserHeader{c.version, 0x0BADF00D, 2, 3, "Mar  4 2005"}, out); });
    const MsBytes version = {static_cast<uint8_t>(c.version), static_cast<uint8_t>(c.version >> 8)};
    // The version goes little-endian at 4 and as text at 29, with three digits and a point after
    // the first, so 7 becomes v0.07 and 999 becomes v9.99. The user count 2 at 10 and slot count 3
    // at 12 follow the serial, and the build date starts at 17.
    const MsBytes expected = Sparse(71, {{0, Hex("5D FE 01 4D")},
                                         {4, version},
                                         {6, Hex("0D F0 AD 0B 02 00 03 00")},
                                         {16, Hex("01")},
                                         {17, Text("Mar  4 2005")},
                                         {29, Text(c.text)}});
    EXPECT_EQ(Dump(bytes), Dump(expected));
}

INSTANTIATE_TEST_SUITE_P(Versions, UserHeaderVersion,
                         ::testing::Values(VersionCase{800, "v8.00"}, VersionCase{651, "v6.51"},
                                           VersionCase{0, "v0.00"}, VersionCase{999, "v9.99"},
                                           VersionCase{7, "v0.07"}));

// A version of four digits, or a negative one, has no text in the one-digit form.
TEST(UserHeader, RefusesValuesTheFieldsCannotHold) {
    // The third field is the user count and the fourth the slot count. Nine of either, or a
    // negative user count, is refused.
    for (const UserHeader& h : {UserHeader{1000, 0, 0, 0, ""}, UserHeader{-1, 0, 0, 0, ""},
                                UserHeader{800, 0, 9, 0, ""}, UserHeader{800, 0, 0, 9, ""},
                                UserHeader{800, 0, -1, 0, ""}}) {
        MsBytes out;
        EXPECT_EQ(EncodeUserHeader(h, &out).code(), MsCode::kOutOfRange) << h.version << " " << h.user_count;
        EXPECT_TRUE(out.empty());
    }
    // Nine slots are refused even under a valid header, while eight fit, as EightSlotsFit shows.
    std::vector<UserSlot> nine(9);
    MsBytes out;
    EXPECT_EQ(EncodeUserFile(SampleUserHeader(), nine, &out).code(), MsCode::kOutOfRange);
    EXPECT_TRUE(out.empty());
}

TEST(UserSlot, GoldenBytes) {
    const MsBytes bytes =
        Encoded([](MsBytes* out) { return EncodeUserSlot(UserSlot{true, 0xF00D, "alice", "DESK-7"}, out); });
    // Byte 0 marks the slot in use, the stamp 0xF00D follows little-endian, and the texts start at
    // 5 joined by a colon.
    EXPECT_EQ(Dump(bytes), Dump(Sparse(71, {{0, Hex("01 0D F0")}, {5, Text("alice:DESK-7")}})));
}

TEST(UserSlot, FreeSlotIsAllZero) {
    const MsBytes bytes =
        Encoded([](MsBytes* out) { return EncodeUserSlot(UserSlot{false, 0xF00D, "alice", "DESK-7"}, out); });
    EXPECT_EQ(bytes, MsBytes(71, 0));
    // Every field starts set, so the decode must overwrite each one to give the default slot.
    UserSlot back{true, 1, "x", "y"};
    ASSERT_TRUE(DecodeUserSlot(bytes, &back).ok());
    EXPECT_EQ(back, UserSlot{});
}

// Each text is cut to 31 characters; the joined text with both at full length still
// fits before the end of the record.
TEST(UserSlot, TextsAreCutTo31) {
    // 31 user characters, the colon and 31 owner characters take 63 bytes, so the text ends at 68
    // of 71.
    const std::string user(40, 'u'), owner(35, 'o');
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeUserSlot(UserSlot{true, 1, user, owner}, out); });
    EXPECT_EQ(Dump(bytes), Dump(Sparse(71, {{0, Hex("01 01 00")},
                                            {5, Text(std::string(31, 'u') + ":" + std::string(31, 'o'))}})));
    UserSlot back;
    ASSERT_TRUE(DecodeUserSlot(bytes, &back).ok());
    EXPECT_EQ(back.user_text, std::string(31, 'u'));
    EXPECT_EQ(back.owner_text, std::string(31, 'o'));
}

struct SplitCase {
    const char* text;
    const char* user;
    const char* owner;
};

class UserSlotSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(UserSlotSplit, AtTheFirstColon) {
    // Decoding splits at the first colon, so a:b:c gives user a and owner b:c, and text with no
    // colon leaves the owner empty.
    MsBytes bytes = Sparse(71, {{0, Hex("01 05 00")}, {5, Text(GetParam().text)}});
    UserSlot s;
    ASSERT_TRUE(DecodeUserSlot(bytes, &s).ok());
    EXPECT_TRUE(s.in_use);
    EXPECT_EQ(s.stamp, 5);
    EXPECT_EQ(s.user_text, GetParam().user);
    EXPECT_EQ(s.owner_text, GetParam().owner);
}

INSTANTIATE_TEST_SUITE_P(Texts, UserSlotSplit,
                         ::testing::Values(SplitCase{"alice:DESK", "alice", "DESK"}, SplitCase{"alice", "alice", ""},
                                           SplitCase{"a:b:c", "a", "b:c"}, SplitCase{":DESK", "", "DESK"},
                                           SplitCase{"", "", ""}));

// Reclaiming the own slot must work even when the user text holds a ":".
TEST(UserSlot, MatchesTheTextsItWasWrittenWith) {
    struct Case {
        const char* user;
        const char* owner;
    };
    // Under the first-colon split, dom:ain decodes as user dom and owner ain:DESK, so a match
    // cannot compare the decoded fields directly. The long user name is cut to 31 on encoding, yet
    // it still matches its full text.
    for (const Case& c : {Case{"alice", "DESK"}, Case{"dom:ain", "DESK"}, Case{"alice", ""}, Case{"", "x:y"},
                          Case{"a-very-long-user-name-beyond-thirty-one", "owner"}}) {
        const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeUserSlot(UserSlot{true, 9, c.user, c.owner}, out); });
        UserSlot s;
        ASSERT_TRUE(DecodeUserSlot(bytes, &s).ok());
        EXPECT_TRUE(UserSlotMatches(s, c.user, c.owner)) << c.user << ":" << c.owner;
        EXPECT_FALSE(UserSlotMatches(s, "x" + std::string(c.user), c.owner)) << c.user;
        EXPECT_FALSE(UserSlotMatches(s, c.user, "x" + std::string(c.owner))) << c.owner;
    }
    EXPECT_FALSE(UserSlotMatches(UserSlot{}, "", ""));  // a free slot belongs to nobody
}

TEST(UserStamp, LowSixteenBitsButNeverZero) {
    EXPECT_EQ(UserStamp(0x0001ABCD), 0xABCD);
    EXPECT_EQ(UserStamp(0xFFFFFFFF), 0xFFFF);
    // The low sixteen bits here are zero, and zero maps to 1.
    EXPECT_EQ(UserStamp(0x12340000), 1);
    EXPECT_EQ(UserStamp(0), 1);
}

TEST(BuildDate, InTheWritersForm) {
    // The day is padded with a space to two characters, so every date is 11 characters, and month
    // 13 gives empty text.
    EXPECT_EQ(BuildDateText({2005, 3, 4}), "Mar  4 2005");
    EXPECT_EQ(BuildDateText({1999, 12, 31}), "Dec 31 1999");
    EXPECT_EQ(BuildDateText({2024, 1, 10}), "Jan 10 2024");
    EXPECT_EQ(BuildDateText({2024, 13, 10}), "");
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(BuildDateText({2000, m, 1}).size(), 11u) << m;
}

TEST(UserFile, CorruptHeadersAreRefused) {
    const std::vector<UserSlot> slots = {SampleUserSlot(0), SampleUserSlot(1), SampleUserSlot(2)};
    const MsBytes good = Encoded([&](MsBytes* out) { return EncodeUserFile(SampleUserHeader(), slots, out); });
    struct Case {
        const char* what;
        size_t at;
        uint16_t value;
        MsCode code;
    };
    // A slot count of 4 asks for a fourth slot the three-slot file lacks, hence kTooShort. 9, and
    // 0xFFFF read as a negative 16-bit value, are malformed at 12 and likewise at 10. 0x4D15 gives
    // bytes 2 and 3 the values the security header has there.
    for (const Case& c : {Case{"one slot more than there are", 12, 4, MsCode::kTooShort},
                          Case{"nine slots", 12, 9, MsCode::kMalformed},
                          Case{"a negative slot count", 12, 0xFFFF, MsCode::kMalformed},
                          Case{"nine users", 10, 9, MsCode::kMalformed},
                          Case{"a negative user count", 10, 0x8000, MsCode::kMalformed},
                          Case{"wrong magic", 2, 0x4D15, MsCode::kMalformed}}) {
        MsBytes bad = good;
        PutLe16(bad, c.at, c.value);
        UserFile f;
        EXPECT_EQ(DecodeUserFile(bad, &f).code(), c.code) << c.what;
        EXPECT_TRUE(f.user_slots.empty()) << c.what;
    }
}

TEST(UserFile, EightSlotsFit) {
    std::vector<UserSlot> slots;
    for (int i = 0; i < 8; ++i)
        slots.push_back(UserSlot{true, static_cast<uint16_t>(i + 1), "user" + std::to_string(i), "desk"});
    // The header says slot count 0, yet the file is header plus eight slots, and the decoded slot
    // count is 8.
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeUserFile(UserHeader{800, 1, 8, 0, ""}, slots, out); });
    ASSERT_EQ(bytes.size(), 9u * 71);
    UserFile f;
    ASSERT_TRUE(DecodeUserFile(bytes, &f).ok());
    EXPECT_EQ(f.user_slots, slots);
    EXPECT_EQ(f.header.slot_count, 8);
    EXPECT_EQ(f.header.user_count, 8);
}

}  // namespace
