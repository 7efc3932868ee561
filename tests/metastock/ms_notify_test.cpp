/*
 * Checks the 4096-byte notification block codec. The block holds the tag 0x94, the file number, a
 * one-byte sequence, the full name and symbol, the period and interval, 32-bit integer dates,
 * times and trading hours, the field mask, and the folder path. Tests pin the layout, the path's
 * trailing separators and length limit, sequence wraparound, a wrong tag, out-of-range fields, and
 * the shared object names.
 */
#include "metastock/ms_notify.h"

#include <gtest/gtest.h>

#include "ms_samples.h"
#include "ms_test_util.h"

namespace {

using namespace metastock;
using namespace mstest;

TEST(NotificationBlock, GoldenBytes) {
    NotificationBlock b;
    b.file_number = 12;
    b.sequence = 1;
    b.full_name = std::string(50, 'N');
    b.symbol = "ABCDEFGHIJKLMNOP";
    b.period_char = 'I';
    b.interval = 15;
    b.auxiliary = 128;
    b.first_date = 20050304;
    b.last_date = 20050305;
    b.first_time = 930000;
    b.last_time = 1715000;
    b.trading_day_start = 800000;
    b.trading_day_end = 2400000;
    b.field_mask = 0xBF;
    b.folder_path = "/srv/data/Oil/";
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeNotificationBlock(b, out); });
    // Traced: file number 12 sits at 4 as 0C 00 and sequence 1 at 7; 45 of the 50 N's sit at 8 and
    // 14 of the 16 symbol letters at 54. 20050304 = 0x0131F180 appears at 108 and again at 132,
    // 930000 = 0x0E30D0 at 116, the mask BF 00 at 144, and the path at 148 without its final
    // slash.
    const MsBytes expected = Sparse(4096, {{0, Hex("94 00 00 00 0C 00 00 01")},
                                           {8, Text(std::string(45, 'N'))},
                                           {54, Text("ABCDEFGHIJKLMN")},
                                           {69, Hex("49 0F 00")},
                                           {80, Hex("80")},
                                           {108, Hex("80 F1 31 01  81 F1 31 01")},
                                           {116, Hex("D0 30 0E 00  38 2B 1A 00")},
                                           {124, Hex("00 35 0C 00  00 9F 24 00")},
                                           {132, Hex("80 F1 31 01")},
                                           {144, Hex("BF 00")},
                                           {148, Text("/srv/data/Oil")}});
    EXPECT_EQ(Dump(bytes), Dump(expected));
}

struct FolderCase {
    const char* given;
    const char* written;
};

class NotificationFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(NotificationFolder, WithoutTrailingSeparator) {
    NotificationBlock b = SampleNotificationBlock();
    b.folder_path = GetParam().given;
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeNotificationBlock(b, out); });
    NotificationBlock back;
    ASSERT_TRUE(DecodeNotificationBlock(bytes, &back).ok());
    EXPECT_EQ(back.folder_path, GetParam().written);
}

// Every trailing slash or backslash is dropped, but a lone / is kept and an empty path stays
// empty.
INSTANTIATE_TEST_SUITE_P(Paths, NotificationFolder,
                         ::testing::Values(FolderCase{"/srv/data/Oil", "/srv/data/Oil"},
                                           FolderCase{"/srv/data/Oil/", "/srv/data/Oil"},
                                           FolderCase{"/srv/data/Oil//", "/srv/data/Oil"},
                                           FolderCase{"C:\\Data\\Oil\\", "C:\\Data\\Oil"},
                                           FolderCase{"/", "/"}, FolderCase{"", ""}));

// The longest path the block holds fills it to the last byte but one; a longer one is
// refused, not cut into the name of some other folder.
TEST(NotificationBlock, FolderPathLimit) {
    // The path starts at 148, so 3947 characters fill 148 to 4094 and leave 4095 for the NUL; one
    // more character is refused.
    NotificationBlock b = SampleNotificationBlock();
    b.folder_path = "/" + std::string(3946, 'p');
    MsBytes bytes;
    ASSERT_TRUE(EncodeNotificationBlock(b, &bytes).ok());
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(bytes[4094], 'p');
    EXPECT_EQ(bytes[4095], 0);
    NotificationBlock back;
    ASSERT_TRUE(DecodeNotificationBlock(bytes, &back).ok());
    EXPECT_EQ(back.folder_path, b.folder_path);

    b.folder_path += "p";
    MsBytes none;
    EXPECT_EQ(EncodeNotificationBlock(b, &none).code(), MsCode::kOutOfRange);
    EXPECT_TRUE(none.empty());
    // Trailing separators are stripped before the length check, so this path still fits.
    b.folder_path = "/" + std::string(3946, 'p') + "/";  // the separator goes first
    EXPECT_TRUE(EncodeNotificationBlock(b, &none).ok());
}

TEST(NotificationBlock, SequenceKeepsItsLowByte) {
    // Unlike the other fields, a too-large sequence is not refused: 256 wraps to 0 and 257 to 1.
    for (auto [given, kept] : {std::pair{1, 1}, std::pair{255, 255}, std::pair{256, 0}, std::pair{257, 1}}) {
        NotificationBlock b = SampleNotificationBlock();
        b.sequence = given;
        const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeNotificationBlock(b, out); });
        EXPECT_EQ(bytes[7], kept) << given;
    }
}

TEST(NotificationBlock, WrongTagIsMalformed) {
    MsBytes bytes = Encoded([](MsBytes* out) { return EncodeNotificationBlock(SampleNotificationBlock(), out); });
    // Any tag other than 0x94 is refused, and b is left equal to a default block.
    bytes[0] = 0x95;
    NotificationBlock b;
    EXPECT_EQ(DecodeNotificationBlock(bytes, &b).code(), MsCode::kMalformed);
    EXPECT_EQ(b, NotificationBlock{});
}

TEST(NotificationBlock, RefusesValuesTheFieldsCannotHold) {
    NotificationBlock b = SampleNotificationBlock();
    // 32768 and -32769 lie just outside the signed 16-bit range of the file number and the
    // interval.
    b.file_number = 32768;
    MsBytes out;
    EXPECT_EQ(EncodeNotificationBlock(b, &out).code(), MsCode::kOutOfRange);
    b = SampleNotificationBlock();
    b.interval = -32769;
    EXPECT_EQ(EncodeNotificationBlock(b, &out).code(), MsCode::kOutOfRange);
    EXPECT_TRUE(out.empty());
}

TEST(NotificationBlock, NamesTheSharedObjects) {
    // These are the fixed names the notification code uses for its shared mapping, window message
    // and window class.
    EXPECT_STREQ(kNotificationMappingName, "MetaStock_External_Mem_Mapped_File_Name");
    EXPECT_STREQ(kNotificationMessage, "MetaStock_External_Security_Data_Refresh");
    EXPECT_STREQ(kMetaStockWindowClass, "MetaStockMainWnd");
}

}  // namespace
