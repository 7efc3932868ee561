// The quote side of a client's session: the live updates of "UserQuotes" and the day
// bars of "Snap", and the instruments a client adds to its "UserQuotes".
#include <algorithm>

#include "client_session.h"
#include "qdx/wire/packet_builders.h"
#include "user_quotes.h"

namespace qdxd {

// The rows are built on the first call only; later calls return the same vector, so rows that
// AddItem appends stay for the whole session.
std::vector<QDXRecord>& ClientSession::UserQuotes(const ServedTable& table) {
    if (!user_quotes_)
        user_quotes_ = StartingUserQuotes(table.records, *context_.market, context_.user_quotes);
    return *user_quotes_;
}

void ClientSession::StartQuotes(const ServedTable& table) {
    // The stream starts at most once per session. A quote_rate of zero or less never starts it,
    // and StreamingQuotes then stays false.
    if (quotes_ || context_.quote_rate <= 0) return;
    quotes_ = std::make_unique<QuoteStream>(UserQuotes(table), *context_.market, context_.quote_seed);
    quotes_table_ = table.id;
    Log("streaming quotes, " + std::to_string(context_.quote_rate) + " updates a second");
}

SessionStep ClientSession::AddItem(QDXPacketBytes packet) {
    int16_t table_id = 0;
    // A packet whose table id cannot be read, or that names an unknown table, is refused like an
    // edit of any table other than "UserQuotes".
    const ServedTable* table = qdx_packet_table_id(packet, table_id) ? context_.tables->Find(table_id) : nullptr;
    if (table == nullptr || table->kind != TableKind::kUserQuotes) return RefuseEdit(packet);
    QDXRecordBody body;
    const QDXStatus status = qdx_read_pkt_additembytable(packet, table->structure.Fields, table->name, body);
    if (!status) return Malformed(packet, status);
    const int16_t seq = qdx_read_header(packet.data()).Seq;
    // The row names its instrument by the "ID" field; the server fills in the prices.
    const int32_t id = body.Record.Values.empty() ? 0 : static_cast<int32_t>(body.Record.Values.front().AsInt64());
    const Instrument* instrument = QuotableInstrument(*context_.market, id);
    const std::optional<QDXRecord> row = instrument ? UserQuoteRecord(*context_.market, *instrument) : std::nullopt;
    // An unknown id, or one the market gives no quote row for, is acknowledged with
    // QDXERR_INVALIDITEM, and the session goes on.
    if (!row) {
        Log("no quotes for instrument " + std::to_string(id));
        return Acknowledge(seq, QDXERR_INVALIDITEM);
    }
    std::vector<QDXRecord>& rows = UserQuotes(*table);
    // An instrument already in the rows is acknowledged without error and is not added a second
    // time.
    if (std::any_of(rows.begin(), rows.end(), [&](const QDXRecord& r) { return r.Id == id; }))
        return Acknowledge(seq, QDXERR_NOERROR);
    rows.push_back(*row);
    // A running stream is told of the row so that its updates cover it too. Without a stream, the
    // row waits in rows for StartQuotes.
    if (quotes_) quotes_->Add(*row, *context_.market);
    Log("quotes of " + instrument->name + " added");
    Send(qdx_pkt_additembytable_reply(seq, table->id, *row), "QDX_ADDITEMBYTABLE");
    return SessionStep::kContinue;
}

void ClientSession::SendQuoteUpdates(int count) {
    // Nothing is sent before StartQuotes has run or while the stream has no rows. Each update
    // carries seq 0, since the client did not ask for it.
    if (!quotes_ || quotes_->empty()) return;
    for (int i = 0; i < count; ++i) {
        const QDXRecord record = quotes_->Next();
        Send(qdx_pkt_updateitembytable_reply(0, quotes_table_, record), "QDX_UPDATEITEMBYTABLE");
    }
}

uint8_t* ClientSession::SnapGroupReply(int16_t seq, const ServedTable& table) {
    // The items, interval and count come from this session's stored key values for the table.
    const std::vector<QDXRecord> records =
        SnapRecords(*context_.market, KeyValue(table.id, kKeySnapItems)->Text(),
                    static_cast<int32_t>(KeyValue(table.id, kKeySnapInterval)->AsInt64()),
                    static_cast<int32_t>(KeyValue(table.id, kKeySnapCount)->AsInt64()));
    return qdx_pkt_additemgroup_reply(seq, table.id, records, 0, 0, 0);
}

}  // namespace qdxd
