// The tables qdxd publishes: their ids, names, structures, keys and fixed records. The
// table name is also the class, as the client binds its table definitions by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "market.h"
#include "qdx/wire/buffer.h"
#include "qdx/wire/packet_values.h"

namespace qdxd {

enum class TableKind { kItems, kIntervals, kIntervalsForItem, kBars, kFullBars, kTime, kMessages, kClientOptions, kUserQuotes, kNews, kSnap };

// Keys of the bar tables: which bars a QDX_GETITEMS selects.
inline constexpr int16_t kKeyName = 1;      // string: the instrument's name
inline constexpr int16_t kKeyInterval = 2;  // int32: the period in minutes
inline constexpr int16_t kKeyStart = 3;     // time32: bars starting at or after it
// Keys of "Snap": the newest bars of a list of instruments.
inline constexpr int16_t kKeySnapItems = 1;     // string: instrument ids, comma-separated
inline constexpr int16_t kKeySnapInterval = 2;  // int32: the period in minutes
inline constexpr int16_t kKeySnapCount = 3;     // int32: bars per instrument, newest last

struct ServedTable {
    int16_t id = 0;
    TableKind kind = TableKind::kItems;
    std::string name;
    std::string caption;
    QDXStructure structure;
    std::vector<QDXKeyDef> keys;     // key ids 1, 2, ... in order, with their first values
    std::vector<QDXRecord> records;  // ordered by id; the bar and time tables make theirs on request
};

struct TableSetSettings {
    std::vector<std::string> messages;  // texts for "Messages"
    int32_t start_time = 0;             // server time the messages carry
    std::vector<std::pair<std::string, std::string>> client_options;  // rows of "ClientOptions"
    bool news = false;  // serve "News", its rows made on request (news_feed.h)
};

class TableSet {
public:
    TableSet(const Market& market, const TableSetSettings& settings);

    const std::vector<ServedTable>& Tables() const { return tables_; }
    // Null for an id that is not served.
    const ServedTable* Find(int16_t id) const;

private:
    std::vector<ServedTable> tables_;
};

// A record of a bar table written straight into a packet, as qdx_put_full_record writes
// the record of its values (the start, then open, high, low, close and volume of the
// trades, and with quotes those of the ask and the bid): a block of bars costs no value
// object and no allocation per field. False when the writer cannot grow.
bool PutBarRecord(qdx_buffer* buffer, int32_t id, const Bar& bar, bool with_quotes);
// The bytes one such record takes.
size_t BarRecordBytes(bool with_quotes);
// The records a "Snap" request with these keys answers: per instrument id in the list,
// its newest `count` bars at the period (ItemID, open, high, low, close, volume).
std::vector<QDXRecord> SnapRecords(const Market& market, std::string_view items, int32_t minutes, int32_t count);
// The one record of "Time": the server's time in seconds since 1970.
QDXRecord TimeRecord(int32_t server_time);

}  // namespace qdxd
