// A QDX server played by the test itself, on the transport's listening side over
// loopback: it answers the login with a real key exchange and then sends whatever
// packet the test builds, malformed ones included, and shows what the session sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_parse.h"
#include "qdx/wire/session_key.h"
#include "qdx/wire/transport.h"
#include "tests/qdx/session/session_fixture.h"

namespace session_test {

inline constexpr int kPeerWaitMs = 5000;

class ScriptedPeer {
public:
    ScriptedPeer() : listener_(qdx_listen("127.0.0.1", 0)) {
        EXPECT_NE(listener_, nullptr);
        EXPECT_EQ(listener_->error, 0);
        std::string reason;
        key_ = qdx_server_key_generate(512, &reason);
        EXPECT_NE(key_, nullptr) << reason;
    }
    ~ScriptedPeer() {
        if (connection_) qdx_close(connection_, false);
        qdx_listener_close(listener_);
        qdx_server_key_free(key_);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return listener_->port; }
    tagQDXSOCKSTRUCT* connection() const { return connection_; }

    bool Accept() { return qdx_accept(listener_, kPeerWaitMs, &connection_) == 0; }

    // The next packet from the session, as bytes; empty when none came in time.
    // The event loop runs meanwhile, so the session can answer.
    std::vector<uint8_t> Receive(int wait_ms = kPeerWaitMs) {
        uint8_t* packet = nullptr;
        WaitFor(
            [&] {
                if (packet == nullptr) packet = qdx_recv(connection_);
                return packet != nullptr;
            },
            wait_ms);
        if (packet == nullptr) return {};
        std::vector<uint8_t> bytes(packet, packet + qdx_packet_length(packet));
        std::free(packet);
        return bytes;
    }
    // The next packet with that opcode, skipping others.
    std::vector<uint8_t> ReceiveOpcode(uint8_t opcode) {
        for (;;) {
            std::vector<uint8_t> bytes = Receive();
            if (bytes.empty() || bytes[QDX_OFS_OPCODE] == opcode) return bytes;
        }
    }

    bool Send(uint8_t* packet) {
        if (packet == nullptr) return false;
        if (qdx_send(connection_, packet) != 0) {
            std::free(packet);
            return false;
        }
        return true;
    }
    // Bytes sent as they are, header included: they may lie about their length.
    bool SendBytes(const std::vector<uint8_t>& bytes) {
        auto* packet = static_cast<uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(packet, bytes.data(), bytes.size());
        return Send(packet);
    }

    // Plays the server's side of the handshake, the key exchange and the login; the
    // session is logged in once it has taken the login answer.
    void Login(TQDXSck& session, uint8_t login_error = 0) {
        ASSERT_TRUE(session.DoLogin(false));
        Serve(session, login_error);
    }
    // The same once the session has connected by itself (from its login window).
    void Serve(TQDXSck& session, uint8_t login_error = 0) {
        ASSERT_TRUE(Accept());
        ASSERT_FALSE(Receive().empty()) << "no handshake";
        const std::vector<uint8_t> modulus = qdx_server_key_modulus(key_);
        ASSERT_TRUE(Send(qdx_pkt_handshake_reply(0, {3, 2, 1}, 0, modulus)));
        const std::vector<uint8_t> request = ReceiveOpcode(QDX_SETENCRYPTION);
        QDXSetEncryptionRequest body;
        ASSERT_TRUE(qdx_read_pkt_setencryption(request, body).ok());
        uint8_t session_key[QDX_KEY_SIZE];
        ASSERT_EQ(qdx_decrypt_session_key(key_, body.EncryptedKey.data(), body.EncryptedKey.size(), session_key), 0);
        ASSERT_TRUE(Send(qdx_pkt_setencryption_reply(0, 0)));
        qdx_flush(connection_);
        qdx_set_key(connection_, session_key);
        const std::vector<uint8_t> login = ReceiveOpcode(QDX_LOGIN);
        ASSERT_FALSE(login.empty());
        QDXLoginRequest credentials;
        ASSERT_TRUE(qdx_read_pkt_login(login, credentials).ok());
        last_login_ = credentials;
        ASSERT_TRUE(Send(qdx_pkt_login_reply(0, login_error)));
        const int wanted = login_error == 0 ? QDX_STATE_LOGGED_IN : QDX_STATE_DISCONNECTED;
        ASSERT_TRUE(WaitFor([&] { return session.ConnState() == wanted; }));
    }

    const QDXLoginRequest& last_login() const { return last_login_; }

private:
    qdx_listener* listener_;
    qdx_server_key* key_ = nullptr;
    tagQDXSOCKSTRUCT* connection_ = nullptr;
    QDXLoginRequest last_login_;
};

inline int16_t SeqOf(const std::vector<uint8_t>& packet) { return qdx_read_header(packet.data()).Seq; }

}  // namespace session_test
