// The history port: the same month as the raw line and as HTTP GET, the HTTP statuses,
// months cut at the history's ends, and the options that shape it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "history/archive/month_archive.h"
#include "history/archive/month_text.h"
#include "tests/support/qdxd_history.h"

namespace {

// Sends the bytes to 127.0.0.1:port and returns everything until the server closes.
std::string Exchange(uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char block[4096];
        for (ssize_t n; (n = ::recv(fd, block, sizeof block, 0)) > 0;) answer.append(block, static_cast<size_t>(n));
    }
    if (fd >= 0) ::close(fd);
    return answer;
}

std::string MonthText(const std::string& archive) {
    std::string text;
    const history::TArchiveStatus status = history::ReadMonthArchive(
        {reinterpret_cast<const uint8_t*>(archive.data()), archive.size()}, text);
    EXPECT_TRUE(status.Ok()) << status.Reason;
    return text;
}

std::string Body(const std::string& http_answer) {
    const size_t head_end = http_answer.find("\r\n\r\n");
    return head_end == std::string::npos ? std::string() : http_answer.substr(head_end + 4);
}

class HistoryPort : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start({"--generate", "5", "--end", "2024-06-12", "--history", "60"}))
            << server_.Server().error();
    }
    std::string Get(const std::string& path) {
        return Exchange(server_.HistoryPort(), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    vorn_test::QdxdHistory server_;
};

TEST_F(HistoryPort, RawLineAndHttpGetServeTheSameMonth) {
    const std::string path = "/qhistory/?item=eurusd&interval=15&year=2024&month=5";
    const std::string raw = Exchange(server_.HistoryPort(), "get http://" + server_.Endpoint() + path + "\n");
    ASSERT_EQ(raw.substr(0, 2), "PK");
    const std::string http = Get(path);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                             std::to_string(raw.size()) + "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(http, head + raw);
    // Upper case and escapes in the name find the same instrument.
    EXPECT_EQ(Exchange(server_.HistoryPort(), "GET /qhistory/?item=%45URusd&interval=15&year=2024&month=5\n"), raw);

    const std::string text = MonthText(raw);
    std::vector<history::THistoryBar> bars;
    int bad_line = 0;
    ASSERT_EQ(history::ReadMonthText(text, 2000, 0, bars, bad_line), history::TMonthTextResult::Read);
    EXPECT_EQ(bars.size(), 23u * 14 * 4);  // 23 weekdays, 08:00 to 22:00 in quarter hours
    EXPECT_EQ(text.substr(0, 15), "05/01/24,08:00,");
}

// The server keeps what it has built: connections asking at once, and later ones, all get
// the month's one archive, and another item's month is its own.
TEST_F(HistoryPort, MonthsAskedForAtOnceAndAgainAreTheSameArchive) {
    const std::string eurusd = "GET /qhistory/?item=eurusd&interval=1&year=2024&month=5\n";
    const std::string gbpusd = "GET /qhistory/?item=gbpusd&interval=1&year=2024&month=5\n";
    std::vector<std::string> answers(6);
    std::vector<std::thread> askers;
    for (size_t i = 0; i < answers.size(); ++i)
        askers.emplace_back([&, i] { answers[i] = Exchange(server_.HistoryPort(), i % 2 ? gbpusd : eurusd); });
    for (std::thread& asker : askers) asker.join();
    const std::string later = Exchange(server_.HistoryPort(), eurusd);
    ASSERT_EQ(later.substr(0, 2), "PK");
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers[i], answers[i % 2]);
    }
    EXPECT_EQ(answers[0], later);
    EXPECT_NE(answers[1], later);
    EXPECT_EQ(MonthText(answers[1]).substr(0, 15), "05/01/24,08:00,");
}

TEST_F(HistoryPort, MonthsAtTheEndsOfTheHistory) {
    // The history runs from 2024-04-14 to 2024-06-12: June holds what there is so far,
    // April begins on the 15th (a Monday), March has nothing.
    const std::string june = MonthText(Body(Get("/qhistory/?item=eurusd&interval=1440&year=2024&month=6")));
    EXPECT_EQ(std::count(june.begin(), june.end(), '\n'), 8);  // the weekdays of 1 to 12 June
    const std::string april = MonthText(Body(Get("/qhistory/?item=eurusd&interval=1440&year=2024&month=4")));
    EXPECT_EQ(april.substr(0, 15), "04/15/24,00:00,");
    EXPECT_EQ(Get("/qhistory/?item=eurusd&interval=1440&year=2024&month=3").substr(0, 22), "HTTP/1.1 404 Not Found");
}

TEST_F(HistoryPort, StatusesForWhatItCannotServe) {
    const struct {
        const char* path;
        const char* status;
    } cases[] = {
        {"/qhistory/?item=nosuch&interval=60&year=2024&month=5", "HTTP/1.1 404 Not Found"},
        {"/qhistory/?item=eurusd&interval=7&year=2024&month=5", "HTTP/1.1 404 Not Found"},
        {"/qhistory/?item=eurusd&interval=60&year=2024&month=13", "HTTP/1.1 400 Bad Request"},
        {"/qhistory/?item=eurusd&interval=60&year=2024", "HTTP/1.1 400 Bad Request"},
        {"/qhistory/?item=%4&interval=60&year=2024&month=5", "HTTP/1.1 400 Bad Request"},
        {"/other", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        const std::string answer = Get(c.path);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status) << c.path;
    }
    // The raw line gets no answer for a month it does not have.
    EXPECT_EQ(Exchange(server_.HistoryPort(), "get http://h/qhistory/?item=nosuch&interval=60&year=2024&month=5\n"),
              "");
}

TEST(HistoryPortOptions, GapsLeaveMonthsOut) {
    vorn_test::QdxdHistory server;
    ASSERT_TRUE(server.Start({"--end", "2024-06-12", "--history-gap", "2024-05"})) << server.Server().error();
    const std::string line = "get http://h/qhistory/?item=eurusd&interval=60&year=2024&month=";
    EXPECT_EQ(Exchange(server.HistoryPort(), line + "5\n"), "");
    EXPECT_EQ(Exchange(server.HistoryPort(), line + "4\n").substr(0, 2), "PK");

    vorn_test::QdxdProcess refused;
    EXPECT_FALSE(refused.Start({"--history-port", "0", "--history-gap", "2024-13"}));
    EXPECT_EQ(refused.exit_code(), 2);
}

}  // namespace
