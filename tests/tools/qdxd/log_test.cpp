// What the server's log says when a connection ends: a peer's reset in this system's own
// words, and nothing about socket options when a client hangs up right after its logout.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "qdxd_test_support.h"

namespace qdxd_test {
namespace {

class QdxdLog : public QdxdFixture {
protected:
    // How often the text stands in the log once it has appeared count times, waiting at
    // most kWaitMs for that (the log is a file another process writes).
    size_t WaitForLog(const std::string& text, size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            const size_t found = Count(ReadFile(server_log_), text);
            if (found >= count || std::chrono::steady_clock::now() > end) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling another process's file
        }
    }
    static size_t Count(const std::string& log, const std::string& text) {
        size_t found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
        return found;
    }
};

TEST_F(QdxdLog, APeersResetIsLoggedInThisSystemsWords) {
    ASSERT_TRUE(StartServer());
    {
        RawClient client(server_.port());
        ASSERT_TRUE(client.LogIn());
        // Closing with a zero linger time resets the connection instead of ending it.
        const linger reset{1, 0};
        ASSERT_EQ(::setsockopt(client.record()->sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    }
    EXPECT_EQ(WaitForLog("client 1: the client reset the connection (ECONNRESET, Connection reset by peer)", 1), 1u)
        << ReadFile(server_log_);
    ASSERT_EQ(server_.Stop(), 0);
    EXPECT_EQ(ReadFile(server_log_).find("Windows"), std::string::npos) << ReadFile(server_log_);
}

// The client's socket may be gone by the time its logout is handled; the connection
// then has nothing left to send and no socket to set a time-out on.
TEST_F(QdxdLog, AClientThatHangsUpAfterItsLogoutLeavesNoSocketErrorBehind) {
    ASSERT_TRUE(StartServer());
    constexpr size_t kClients = 8;
    for (size_t i = 0; i < kClients; ++i) {
        RawClient client(server_.port());
        ASSERT_TRUE(client.LogIn());
        client.Send(qdx_pkt_logout(client.NextSeq()));
        // Waits until the logout is out. The server may close the connection before the
        // flush returns, which it reports as an error; the log below says whether every
        // logout arrived.
        static_cast<void>(qdx_flush(client.record()));
    }
    EXPECT_EQ(WaitForLog(": closing the connection", kClients), kClients) << ReadFile(server_log_);
    ASSERT_EQ(server_.Stop(), 0);
    const std::string log = ReadFile(server_log_);
    EXPECT_EQ(log.find("Set socket timeout failed"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "logged out"), kClients) << log;
}

}  // namespace
}  // namespace qdxd_test
