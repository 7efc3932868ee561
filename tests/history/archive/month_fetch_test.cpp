// One month fetched from qdxd's history port and from peers that answer the way qdxd
// never does: HTTP answers of every kind, a close mid-transfer, a peer that goes silent.
#include "history/archive/month_fetch.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

#include "history/archive/month_archive.h"
#include "history/archive/month_text.h"
#include "tests/support/canned_peer.h"
#include "tests/support/qdxd_history.h"

namespace history {
namespace {

std::span<const uint8_t> Bytes(const std::string& archive) {
    return {reinterpret_cast<const uint8_t*>(archive.data()), archive.size()};
}

// The test peers listen on loopback, so only their port differs.
THistoryEndpoint Loopback(uint16_t port) { return ParseEndpoint("127.0.0.1:" + std::to_string(port)); }

// Runs a local qdxd history server with generated data ending on 2024-06-28 and with April 2024
// left out as a gap. The cases below rely on that gap and that end date.
class QdxdHistoryFetch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start({"--generate", "3", "--end", "2024-06-28", "--history", "120", "--history-gap",
                                   "2024-04"}))
            << server_.Server().error();
    }
    // Builds the URL with MonthUrl from the server's own endpoint and returns the raw body, which
    // the caller unpacks.
    TFetchStatus Fetch(const std::string& item, int minutes, TMonth month, std::string& body) {
        const std::string url = MonthUrl(server_.Endpoint(), item, minutes, month);
        return FetchMonth(ParseEndpoint(server_.Endpoint()), url, body);
    }
    vorn_test::QdxdHistory server_;
};

TEST_F(QdxdHistoryFetch, RawRequestGetsTheMonthArchive) {
    std::string body;
    const TFetchStatus status = Fetch("EURUSD", 60, {2024, 5}, body);
    ASSERT_EQ(status.Result, TFetchResult::Received) << status.Reason;
    std::string text;
    ASSERT_TRUE(ReadMonthArchive(Bytes(body), text).Ok());
    std::vector<THistoryBar> bars;
    int bad_line = 0;
    // Century 2000 reads the two-digit years, and a load date of 0 keeps every row. bad_line names
    // the failing line in the message.
    ASSERT_EQ(ReadMonthText(text, 2000, 0, bars, bad_line), TMonthTextResult::Read) << bad_line;
    // 23 weekdays in May 2024, 14 hourly bars from 08:00 each.
    ASSERT_EQ(bars.size(), 23u * 14);
    // The first bar starts at 08:00 on 1 May and the last at 21:00 on 31 May, which makes 14
    // hourly bars a day.
    EXPECT_EQ(bars.front().Start, kiv::EncodeDate(2024, 5, 1) + kiv::EncodeTime(8, 0, 0, 0));
    EXPECT_EQ(bars.back().Start, kiv::EncodeDate(2024, 5, 31) + kiv::EncodeTime(21, 0, 0, 0));
}

TEST_F(QdxdHistoryFetch, MissingMonthsAnswerNothing) {
    const struct {
        const char* item;
        int minutes;
        TMonth month;
    } cases[] = {
        {"EURUSD", 60, {2024, 4}},   // the server's gap
        {"EURUSD", 60, {2023, 11}},  // before its history
        {"NOSUCH", 60, {2024, 5}},
        {"EURUSD", 7, {2024, 5}},  // a period it does not offer
    };
    for (const auto& c : cases) {
        // The leftover text checks that an Empty result clears the body.
        std::string body = "left over";
        const TFetchStatus status = Fetch(c.item, c.minutes, c.month, body);
        EXPECT_EQ(status.Result, TFetchResult::Empty) << c.item << " " << c.month.Year << "-" << c.month.Month;
        EXPECT_TRUE(body.empty());
    }
}

TEST(FetchMonth, SendsTheSingleRequestLine) {
    // The peer sends these bytes, whatever was asked, and records the request it got.
    vorn_test::CannedPeer peer("PK-archive-bytes");
    std::string body;
    const std::string url = MonthUrl("127.0.0.1:" + std::to_string(peer.Port()), "A B&C", 5, {2005, 3});
    EXPECT_EQ(FetchMonth(Loopback(peer.Port()), url, body).Result, TFetchResult::Received);
    EXPECT_EQ(body, "PK-archive-bytes");
    // The request is one "get" line with the full URL and a newline, with no headers. The item "A
    // B&C" arrives lowercased, with the blank and the ampersand percent-encoded.
    EXPECT_EQ(peer.Request(), "get http://127.0.0.1:" + std::to_string(peer.Port()) +
                                  "/qhistory/?item=a%20b%26c&interval=5&year=2005&month=3\n");
}

TEST(FetchMonth, ReadsTheAnswers) {
    const std::string archive = BuildMonthArchive("03/01/05,09:00,1,1,1,1,10\n");
    // A raw answer is taken whole. With HTTP, a Content-Length cuts off trailing bytes, and
    // without one the body runs to the close. A 404 or an empty body is Empty. Other statuses,
    // chunked bodies, cut heads or bodies and a broken status line are Failed.
    const struct {
        const char* name;
        std::string answer;
        TFetchResult result;
        std::string body;
    } cases[] = {
        {"raw archive", archive, TFetchResult::Received, archive},
        {"raw, nothing", "", TFetchResult::Empty, ""},
        {"HTTP with length", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) + "\r\n\r\n" +
                                 archive + "trailing junk",
         TFetchResult::Received, archive},
        {"HTTP until close", "HTTP/1.0 200 OK\r\n\r\n" + archive, TFetchResult::Received, archive},
        {"HTTP empty", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", TFetchResult::Empty, ""},
        {"HTTP 404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNot found", TFetchResult::Empty, ""},
        {"HTTP 500", "HTTP/1.1 500 Internal Server Error\r\n\r\n", TFetchResult::Failed, ""},
        {"HTTP 301", "HTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\n", TFetchResult::Failed, ""},
        {"HTTP chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         TFetchResult::Failed, ""},
        {"HTTP closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + archive.substr(0, 10),
         TFetchResult::Failed, ""},
        {"HTTP closed mid-head", "HTTP/1.1 200 OK\r\nContent-Le", TFetchResult::Failed, ""},
        {"HTTP garbage head", "HTTP/1.1 OK\r\n\r\n" + archive, TFetchResult::Failed, ""},
    };
    for (const auto& c : cases) {
        vorn_test::CannedPeer peer(c.answer);
        std::string body = "left over";
        // The URL's host is only text for the request line; the endpoint decides where the
        // connection goes.
        const TFetchStatus status = FetchMonth(Loopback(peer.Port()), "http://x/qhistory/?item=a", body);
        EXPECT_EQ(status.Result, c.result) << c.name << ": " << status.Reason;
        if (c.result == TFetchResult::Received) {
            EXPECT_EQ(body, c.body) << c.name;
        }
        // Only Failed must explain itself.
        if (c.result == TFetchResult::Failed) {
            EXPECT_FALSE(status.Reason.empty()) << c.name;
        }
    }
}

TEST(FetchMonth, RawAnswerCutShortIsACorruptedArchive) {
    const std::string archive = BuildMonthArchive("03/01/05,09:00,1,1,1,1,10\n");
    vorn_test::CannedPeer peer(archive.substr(0, archive.size() - 7));
    std::string body, text;
    // A raw answer has no length to check against, so a short archive is still Received. Only
    // ReadMonthArchive finds the damage.
    ASSERT_EQ(FetchMonth(Loopback(peer.Port()), "http://x/", body).Result, TFetchResult::Received);
    EXPECT_EQ(ReadMonthArchive(Bytes(body), text).Result, TArchiveResult::Corrupted);
}

TEST(FetchMonth, NoServerFails) {
    // A port that was free a moment ago: its listener is closed before the fetch.
    uint16_t port = 0;
    {
        vorn_test::CannedPeer peer("");
        port = peer.Port();
        peer.Release();
    }
    std::string body;
    EXPECT_EQ(FetchMonth(Loopback(port), "http://x/", body).Result, TFetchResult::Failed);
    // An unresolvable host and an empty endpoint must fail as well, not hang or count as Empty.
    EXPECT_EQ(FetchMonth(ParseEndpoint("no-such-host.invalid"), "http://x/", body).Result, TFetchResult::Failed);
    EXPECT_EQ(FetchMonth(ParseEndpoint(""), "http://x/", body).Result, TFetchResult::Failed);
}

TEST(FetchMonth, StopEndsAWaitAtOnce) {
    vorn_test::CannedPeer peer("PK-part", true);  // sends a part, then keeps silent
    std::atomic<bool> stop{false};
    // The eventfd wakes the fetch's wait. Setting the stop flag alone would leave it blocked until
    // the ten-minute receive timeout.
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(wake, 0);
    TFetchOptions options;
    options.Stop = &stop;
    options.WakeFd = wake;
    options.ReceiveTimeoutMs = 600000;  // only the stop can end it
    std::thread stopper([&] {
        peer.Request();  // the fetch is waiting for the answer now
        // The flag is set before the wake-up, so the woken fetch already sees it.
        stop = true;
        const uint64_t one = 1;
        // An eventfd write must be an 8-byte counter value.
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    });
    std::string body;
    EXPECT_EQ(FetchMonth(Loopback(peer.Port()), "http://x/", body, options).Result, TFetchResult::Stopped);
    stopper.join();
    ::close(wake);
}

}  // namespace
}  // namespace history
