// The client data server against raw loopback clients: the protocol's edge cases, bad
// input and slow readers.
#include <gtest/gtest.h>

#include "distribution/wire/dbc_layout.h"
#include "tests/support/dbc_server_fixture.h"
#include "tests/support/temp_folder.h"

namespace vorn_test {
namespace {

using namespace distribution;

TEST_F(DbcServerTest, HelloOfThreeHundredBytesGetsAReplyAsLong) {
    auto client = Client();
    // A hello padded to 300 bytes is answered with a reply of the same length that repeats the
    // hello's first 20 bytes.
    const DbcBytes hello = BuildHello("Omega Server 7", 300);
    client->Send(hello);
    ASSERT_TRUE(client->WaitPackets(1));
    const DbcBytes& reply = client->Packets()[0];
    ASSERT_EQ(reply.size(), 300u);
    EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + 20, hello.begin()));
    EXPECT_EQ(client->Decoded(0).server_text, "Dalmet: 4.1 (Build 79) 09/16");
    // The connected callback gets the name from the hello, and the client can be found under it.
    EXPECT_EQ(connected, std::vector<std::string>{"Omega Server 7"});
    ASSERT_NE(server.FindClient("Omega Server 7"), nullptr);
}

TEST_F(DbcServerTest, SequenceNumbersCountServerPacketsFromZeroAfterEveryHello) {
    auto client = Client();
    DbcBytes out = BuildHello("c", 300);
    // Several packets in one write: each is answered, in order.
    for (const char* name : {"MESSAGE_STATUS", "QORCOMMAND_OP", "MESSAGE_DISCONNECT", "ABCD"}) {
        const DbcBytes c = BuildCommand(name, 0, 0);
        out.insert(out.end(), c.begin(), c.end());
    }
    client->Send(out);
    ASSERT_TRUE(client->WaitPackets(5));
    const struct {
        DbcServerKind kind;
        size_t length;
        uint32_t sequence;
    } expected[] = {
        {DbcServerKind::kStatus, 94, 0},
        {DbcServerKind::kCommandReply, 592, 1},
        {DbcServerKind::kStatus, 94, 2},
        {DbcServerKind::kStatus, 94, 3},  // an instrument request is answered with the status
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        // Index 0 holds the hello reply, so the i-th expected answer is packet i + 1; sequences
        // start at 0 with the first answer after the hello.
        const DbcServerPacket p = client->Decoded(i + 1);
        EXPECT_EQ(p.kind, expected[i].kind);
        EXPECT_EQ(p.length, expected[i].length);
        EXPECT_EQ(p.sequence, expected[i].sequence);
    }
    client->Send(BuildHello("c", 300));
    client->Send(BuildCommand("MESSAGE_STATUS", 0, 0));
    // After the second hello reply comes the status at index 6, and its sequence starts again at
    // 0.
    ASSERT_TRUE(client->WaitPackets(7));
    EXPECT_EQ(client->Decoded(6).sequence, 0u);
}

TEST_F(DbcServerTest, PacketsSplitAcrossReadsAreHandledOnceComplete) {
    auto witness = Subscribed("witness", {});
    auto client = Client();
    DbcBytes out = BuildHello("split", 300);
    const DbcBytes request = BuildCommand("ABCD", 0, 0);
    out.insert(out.end(), request.begin(), request.end());
    // Pieces ending inside the magic, the length, the name, the padding and the request.
    const size_t cuts[] = {3, 18, 22, 299, 305, out.size()};
    size_t sent = 0, answers = 0;
    for (const size_t cut : cuts) {
        SCOPED_TRACE(cut);
        client->Send(std::span<const uint8_t>(out).subspan(sent, cut - sent));
        sent = cut;
        // A round trip of another client: the server has read the piece meanwhile.
        witness->Send(BuildCommand("MESSAGE_STATUS", 0, 0));
        // The witness holds its hello reply plus one status per round trip, so after n pieces it
        // has n + 1 packets.
        ASSERT_TRUE(witness->WaitPackets(++answers + 1));
        client->Pump();
        // Nothing is answered until the 300-byte hello is complete, the hello reply arrives from
        // cut 300 on, and the request's answer only with the last piece: cut 299 gives 0, cut 305
        // gives 1 and the full size gives 2.
        const size_t expected = cut < 300 ? 0 : cut < out.size() ? 1 : 2;
        if (expected > 0) {
            ASSERT_TRUE(client->WaitPackets(expected));
        }
        EXPECT_EQ(client->Packets().size(), expected);
    }
    EXPECT_EQ(client->Decoded(1).kind, DbcServerKind::kStatus);
    ASSERT_NE(server.FindClient("split"), nullptr);
    // The request that arrived in pieces is stored once as a subscription.
    EXPECT_EQ(server.FindClient("split")->Subscriptions, std::vector<std::string>{"ABCD"});
}

TEST_F(DbcServerTest, RequestedNameIsKeptUnderItsBaseName) {
    auto client = Subscribed("chart", {"abcd_eq"});
    const defReqInstrument* entry = server.Instruments().Find("ABCD");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->Clients.size(), 1u);
    // The requested name is upper-cased and filed under its base "ABCD", the text before the
    // underscore, while the full name is kept for sending.
    EXPECT_EQ(entry->Clients[0].FullName, "ABCD_EQ");

    const struct {
        const char* sent;
        bool prefix_match;
        bool reaches;
    } cases[] = {
        {"ABCD", false, true},     // the base name reaches every full name under it
        {"ABCD_EQ", true, true},   // the device's names match the full name
        {"ABCD_XX", true, false},  // same base, another full name
        {"ABCD_EQ", false, false}, // without prefix match only base names are looked up
        {"ABC", false, false},
    };
    size_t expected = client->Packets().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        // Each price differs from the last, so every data packet sent is a new one.
        Price(c.sent, 1000 + static_cast<int32_t>(expected), c.prefix_match);
        // Packets on one connection arrive in order. If the status answer is the very next packet,
        // then neither this price nor the unmatched one before it produced a data packet.
        Price("MARKER", 1);  // nobody asked for it: nothing goes out
        if (c.reaches) {
            ++expected;
            ASSERT_TRUE(client->WaitPackets(expected));
            EXPECT_EQ(client->Decoded(expected - 1).data.name, "ABCD_EQ");
        }
        // A status round trip shows nothing else was sent before it.
        client->Send(BuildCommand("MESSAGE_STATUS", 0, 0));
        ++expected;
        ASSERT_TRUE(client->WaitPackets(expected));
        EXPECT_EQ(client->Packets().size(), expected);
        EXPECT_EQ(client->Decoded(expected - 1).kind, DbcServerKind::kStatus);
    }
}

TEST_F(DbcServerTest, EnsignReceivesEveryInstrumentWithItsSuffix) {
    auto ensign = Subscribed("Ensign Windows", {});
    Price("EURUSD", 11234, true);
    // The client subscribed to nothing, so its second packet shows that it receives every
    // instrument and that the name gets " A0-FX" appended.
    ASSERT_TRUE(ensign->WaitPackets(2));
    const DbcServerPacket p = ensign->Decoded(1);
    EXPECT_EQ(p.data.name, "EURUSD A0-FX");
    EXPECT_TRUE(p.data.extended);
    // The extended layout makes the packet 12 + 243 bytes long.
    EXPECT_EQ(p.length, 12u + 243);
    EXPECT_EQ(ClientsListText(server), "Currently connected clients:\n\nEnsign Windows (mode 2) - all instruments");
}

TEST_F(DbcServerTest, ClientsOfTheSameNameAreEachTreatedByTheirHello) {
    auto first = Subscribed("Ensign", {});
    auto second = Subscribed("Ensign", {});
    // Both clients share a name, yet each gets all instruments from its own hello, not from a
    // lookup by name.
    for (const auto& c : server.Clients()) EXPECT_TRUE(c->AllInstruments);
    Price("EURUSD", 1);
    ASSERT_TRUE(first->WaitPackets(2));
    ASSERT_TRUE(second->WaitPackets(2));
    EXPECT_EQ(second->Decoded(1).data.name, "EURUSD A0-FX");
}

TEST_F(DbcServerTest, SamePriceTwiceResendsTheIdenticalPacket) {
    auto client = Subscribed("chart", {"ABCDEF"});
    Price("ABCDEF", 500);
    Price("ABCDEF", 500);
    Price("ABCDEF", 501);
    ASSERT_TRUE(client->WaitPackets(5));
    // An unchanged price is resent byte for byte, sequence number included; the next changed price
    // takes the sequence after it.
    EXPECT_EQ(client->Packets()[2], client->Packets()[3]);
    EXPECT_EQ(client->Decoded(4).sequence, client->Decoded(3).sequence + 1);
}

TEST_F(DbcServerTest, DataPacketLengthsFollowTheClientsLayout) {
    // With the fixture's bid record flag set, the packet length depends on the client's hello
    // name: 175 bytes in the basic layout and 249 in the extended one.
    omega_bid_record = true;
    auto basic = Subscribed("chart", {"ABCDEF"});
    auto extended = Subscribed("Omega Server", {"ABCDEF"});
    Price("ABCDEF", 42, false, 2);
    ASSERT_TRUE(basic->WaitPackets(3));
    ASSERT_TRUE(extended->WaitPackets(3));
    EXPECT_EQ(basic->Packets()[2].size(), 175u);
    EXPECT_EQ(extended->Packets()[2].size(), 249u);
    // The decimals argument 2 shows up in the basic packet as scale code 'm'.
    EXPECT_EQ(basic->Decoded(2).scale_code, 'm');
    EXPECT_EQ(ClientsListText(server),
              "Currently connected clients:\n\nchart (mode 1) - 1 instrument(s)\nOmega Server (mode 2) - 1 instrument(s)");
}

TEST_F(DbcServerTest, TrendsFollowTheLastPricesWhenShown) {
    server.ShowTrend = true;
    auto client = Subscribed("chart", {"ABCDEF"});
    const struct {
        int32_t price;
        int32_t previous;
        const char* trend;
    } steps[] = {{10, 0, "+   "}, {9, 10, "-+  "}, {9, 9, "=-+ "}, {12, 9, "+=-+"}, {11, 12, "-+=-"}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // A new volume each time: an unchanged quote would be the identical packet again.
        const int32_t price = steps[i].price;
        server.SendDataToMS("ABCDEF", kPriceTime, price, static_cast<int32_t>(i), 0, false, price, price, price);
        ASSERT_TRUE(client->WaitPackets(3 + i));
        const DbcServerPacket p = client->Decoded(2 + i);
        EXPECT_EQ(p.data.previous, steps[i].previous);
        EXPECT_EQ(std::string(p.data.trend.data(), 4), steps[i].trend);
    }
}

TEST_F(DbcServerTest, PlusEntryIsReplacedByTheRequest) {
    auto ensign = Subscribed("Ensign", {});
    Price("EURUSD", 1);
    ASSERT_TRUE(ensign->WaitPackets(2));
    defQorClient* c = server.FindClient("Ensign");
    ASSERT_NE(c, nullptr);
    // A client of all instruments gets an entry recorded for each instrument sent to it, made of
    // '+', the suffixed name and '_'.
    EXPECT_EQ(c->Subscriptions, std::vector<std::string>{"+EURUSD A0-FX_"});
    ensign->Send(BuildCommand("+eurusd a0-fx_", 0, 0));
    ensign->Send(BuildCommand("GBPUSD", 0, 0));
    ASSERT_TRUE(ensign->WaitPackets(4));
    // A request for the same entry in lower case adds no duplicate, while GBPUSD is added.
    EXPECT_EQ(c->Subscriptions, (std::vector<std::string>{"+EURUSD A0-FX_", "GBPUSD"}));
}

TEST_F(DbcServerTest, BadInputDropsOnlyThatClient) {
    const struct {
        const char* name;
        DbcBytes bytes;
        const char* logged;
    } cases[] = {
        {"garbage", DbcBytes{'H', 'E', 'L', 'L', 'O', '\n'}, "the bytes begin neither a hello nor a command"},
        {"length 0", [] { auto p = BuildCommand("ABCD", 0, 0); PutU32(p, 8, 0); return p; }(), "length 0 is below 21"},
        {"oversized", [] { auto p = BuildCommand("ABCD", 0, 0); PutU32(p, 8, 1 << 20); return p; }(),
         "above 65535"},
        {"hello cut short", [] { auto p = BuildHello("x", 64); PutU32(p, 16, 10); return p; }(), "below 21"},
    };
    auto good = Subscribed("good", {"ABCDEF"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = Client();
        bad->Send(BuildHello("bad", 300));
        ASSERT_TRUE(bad->WaitPackets(1));
        bad->Send(c.bytes);
        // The bad input closes that connection, removes the client, and logs its name, address and
        // reason.
        EXPECT_TRUE(bad->WaitClosed());
        EXPECT_TRUE(WaitFor([&] { return server.FindClient("bad") == nullptr; }));
        EXPECT_TRUE(LogHas("Client \"bad\" at 127.0.0.1:")) << (log.empty() ? "" : log.back());
        EXPECT_TRUE(LogHas(c.logged)) << (log.empty() ? "" : log.back());
        log.clear();
    }
    // The disconnected callback ran once for each bad client, and the good client still gets its
    // data afterwards.
    EXPECT_EQ(disconnected.size(), std::size(cases));
    const size_t before = good->Packets().size();
    Price("ABCDEF", 7);
    ASSERT_TRUE(good->WaitPackets(before + 1));
    EXPECT_EQ(good->Decoded(before).data.name, "ABCDEF");
}

TEST_F(DbcServerTest, SlowClientIsDroppedWhileTheFastOneKeepsReceiving) {
    server.OutputLimit = 64 * 1024;
    auto slow = Subscribed("slow", {"ABCDEF"});  // never reads again
    auto fast = Subscribed("fast", {"ABCDEF"});
    int sent = 0;
    const size_t first = fast->Packets().size();
    // Enough prices to fill the kernel's buffers and the slow client's queue many times.
    while (server.FindClient("slow") && sent < 400000) {
        for (int i = 0; i < 100; ++i) Price("ABCDEF", ++sent);
        ASSERT_TRUE(fast->WaitPackets(first + static_cast<size_t>(sent))) << sent;
    }
    EXPECT_EQ(server.FindClient("slow"), nullptr);
    EXPECT_TRUE(LogHas("Client \"slow\" at 127.0.0.1:"));
    EXPECT_TRUE(LogHas("it leaves more than 65536 bytes unread"));
    // The fast one got every price, in order.
    for (int i = 0; i < 100; ++i) Price("ABCDEF", ++sent);
    ASSERT_TRUE(fast->WaitPackets(first + static_cast<size_t>(sent)));
    // Prices were sent as 1, 2, 3 and so on, so packet first + i must carry price i + 1; every
    // 997th packet is checked, plus the last one.
    for (size_t i = 0; i < static_cast<size_t>(sent); i += 997)
        EXPECT_EQ(fast->Decoded(first + i).data.quote.price, static_cast<int32_t>(i + 1));
    EXPECT_EQ(fast->Decoded(first + static_cast<size_t>(sent) - 1).data.quote.price, sent);
}

TEST_F(DbcServerTest, DisconnectRemovesTheClientsRequests) {
    auto a = Subscribed("a", {"ABCD_EQ", "XYZ"});
    auto b = Subscribed("b", {"ABCD_ZZ"});
    ASSERT_NE(server.Instruments().Find("XYZ"), nullptr);
    a->Close();
    ASSERT_TRUE(WaitFor([&] { return disconnected.size() == 1; }));
    EXPECT_EQ(disconnected[0], "a");
    // Closing a removes XYZ entirely, since no one else asked for it; under ABCD only b's full
    // name remains.
    EXPECT_EQ(server.Instruments().Find("XYZ"), nullptr);
    const defReqInstrument* abcd = server.Instruments().Find("ABCD");
    ASSERT_NE(abcd, nullptr);
    ASSERT_EQ(abcd->Clients.size(), 1u);
    EXPECT_EQ(abcd->Clients[0].FullName, "ABCD_ZZ");
    b->Close();
    ASSERT_TRUE(WaitFor([&] { return server.Clients().empty(); }));
    EXPECT_EQ(ClientsListText(server), "No clients connected.");
}

TEST_F(DbcServerTest, PortInUseLeavesTheSecondServerClosedWithAReason) {
    TMSServerSocket second;
    std::vector<std::string> lines;
    second.OnLog = [&](const std::string& line) { lines.push_back(line); };
    second.Port = server.ListeningPort();
    EXPECT_FALSE(second.Open());
    EXPECT_FALSE(second.Active());
    EXPECT_FALSE(second.ListenError().empty());
    // The failed open logs exactly one line, which ends with the same reason ListenError returns.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Client data server cannot listen on 127.0.0.1 port " + std::to_string(second.Port) + ": " +
                            second.ListenError());
    // The fixture's server was opened on port 0, and its log line is followed by the port it
    // actually got.
    EXPECT_TRUE(LogHas("Client data server listens on 127.0.0.1 port 0 ("));
}

TEST_F(DbcServerTest, PacketLogRecordsEventsAndPackets) {
    TempFolder home;
    // With VORN_HOME pointing to a fresh folder, the packet log goes to wrsock.log in it.
    ScopedEnv env("VORN_HOME", home.Path());
    server.LogToFile = true;
    auto client = Subscribed("logged", {});
    client->Send(BuildCommand("MESSAGE_STATUS", 0, 0));
    ASSERT_TRUE(client->WaitPackets(2));
    client->Close();
    ASSERT_TRUE(WaitFor([&] { return server.Clients().empty(); }));
    const auto text = ReadFile(home / "wrsock.log");
    ASSERT_TRUE(text.has_value());
    const std::string rule_eq(50, '='), rule_dash(50, '-');
    const std::string hello_out = std::string(reinterpret_cast<const char*>(client->Packets()[0].data()), 300);
    // Connects and disconnects are framed by rules of 50 '=' or '-'. Each packet line gives its
    // size, direction and a running count, and the outgoing hello is logged with its full 300
    // bytes.
    const std::vector<std::string> in_order = {
        rule_eq + "\nClient connected at ", "\n" + rule_eq + "\n",
        "300 bytes IN (1)\nDBCQSHdr",  "300 bytes OUT (2)\n" + hello_out + "\n",
        "35 bytes IN (3)\n", "94 bytes OUT (4)\n",
        rule_dash + "\nClient disconnected at ", "\n" + rule_dash + "\n",
    };
    size_t at = 0;
    for (const auto& part : in_order) {
        SCOPED_TRACE(part.substr(0, 30));
        // Each part is searched only after the end of the previous one, so the parts must appear
        // in this order.
        const size_t found = text->find(part, at);
        ASSERT_NE(found, std::string::npos);
        at = found + part.size();
    }
}

}  // namespace
}  // namespace vorn_test
