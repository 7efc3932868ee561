// The main window and its client data server: it listens while "Send data to clients" is
// on, from the first activation to the close; its handlers treat Omega and Ensign clients
// and list the connected clients.
#include <gtest/gtest.h>

#include <QTcpServer>

#include "platform/prompter.h"
#include "tests/app/app_fixture.h"
#include "tests/support/dbc_raw_client.h"

namespace {

using distribution::BuildCommand;
using distribution::BuildHello;

class ClientServerTest : public app_test::MainWindowTest {
protected:
    static int FreePort() { return vorn_test::FreeLoopbackPort(); }
    // Ms and MsPort are written before FormShow so the window reads them; listening can start only
    // at Ms1Activate.
    void Activate(TVornWnd& wnd, int port, bool send = true) {
        SetSetting("Ms", send ? "1" : "0");
        SetSetting("MsPort", std::to_string(port));
        Wire(wnd);
        wnd.FormShow({});
        wnd.Ms1Activate();
    }
};

TEST_F(ClientServerTest, ListensWhileSendDataToClientsIsOn) {
    const int port = FreePort();
    TVornWnd wnd;
    SetSetting("Ms", "1");
    SetSetting("MsPort", std::to_string(port));
    Wire(wnd);
    wnd.FormShow({});
    // FormShow alone does not listen, even with Ms set to "1".
    EXPECT_FALSE(wnd.Ms1.Active());  // not before the first activation
    wnd.Ms1Activate();
    ASSERT_TRUE(wnd.Ms1.Active());
    EXPECT_EQ(wnd.Ms1.ListeningPort(), port);
    // Log lines carry a prefix that ends in "] ", hence the bracket in the expected text.
    EXPECT_TRUE(LogHas("] Client data server listens on 127.0.0.1 port " + std::to_string(port)));

    // Each click flips the option, so the first one turns listening off, writes Ms "0" and raises
    // the button, and the second turns it back on.
    wnd.BtnMsClick();
    EXPECT_FALSE(wnd.Ms1.Active());
    EXPECT_FALSE(wnd.Controls().MsDown);
    EXPECT_EQ(settings::RegReadString(settings::HKEY_CURRENT_USER, app_test::kVorn4, "Ms"), "0");
    wnd.BtnMsClick();
    EXPECT_TRUE(wnd.Ms1.Active());
    EXPECT_TRUE(wnd.Controls().MsDown);

    // With ConfirmClose false, Close asks nothing; closing stops the listener.
    wnd.ConfirmClose = false;
    ASSERT_TRUE(wnd.Close());
    EXPECT_FALSE(wnd.Ms1.Active());
}

TEST_F(ClientServerTest, OffMeansNoListening) {
    TVornWnd wnd;
    Activate(wnd, FreePort(), false);
    EXPECT_FALSE(wnd.Ms1.Active());
    EXPECT_FALSE(LogHas("Client data server"));
}

TEST_F(ClientServerTest, PortTakenIsALogLineAndAnErrorStateNotAStop) {
    // Holds a loopback port chosen by the system, so the window's attempt to listen on it fails.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    TVornWnd wnd;
    Activate(wnd, other.serverPort());
    EXPECT_FALSE(wnd.Ms1.Active());
    // The error text is kept for display, the log line ends with it, and Start stays enabled, so
    // downloading is not blocked.
    EXPECT_FALSE(wnd.Controls().MsError.empty());
    EXPECT_TRUE(LogHas("] Client data server cannot listen on 127.0.0.1 port " + std::to_string(other.serverPort()) +
                       ": " + wnd.Controls().MsError));
    EXPECT_TRUE(wnd.Controls().StartEnabled);
    // Once the port is free, switching the option off and on again listens.
    other.close();
    // Off and on again retries listening, which now succeeds and clears the error.
    wnd.BtnMsClick();
    wnd.BtnMsClick();
    EXPECT_TRUE(wnd.Ms1.Active());
    EXPECT_TRUE(wnd.Controls().MsError.empty());
}

TEST_F(ClientServerTest, HandlersTreatOmegaAndEnsignClientsAndListThem) {
    SetSetting("OmRecType", "1");  // "Bid record"
    TVornWnd wnd;
    Activate(wnd, FreePort());
    ASSERT_TRUE(wnd.Ms1.Active());
    // For the life of scoped, message boxes go to the scripted prompter and are recorded instead
    // of being shown; AskedWithId("clients") gives the boxes with that id.
    platform::TScriptedPrompter prompter;
    platform::TScopedPrompter scoped(prompter);

    wnd.ItmViewClientsClick();
    ASSERT_EQ(prompter.AskedWithId("clients").size(), 1u);
    EXPECT_EQ(prompter.AskedWithId("clients")[0].Prompt.Text, "No clients connected.");

    vorn_test::RawClient omega(wnd.Ms1.ListeningPort());
    omega.Send(BuildHello("Omega Server", 300));
    omega.Send(BuildCommand("ABCD", 0, 0));
    omega.Send(BuildCommand("XYZ_EQ", 0, 0));
    vorn_test::RawClient ensign(wnd.Ms1.ListeningPort());
    ensign.Send(BuildHello("Ensign 10", 300));
    vorn_test::RawClient chart(wnd.Ms1.ListeningPort());
    chart.Send(BuildHello("chart", 300));
    chart.Send(BuildCommand("ABCD", 0, 0));
    // Waits until each client has the given number of packets, so that the server has handled
    // every hello and command before the list is asked for.
    ASSERT_TRUE(omega.WaitPackets(3));
    ASSERT_TRUE(ensign.WaitPackets(1));
    ASSERT_TRUE(chart.WaitPackets(2));
    EXPECT_TRUE(wnd.OmegaClientConnected);

    wnd.ItmViewClientsClick();
    ASSERT_EQ(prompter.AskedWithId("clients").size(), 2u);
    // Two commands from the Omega client give two instruments, the Ensign client is listed with
    // all instruments, and the chart client's one command gives one.
    EXPECT_EQ(prompter.AskedWithId("clients")[1].Prompt.Text,
              "Currently connected clients:\n\n"
              "Omega Server (mode 2) - 2 instrument(s)\n"
              "Ensign 10 (mode 2) - all instruments\n"
              "chart (mode 1) - 1 instrument(s)");

    // A price reaches each in its layout; the Ensign client under its own name.
    wnd.Ms1.SendDataToMS("ABCD", vorn_test::kPriceTime, 5, 1, 0, false, 5, 5, 5);
    ASSERT_TRUE(omega.WaitPackets(4));
    ASSERT_TRUE(ensign.WaitPackets(2));
    ASSERT_TRUE(chart.WaitPackets(3));
    // The Omega and chart clients get packets of different sizes for the same price, one for each
    // layout.
    EXPECT_EQ(omega.Packets()[3].size(), 4u + 243);
    EXPECT_EQ(chart.Packets()[2].size(), 4u + 169);
    EXPECT_EQ(ensign.Decoded(1).data.name, "ABCD A0-FX");

    omega.Close();
    // Polls until the server sees the Omega client go and clears the flag.
    EXPECT_TRUE(vorn_test::WaitFor([&] { return !wnd.OmegaClientConnected; }));
}

}  // namespace
