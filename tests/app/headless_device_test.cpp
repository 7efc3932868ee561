// An unattended run with a folder the receiving device fills: without a download it keeps
// running, stores the device's bars and sends the fresh ones to a charting program
// (dbcclient) until a signal ends it.
#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>

#include "devicelink/device_port.h"
#include "tests/app/headless_fixture.h"
#include "tests/support/dbc_raw_client.h"
#include "tests/support/devsim_process.h"

namespace app_test {
namespace {

class HeadlessDeviceTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(UseFolders({{folder_, "rorUror"}}));
        WriteCatalogue({NewItem("ABC", "M1", 60)});
    }
    void TearDown() override {
        if (devsim_.running()) {
            EXPECT_EQ(devsim_.Stop(), 0);
        }
        HeadlessTest::TearDown();
    }
    vorn_test::DevsimProcess devsim_;
};

TEST_F(HeadlessDeviceTest, StoresTheDevicesBarsAndFeedsAClientUntilStopped) {
    const int port = vorn_test::FreeLoopbackPort();
    SetSetting("Ms", "1");
    SetSetting("MsPort", std::to_string(port));
    SetSetting("SendOrSave", "1");
    // Three bars up to the minute before now at once, then one more every 300 ms.
    ASSERT_TRUE(devsim_.Start({"--symbols", "ABC:2", "--history", "3", "--interval-ms", "300", "--minutes", "200"}))
        << devsim_.error();
    ASSERT_TRUE(settings::RegWriteString(settings::HKEY_LOCAL_MACHINE, devicelink::kDeviceServerKey, "Port",
                                         std::to_string(devsim_.port())));
    VornProcess vorn;
    vorn.Start({"--headless"}, err_path_);
    ASSERT_TRUE(WaitForText(err_path_, "Connected to receiving device.")) << ReadText(err_path_);
    EXPECT_NE(ReadText(err_path_).find("Storing the receiving device's bars until stopped."), std::string::npos);

    QProcess client;
    client.start(QString(VORN_TEST_HELPER_DIR) + "/dbcclient",
                 {"--port", QString::number(port), "--name", "chart", "--count", "4", "ABC_M1"});
    ASSERT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    const QList<QByteArray> lines = client.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[2].startsWith("data ")) << lines[2].toStdString();
    EXPECT_NE(lines[2].indexOf("ABC_M1"), -1) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("data ")) << lines[3].toStdString();

    vorn.Signal(SIGTERM);
    EXPECT_EQ(vorn.Wait(), 128 + SIGTERM) << ReadText(err_path_);
    EXPECT_NE(ReadText(err_path_).find("Disconnected from receiving device."), std::string::npos);
    // The bars before the first fresh one are in the folder.
    EXPECT_GE(Stored("ABC_M1").size(), 1u);
}

}  // namespace
}  // namespace app_test
