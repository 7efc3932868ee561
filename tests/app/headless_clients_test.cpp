// An unattended run keeps feeding charting programs: with "Send data to clients" on, its
// client data server listens from the start to the end of the run.
#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>

#include "tests/app/headless_fixture.h"
#include "tests/support/dbc_raw_client.h"

namespace app_test {
namespace {

// "Ms" set to "1" turns the client data server on and "MsPort" picks its port, here a loopback
// port found free just before the run.
TEST_F(HeadlessTest, TheClientDataServerListensForTheWholeRun) {
    WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 0, 0, 60));
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    const int port = vorn_test::FreeLoopbackPort();
    SetSetting("Ms", "1");
    SetSetting("MsPort", std::to_string(port));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    VornProcess vorn;
    Start(vorn, Arguments({"/g"}));
    const std::string listening = "Client data server listens on 127.0.0.1 port " + std::to_string(port);
    // The client starts only after this log line, so it never dials a port that is not yet bound.
    ASSERT_TRUE(WaitForText(err_path_, listening)) << ReadText(err_path_);

    QProcess client;
    client.start(QString(VORN_TEST_HELPER_DIR) + "/dbcclient",
                 {"--port", QString::number(port), "--name", "chart", "--status", "--count", "2"});
    ASSERT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    const QList<QByteArray> lines = client.readAllStandardOutput().trimmed().split('\n');
    // With "--count 2" dbcclient should print exactly two lines: the reply to its hello (length
    // 300) and one status packet (length 94, sequence 0).
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("hello-reply length=300 ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("status length=94 seq=0 ")) << lines[1].toStdString();

    // Without "/x" the run outlives its pass: after "Stop download." the server still listens, and
    // only the signal ends the run, which exits with status 0 and logs the server's stop.
    ASSERT_TRUE(WaitForText(err_path_, "Stop download.")) << ReadText(err_path_);
    vorn.Signal(SIGTERM);
    EXPECT_EQ(vorn.Wait(), 0) << ReadText(err_path_);
    EXPECT_NE(ReadText(err_path_).find("Client data server stopped."), std::string::npos) << ReadText(err_path_);
}

}  // namespace
}  // namespace app_test
