// A login that cannot reach its server says what happened in this platform's words, with
// the server's address: in the error box, and in the log line with the code for support.
#include "tests/qdx/session/session_fixture.h"

#include <cerrno>

#include "qdx/session/connection_error_text.h"

namespace session_test {
namespace {

class ConnectionMessagesTest : public SessionTest {
protected:
    // Logs in to host:port, which fails at once, and returns the error box's text.
    std::string FailedLoginBox(const std::string& host, int port) {
        PointAt(sck_.Settings, port);
        sck_.Settings.ServerAddress = host;
        EXPECT_FALSE(sck_.DoLogin(false));
        const auto boxes = prompter_.AskedWithId("qdx-error");
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? std::string() : boxes[0].Prompt.Text;
    }
    // The log line of the failure ends with the box's words and the session's code.
    void ExpectLoggedWithCode(const std::string& words) {
        EXPECT_EQ(CountLogEndingWith("ERROR: " + words + " (code " + std::to_string(sck_.LastErrorCode()) + ")"), 1)
            << LogText();
        EXPECT_FALSE(LogContains("Windows")) << LogText();
    }
};

TEST_F(ConnectionMessagesTest, ARefusedConnectionSaysSoWithTheAddress) {
    // A loopback port nobody listens on: the server's, once it has stopped.
    StartServer();
    const int port = server_.port();
    ASSERT_EQ(server_.Stop(), 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(FailedLoginBox("127.0.0.1", port), "Connection refused: " + address);
    EXPECT_EQ(sck_.LastErrorCode(), QDX_SOCKET_ERROR_BASE + ECONNREFUSED);
    ExpectLoggedWithCode("Connection refused: " + address);
}

TEST_F(ConnectionMessagesTest, AnUnknownHostSaysItWasNotFound) {
    // The reserved ".invalid" domain never resolves, with or without a network.
    const std::string box = FailedLoginBox("nosuchhost.invalid", 2189);
    EXPECT_EQ(box.rfind("Host not found", 0), 0u) << box;
    const std::string address = ": nosuchhost.invalid:2189";
    ASSERT_GE(box.size(), address.size());
    EXPECT_EQ(box.substr(box.size() - address.size()), address) << box;
    ExpectLoggedWithCode(box);
}

// The words of each code the transport reports, and the protocol's own codes untouched.
TEST(ConnectionErrorText, EachCodeReadsAsWhatHappened) {
    struct Case {
        int code;
        const char* server;
        const char* shown;
        const char* logged;
    };
    const Case cases[] = {
        {QDX_SOCKET_ERROR_BASE + ECONNREFUSED, "h:1", "Connection refused: h:1", "Connection refused: h:1 (code 10111)"},
        {QDX_SOCKET_ERROR_BASE + ETIMEDOUT, "h:1", "Connection timed out: h:1", "Connection timed out: h:1 (code 10110)"},
        {QDX_SOCKET_ERROR_BASE + EHOSTUNREACH, "h:1", "No route to host: h:1", "No route to host: h:1 (code 10113)"},
        {QDX_LOOKUP_NOT_FOUND, "h:1", "Host not found: h:1", "Host not found: h:1 (code 11001)"},
        {QDX_SOCKET_ERROR_BASE + ECONNREFUSED, "", "Connection refused", "Connection refused (code 10111)"},
        {QDXERR_INVALIDLOGIN, "h:1", "Invalid login name or password.", "Invalid login name or password."},
        {200, "h:1", "Unhandled error: 200", "Unhandled error: 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(qdx_connection_error_text(c.code, c.server), c.shown);
        EXPECT_EQ(qdx_connection_error_log_text(c.code, c.server), c.logged);
    }
}

}  // namespace
}  // namespace session_test
