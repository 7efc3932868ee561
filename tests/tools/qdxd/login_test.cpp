// The login sequence against the real server: handshake, key exchange, accounts, the
// order of the steps, logout, and what the log keeps of it.
#include <gtest/gtest.h>

#include "qdxd_test_support.h"

namespace qdxd_test {
namespace {

// Tests the server's login sequence against a real qdxd process, started by QdxdFixture either
// through StartServer or through server_.Start with explicit options and the fixture's log file.
// Each test connects a RawClient and takes the steps in order, Handshake then ExchangeKeys then
// Login, stopping early or sending a request out of turn where a case needs it. Two parameterized
// suites cover the steps: one takes account verdicts from a table of LoginCase values, the other
// takes requests the sequence does not allow yet. A refusal of a login keeps the connection open,
// while an out-of-turn request ends it with a QDX_LOGOUT reply.
class QdxdLogin : public QdxdFixture {};

TEST_F(QdxdLogin, HandshakeCarriesVersionAndModulusOfTheKeySize) {
    // Each key size gets its own server, and the Stop at the end of the body makes room for the
    // next Start.
    for (const int bits : {512, 1024}) {
        ASSERT_TRUE(server_.Start({"--key-bits", std::to_string(bits), "--accounts", accounts_}, server_log_)) << server_.error();
        RawClient client(server_.port());
        const QDXHandshakeReply reply = client.Handshake();
        EXPECT_EQ(reply.Error, 0);
        EXPECT_EQ(reply.ServerVersion, (QDXVersion{1, 0, 0}));
        // The modulus is sent in whole bytes: 512 bits give 64 bytes and 1024 bits give 128.
        ASSERT_EQ(reply.Modulus.size(), static_cast<size_t>(bits / 8));
        // A first byte of at least 0x80 has its top bit set, so the modulus uses all its bits
        // rather than fitting in a shorter length.
        EXPECT_GE(reply.Modulus[0], 0x80) << "the modulus has its full size";
        EXPECT_EQ(client.ExchangeKeys(), 0);
        // The streams switched on both sides: a login goes through under the new key.
        EXPECT_EQ(client.Login("d", "test", "secret"), 0);
        EXPECT_EQ(server_.Stop(), 0);
    }
}

// One login attempt: prefix, user and password go to RawClient::Login as given, and expected is
// the QDXERR_ code the server must answer with.
struct LoginCase {
    const char* prefix;
    const char* user;
    const char* password;
    int expected;
};

class QdxdLoginCases : public QdxdFixture, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(QdxdLoginCases, AnswersTheAccountsFileVerdict) {
    ASSERT_TRUE(StartServer());
    const LoginCase& c = GetParam();
    RawClient client(server_.port());
    ASSERT_EQ(client.Handshake().Error, 0);
    ASSERT_EQ(client.ExchangeKeys(), 0);
    EXPECT_EQ(client.Login(c.prefix, c.user, c.password), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, QdxdLoginCases,
    ::testing::Values(LoginCase{"d", "test", "secret", QDXERR_NOERROR},
                      LoginCase{"", "dtest", "secret", QDXERR_NOERROR},      // prefix and name are joined
                      LoginCase{" d ", " test ", "secret", QDXERR_NOERROR},  // and trimmed by the client
                      LoginCase{"d", "test", "wrong", QDXERR_INVALIDLOGIN},
                      LoginCase{"d", "test", "secret ", QDXERR_INVALIDLOGIN},  // the password is exact
                      LoginCase{"d", "test", "", QDXERR_INVALIDLOGIN},
                      LoginCase{"r", "test", "secret", QDXERR_INVALIDLOGIN},  // another prefix, another account
                      LoginCase{"d", "Test", "secret", QDXERR_INVALIDLOGIN},
                      LoginCase{"r", "real", "pa:ss", QDXERR_NOERROR},  // a colon inside the password
                      LoginCase{"r", "real", "pa", QDXERR_INVALIDLOGIN},
                      LoginCase{"", "old", "", QDXERR_NOERROR},     // an account with an empty password
                      LoginCase{"c", "demo", "Zz9!", QDXERR_NOERROR},  // a line ending in CR LF
                      LoginCase{"x", "nobody", "secret", QDXERR_INVALIDLOGIN},
                      LoginCase{"", "#", "", QDXERR_INVALIDLOGIN}));  // comment lines are no accounts

// Three wrong passwords use up the connection's tries, so on the fourth even the right password is
// refused.
TEST_F(QdxdLogin, ThreeRefusedLoginsLockTheConnection) {
    ASSERT_TRUE(StartServer());
    RawClient client(server_.port());
    ASSERT_EQ(client.Handshake().Error, 0);
    ASSERT_EQ(client.ExchangeKeys(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.Login("d", "test", "guess" + std::to_string(i)), QDXERR_INVALIDLOGIN);
    EXPECT_EQ(client.Login("d", "test", "secret"), QDXERR_INVALIDLOGIN);

    // A new connection starts with three tries again.
    RawClient second(server_.port());
    // LogIn takes the whole sequence with the default account, so success shows the lock stayed on
    // the first connection.
    EXPECT_TRUE(second.LogIn());
}

TEST_F(QdxdLogin, ARefusedLoginCanBeFollowedByARightOne) {
    ASSERT_TRUE(StartServer());
    RawClient client(server_.port());
    ASSERT_EQ(client.Handshake().Error, 0);
    ASSERT_EQ(client.ExchangeKeys(), 0);
    EXPECT_EQ(client.Login("d", "test", "wrong"), QDXERR_INVALIDLOGIN);
    EXPECT_EQ(client.Login("d", "test", "secret"), QDXERR_NOERROR);
    // Getting kServedTables tables shows the session is really logged in, not merely answered with
    // NOERROR.
    EXPECT_EQ(client.Tables().size(), kServedTables);
}

TEST_F(QdxdLogin, WithoutAnAccountsFileEveryLoginIsRefused) {
    // Started without --accounts, so the server has no account to match.
    ASSERT_TRUE(server_.Start({"--key-bits", "512"}, server_log_)) << server_.error();
    RawClient client(server_.port());
    ASSERT_EQ(client.Handshake().Error, 0);
    ASSERT_EQ(client.ExchangeKeys(), 0);
    EXPECT_EQ(client.Login("d", "test", "secret"), QDXERR_INVALIDLOGIN);
    EXPECT_EQ(client.Login("", "", ""), QDXERR_INVALIDLOGIN);
}

TEST_F(QdxdLogin, ASessionKeyThatDoesNotDecryptIsRefusedAndTheKeyStays) {
    ASSERT_TRUE(StartServer());
    RawClient client(server_.port());
    ASSERT_EQ(client.Handshake().Error, 0);
    // 64 bytes of one repeated value, which the server cannot decrypt into a session key.
    const std::vector<uint8_t> garbage(64, 0x5A);
    EXPECT_EQ(client.ExchangeKeys(&garbage), QDXERR_ENCRYPTIONINVALID);
    // The streams still run on the first key: a proper exchange follows and works.
    EXPECT_EQ(client.ExchangeKeys(), 0);
    EXPECT_EQ(client.Login("d", "test", "secret"), 0);
}

// A request the login sequence does not allow yet ends the connection with QDX_LOGOUT.
struct OutOfTurnCase {
    const char* name;
    // Only the steps up to this one are taken before the request is sent.
    int steps_done;  // 0 none, 1 handshake, 2 and key exchange
    // Builds the out-of-turn packet for the sequence number the client hands it.
    uint8_t* (*request)(int16_t seq);
};

class QdxdOutOfTurn : public QdxdFixture, public ::testing::WithParamInterface<OutOfTurnCase> {};

TEST_P(QdxdOutOfTurn, EndsTheConnectionWithUnexpectedPacket) {
    ASSERT_TRUE(StartServer());
    const OutOfTurnCase& c = GetParam();
    RawClient client(server_.port());
    if (c.steps_done >= 1) {
        ASSERT_EQ(client.Handshake().Error, 0);
    }
    if (c.steps_done >= 2) {
        ASSERT_EQ(client.ExchangeKeys(), 0);
    }
    client.Send(c.request(client.NextSeq()));
    QDXErrorBody answer;
    // Expect returns null when no QDX_LOGOUT arrives, and then answer is left unread.
    if (Packet p = client.Expect(QDX_LOGOUT)) {
        ASSERT_TRUE(qdx_read_pkt_logout_reply(Bytes(p), answer).ok());
    }
    EXPECT_EQ(answer.Error, QDXERR_UNEXPECTEDPACKET);
    EXPECT_EQ(client.WaitEnded(), QDXERR_UNKNOWNERROR) << "the server closed the connection";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, QdxdOutOfTurn,
    ::testing::Values(
        OutOfTurnCase{"TablesBeforeHandshake", 0, [](int16_t seq) { return qdx_pkt_gettables(seq); }},
        OutOfTurnCase{"LoginBeforeHandshake", 0,
                      [](int16_t seq) { return qdx_pkt_login(seq, 0, "dtest\nsecret"); }},
        OutOfTurnCase{"LoginBeforeKeyExchange", 1,
                      [](int16_t seq) { return qdx_pkt_login(seq, 0, "dtest\nsecret"); }},
        OutOfTurnCase{"SecondHandshake", 1,
                      [](int16_t seq) { return qdx_pkt_handshake(seq, QDXVersion{4, 0, 0}, 10); }},
        OutOfTurnCase{"ItemsBeforeLogin", 2, [](int16_t seq) { return qdx_pkt_getitems(seq, 1, 0, 0, 0); }}),
    [](const ::testing::TestParamInfo<OutOfTurnCase>& info) { return std::string(info.param.name); });

TEST_F(QdxdLogin, LogoutIsAnsweredAndTheServerCloses) {
    ASSERT_TRUE(StartServer());
    RawClient client(server_.port());
    ASSERT_TRUE(client.LogIn());
    const int16_t seq = client.NextSeq();
    client.Send(qdx_pkt_logout(seq));
    QDXErrorBody answer;
    // 255 is preset so that a missing reply cannot pass as QDXERR_NOERROR.
    answer.Error = 255;
    if (Packet p = client.Expect(QDX_LOGOUT)) {
        // The reply carries the logout's own sequence number, so it answers the request and is not
        // sent unasked.
        EXPECT_EQ(qdx_read_header(p.get()).Seq, seq);
        ASSERT_TRUE(qdx_read_pkt_logout_reply(Bytes(p), answer).ok());
    }
    EXPECT_EQ(answer.Error, QDXERR_NOERROR);
    // After the reply the server closes the connection, which the client sees as
    // QDXERR_UNKNOWNERROR.
    EXPECT_EQ(client.WaitEnded(), QDXERR_UNKNOWNERROR);
}

TEST_F(QdxdLogin, TheLogNamesUsersButNeverPasswordsOrTheAccountsFile) {
    const std::string log = dir_.path() + "/qdxd.log";
    // --verbose also traces the packets, checked below through the QDX_LOGIN name.
    ASSERT_TRUE(StartServer({"--verbose", "--log", log}));
    {
        RawClient wrong(server_.port());
        ASSERT_EQ(wrong.Handshake().Error, 0);
        ASSERT_EQ(wrong.ExchangeKeys(), 0);
        EXPECT_EQ(wrong.Login("d", "test", "Hunter2-wrong"), QDXERR_INVALIDLOGIN);
        RawClient right(server_.port());
        ASSERT_TRUE(right.LogIn("r", "real", "pa:ss"));
        right.Send(qdx_pkt_logout(right.NextSeq()));
        // The reply is awaited before WaitEnded, so the logout is handled before the connection
        // ends.
        right.Expect(QDX_LOGOUT);
        EXPECT_EQ(right.WaitEnded(), QDXERR_UNKNOWNERROR);
    }
    // The log is read only after the server stopped, when everything it writes is in the file.
    ASSERT_EQ(server_.Stop(), 0);
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("'dtest' refused"), std::string::npos) << text;
    EXPECT_NE(text.find("'rreal' logged in"), std::string::npos) << text;
    EXPECT_NE(text.find("QDX_LOGIN"), std::string::npos) << "the packets were traced";
    // Besides the passwords tried here, the list holds those of other accounts and the folder of
    // the accounts file, and none of them may appear anywhere in the log.
    for (const char* secret : {"Hunter2-wrong", "pa:ss", "secret", "Zz9!", dir_.path().c_str()})
        EXPECT_EQ(text.find(secret), std::string::npos) << "the log shows " << secret << ":\n" << text;
}

}  // namespace
}  // namespace qdxd_test
