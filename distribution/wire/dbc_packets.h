// Builders of the client data server's packets (layouts in dbc_layout.h): the hello reply,
// the status packet, the command reply and the data packet in its basic ("mode 1") and
// extended ("mode 2") layouts; and, for clients and tests, the hello and the commands a
// charting program sends.
//
// Plain functions returning fresh byte vectors: no state, no threads, no failures (a text
// too long for a field is cut; callers bound names before they get here).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "distribution/wire/dbc_bytes.h"

namespace distribution {

// The calendar fields of a price's time, as the record carries them.
struct DbcCalendar {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const DbcCalendar&) const = default;
};

// One price for a client: prices are integers, the price times 10 to the decimals.
struct DbcQuote {
    DbcCalendar time;
    int32_t price = 0;
    int32_t volume = 0;
    int decimals = 0;
    int32_t high = 0;
    int32_t low = 0;
    int32_t open = 0;
    bool operator==(const DbcQuote&) const = default;
};

// What a data packet carries beside the quote.
struct DbcDataRecord {
    std::string name;       // the instrument as the client knows it
    DbcQuote quote;
    bool extended = false;  // extended layout ("mode 2")
    int32_t previous = 0;   // the previous price with trends on, else the price
    std::array<char, 4> trend = {' ', ' ', ' ', ' '};
};

// "k" for 0 decimals, "i" for 1, then the code 107 + n ("m" for 2, "n" for 3, …).
// Negative decimals count as 0.
uint8_t PriceScaleCode(int decimals);
// The decimals a scale code stands for; -1 for a byte that is no scale code.
int DecimalsOfScaleCode(uint8_t code);

// The reply to a hello: as long as the hello, its first 20 bytes unchanged.
DbcBytes BuildHelloReply(std::span<const uint8_t> hello, uint32_t now);
DbcBytes BuildStatus(uint32_t sequence, uint32_t now);
DbcBytes BuildCommandReply(uint32_t sequence, uint32_t now);
DbcBytes BuildDataPacket(const DbcDataRecord& record, uint32_t sequence, uint32_t now);

// The client's side: a hello of length bytes (at least the name and its NUL).
DbcBytes BuildHello(std::string_view name, size_t length);
// A command or instrument request with a NUL-terminated name.
DbcBytes BuildCommand(std::string_view name, uint32_t sequence, uint32_t now);

}  // namespace distribution
