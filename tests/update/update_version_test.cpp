/*
 * Table-driven tests for parsing and comparing update versions, for the version file's first-line
 * rules and size limits, for hour windows and when a periodic check is due, and for how an FTP
 * location setting splits into host and directory. Each row is checked on its own, with its input
 * streamed into the failure message.
 */
#include <gtest/gtest.h>

#include <string>

#include "update/update_fetch.h"
#include "update/update_schedule.h"
#include "update/update_version.h"

namespace {

using namespace update;

struct VersionCase {
    const char* remote;
    const char* local;
    bool newer;
};

TEST(UpdateVersion, NewerOnlyWhenTheFirstDifferentNumberIsLarger) {
    const VersionCase cases[] = {
        {"4.2.5", "4.2.4", true},   {"4.3.0", "4.2.9", true},   {"5.0.0", "4.99.99", true},
        {"4.2.4", "4.2.4", false},  {"4.2.3", "4.2.4", false},  {"4.1.99", "4.2.0", false},
        {" 4.2.10 ", "4.2.9", true}, {"4.2.5.7", "4.2.4", true},
    };
    for (const VersionCase& c : cases) {
        const auto remote = ParseUpdateVersion(c.remote);
        const auto local = ParseUpdateVersion(c.local);
        // Both strings must parse, or the comparison below would dereference an empty optional.
        ASSERT_TRUE(remote && local) << c.remote << " " << c.local;
        EXPECT_EQ(IsNewerVersion(*remote, *local), c.newer) << c.remote << " against " << c.local;
    }
}

TEST(UpdateVersion, TheFirstLineMustHoldThreeNumbers) {
    struct FileCase {
        std::string bytes;
        TVersionFileStatus status;
        std::string version;
    };
    // Only the first line counts, trimmed of spaces and a CR, and a file without a newline is one
    // line. A first line longer than kMaxVersionLine is malformed even when it starts with a valid
    // version. A file over kMaxVersionFileBytes is reported as TooLarge rather than Malformed.
    const FileCase cases[] = {
        {"4.2.5\n", TVersionFileStatus::Ok, "4.2.5"},
        {"  4.2.5  \r\nanything else\n", TVersionFileStatus::Ok, "4.2.5"},
        {"4.2.5", TVersionFileStatus::Ok, "4.2.5"},
        {"\n4.2.5\n", TVersionFileStatus::Malformed, ""},  // a blank first line
        {"4.2\n", TVersionFileStatus::Malformed, ""},      // two numbers only
        {"4.x.5\n", TVersionFileStatus::Malformed, ""},
        {"4.-2.5\n", TVersionFileStatus::Malformed, ""},
        {"4..5\n", TVersionFileStatus::Malformed, ""},
        {"4.2.9999999999\n", TVersionFileStatus::Malformed, ""},  // beyond nine digits
        {"4.2.5" + std::string(kMaxVersionLine, ' ') + "x\n", TVersionFileStatus::Malformed, ""},
        {std::string(kMaxVersionFileBytes + 1, '4'), TVersionFileStatus::TooLarge, ""},
        {"", TVersionFileStatus::Malformed, ""},
    };
    for (const FileCase& c : cases) {
        const TVersionFile file = ReadVersionFile(c.bytes);
        // Only the first 40 bytes go into the message, so the oversized cases do not flood the
        // output.
        EXPECT_EQ(file.Status, c.status) << c.bytes.substr(0, 40);
        if (c.status == TVersionFileStatus::Ok) {
            EXPECT_EQ(file.Version.Text(), c.version);
        }
    }
}

TEST(UpdateSchedule, HourWindows) {
    struct WindowCase {
        int from, to;
        std::string allowed;  // one letter per hour 0…23: y allowed
    };
    // Equal bounds or a negative bound allow every hour. Otherwise the start hour is included and
    // the end hour excluded, so 8 to 17 allows 8 through 16. A start after the end wraps midnight:
    // 22 to 6 allows 22, 23 and 0 through 5.
    const WindowCase cases[] = {
        {0, 0, "yyyyyyyyyyyyyyyyyyyyyyyy"},
        {-1, 5, "yyyyyyyyyyyyyyyyyyyyyyyy"},
        {8, 17, "nnnnnnnnyyyyyyyyynnnnnnn"},
        {22, 6, "yyyyyynnnnnnnnnnnnnnnnyy"},  // across midnight: 22:00 to 05:59
        {9, 9, "yyyyyyyyyyyyyyyyyyyyyyyy"},
    };
    for (const WindowCase& c : cases)
        for (int hour = 0; hour < 24; ++hour)
            EXPECT_EQ(InHourWindow(hour, c.from, c.to), c.allowed[static_cast<size_t>(hour)] == 'y')
                << c.from << "-" << c.to << " at " << hour;
}

// These cases pass, in order, the current time and the last check time in days, the period in
// days, the current hour, and the window bounds.
TEST(UpdateSchedule, DueOnlyAfterAPositivePeriodAndInsideTheWindow) {
    EXPECT_FALSE(PeriodicCheckDue(100, 0, 0, 12, -1, -1));    // no period: never
    EXPECT_FALSE(PeriodicCheckDue(100.5, 100, 1, 12, -1, -1)); // half a day of one
    // 101.5 is a day and a half after 100, so a one-day period has passed; hour 12 with bounds -1
    // and -1 imposes no window.
    EXPECT_TRUE(PeriodicCheckDue(101.5, 100, 1, 12, -1, -1));
    EXPECT_FALSE(PeriodicCheckDue(101.5, 100, 1, 12, 22, 6));  // noon is outside 22–6
    EXPECT_TRUE(PeriodicCheckDue(101.5, 100, 1, 23, 22, 6));
}

TEST(FtpLocation, HostAndFolderAsTheSettingNamesThem) {
    struct LocationCase {
        const char* path;
        const char* host;
        const char* directory;
    };
    // The scheme is optional and matched in any case, including the bare "ftp:" form. A port stays
    // part of the host. A directory gets a trailing slash and is empty when none is given.
    const LocationCase cases[] = {
        {"ftp://ftp.example.org/pub/vorn/", "ftp.example.org", "pub/vorn/"},
        {"FTP://127.0.0.1:2121/pub", "127.0.0.1:2121", "pub/"},
        {"ftp.example.org/pub/", "ftp.example.org", "pub/"},
        {"ftp:ftp.example.org", "ftp.example.org", ""},
    };
    for (const LocationCase& c : cases) {
        const TFtpLocation location = TFtpLocation::Parse(c.path);
        EXPECT_EQ(location.Host, c.host) << c.path;
        EXPECT_EQ(location.Directory, c.directory) << c.path;
    }
}

}  // namespace
