// The protocol as one client sees it: the handshake, the key exchange, the login, then
// the tables. Takes the client's packets one by one and answers through a sink; knows
// nothing of sockets or threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qdx/wire/packet_parse.h"
#include "qdx/wire/rc4_cipher.h"
#include "quote_stream.h"
#include "server_context.h"

namespace qdxd {

// Where a session's answers go. Each call takes over the packet (a malloc'ed block).
class PacketSink {
public:
    virtual ~PacketSink() = default;
    virtual void Send(uint8_t* packet) = 0;
    // Sends the packet under the current key; everything after it, both ways, runs under
    // the new one.
    virtual void SendThenSetKey(uint8_t* packet, const uint8_t key[QDX_KEY_SIZE]) = 0;
};

enum class SessionStep {
    kContinue,
    kClose,  // the answers are queued; close the connection once they are out
};

class ClientSession {
public:
    // label starts every log line of this session ("client 3").
    ClientSession(const ServerContext& context, PacketSink& sink, std::string label);

    // One packet from the client (at least its header's Length bytes); it stays the
    // caller's.
    SessionStep Handle(const uint8_t* packet);

    bool logged_in() const { return stage_ == Stage::kLoggedIn; }
    // Pushes the news items published since this client last got its rows; the pace at
    // which to call it (0: no need).
    void PublishNews();
    std::chrono::milliseconds NewsPace() const;
    // The client has read "UserQuotes": from now on it is sent the table's live updates.
    bool StreamingQuotes() const { return quotes_ != nullptr; }
    // The next `count` updates of "UserQuotes" (client_session_quotes.cpp).
    void SendQuoteUpdates(int count);

    // Three refused logins on one connection, and every later login is refused unchecked.
    static constexpr int kLoginTries = 3;

private:
    enum class Stage { kNew, kHandshaken, kEncrypted, kLoggedIn };

    SessionStep HandleBeforeLogin(QDXPacketBytes packet);
    SessionStep HandleLoggedIn(QDXPacketBytes packet);
    SessionStep Handshake(QDXPacketBytes packet);
    SessionStep SetEncryption(QDXPacketBytes packet);
    SessionStep Login(QDXPacketBytes packet);
    SessionStep Logout(QDXPacketBytes packet);
    SessionStep GetTables(QDXPacketBytes packet);
    SessionStep GetOptions(QDXPacketBytes packet);
    SessionStep SaveOptions(QDXPacketBytes packet);
    SessionStep GetKeys(QDXPacketBytes packet);
    SessionStep SetKeyValue(QDXPacketBytes packet);
    SessionStep GetKeyValue(QDXPacketBytes packet);
    SessionStep GetItems(QDXPacketBytes packet);
    SessionStep ItemDetails(QDXPacketBytes packet);
    SessionStep Profile(QDXPacketBytes packet);
    SessionStep RefuseEdit(QDXPacketBytes packet);
    // A row added to "UserQuotes" follows its instrument; other tables refuse edits.
    SessionStep AddItem(QDXPacketBytes packet);
    SessionStep Debug(QDXPacketBytes packet);

    // Answers a malformed packet with QDX_LOGOUT (QDXERR_INVALIDPACKET) and ends.
    SessionStep Malformed(QDXPacketBytes packet, const QDXStatus& status);
    // Answers a packet the login sequence does not allow now with QDX_LOGOUT
    // (QDXERR_UNEXPECTEDPACKET) and ends.
    SessionStep OutOfTurn(QDXPacketBytes packet);
    // QDX_ACKNOWLEDGE with the error code.
    SessionStep Acknowledge(int16_t seq, int error);

    uint8_t* GroupReply(int16_t seq, const ServedTable& table, const QDXItemRangeBody& request);
    uint8_t* BarGroupReply(int16_t seq, const ServedTable& table, const QDXItemRangeBody& request);
    uint8_t* SnapGroupReply(int16_t seq, const ServedTable& table);
    void StartQuotes(const ServedTable& table);
    // This client's "UserQuotes" rows, made from the table at first use.
    std::vector<QDXRecord>& UserQuotes(const ServedTable& table);
    int32_t ServerTime() const;
    const QDXValue* KeyValue(int16_t table_id, int16_t key_id) const;

    void Send(uint8_t* packet, const char* what);
    void Log(const std::string& text) const;

    const ServerContext& context_;
    PacketSink& sink_;
    std::string label_;
    Stage stage_ = Stage::kNew;
    int refused_logins_ = 0;
    std::string user_;
    std::string common_options_;
    std::map<int16_t, std::vector<QDXValue>> key_values_;  // per bar table, by key id - 1
    std::vector<std::string> profiles_ = {"Default"};
    std::string profile_ = "Default";
    int32_t news_sent_ = -1;  // news items this client has; -1 until it asks for them
    std::unique_ptr<QuoteStream> quotes_;
    std::optional<std::vector<QDXRecord>> user_quotes_;
    int16_t quotes_table_ = 0;
};

}  // namespace qdxd
