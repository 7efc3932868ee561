// The desktop and its client data server: listening from the first activation while "Send
// data to clients" is on, the button's hint when the port is taken, and "View clients
// list" from the menu.
#include <QTcpServer>

#include "distribution/wire/dbc_packets.h"
#include "tests/app/windows/window_fixture.h"
#include "tests/support/dbc_raw_client.h"

namespace windows_test {
namespace {

class ClientsWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        SetSetting("Ms", "1");
    }
};

TEST_F(ClientsWindowTest, ViewClientsListFromTheMenu) {
    const int port = vorn_test::FreeLoopbackPort();
    SetSetting("MsPort", std::to_string(port));
    TVornWindow& window = Open();
    ASSERT_TRUE(vorn_test::WaitFor([&] { return wnd_->Ms1.Active(); }));
    EXPECT_EQ(window.BtnMs->toolTip(), "Send data to clients");

    vorn_test::RawClient chart(port);
    chart.Send(distribution::BuildHello("chart", 300));
    chart.Send(distribution::BuildCommand("EURUSD", 0, 0));
    ASSERT_TRUE(chart.WaitPackets(2));
    window.ItmViewClients->trigger();
    const auto asked = prompter_.AskedWithId("clients");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Prompt.Text, "Currently connected clients:\n\nchart (mode 1) - 1 instrument(s)");
}

TEST_F(ClientsWindowTest, PortTakenShowsInTheButtonsHint) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    SetSetting("MsPort", std::to_string(other.serverPort()));
    TVornWindow& window = Open();
    ASSERT_TRUE(vorn_test::WaitFor([&] { return !wnd_->Ms1.ListenError().empty(); }));
    EXPECT_EQ(window.BtnMs->toolTip().toStdString(), "Send data to clients\n" + wnd_->Ms1.ListenError());
    EXPECT_TRUE(window.BtnStart->isEnabled());
}

}  // namespace
}  // namespace windows_test
