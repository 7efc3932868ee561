// The listening side on its own: ports, waiting, stopping, failures.
#include <thread>

#include "transport_test_support.h"

namespace {

using namespace transport_test;

TEST(TransportListen, ListensOnAPortTheSystemChooses) {
    // Both a numeric address and a name are tried; port 0 lets the system choose, and the chosen
    // port is written back into the record.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        Listener listener(qdx_listen(host, 0));
        ASSERT_NE(listener, nullptr);
        EXPECT_EQ(listener->error, 0) << host;
        EXPECT_NE(listener->port, 0) << host;
        EXPECT_GE(listener->sock, 0) << host;
    }
}

TEST(TransportListen, ATakenPortIsASocketError) {
    Listener first(qdx_listen("127.0.0.1", 0));
    ASSERT_EQ(first->error, 0);
    Listener second(qdx_listen("127.0.0.1", first->port));
    ASSERT_NE(second, nullptr);
    // The listener record still comes back when binding fails, holding the error and sock -1.
    EXPECT_EQ(second->error, QDX_SOCKET_ERROR_BASE + EADDRINUSE);
    EXPECT_EQ(second->sock, -1);
    // The out pointer starts non-null, so the test can see accept clear it to nullptr on failure.
    tagQDXSOCKSTRUCT* connection = reinterpret_cast<tagQDXSOCKSTRUCT*>(1);
    EXPECT_EQ(qdx_accept(second.get(), 0, &connection), QDXERR_INVALIDSOCKET);
    EXPECT_EQ(connection, nullptr);
}

TEST(TransportListen, AcceptGivesUpAfterItsTimeout) {
    Listener listener(qdx_listen("127.0.0.1", 0));
    tagQDXSOCKSTRUCT* connection = nullptr;
    // With no peer, both an immediate poll (0) and a 20 ms wait end with QDXERR_TIMEOUT.
    for (int timeout : {0, 20}) {
        EXPECT_EQ(qdx_accept(listener.get(), timeout, &connection), QDXERR_TIMEOUT) << timeout;
        EXPECT_EQ(connection, nullptr);
    }
    // A null listener and a null out pointer are each refused with QDXERR_INVALIDSOCKET.
    EXPECT_EQ(qdx_accept(nullptr, 0, &connection), QDXERR_INVALIDSOCKET);
    EXPECT_EQ(qdx_accept(listener.get(), 0, nullptr), QDXERR_INVALIDSOCKET);
}

TEST(TransportListen, StopWakesAWaitingAcceptAndRefusesLaterOnes) {
    Listener listener(qdx_listen("127.0.0.1", 0));
    int result = -1;
    std::thread waiter([&] {
        tagQDXSOCKSTRUCT* connection = nullptr;
        result = qdx_accept(listener.get(), -1, &connection);  // would wait for ever
    });
    // The stop may come before or after the waiter starts waiting; either way, accept returns
    // QDXERR_INVALIDSOCKET.
    qdx_listener_stop(listener.get());
    waiter.join();
    EXPECT_EQ(result, QDXERR_INVALIDSOCKET);

    // A peer that comes now is not taken.
    Connection late(qdx_connect("127.0.0.1", listener->port));
    tagQDXSOCKSTRUCT* connection = nullptr;
    EXPECT_EQ(qdx_accept(listener.get(), 0, &connection), QDXERR_INVALIDSOCKET);
    EXPECT_EQ(connection, nullptr);
}

TEST(TransportListen, ConnectionsOutliveTheirListenerAndComeInTurn) {
    Listener listener(qdx_listen("127.0.0.1", 0));
    ASSERT_EQ(listener->error, 0);
    Connection clients[3];
    Connection servers[3];
    // All three clients connect before any accept, so they wait queued on the listener.
    for (int i = 0; i < 3; ++i) clients[i].reset(qdx_connect("127.0.0.1", listener->port));
    for (int i = 0; i < 3; ++i) {
        tagQDXSOCKSTRUCT* accepted = nullptr;
        ASSERT_EQ(qdx_accept(listener.get(), kWaitMs, &accepted), 0);
        servers[i].reset(accepted);
    }
    // Destroying the listener leaves the accepted connections working.
    listener.reset();
    // Each server record answers the client whose port it names.
    for (int i = 0; i < 3; ++i) {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        // getsockname gives the client's own port, which the matching server record holds as its
        // port.
        ASSERT_EQ(getsockname(clients[i]->sock, reinterpret_cast<sockaddr*>(&local), &size), 0);
        // Accept order is not assumed; each client's server record is looked up by that port.
        Connection* server = std::find_if(std::begin(servers), std::end(servers),
                                          [&](const Connection& s) { return s->port == ntohs(local.sin_port); });
        ASSERT_NE(server, std::end(servers));
        ASSERT_EQ(qdx_send(server->get(), make_packet(QDX_ADDTABLE, int16_t(i), pattern(9))), 0);
        Packet got(qdx_recv_wait(clients[i].get(), kWaitMs));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(qdx_read_header(got.get()).Seq, i);
    }
}

}  // namespace
