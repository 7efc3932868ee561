// dbcclient as a real process against the client data server running in the test's
// process: what charting programs of every kind receive, as dbcclient prints it.
#include <gtest/gtest.h>

#include <QProcess>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/dbc_server_fixture.h"
#include "tests/support/event_wait.h"

namespace vorn_test {
namespace {

// Runs the dbcclient helper as a child process for one test and reads what it printed; it is
// killed on destruction if it is still running.
class Dbcclient {
public:
    // The start is asynchronous: the process may still be starting when the constructor returns,
    // and each argument goes through as one word with no shell quoting.
    explicit Dbcclient(const std::vector<std::string>& args) {
        QStringList list;
        for (const auto& a : args) list << QString::fromStdString(a);
        process_.start(QString(VORN_TEST_HELPER_DIR) + "/dbcclient", list);
    }
    ~Dbcclient() {
        // Killing and then waiting means no dbcclient outlives its test and holds a connection
        // into the next test's server.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // Waits for the end with the event loop running (the server lives on it).
    bool Finished() {
        return WaitFor([&] { return process_.state() == QProcess::NotRunning; });
    }
    // A crash or a kill counts as -1, so it can never pass for a real exit status such as 0 or 2.
    int ExitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        // readAllStandardOutput drains the buffer, so a second call to Lines returns only what
        // came after the first. Empty pieces are dropped, such as the one after the final newline.
        for (const QByteArray& line : process_.readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) lines.push_back(line.toStdString());
        return lines;
    }
    // Drains standard error the same way, so each call returns only new text.
    std::string Errors() { return process_.readAllStandardError().toStdString(); }

private:
    QProcess process_;
};

// The server member comes from DbcServerTest and runs on this test's event loop.
class DbcclientTest : public DbcServerTest {
protected:
    // Example: on port 5000, Args("chart", {"--json"}) gives {"--port", "5000", "--name", "chart",
    // "--json"}.
    std::vector<std::string> Args(const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> args = {"--port", std::to_string(server.ListeningPort()), "--name", name};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Whether every named client has said hello and made all its requests.
    bool Ready(const std::vector<std::pair<std::string, size_t>>& clients) {
        // Keeps polling while any client is not yet known to the server or has fewer subscriptions
        // than its count. A count of 0 needs only the hello.
        return WaitFor([&] {
            for (const auto& [name, requests] : clients) {
                const defQorClient* c = server.FindClient(name);
                if (!c || c->Subscriptions.size() < requests) return false;
            }
            return true;
        });
    }
};

TEST_F(DbcclientTest, HelpAndWrongCommandLines) {
    Dbcclient help({"--help"});
    ASSERT_TRUE(help.Finished());
    EXPECT_EQ(help.ExitCode(), 0);
    const std::vector<std::string> usage = help.Lines();
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(usage[0], "Usage: dbcclient [options] [INSTRUMENT...]");
    // Each wrong command line must exit with 2 and print the usage on standard error. wrong[0]
    // names the failing case.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--port", "0"}, {"--bogus"}, {"--count"}, {"--hello-size", "20"}}) {
        Dbcclient run(wrong);
        ASSERT_TRUE(run.Finished());
        EXPECT_EQ(run.ExitCode(), 2) << wrong[0];
        EXPECT_NE(run.Errors().find("Usage: dbcclient"), std::string::npos);
    }
}

TEST_F(DbcclientTest, NoServerIsExitStatusOne) {
    const int port = server.ListeningPort();
    // The port was just in use, so a connect to it after Close is refused.
    server.Close();
    Dbcclient run({"--port", std::to_string(port)});
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.ExitCode(), 1);
    EXPECT_NE(run.Errors().find("cannot connect to 127.0.0.1:" + std::to_string(port)), std::string::npos);
}

TEST_F(DbcclientTest, PrintsEveryPacketOneLineEach) {
    Dbcclient run(Args("chart", {"--command", "--status", "--count", "5", "abcd_eq"}));
    // Data is sent only once the subscription exists; otherwise the packet could go out before the
    // request and never reach this client.
    ASSERT_TRUE(Ready({{"chart", 1}}));
    server.SendDataToMS("ABCD", kPriceTime, 123456, 700, 2, false, 123500, 123400, 123450);
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.ExitCode(), 0) << run.Errors();
    const std::vector<std::string> lines = run.Lines();
    // --count 5 makes dbcclient exit after five packets: the hello reply, the status and reply for
    // --command, the status for the one instrument, then the data.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with("hello-reply length=300 time=")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" server=\"Dalmet: 4.1 (Build 79) 09/16\"")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("status length=94 seq=0 time=")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("command-reply length=592 seq=1 time=")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("status length=94 seq=2 time=")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("data length=176 seq=3 time=")) << lines[4];
    EXPECT_TRUE(lines[4].ends_with(" mode=1 name=\"ABCD_EQ\" price=123456 high=123500 low=123400 open=123450 "
                                   "previous=123456 volume=700 decimals=2 scale=\"m\" at=\"2026-12-13 22:41:07\" "
                                   "trend=\"    \""))
        << lines[4];
}

TEST_F(DbcclientTest, JsonLines) {
    Dbcclient run(Args("Ensign", {"--json", "--count", "2"}));
    // Ensign asks for nothing and still gets the EURUSD data, as mode 2 with the name "EURUSD
    // A0-FX".
    ASSERT_TRUE(Ready({{"Ensign", 0}}));
    server.SendDataToMS("EURUSD", kPriceTime, 11234, 0, 4, true, 11234, 11234, 11234);
    ASSERT_TRUE(run.Finished());
    const std::vector<std::string> lines = run.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("{\"kind\":\"hello-reply\",\"length\":300,\"time\":")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("{\"kind\":\"data\",\"length\":255,\"seq\":0,\"time\":")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(",\"mode\":2,\"name\":\"EURUSD A0-FX\",\"price\":11234,\"high\":11234,\"low\":11234,"
                                   "\"open\":11234,\"previous\":11234,\"volume\":0,\"decimals\":4,\"scale\":\"o\","
                                   "\"at\":\"2026-12-13 22:41:07\",\"trend\":\"    \"}"))
        << lines[1];
}

TEST_F(DbcclientTest, ManyClientsInMixedModesAtOnce) {
    omega_bid_record = true;
    struct Kind {
        std::string name;
        std::vector<std::string> requests;
        std::string mode;
        std::vector<std::string> receives;  // names of the data packets, in order
    };
    const std::vector<Kind> kinds = {
        {"chart", {"ABCD_EQ", "XYZ"}, "mode=1", {"ABCD_EQ", "XYZ"}},
        {"Omega Server", {"xyz"}, "mode=2", {"XYZ"}},
        {"Ensign", {}, "mode=2", {"ABCD A0-FX", "XYZ A0-FX"}},
    };
    std::vector<std::unique_ptr<Dbcclient>> runs;
    std::vector<std::pair<std::string, size_t>> ready;
    for (int i = 0; i < 12; ++i) {
        // Twelve clients cycle through the three kinds, four of each, and all are connected at
        // once.
        const Kind& k = kinds[static_cast<size_t>(i) % kinds.size()];
        const std::string name = k.name + " " + std::to_string(i);
        // hello reply, one status per request, then the data packets
        std::vector<std::string> args = {"--count", std::to_string(1 + k.requests.size() + k.receives.size())};
        args.insert(args.end(), k.requests.begin(), k.requests.end());
        runs.push_back(std::make_unique<Dbcclient>(Args(name, args)));
        ready.emplace_back(name, k.requests.size());
    }
    ASSERT_TRUE(Ready(ready));
    // Both instruments are sent only after all twelve clients are ready, so each one receives its
    // full list.
    server.SendDataToMS("ABCD", kPriceTime, 1, 1, 0, false, 1, 1, 1);
    server.SendDataToMS("XYZ", kPriceTime, 2, 2, 0, false, 2, 2, 2);
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        const Kind& k = kinds[i % kinds.size()];
        ASSERT_TRUE(runs[i]->Finished());
        EXPECT_EQ(runs[i]->ExitCode(), 0);
        const std::vector<std::string> lines = runs[i]->Lines();
        ASSERT_EQ(lines.size(), 1 + k.requests.size() + k.receives.size());
        for (size_t d = 0; d < k.receives.size(); ++d) {
            // Skips the hello reply and one status per request to reach data packet d.
            const std::string& line = lines[1 + k.requests.size() + d];
            EXPECT_NE(line.find(" " + k.mode + " name=\"" + k.receives[d] + "\""), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace vorn_test
