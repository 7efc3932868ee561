// A client data server on a free loopback port in the test's process, with its log lines
// kept and the main window's treatment of client names (Ensign, Omega Server) applied.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "distribution/msserversocket.h"
#include "tests/support/dbc_raw_client.h"
#include "tests/support/event_wait.h"

namespace vorn_test {

class DbcServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.Port = 0;
        server.OnLog = [this](const std::string& line) { log.push_back(line); };
        QObject::connect(&server, &TMSServerSocket::DBCClientConnected, [this](const std::string& name) {
            connected.push_back(name);
            if (defQorClient* c = server.FindClient(name)) ApplyClientKind(*c, omega_bid_record);
        });
        QObject::connect(&server, &TMSServerSocket::DBCClientDisconnected,
                         [this](const std::string& name) { disconnected.push_back(name); });
        ASSERT_TRUE(server.Open()) << server.ListenError();
    }

    std::unique_ptr<RawClient> Client() { return std::make_unique<RawClient>(server.ListeningPort()); }

    // A client that said hello, asked for the instruments and has had its answers.
    std::unique_ptr<RawClient> Subscribed(const std::string& name, const std::vector<std::string>& instruments) {
        auto client = Client();
        distribution::DbcBytes out = distribution::BuildHello(name, 300);
        for (const auto& i : instruments) {
            const auto c = distribution::BuildCommand(i, 0, 0);
            out.insert(out.end(), c.begin(), c.end());
        }
        client->Send(out);
        EXPECT_TRUE(client->WaitPackets(1 + instruments.size()));
        return client;
    }

    void Price(const std::string& name, int32_t price, bool prefix_match = false, int decimals = 4) {
        server.SendDataToMS(name, kPriceTime, price, 100, decimals, prefix_match, price + 5, price - 5, price - 1);
    }

    bool LogHas(const std::string& part) const {
        for (const auto& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // Before the server: its last events, as it closes, still land here.
    bool omega_bid_record = false;
    std::vector<std::string> log, connected, disconnected;
    TMSServerSocket server;
};

}  // namespace vorn_test
