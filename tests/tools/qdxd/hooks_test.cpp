// The test hooks: each fault comes exactly after the N-th packet from the client has been
// answered, and nothing of it before.
#include <gtest/gtest.h>

#include "qdxd_test_support.h"

namespace qdxd_test {
namespace {

// The client's side of the first packets of a session, one per step: handshake, key
// exchange, login, common options.
constexpr int kSteps = 4;

void Step(RawClient& client, int step) {
    switch (step) {
        case 1: EXPECT_EQ(client.Handshake().Error, 0); break;
        case 2: EXPECT_EQ(client.ExchangeKeys(), 0); break;
        case 3: EXPECT_EQ(client.Login("d", "test", "secret"), 0); break;
        case 4: EXPECT_EQ(client.Structure(0).TableId, 0); break;
        default: ADD_FAILURE() << "no step " << step;
    }
}

// The request of a step, sent without waiting for its answer.
void SendStep(RawClient& client, int step) {
    switch (step) {
        case 1: client.Send(qdx_pkt_handshake(client.NextSeq(), QDXVersion{4, 0, 0}, 10)); break;
        case 3: client.Send(qdx_pkt_login(client.NextSeq(), 8, "dtest\nsecret")); break;
        case 4:
        case 5: client.Send(qdx_pkt_getoptions(client.NextSeq(), 0)); break;
        default: ADD_FAILURE() << "no request for step " << step;
    }
}

class QdxdDropAfter : public QdxdFixture, public ::testing::WithParamInterface<int> {};

TEST_P(QdxdDropAfter, AnswersNPacketsThenCloses) {
    const int n = GetParam();
    ASSERT_TRUE(StartServer({"--drop-after", std::to_string(n)}));
    RawClient client(server_.port());
    for (int step = 1; step <= n; ++step) Step(client, step);
    EXPECT_EQ(client.WaitEnded(), QDXERR_UNKNOWNERROR) << "the server closed the connection";
    EXPECT_EQ(client.Receive(0), nullptr) << "nothing beyond the N-th answer";
    // Other connections are served all the same, up to their own N-th packet.
    RawClient next(server_.port());
    for (int step = 1; step <= n; ++step) Step(next, step);
    EXPECT_EQ(next.WaitEnded(), QDXERR_UNKNOWNERROR);
}

INSTANTIATE_TEST_SUITE_P(Counts, QdxdDropAfter, ::testing::Values(0, 1, 2, 3, 4));

class QdxdSilentAfter : public QdxdFixture, public ::testing::WithParamInterface<int> {};

TEST_P(QdxdSilentAfter, AnswersNPacketsThenNeitherAnswersNorKeepsAlive) {
    const int n = GetParam();
    // Without the hook the server would send a keepalive every 600 ms, inside the
    // client's time-out.
    ASSERT_TRUE(StartServer({"--silent-after", std::to_string(n), "--timeout", "1200"}));
    RawClient client(server_.port());
    for (int step = 1; step <= n; ++step) Step(client, step);
    qdx_set_timeout(client.record(), 1000);
    SendStep(client, n + 1);
    EXPECT_EQ(client.WaitEnded(), QDXERR_TIMEOUT) << "the client heard nothing for its whole time-out";
    EXPECT_EQ(client.Receive(0), nullptr) << "the request went unanswered";
}

INSTANTIATE_TEST_SUITE_P(Counts, QdxdSilentAfter, ::testing::Values(0, 3, 4));

class QdxdOverlongAfter : public QdxdFixture, public ::testing::WithParamInterface<int> {};

TEST_P(QdxdOverlongAfter, TheClientRefusesTheLengthAfterNAnswers) {
    const int n = GetParam();
    ASSERT_TRUE(StartServer({"--overlong-after", std::to_string(n)}));
    RawClient client(server_.port());
    for (int step = 1; step <= n; ++step) Step(client, step);
    EXPECT_EQ(client.WaitEnded(), QDXERR_INVALIDFORMAT);
    EXPECT_EQ(client.Receive(0), nullptr);
}

// Not right after the key exchange: the header would come under the new key before this
// client switched to it, and the test would read a random length.
INSTANTIATE_TEST_SUITE_P(Counts, QdxdOverlongAfter, ::testing::Values(0, 1, 3, 4));

struct LogoutCase {
    int after;
    int error;
};

class QdxdLogoutAfter : public QdxdFixture, public ::testing::WithParamInterface<LogoutCase> {};

TEST_P(QdxdLogoutAfter, SendsLogoutUnaskedThenAnswersOnlyLogout) {
    const LogoutCase& c = GetParam();
    ASSERT_TRUE(StartServer(
        {"--logout-after", std::to_string(c.after), "--logout-error", std::to_string(c.error)}));
    RawClient client(server_.port());
    for (int step = 1; step <= c.after; ++step) Step(client, step);
    QDXErrorBody unasked;
    unasked.Error = 255;
    if (Packet p = client.Expect(QDX_LOGOUT)) {
        EXPECT_EQ(qdx_read_header(p.get()).Seq, 0) << "sent unasked";
        ASSERT_TRUE(qdx_read_pkt_logout_reply(Bytes(p), unasked).ok());
    }
    EXPECT_EQ(unasked.Error, c.error);

    client.Send(qdx_pkt_gettables(client.NextSeq()));
    const int16_t seq = client.NextSeq();
    client.Send(qdx_pkt_logout(seq));
    QDXErrorBody answer;
    if (Packet p = client.Expect(QDX_LOGOUT)) {
        EXPECT_EQ(qdx_read_header(p.get()).Seq, seq) << "the tables were not announced";
        ASSERT_TRUE(qdx_read_pkt_logout_reply(Bytes(p), answer).ok());
    }
    EXPECT_EQ(answer.Error, QDXERR_NOERROR);
    EXPECT_EQ(client.WaitEnded(), QDXERR_UNKNOWNERROR);
}

INSTANTIATE_TEST_SUITE_P(Cases, QdxdLogoutAfter,
                         ::testing::Values(LogoutCase{3, QDXERR_NOERROR}, LogoutCase{3, QDXERR_SESSIONLOST},
                                           LogoutCase{4, QDXERR_ACCOUNTUNAVAILABLE}, LogoutCase{4, QDXERR_INTERNAL}));

class QdxdRefuseLogins : public QdxdFixture, public ::testing::WithParamInterface<int> {};

TEST_P(QdxdRefuseLogins, EveryLoginGetsTheChosenCode) {
    const int code = GetParam();
    ASSERT_TRUE(StartServer({"--refuse-logins", std::to_string(code)}));
    for (int attempt = 0; attempt < 2; ++attempt) {
        RawClient client(server_.port());
        ASSERT_EQ(client.Handshake().Error, 0);
        ASSERT_EQ(client.ExchangeKeys(), 0);
        EXPECT_EQ(client.Login("d", "test", "secret"), code);
        EXPECT_EQ(client.Login("r", "real", "pa:ss"), code);
        // Not logged in: a table request is out of turn.
        client.Send(qdx_pkt_gettables(client.NextSeq()));
        QDXErrorBody answer;
        if (Packet p = client.Expect(QDX_LOGOUT)) {
            ASSERT_TRUE(qdx_read_pkt_logout_reply(Bytes(p), answer).ok());
        }
        EXPECT_EQ(answer.Error, QDXERR_UNEXPECTEDPACKET);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, QdxdRefuseLogins,
                         ::testing::Values(QDXERR_ACCOUNTUNAVAILABLE, QDXERR_LOGINSDISABLED, QDXERR_ACCOUNTLOCKED,
                                           QDXERR_CONNLIMITEXCEEDED));

TEST_F(QdxdFixture, HooksActOnEveryConnectionByItsOwnCount) {
    ASSERT_TRUE(StartServer({"--drop-after", "4"}));
    RawClient first(server_.port());
    for (int step = 1; step <= 3; ++step) Step(first, step);
    RawClient second(server_.port());
    for (int step = 1; step <= 3; ++step) Step(second, step);
    Step(first, 4);
    EXPECT_EQ(first.WaitEnded(), QDXERR_UNKNOWNERROR);
    EXPECT_EQ(second.record()->error, 0) << "the second connection has had only three packets";
    Step(second, 4);
    EXPECT_EQ(second.WaitEnded(), QDXERR_UNKNOWNERROR);
}

}  // namespace
}  // namespace qdxd_test
