// The command line: --help documents every option, wrong arguments stop qdxd before it
// listens, and the first line on standard output names the address to connect to.
#include <gtest/gtest.h>

#include <ctime>

#include "qdxd_test_support.h"

namespace qdxd_test {
namespace {

// Tests that only call RunQdxd never start the fixture's server_. They use dir_ for the accounts
// files and for the run.out and run.err files that hold the run's output.
class QdxdOptions : public QdxdFixture {};

TEST_F(QdxdOptions, HelpDocumentsEveryOption) {
    // --help must exit with 0 and print to standard output. Each check is a substring search, so
    // every entry only has to appear somewhere in the text, in any order.
    const RunResult run = RunQdxd({"--help"}, dir_);
    EXPECT_EQ(run.exit_code, 0);
    // The list also holds file names and quoted strings. The help must therefore name the data
    // files, show the exact form of the first line and quote the bar table names.
    for (const char* option :
         {"--listen", "--port", "--timeout", "--max-clients", "--key-bits", "--accounts", "--generate", "--data",
          "--history", "--end", "--utc-offset", "--message", "--log", "--verbose", "--silent-after", "--drop-after",
          "--overlong-after", "--logout-after", "--logout-error", "--refuse-logins", "--modulus-bytes", "--tables",
          "NAME_PERIOD.csv", "items.csv",
          "\"listening on ADDRESS:PORT\"", "\"ItemsBars\"", "\"FullItemsBars\""})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    EXPECT_TRUE(run.err.empty());
}

struct BadArguments {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

// Each BadArguments value becomes its own test, named by its name field through the lambda at the
// end of the instantiation.
class QdxdBadArguments : public QdxdFixture, public ::testing::WithParamInterface<BadArguments> {};

TEST_P(QdxdBadArguments, StopWithTheReasonAndExitCodeTwo) {
    const BadArguments& c = GetParam();
    dir_.Write("broken", "dtest:secret\nno-colon-here\n");
    dir_.Write("twice", "dtest:one\n# note\ndtest:two\n");
    std::vector<std::string> args = c.args;
    // rfind with position 0 is a prefix test. "DIR/broken" becomes the fixture folder followed by
    // "/broken", and a bare "DIR" becomes the folder itself, as in TwoDataSources.
    for (std::string& a : args)
        if (a.rfind("DIR", 0) == 0) a = dir_.path() + a.substr(3);
    const RunResult run = RunQdxd(args, dir_);
    EXPECT_EQ(run.exit_code, 2);
    // Standard output must stay empty, so no "listening on" line may be printed before the
    // argument error.
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Every argument error must point the user to the help.
    EXPECT_NE(run.err.find("qdxd --help"), std::string::npos);
}

// Each message is checked as a substring. For example, 516 lies within 512 to 1024, but 516 / 8 =
// 64.5, so only the multiple-of-8 rule rejects it. Thirty days of history back from 1970-01-10
// would reach before 1970-01-01.
INSTANTIATE_TEST_SUITE_P(
    Arguments, QdxdBadArguments,
    ::testing::Values(
        BadArguments{"UnknownOption", {"--colour", "red"}, "unknown option: --colour"},
        BadArguments{"StrayArgument", {"extra"}, "unknown argument: extra"},
        BadArguments{"MissingValue", {"--port"}, "option --port needs a value"},
        BadArguments{"PortTooLarge", {"--port", "65536"}, "'65536' is not a number from 0 to 65535"},
        BadArguments{"PortNotANumber", {"--port", "12ab"}, "'12ab' is not a number"},
        BadArguments{"KeyTooSmall", {"--key-bits", "256"}, "from 512 to 1024"},
        BadArguments{"KeyNotInBytes", {"--key-bits", "516"}, "multiple of 8"},
        BadArguments{"TwoDataSources", {"--generate", "1", "--data", "DIR"}, "only one of --generate and --data"},
        BadArguments{"BadEndDate", {"--end", "2024-02-30"}, "--end 2024-02-30"},
        BadArguments{"HistoryBeforeTheEpoch", {"--end", "1970-01-10", "--history", "30"}, "1970-01-01"},
        BadArguments{"RefuseWithNoError", {"--refuse-logins", "0"}, "from 1 to 255"},
        BadArguments{"LogoutErrorTooLarge", {"--logout-error", "256"}, "from 0 to 255"},
        BadArguments{"NegativeHookCount", {"--drop-after", "-1"}, "'-1' is not a number"},
        BadArguments{"EmptyModulus", {"--modulus-bytes", "0"}, "from 1 to 4096"},
        BadArguments{"EmptyTableName", {"--tables", "Items,,Time"}, "comma-separated list of table names"},
        BadArguments{"UnknownTable", {"--tables", "Items,Tiem"}, "no table is named 'Tiem'"},
        BadArguments{"MissingAccounts", {"--accounts", "DIR/none"}, "cannot read the accounts file"},
        BadArguments{"AccountLineWithoutColon", {"--accounts", "DIR/broken"}, "line 2: expected PREFIXNAME:PASSWORD"},
        BadArguments{"AccountTwice", {"--accounts", "DIR/twice"}, "line 3: the account is listed twice"}),
    [](const ::testing::TestParamInfo<BadArguments>& info) { return std::string(info.param.name); });

// What qdxd says about a faulty accounts file names the line, never its content.
TEST_F(QdxdOptions, FaultyAccountFilesAreNotQuoted) {
    dir_.Write("broken", "dtest:secret\nno-colon-here\n");
    dir_.Write("twice", "dtest:one\n# note\ndtest:two\n");
    // Neither faulty file's text may appear on standard error: not the prefix, the passwords or
    // the malformed line. Because "one" and "two" are plain words, the messages must avoid them
    // anywhere.
    for (const char* file : {"broken", "twice"}) {
        const RunResult run = RunQdxd({"--accounts", dir_.path() + "/" + file}, dir_);
        EXPECT_EQ(run.exit_code, 2);
        for (const char* secret : {"secret", "no-colon-here", "one", "two", "dtest"})
            EXPECT_EQ(run.err.find(secret), std::string::npos) << file << ": " << run.err;
    }
}

TEST_F(QdxdOptions, FirstLineNamesTheLoopbackAddressAndTheChosenPort) {
    ASSERT_TRUE(StartServer({"--listen", "localhost"}));
    // No --port is passed. The first line must carry the same port that the process object reports
    // and that the client then connects to.
    EXPECT_EQ(server_.first_line(), "listening on 127.0.0.1:" + std::to_string(server_.port()));
    RawClient client(server_.port());
    EXPECT_TRUE(client.LogIn());
}

TEST_F(QdxdOptions, APortInUseStopsTheServerWithExitCodeOne) {
    ASSERT_TRUE(StartServer());
    // A second qdxd is run on the running server's port. It must fail with exit code 1, unlike the
    // 2 for bad arguments, and must report the errno name and text.
    const RunResult run = RunQdxd({"--key-bits", "512", "--port", std::to_string(server_.port())}, dir_);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("cannot listen on 127.0.0.1:" + std::to_string(server_.port()) +
                           ": EADDRINUSE, Address already in use"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.out.empty());
    // The first server is untouched.
    RawClient client(server_.port());
    EXPECT_TRUE(client.LogIn());
}

TEST_F(QdxdOptions, TheLogGoesToTheFileGiven) {
    const std::string log = dir_.path() + "/server.log";
    ASSERT_TRUE(StartServer({"--log", log, "--message", "hello"}));
    {
        // The block ends the client before the server is stopped.
        RawClient client(server_.port());
        ASSERT_TRUE(client.LogIn());
    }
    // The expected log includes "stopping on SIGTERM" and "stopped", so the file is read only
    // after Stop has returned 0.
    ASSERT_EQ(server_.Stop(), 0);
    const std::string text = ReadFile(log);
    for (const char* line : {"listening on 127.0.0.1:", "client 1: connected from 127.0.0.1:", "'dtest' logged in",
                             "stopping on SIGTERM", "stopped"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

TEST_F(QdxdOptions, HistoryCanEndToday) {
    // These arguments follow the fixture's "--end 2024-06-28 --history 30", so the test relies on
    // the later values taking effect.
    ASSERT_TRUE(StartServer({"--end", "today", "--utc-offset", "0", "--history", "10"}));
    // Days since the epoch in UTC, matching --utc-offset 0.
    const int64_t today = static_cast<int64_t>(std::time(nullptr)) / 86400;
    RawClient client(server_.port());
    ASSERT_TRUE(client.LogIn());
    const int16_t table = client.TableId("ItemsBars");
    // 1440 minutes makes these day bars.
    client.SetBarKeys(table, "EURUSD", 1440, 0);
    const std::vector<QDXRecord> days = client.Items(table, 0, -1, 0).Records;
    ASSERT_GE(days.size(), 6u);  // ten days hold at least six weekdays
    const int64_t last = days.back().Values[0].AsInt64() / 86400;
    EXPECT_LE(last, today);
    // When today is a Saturday or Sunday, the last bar is Friday's, up to two days back.
    EXPECT_GE(last, today - 2) << "the last weekday up to today";
    // Ten days of history ending today make today - 9 the oldest day allowed.
    EXPECT_GE(days.front().Values[0].AsInt64() / 86400, today - 9);
}

}  // namespace
}  // namespace qdxd_test
