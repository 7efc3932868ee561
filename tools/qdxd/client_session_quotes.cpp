// The quote side of a client's session: the live updates of "UserQuotes" and the day
// bars of "Snap".
#include "client_session.h"
#include "qdx/wire/packet_builders.h"

namespace qdxd {

void ClientSession::StartQuotes(const ServedTable& table) {
    if (quotes_ || context_.quote_rate <= 0) return;
    quotes_ = std::make_unique<QuoteStream>(table, *context_.market, context_.quote_seed);
    quotes_table_ = table.id;
    Log("streaming quotes, " + std::to_string(context_.quote_rate) + " updates a second");
}

void ClientSession::SendQuoteUpdates(int count) {
    if (!quotes_ || quotes_->empty()) return;
    for (int i = 0; i < count; ++i) {
        const QDXRecord record = quotes_->Next();
        Send(qdx_pkt_updateitembytable_reply(0, quotes_table_, record), "QDX_UPDATEITEMBYTABLE");
    }
}

uint8_t* ClientSession::SnapGroupReply(int16_t seq, const ServedTable& table) {
    const std::vector<QDXRecord> records =
        SnapRecords(*context_.market, KeyValue(table.id, kKeySnapItems)->Text(),
                    static_cast<int32_t>(KeyValue(table.id, kKeySnapInterval)->AsInt64()),
                    static_cast<int32_t>(KeyValue(table.id, kKeySnapCount)->AsInt64()));
    return qdx_pkt_additemgroup_reply(seq, table.id, records, 0, 0, 0);
}

}  // namespace qdxd
