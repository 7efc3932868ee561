/*
 * Runs one client connection of the QDX server. Handle takes each whole packet and moves the
 * session through handshake, session key and login, then dispatches logged-in requests; replies go
 * out through the PacketSink, and the returned SessionStep tells the caller whether to close. Key
 * values, common options, profiles and the news count are kept per session and seeded from the
 * shared ServerContext, so a client's changes last only as long as its connection. A malformed
 * body, or a packet out of turn before login, closes the connection with a logout reply.
 */
#include "client_session.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <ctime>

#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_header.h"
#include "qdx/wire/packet_names.h"
#include "qdx/wire/packet_selection.h"
#include "qdx/wire/packet_text.h"
#include "qdx/wire/packet_trace.h"

namespace qdxd {

namespace {

// Room for records in one QDX_ADDITEMGROUP: the header, the table id and the count go
// first, and the count is an int16.
constexpr size_t kGroupBudget = QDX_MAX_PACKET_LENGTH - QDX_HEADER_SIZE - 4;
// The record count in a group is an int16, so no group holds more than INT16_MAX records, however
// small they are.
constexpr size_t kGroupMaxRecords = INT16_MAX;

size_t EncodedSize(const QDXValue& value) {
    // A blob value takes two bytes more in the packet than its Size reports.
    return static_cast<size_t>(value.Size()) + (value.Type() == QDX_TYPE_BLOB ? 2 : 0);
}

size_t EncodedSize(const QDXRecord& record) {
    // Each record costs four bytes before its values.
    size_t size = 4;
    for (const QDXValue& value : record.Values) size += EncodedSize(value);
    return size;
}

// Shortens the range until its records fit one group: from the end when the request
// named a first record (the client reads on from there), else from the start, so that
// "the last N" stays the last.
QDXRecordRange FitGroup(std::span<const QDXRecord> records, QDXRecordRange range, bool keep_head) {
    size_t used = 0;
    size_t taken = 0;
    while (taken < range.size() && taken < kGroupMaxRecords) {
        const size_t at = keep_head ? range.begin + taken : range.end - 1 - taken;
        const size_t size = EncodedSize(records[at]);
        // Stops at the first record that would overflow the budget, even if a later, smaller one
        // would fit, so the kept records stay contiguous.
        if (used + size > kGroupBudget) break;
        used += size;
        ++taken;
    }
    return keep_head ? QDXRecordRange{range.begin, range.begin + taken} : QDXRecordRange{range.end - taken, range.end};
}

// The selection rule of QDX_GETITEMS over the bars at positions [from, total) of a series,
// whose record ids are their positions + 1; the same rule qdx_select_records applies to
// a list of records, without making the records.
QDXRecordRange KeyedPositions(size_t from, size_t total, int count, int32_t first_id, int32_t last_id) {
    // Needs from <= total; the result always lies within [from, total).
    const int64_t n = static_cast<int64_t>(total - from);
    const int64_t wanted = count <= 0 ? n : std::min<int64_t>(n, count);
    // A record id is its position + 1, so first_id becomes an offset into the slice. Example: from
    // = 10 and first_id = 12 give start 1, the bar at position 11.
    const int64_t start = std::clamp<int64_t>(int64_t{first_id} - static_cast<int64_t>(from) - 1, 0, n);
    // stop is exclusive. Example: from = 10 and last_id = 15 give stop 5, which takes in position
    // 14, the bar with id 15.
    const int64_t stop = std::clamp<int64_t>(int64_t{last_id} - static_cast<int64_t>(from), 0, n);
    int64_t begin = 0;
    int64_t end = 0;
    // With both ids given, the whole span is returned and count is ignored; a last id before the
    // first gives an empty range, not a reversed one.
    if (first_id != 0 && last_id != 0) {
        begin = start;
        end = std::max(start, stop);
    } else if (last_id != 0) {
        // With only a last id, up to count records end at it.
        begin = stop - std::min(stop, wanted);
        end = stop;
    } else if (first_id != 0) {
        begin = start;
        end = start + std::min(n - start, wanted);
    } else {
        // With no ids, the last count records are taken. Example: n = 100 and count = 20 give
        // positions 80 to 100 of the slice.
        begin = n - wanted;
        end = n;
    }
    return {from + static_cast<size_t>(begin), from + static_cast<size_t>(end)};
}

// A user name for the log: quoted, control characters escaped, cut short.
std::string UserText(std::string_view user) {
    std::string text = "'";
    text += Printable(user, 80);
    text += "'";
    return text;
}

std::string FieldText(const QDXFieldDef& field, const QDXValue& value) {
    if (field.Enumerated()) {
        std::string text;
        // Enumerated fields are shown as their enumeration text, not as the stored number.
        qdx_enumeration_text(field.Enumeration, static_cast<int>(value.AsInt64()), text);
        return text;
    }
    return qdx_value_text(value, field.Flags);
}

}  // namespace

ClientSession::ClientSession(const ServerContext& context, PacketSink& sink, std::string label)
    : context_(context), sink_(sink), label_(std::move(label)), common_options_(context.common_options) {
    // Every keyed table starts with its definitions' default values. Tables without keys get no
    // entry, so KeyValue returns null for them.
    for (const ServedTable& table : context_.tables->Tables()) {
        if (table.keys.empty()) continue;
        std::vector<QDXValue>& values = key_values_[table.id];
        for (const QDXKeyDef& key : table.keys) values.push_back(key.Value);
    }
}

void ClientSession::Log(const std::string& text) const { context_.log->Write(label_ + ": " + text); }

void ClientSession::Send(uint8_t* packet, const char* what) {
    // A reply that fails to build is replaced by an error acknowledgement with seq 0; if even that
    // fails, nothing is sent.
    if (packet == nullptr) {
        Log(std::string("could not build the answer: ") + what);
        packet = qdx_pkt_setencryption_reply(0, QDXERR_INTERNAL);
        if (packet == nullptr) return;
    }
    if (context_.verbose)
        Log(">> " + qdx_trace_packet(QDXPacketBytes(packet, static_cast<size_t>(qdx_packet_length(packet))),
                                     QDX_TO_CLIENT));
    sink_.Send(packet);
}

SessionStep ClientSession::Acknowledge(int16_t seq, int error) {
    Send(qdx_pkt_setencryption_reply(seq, static_cast<uint8_t>(error)), "QDX_ACKNOWLEDGE");
    return SessionStep::kContinue;
}

SessionStep ClientSession::Malformed(QDXPacketBytes packet, const QDXStatus& status) {
    Log(std::string("malformed ") + qdx_opcode_name(qdx_packet_opcode(packet.data())) + " (" + status.message +
        "); closing the connection");
    Send(qdx_pkt_logout_reply(0, QDXERR_INVALIDPACKET), "QDX_LOGOUT");
    return SessionStep::kClose;
}

SessionStep ClientSession::OutOfTurn(QDXPacketBytes packet) {
    Log(std::string("unexpected ") + qdx_opcode_name(qdx_packet_opcode(packet.data())) +
        " before login; closing the connection");
    Send(qdx_pkt_logout_reply(0, QDXERR_UNEXPECTEDPACKET), "QDX_LOGOUT");
    return SessionStep::kClose;
}

SessionStep ClientSession::Handle(const uint8_t* data) {
    // The transport hands over whole packets only, Length bytes of 12 or more.
    const QDXPacketBytes packet(data, static_cast<size_t>(std::max(qdx_packet_length(data), QDX_HEADER_SIZE)));
    if (context_.verbose) Log("<< " + qdx_trace_packet(packet, QDX_TO_SERVER));
    // Logout is accepted at any stage and always ends the session.
    if (qdx_packet_opcode(data) == QDX_LOGOUT) return Logout(packet);
    return stage_ == Stage::kLoggedIn ? HandleLoggedIn(packet) : HandleBeforeLogin(packet);
}

SessionStep ClientSession::HandleBeforeLogin(QDXPacketBytes packet) {
    const uint8_t opcode = qdx_packet_opcode(packet.data());
    // Each setup packet is taken only at its own stage, so a repeated or skipped step closes the
    // connection.
    if (opcode == QDX_HANDSHAKE && stage_ == Stage::kNew) return Handshake(packet);
    if (opcode == QDX_SETENCRYPTION && stage_ == Stage::kHandshaken) return SetEncryption(packet);
    if (opcode == QDX_LOGIN && stage_ == Stage::kEncrypted) return Login(packet);
    return OutOfTurn(packet);
}

SessionStep ClientSession::HandleLoggedIn(QDXPacketBytes packet) {
    const QDXPacketHeader header = qdx_read_header(packet.data());
    switch (header.Opcode) {
        case QDX_GETTABLES: return GetTables(packet);
        case QDX_GETOPTIONS: return GetOptions(packet);
        case QDX_SAVEOPTIONS: return SaveOptions(packet);
        case QDX_GETKEYS: return GetKeys(packet);
        case QDX_SETKEYVALUE: return SetKeyValue(packet);
        case QDX_GETKEYVALUE: return GetKeyValue(packet);
        case QDX_GETITEMS: return GetItems(packet);
        case QDX_ITEMDETAILS: return ItemDetails(packet);
        case QDX_PROFILE: return Profile(packet);
        case QDX_ADDITEMBYTABLE: return AddItem(packet);
        case QDX_DELETEITEMBYTABLE:
        case QDX_UPDATEITEMBYTABLE:
        case QDX_DELITEMGROUP:
        case QDX_UPDATEITEMPART: return RefuseEdit(packet);
        case QDX_DEBUG: return Debug(packet);
        case QDX_SERVICE: return SessionStep::kContinue;  // discovery runs elsewhere
        case QDX_HANDSHAKE:
        case QDX_SETENCRYPTION:
        case QDX_LOGIN: return Acknowledge(header.Seq, QDXERR_UNEXPECTEDPACKET);
        default: return Acknowledge(header.Seq, QDXERR_UNKNOWNCOMMAND);
    }
}

SessionStep ClientSession::Handshake(QDXPacketBytes packet) {
    QDXHandshakeRequest body;
    const QDXStatus status = qdx_read_pkt_handshake(packet, body);
    if (!status) return Malformed(packet, status);
    Log("handshake from a client of version " + qdx_version_text(body.ClientVersion) + ", application code " +
        std::to_string(body.AppCode));
    // The stage moves on before the reply is built, so a later failure to build it still leaves
    // the session handshaken.
    stage_ = Stage::kHandshaken;
    Send(qdx_pkt_handshake_reply(qdx_read_header(packet.data()).Seq, kServerVersion, QDXERR_NOERROR, context_.modulus),
         "QDX_HANDSHAKE");
    return SessionStep::kContinue;
}

SessionStep ClientSession::SetEncryption(QDXPacketBytes packet) {
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    QDXSetEncryptionRequest body;
    const QDXStatus status = qdx_read_pkt_setencryption(packet, body);
    if (!status) return Malformed(packet, status);
    uint8_t key[QDX_KEY_SIZE];
    std::string reason;
    // A key that fails to decrypt leaves the stage at kHandshaken, so the client may send
    // QDX_SETENCRYPTION again.
    if (qdx_decrypt_session_key(context_.key, body.EncryptedKey.data(), body.EncryptedKey.size(), key, &reason) != 0) {
        Log("the session key does not decrypt: " + reason);
        Send(qdx_pkt_setencryption_reply(seq, QDXERR_ENCRYPTIONINVALID), "QDX_SETENCRYPTION");
        return SessionStep::kContinue;
    }
    stage_ = Stage::kEncrypted;
    // Built here instead of through Send because the key has to go to the sink along with this
    // answer. If the build fails, the key is wiped and the connection closes.
    uint8_t* answer = qdx_pkt_setencryption_reply(seq, QDXERR_NOERROR);
    if (answer == nullptr) {
        OPENSSL_cleanse(key, sizeof key);
        Send(nullptr, "QDX_SETENCRYPTION");
        return SessionStep::kClose;
    }
    if (context_.verbose)
        Log(">> " + qdx_trace_packet(QDXPacketBytes(answer, static_cast<size_t>(qdx_packet_length(answer))),
                                     QDX_TO_CLIENT));
    sink_.SendThenSetKey(answer, key);
    // The local copy of the key is wiped as soon as the sink has it.
    OPENSSL_cleanse(key, sizeof key);
    Log("session key set");
    return SessionStep::kContinue;
}

SessionStep ClientSession::Login(QDXPacketBytes packet) {
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    QDXLoginRequest body;
    const QDXStatus status = qdx_read_pkt_login(packet, body);
    const std::string user = body.User;
    // Check runs only when every earlier condition holds. It runs before the password is wiped,
    // and the password is wiped before any return, including the malformed one.
    const bool accepted = status && context_.refuse_logins == std::nullopt && refused_logins_ < kLoginTries &&
                          context_.accounts != nullptr && context_.accounts->Check(body.User, body.Password);
    OPENSSL_cleanse(body.Password.data(), body.Password.size());
    if (!status) return Malformed(packet, status);

    int error = QDXERR_NOERROR;
    // Refusals are checked in order: a server-wide refusal first, then the per-connection try
    // limit, then bad credentials. Only the last adds to refused_logins_, and once the limit is
    // reached even a right password is refused.
    if (context_.refuse_logins) {
        error = *context_.refuse_logins;
        Log("login of " + UserText(user) + " refused with " + qdx_error_name(error) + " (--refuse-logins)");
    } else if (refused_logins_ >= kLoginTries) {
        error = QDXERR_INVALIDLOGIN;
        Log("login of " + UserText(user) + " refused: too many tries on this connection");
    } else if (!accepted) {
        error = QDXERR_INVALIDLOGIN;
        ++refused_logins_;
        Log("login of " + UserText(user) + " refused: unknown user or wrong password");
    } else {
        stage_ = Stage::kLoggedIn;
        user_ = user;
        Log(UserText(user) + " logged in");
    }
    // A refused login still gets an answer and leaves the connection open for another try.
    Send(qdx_pkt_login_reply(seq, static_cast<uint8_t>(error)), "QDX_LOGIN");
    return SessionStep::kContinue;
}

SessionStep ClientSession::Logout(QDXPacketBytes packet) {
    Log(stage_ == Stage::kLoggedIn ? UserText(user_) + " logged out" : std::string("logout before login"));
    Send(qdx_pkt_logout_reply(qdx_read_header(packet.data()).Seq, QDXERR_NOERROR), "QDX_LOGOUT");
    return SessionStep::kClose;
}

SessionStep ClientSession::GetTables(QDXPacketBytes packet) {
    const QDXStatus status = qdx_read_pkt_gettables(packet);
    if (!status) return Malformed(packet, status);
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    // Sends one QDX_ADDTABLE per announced table, each with the request's seq, and no closing
    // packet. The name is passed for two fields.
    for (const ServedTable* table : context_.announced)
        Send(qdx_pkt_addtable_reply(seq, table->id, table->name.c_str(), table->name.c_str(), table->caption.c_str()),
             "QDX_ADDTABLE");
    return SessionStep::kContinue;
}

SessionStep ClientSession::GetOptions(QDXPacketBytes packet) {
    QDXTableBody body;
    const QDXStatus status = qdx_read_pkt_getoptions(packet, body);
    if (!status) return Malformed(packet, status);
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    // Table 0 holds the common options, answered from this session's copy, which SaveOptions may
    // have changed.
    if (body.TableId == 0) {
        QDXStructure common;
        common.TableId = 0;
        common.Options = common_options_;
        Send(qdx_pkt_getoptions_reply(seq, common), "QDX_GETOPTIONS");
        return SessionStep::kContinue;
    }
    const ServedTable* table = context_.tables->Find(body.TableId);
    if (table == nullptr) return Acknowledge(seq, QDXERR_INVALIDTABLE);
    Send(qdx_pkt_getoptions_reply(seq, table->structure), "QDX_GETOPTIONS");
    return SessionStep::kContinue;
}

SessionStep ClientSession::SaveOptions(QDXPacketBytes packet) {
    QDXOptionsBody body;
    const QDXStatus status = qdx_read_pkt_saveoptions(packet, body);
    if (!status) return Malformed(packet, status);
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    if (body.TableId == 0) {
        // Kept for this connection only: the next login starts from the server's text.
        common_options_ = body.Options;
        return Acknowledge(seq, QDXERR_NOERROR);
    }
    // Saving the options of a real table is refused with access denied; an unknown table gets
    // invalid table.
    return Acknowledge(seq, context_.tables->Find(body.TableId) ? QDXERR_ACCESSDENIED : QDXERR_INVALIDTABLE);
}

SessionStep ClientSession::GetKeys(QDXPacketBytes packet) {
    QDXTableBody body;
    const QDXStatus status = qdx_read_pkt_getkeys(packet, body);
    if (!status) return Malformed(packet, status);
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    const ServedTable* table = context_.tables->Find(body.TableId);
    if (table == nullptr) return Acknowledge(seq, QDXERR_INVALIDTABLE);
    for (const QDXKeyDef& definition : table->keys) {
        QDXKeyDef key = definition;
        // Sends this session's current value of each key, not the definition's default.
        key.Value = *KeyValue(table->id, key.KeyId);
        Send(qdx_pkt_addkey_reply(seq, key), "QDX_ADDKEY");
    }
    return SessionStep::kContinue;
}

const QDXValue* ClientSession::KeyValue(int16_t table_id, int16_t key_id) const {
    const auto found = key_values_.find(table_id);
    // Key ids are 1-based positions in the table's key list, so key 1 is element 0.
    if (found == key_values_.end() || key_id < 1 || static_cast<size_t>(key_id) > found->second.size()) return nullptr;
    return &found->second[static_cast<size_t>(key_id - 1)];
}

SessionStep ClientSession::SetKeyValue(QDXPacketBytes packet) {
    int16_t table_id = 0;
    int16_t key_id = 0;
    // The table and key ids are read before the body because the value's type depends on the key.
    if (!qdx_packet_table_id(packet, table_id) || !qdx_packet_key_id(packet, key_id))
        return Malformed(packet, QDXStatus::Invalid("the body ends before the key id"));
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    const ServedTable* table = context_.tables->Find(table_id);
    if (table == nullptr) return Acknowledge(seq, QDXERR_INVALIDTABLE);
    if (KeyValue(table_id, key_id) == nullptr) return Acknowledge(seq, QDXERR_UNKNOWNKEY);
    // The definition is found by the same position as the stored value, key_id - 1.
    const QDXKeyDef& key = table->keys[static_cast<size_t>(key_id - 1)];
    QDXKeyValueBody body;
    const QDXStatus status = qdx_read_pkt_setkeyvalue(packet, key.Type, table->name, body);
    if (!status) return Malformed(packet, status);
    // The new value is kept for this session only and echoed back in the reply.
    key_values_[table_id][static_cast<size_t>(key_id - 1)] = body.Value;
    Send(qdx_pkt_setkeyvalue_reply(seq, table_id, key_id, body.Value), "QDX_SETKEYVALUE");
    return SessionStep::kContinue;
}

SessionStep ClientSession::GetKeyValue(QDXPacketBytes packet) {
    QDXKeyRefBody body;
    const QDXStatus status = qdx_read_pkt_getkeyvalue(packet, body);
    if (!status) return Malformed(packet, status);
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    if (context_.tables->Find(body.TableId) == nullptr) return Acknowledge(seq, QDXERR_INVALIDTABLE);
    const QDXValue* value = KeyValue(body.TableId, body.KeyId);
    if (value == nullptr) return Acknowledge(seq, QDXERR_UNKNOWNKEY);
    // A key value is answered with a QDX_SETKEYVALUE packet, the same one a set gets.
    Send(qdx_pkt_setkeyvalue_reply(seq, body.TableId, body.KeyId, *value), "QDX_SETKEYVALUE");
    return SessionStep::kContinue;
}

int32_t ClientSession::ServerTime() const {
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) + int64_t{context_.utc_offset_minutes} * 60;
    // The shifted clock is clamped to the int32 range, so a time before 1970 sends 0 and one past
    // INT32_MAX sends INT32_MAX.
    return static_cast<int32_t>(std::clamp<int64_t>(now, 0, INT32_MAX));
}

uint8_t* ClientSession::GroupReply(int16_t seq, const ServedTable& table, const QDXItemRangeBody& request) {
    std::vector<QDXRecord> made;
    std::span<const QDXRecord> records = table.records;
    // Time, user-quote and news tables make their records when asked; every other kind serves the
    // records stored in the table.
    if (table.kind == TableKind::kTime) {
        made.push_back(TimeRecord(ServerTime()));
        records = made;
    } else if (table.kind == TableKind::kUserQuotes) {
        records = UserQuotes(table);
    } else if (table.kind == TableKind::kNews) {
        // Records the count published now, so PublishNews later pushes only items after this
        // point.
        news_sent_ = context_.news->PublishedNow();
        made = context_.news->Records(news_sent_);
        records = made;
    }
    QDXRecordRange range = qdx_select_records(records, request.Count, request.FirstId, request.LastId);
    // A request with a first id keeps the head of the selection; any other request keeps the tail.
    range = FitGroup(records, range, request.FirstId != 0);
    return qdx_pkt_additemgroup_reply(seq, table.id, records.subspan(range.begin, range.size()), 0, 0, 0);
}

uint8_t* ClientSession::BarGroupReply(int16_t seq, const ServedTable& table, const QDXItemRangeBody& request) {
    const bool with_quotes = table.kind == TableKind::kFullBars;
    // This session's name, interval and start keys choose the series and its first bar.
    const std::string name(KeyValue(table.id, kKeyName)->Text());
    const auto minutes = static_cast<int32_t>(KeyValue(table.id, kKeyInterval)->AsInt64());
    const auto start = static_cast<int32_t>(KeyValue(table.id, kKeyStart)->AsInt64());
    const std::shared_ptr<const BarSeries> series = context_.market->Bars(name, minutes);
    QDXRecordRange range{0, 0};
    const size_t record_bytes = BarRecordBytes(with_quotes);
    // Without a series the range stays empty, so the writer below is never called and the null
    // series is never read.
    if (series) {
        // Skips bars that start before the start key, but ids still count from position 0, so a
        // bar's id does not change with the start key.
        const auto first = std::lower_bound(series->begin(), series->end(), start,
                                            [](const Bar& bar, int32_t time) { return bar.start < time; });
        const size_t from = static_cast<size_t>(first - series->begin());
        range = KeyedPositions(from, series->size(), request.Count, request.FirstId, request.LastId);
        // Every bar record has the same size, so the group's limit is a count.
        const size_t limit = std::min(kGroupMaxRecords, kGroupBudget / record_bytes);
        if (range.size() > limit) {
            // Keeps the head when a first id was asked for and the tail otherwise, the same rule
            // FitGroup follows.
            if (request.FirstId != 0)
                range.end = range.begin + limit;
            else
                range.begin = range.end - limit;
        }
    }
    // The bars go from the series into the packet: no record of values on the way.
    return qdx_pkt_additemgroup_reply_from(seq, table.id, range.size(), record_bytes, [&](qdx_buffer* out, size_t i) {
        const size_t at = range.begin + i;
        // The record id is the bar's position + 1, matching the ids KeyedPositions assumes.
        return PutBarRecord(out, static_cast<int32_t>(at + 1), (*series)[at], with_quotes);
    });
}

SessionStep ClientSession::GetItems(QDXPacketBytes packet) {
    QDXItemRangeBody body;
    const QDXStatus status = qdx_read_pkt_getitems(packet, body);
    if (!status) return Malformed(packet, status);
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    const ServedTable* table = context_.tables->Find(body.TableId);
    if (table == nullptr) return Acknowledge(seq, QDXERR_INVALIDTABLE);
    const bool bars = table->kind == TableKind::kBars || table->kind == TableKind::kFullBars;
    // Snap tables ignore the request's count and ids.
    if (table->kind == TableKind::kSnap)
        Send(SnapGroupReply(seq, *table), "QDX_ADDITEMGROUP");
    else
        Send(bars ? BarGroupReply(seq, *table, body) : GroupReply(seq, *table, body), "QDX_ADDITEMGROUP");
    // Quotes start only after the group has gone to Send.
    if (table->kind == TableKind::kUserQuotes) StartQuotes(*table);
    return SessionStep::kContinue;
}

SessionStep ClientSession::ItemDetails(QDXPacketBytes packet) {
    QDXRecordRefBody body;
    const QDXStatus status = qdx_read_pkt_itemdetails(packet, body);
    if (!status) return Malformed(packet, status);
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    const ServedTable* table = context_.tables->Find(body.TableId);
    if (table == nullptr) return Acknowledge(seq, QDXERR_INVALIDTABLE);
    std::vector<QDXRecord> made;
    std::span<const QDXRecord> records = table->records;
    if (table->kind == TableKind::kTime) {
        made.push_back(TimeRecord(ServerTime()));
        records = made;
    }
    if (table->kind == TableKind::kNews) {
        // News ids run from 1 to the count published now; the answer is that item's body as one
        // string.
        if (body.RecordId < 1 || body.RecordId > context_.news->PublishedNow())
            return Acknowledge(seq, QDXERR_INVALIDITEM);
        const QDXValue text = QDXValue::String(context_.news->Body(body.RecordId));
        Send(qdx_pkt_itemdetails_reply(seq, table->id, body.RecordId, text), "QDX_ITEMDETAILS");
        return SessionStep::kContinue;
    }
    // Other tables are searched for the record id one by one.
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const QDXRecord& r) { return r.Id == body.RecordId; });
    if (found == records.end()) return Acknowledge(seq, QDXERR_INVALIDITEM);
    std::string text;
    const std::vector<QDXFieldDef>& fields = table->structure.Fields;
    // One "Caption: value" line per field, ended with CRLF, as far as both the fields and the
    // values reach.
    for (size_t i = 0; i < fields.size() && i < found->Values.size(); ++i)
        text += fields[i].Caption + ": " + FieldText(fields[i], found->Values[i]) + "\r\n";
    Send(qdx_pkt_itemdetails_reply(seq, table->id, body.RecordId, QDXValue::String(text)), "QDX_ITEMDETAILS");
    return SessionStep::kContinue;
}

SessionStep ClientSession::Profile(QDXPacketBytes packet) {
    QDXProfileBody body;
    const QDXStatus status = qdx_read_pkt_profile(packet, body);
    if (!status) return Malformed(packet, status);
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    auto known = [this](const std::string& name) {
        return std::find(profiles_.begin(), profiles_.end(), name) != profiles_.end();
    };
    auto reply = [&](std::span<const std::string> names) {
        Send(qdx_pkt_profile_reply(seq, body.Kind, names), "QDX_PROFILE");
        return SessionStep::kContinue;
    };
    // An empty list gives an empty name, which select refuses and delete does not find.
    const std::string name = body.Names.empty() ? std::string() : body.Names[0];
    switch (body.Kind) {
        case 1:  // select, making it when new
            if (name.empty()) return Acknowledge(seq, QDXERR_INVALIDPROFILE);
            // Selecting an unknown name adds it to the list.
            if (!known(name)) profiles_.push_back(name);
            profile_ = name;
            return reply(body.Names);
        case 2:  // delete
            if (!known(name)) return Acknowledge(seq, QDXERR_INVALIDPROFILE);
            // known(name) has already shown the name is present, so find never returns end here.
            profiles_.erase(std::find(profiles_.begin(), profiles_.end(), name));
            if (profile_ == name) profile_.clear();
            return reply(body.Names);
        case 3:  // rename
            // A rename needs exactly two names: an existing old one and a non-empty new one not
            // already in use.
            if (body.Names.size() != 2 || !known(name) || body.Names[1].empty() || known(body.Names[1]))
                return Acknowledge(seq, QDXERR_INVALIDPROFILE);
            *std::find(profiles_.begin(), profiles_.end(), name) = body.Names[1];
            if (profile_ == name) profile_ = body.Names[1];
            return reply(body.Names);
        case 4:  // save: the profiles live as long as the connection
            // Nothing outlives the connection, so a save stores nothing and answers with an empty
            // list.
            return reply({});
        case 5:
            // Lists every profile of this session.
            return reply(profiles_);
        default:
            return Acknowledge(seq, QDXERR_INVALIDAPPREQUEST);
    }
}

SessionStep ClientSession::RefuseEdit(QDXPacketBytes packet) {
    int16_t table_id = 0;
    if (!qdx_packet_table_id(packet, table_id))
        return Malformed(packet, QDXStatus::Invalid("the body ends before the table id"));
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    // Edits are refused the same way as saving table options: access denied for a served table,
    // invalid table for an unknown one.
    return Acknowledge(seq, context_.tables->Find(table_id) ? QDXERR_ACCESSDENIED : QDXERR_INVALIDTABLE);
}

SessionStep ClientSession::Debug(QDXPacketBytes packet) {
    QDXDebugRequest body;
    const QDXStatus status = qdx_read_pkt_debug(packet, body);
    if (!status) return Malformed(packet, status);
    Log("debug text from the client: " + Printable(body.Text));
    return SessionStep::kContinue;
}

std::chrono::milliseconds ClientSession::NewsPace() const {
    // Zero when no news is served.
    return context_.news && context_.news->Served() ? context_.news->Pace() : std::chrono::milliseconds(0);
}

void ClientSession::PublishNews() {
    // Nothing is pushed while news_sent_ is negative; GroupReply sets it when the client reads the
    // news table.
    if (!logged_in() || news_sent_ < 0 || !context_.news) return;
    const auto table = std::find_if(context_.announced.begin(), context_.announced.end(),
                                    [](const ServedTable* t) { return t->kind == TableKind::kNews; });
    if (table == context_.announced.end()) return;
    // Sends every item published since the last push, one packet each with seq 0. news_sent_ is
    // raised before each read, so the ids run from news_sent_ + 1 up to now.
    for (const int32_t now = context_.news->PublishedNow(); news_sent_ < now;)
        Send(qdx_pkt_additembytable_reply(0, (*table)->id, context_.news->Record(++news_sent_)), "QDX_ADDITEMBYTABLE");
}

}  // namespace qdxd
