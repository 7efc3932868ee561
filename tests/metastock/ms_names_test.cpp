/*
 * Pins the folder's fixed file names and the rules that build or recognise the others. Data files
 * are named from their file number, notification files from four letters, and paths by joining a
 * folder to a file name.
 */
#include "metastock/ms_names.h"

#include <gtest/gtest.h>

namespace {

using namespace metastock;

TEST(FileNames, Fixed) {
    EXPECT_STREQ(kMasterFileName, "MASTER");
    EXPECT_STREQ(kEmasterFileName, "EMASTER");
    EXPECT_STREQ(kSecurityFileName, "~MSFL.SEC");
    EXPECT_STREQ(kIndexFileName, "~MSFL.INX");
    EXPECT_STREQ(kLockFileName, "~MSFL.LCK");
    EXPECT_STREQ(kUserFileName, "~MSFL.USR");
}

struct DataName {
    int file_number;
    const char* name;
};

class DataFileNames : public ::testing::TestWithParam<DataName> {};

TEST_P(DataFileNames, FromTheFileNumber) { EXPECT_EQ(DataFileName(GetParam().file_number), GetParam().name); }

// Numbers 1 to 255 give .DAT and 256 upward give .MWD; zero and negatives give an empty name.
INSTANTIATE_TEST_SUITE_P(Numbers, DataFileNames,
                         ::testing::Values(DataName{1, "F1.DAT"}, DataName{9, "F9.DAT"}, DataName{10, "F10.DAT"},
                                           DataName{255, "F255.DAT"}, DataName{256, "F256.MWD"},
                                           DataName{1000, "F1000.MWD"}, DataName{0, ""}, DataName{-1, ""}));

TEST(NotificationFileNames, FourLowerCaseLetters) {
    EXPECT_EQ(NotificationFileName("abcd"), "MSabcd.TMP");
    EXPECT_EQ(NotificationFileName("zzzz"), "MSzzzz.TMP");
    // Only exactly four letters a–z are accepted; a wrong length, upper case, digits, dots or
    // spaces give an empty name.
    for (const char* bad : {"", "abc", "abcde", "abCd", "ab1d", "ab.d", "ab d"})
        EXPECT_EQ(NotificationFileName(bad), "") << bad;
}

// Recognition is looser than building: MS and .TMP match in any case and the four middle
// characters may be anything, but the length and the dot are fixed.
TEST(NotificationFileNames, PatternOfLeftovers) {
    for (const char* name : {"MSabcd.TMP", "MS1234.TMP", "msabcd.tmp", "Ms____.Tmp", "MSABCD.TMP"})
        EXPECT_TRUE(IsNotificationFileName(name)) << name;
    for (const char* name : {"MSabc.TMP", "MSabcde.TMP", "XSabcd.TMP", "MSabcd.TMPX", "MSabcd_TMP", "MASTER", "",
                             "MSabcdTMP"})
        EXPECT_FALSE(IsNotificationFileName(name)) << name;
}

// A separator is added only when the folder lacks a trailing slash or backslash, and an empty
// folder gives the bare name.
TEST(FolderFilePaths, OneSeparatorBetween) {
    EXPECT_EQ(FolderFilePath("/srv/data/Oil", "MASTER"), "/srv/data/Oil/MASTER");
    EXPECT_EQ(FolderFilePath("/srv/data/Oil/", "EMASTER"), "/srv/data/Oil/EMASTER");
    EXPECT_EQ(FolderFilePath("C:\\Data\\", "F1.DAT"), "C:\\Data\\F1.DAT");
    EXPECT_EQ(FolderFilePath("/", "~MSFL.SEC"), "/~MSFL.SEC");
    EXPECT_EQ(FolderFilePath("", "~MSFL.USR"), "~MSFL.USR");
}

}  // namespace
