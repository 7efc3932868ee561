// The clock layer: time-zone offsets, the steady tick, and setting the clock without the
// right to (which must fail and say why, never pretend).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "kiv/datetime.h"
#include "platform/clock.h"
#include "tests/support/scoped_settings.h"

namespace {

// Each test sets the zones it needs; the previous one comes back at its end.
class ZoneTest : public ::testing::Test {
protected:
    void Zone(const char* tz) { zone_.Set(tz); }

private:
    vorn_test::ScopedZone zone_{"UTC0"};
};

struct ZoneCase {
    const char* tz;
    int year, month, day;
    long offset;  // local minus UTC, seconds
};

class OffsetTest : public ZoneTest, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(OffsetTest, LocalOffsetFollowsTheZoneAndTheDate) {
    const ZoneCase c = GetParam();
    Zone(c.tz);
    tm noon{};
    noon.tm_year = c.year - 1900;
    noon.tm_mon = c.month - 1;
    noon.tm_mday = c.day;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const time_t at = mktime(&noon);
    EXPECT_EQ(platform::LocalUtcOffset(at), c.offset);
}

INSTANTIATE_TEST_SUITE_P(Zones, OffsetTest,
                         ::testing::Values(ZoneCase{"UTC0", 2024, 1, 15, 0},
                                           ZoneCase{"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 1, 15, 3600},
                                           ZoneCase{"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 7, 15, 7200},
                                           ZoneCase{"EST5EDT,M3.2.0,M11.1.0", 2024, 1, 15, -18000},
                                           ZoneCase{"EST5EDT,M3.2.0,M11.1.0", 2024, 7, 15, -14400},
                                           ZoneCase{"IST-5:30", 2024, 7, 15, 19800}));

TEST_F(ZoneTest, BiasIsUtcMinusLocal) {
    Zone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(platform::TimeZoneBias(), -platform::LocalUtcOffset());
}

TEST_F(ZoneTest, LocalDateTimeConvertsThroughTheZone) {
    Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2024-07-15 14:30 in Central Europe in summer is 12:30 UTC.
    const kiv::TDateTime local = kiv::EncodeDate(2024, 7, 15) + kiv::EncodeTime(14, 30, 0, 0);
    EXPECT_EQ(platform::LocalDateTimeToTime(local), kiv::DateTimeToUnix(local - 2.0 / 24));
    EXPECT_EQ(platform::LocalDateTimeToTime(std::nan("")), time_t(-1));
}

TEST_F(ZoneTest, NowIsLocalTime) {
    Zone("IST-5:30");
    const double utc = kiv::NowUtc();
    EXPECT_NEAR((platform::Clock().Now() - utc) * 24.0, 5.5, 0.01);
}

TEST(TickCount, NeverGoesBack) {
    int64_t last = platform::TickCount();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = platform::TickCount();
        ASSERT_GE(now, last);
        last = now;
    }
}

// In a child that has given up root: setting the clock needs a right it no longer has.
TEST(SetLocalTime, FailsWithTheReasonWithoutTheRight) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_fds[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        if (geteuid() == 0) _exit(3);  // never touch the real clock
        std::string error;
        const bool set = platform::Clock().SetLocalTime(platform::Clock().Now(), error);
        const std::string report = (set ? "set:" : "refused:") + error;
        if (write(pipe_fds[1], report.data(), report.size()) < 0) _exit(4);
        _exit(0);
    }
    close(pipe_fds[1]);
    char buffer[256] = {};
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer - 1);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0), "refused:Operation not permitted");
}

}  // namespace
