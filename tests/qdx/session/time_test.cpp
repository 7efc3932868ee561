// Time services: the server's time from its "Time" table, the fallback of UTC + 1 hour,
// and setting the local clock through the clock layer.
#include "tests/qdx/session/scripted_peer.h"

#include <cmath>

#include "platform/clock.h"
#include "tests/support/scoped_settings.h"

namespace session_test {
namespace {

using vorn_test::ScopedZone;

// A clock the test sets, which records what it is asked to set.
class FakeClock : public platform::TClock {
public:
    // TDateTime counts days, so a fixed start lets each offset in the tests be computed exactly;
    // only SetLocalTime or the test itself moves it.
    kiv::TDateTime now = kiv::EncodeDate(2024, 6, 28) + kiv::EncodeTime(10, 0, 0, 0);
    // When set, SetLocalTime fails with a permission error text and leaves both now and set_to
    // unchanged.
    bool refuse = false;
    // Each time SetLocalTime accepted, in call order; tests check both how many there are and
    // their values.
    std::vector<kiv::TDateTime> set_to;

    kiv::TDateTime Now() override { return now; }
    bool SetLocalTime(kiv::TDateTime local, std::string& error) override {
        if (refuse) {
            error = "Operation not permitted";
            return false;
        }
        set_to.push_back(local);
        // The accepted time becomes the current one, so later reads through the clock layer see
        // the moved clock.
        now = local;
        return true;
    }
};

class ScopedClock {
public:
    // SetClock hands back the clock it replaces, and the destructor puts that one back, so each
    // test leaves the clock layer as it found it.
    explicit ScopedClock(platform::TClock& clock) : previous_(platform::SetClock(&clock)) {}
    ~ScopedClock() { platform::SetClock(previous_); }

private:
    platform::TClock* previous_;
};

// One second as a fraction of a day, the unit TDateTime counts in.
constexpr double kSecond = 1.0 / 86400.0;

struct FallbackCase {
    const char* tz;
    double hours_ahead;  // of local time
};

class FallbackTimeTest : public ::testing::TestWithParam<FallbackCase> {};

// With no Time table, GetServerTime returns -1, and both GetTime and the offset are UTC + 1 hour
// measured against local time; multiplying a difference in days by 24 gives hours.
TEST_P(FallbackTimeTest, WithoutTheServersTimeItIsUtcPlusOneHour) {
    const FallbackCase c = GetParam();
    ScopedZone zone(c.tz);
    FakeClock clock;
    // The clock is installed before the session is built, so the session only ever reads the fake
    // time.
    ScopedClock scoped(clock);
    TQDXSck session;
    EXPECT_EQ(session.GetServerTime(), -1);
    EXPECT_NEAR((session.GetTime() - clock.now) * 24.0, c.hours_ahead, 1e-9);
    EXPECT_NEAR(TQDXSckProbe(session).TimeOffset() * 24.0, c.hours_ahead, 1e-9);
}

// The zones use POSIX TZ syntax, where the number is hours west of UTC: EST5 is UTC-5, so UTC + 1
// is 6 hours ahead of it, while IST-5:30 is UTC+5:30, so UTC + 1 is 4.5 hours behind.
INSTANTIATE_TEST_SUITE_P(Zones, FallbackTimeTest,
                         ::testing::Values(FallbackCase{"UTC0", 1.0}, FallbackCase{"CET-1", 0.0},
                                           FallbackCase{"EST5", 6.0}, FallbackCase{"IST-5:30", -4.5}));

class ServerTimeTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // The fake clock is in place before login, so every time the session records comes from
        // it.
        scoped_ = std::make_unique<ScopedClock>(clock_);
        PointAt(sck_.Settings, peer_.port());
        sck_.Settings.NotRequestTables = true;
        // A one-millisecond restore delay keeps the wait for the idle time-out after a sync short.
        sck_.Settings.Timings.ClockRestoreDelayMs = 1;
        peer_.Login(sck_);
        // The "Time" table with one field, announced and filled by the peer.
        ASSERT_TRUE(peer_.Send(qdx_pkt_addtable_reply(0, 6, "Time", "Time", "Server time")));
        ASSERT_FALSE(peer_.ReceiveOpcode(QDX_GETOPTIONS).empty());
        ASSERT_FALSE(peer_.ReceiveOpcode(QDX_GETOPTIONS).empty()) << "the table's structure is asked for";
        // TableId 6 matches the id announced in the addtable reply, and the single field is a
        // 32-bit time.
        QDXStructure structure;
        structure.TableId = 6;
        QDXFieldDef field;
        field.Type = QDX_TYPE_TIME32;
        field.Name = "Time";
        field.Caption = "Server time";
        structure.Fields.push_back(field);
        ASSERT_TRUE(peer_.Send(qdx_pkt_getoptions_reply(0, structure)));
        // Once the structure is known, the session asks for the table's items; ServerSays answers
        // that request.
        ASSERT_FALSE(peer_.ReceiveOpcode(QDX_GETITEMS).empty());
    }
    void TearDown() override {
        SessionTest::TearDown();
        // The clock is restored only after the session has shut down, so shutdown still reads the
        // fake time.
        scoped_.reset();
    }
    // The server's clock reads the fake local time plus the offset.
    void ServerSays(double offset_days) {
        QDXRecord record;
        record.Id = 1;
        // Time32 carries whole Unix seconds; the fake time and kOffset both fall on whole seconds,
        // so the half-second tolerances only absorb floating-point rounding.
        record.Values.push_back(QDXValue::Time32(int32_t(kiv::DateTimeToUnix(clock_.now + offset_days))));
        // The count is taken before sending, so the wait below needs a group event caused by this
        // record.
        const int groups = CountEvents("AfterAddItemGroup(Time");
        ASSERT_TRUE(peer_.Send(qdx_pkt_additemgroup_reply(0, 6, {&record, 1}, 0, 0, 0)));
        ASSERT_TRUE(WaitFor([&] { return CountEvents("AfterAddItemGroup(Time") > groups; }));
    }

    FakeClock clock_;
    std::unique_ptr<ScopedClock> scoped_;
    ScriptedPeer peer_;
};

// In seconds: 3600 + 150 = 3750.
const double kOffset = 1.0 / 24 + 150 * kSecond;  // one hour, two minutes and a half

TEST_F(ServerTimeTest, TheTimeTableGivesTheOffset) {
    ServerSays(kOffset);
    EXPECT_NEAR(probe_.TimeOffset(), kOffset, 0.5 * kSecond);
    // The refresh stamp is the fake local time at which the record arrived.
    EXPECT_EQ(probe_.TimeRefreshed(), clock_.now);
    EXPECT_NEAR(sck_.GetServerTime(), clock_.now + kOffset, 0.5 * kSecond);
    EXPECT_NEAR(sck_.GetTime(), clock_.now + kOffset, 0.5 * kSecond);
    // Ten minutes on, the table is asked for again.
    clock_.now += 11.0 / (24 * 60);
    // The last refresh is now eleven minutes old, so reading the server time sends a new item
    // request and moves the refresh stamp to the new time.
    sck_.GetServerTime();
    EXPECT_FALSE(peer_.ReceiveOpcode(QDX_GETITEMS).empty());
    EXPECT_EQ(probe_.TimeRefreshed(), clock_.now);
}

TEST_F(ServerTimeTest, SynchronisingMovesTheClockByMinutesAndSeconds) {
    ServerSays(kOffset);
    const kiv::TDateTime before = clock_.now;
    // Of the 1 h 2 min 30 s offset, only the 150 seconds below the whole hour move the local
    // clock; the hour stays in the offset.
    sck_.SyncronizeTime();
    ASSERT_EQ(clock_.set_to.size(), 1u);
    EXPECT_NEAR(clock_.set_to[0], before + 150 * kSecond, 0.5 * kSecond);
    EXPECT_NEAR(probe_.TimeOffset(), 1.0 / 24, 1e-12) << "whole hours remain";
    // The time table is asked again at once, and the idle time-out comes back.
    EXPECT_FALSE(peer_.ReceiveOpcode(QDX_GETITEMS).empty());
    // The time-out comes back asynchronously after ClockRestoreDelayMs, which is why the test
    // waits for it.
    EXPECT_TRUE(WaitFor([&] { return sck_.Connection()->timeout_ms == sck_.Settings.SckTimeout; }));
}

TEST_F(ServerTimeTest, ClockThatCannotBeSetKeepsTheOffsetWhole) {
    ServerSays(kOffset);
    clock_.refuse = true;
    // The refused set leaves set_to empty, keeps the full offset, and logs the clock layer's error
    // text exactly once.
    sck_.SyncronizeTime();
    EXPECT_TRUE(clock_.set_to.empty());
    EXPECT_NEAR(probe_.TimeOffset(), kOffset, 0.5 * kSecond) << "server time stays right";
    EXPECT_EQ(CountLogEndingWith("Can't set the computer's clock: Operation not permitted"), 1) << LogText();
}

}  // namespace
}  // namespace session_test
