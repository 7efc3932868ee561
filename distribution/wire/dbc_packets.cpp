// The packets the server builds, field by field as dbc_layout.h lists them.
#include "distribution/wire/dbc_packets.h"

#include <algorithm>

#include "distribution/wire/dbc_layout.h"

namespace distribution {
namespace {

namespace L = layout;

// The header and the server part every status and data packet share; the name's NUL
// comes from the zeroed buffer.
DbcBytes ServerPacket(size_t total, int16_t type, std::string_view name, uint32_t sequence, uint32_t now) {
    // The buffer starts zeroed, so every byte the layout leaves unnamed stays zero; total must
    // cover kName plus the name and its NUL.
    DbcBytes p(total, 0);
    PutU8(p, 0, L::header::kMark0);
    PutU8(p, 1, L::header::kMark1);
    PutU32(p, L::header::kLength, static_cast<uint32_t>(total));
    PutU32(p, L::header::kSequence, sequence);
    PutU32(p, L::header::kTime, now);
    PutU32(p, L::server::kMagic, L::server::kMagicValue);
    // For the 94-byte status packet, this writes 74 here and 62 at offset 34.
    PutU32(p, L::server::kLengthLess20, static_cast<uint32_t>(total - 20));
    PutU32(p, L::server::kOne, 1);
    PutU16(p, L::server::kRecordType, static_cast<uint16_t>(type));
    PutU16(p, L::server::kLengthLess32, static_cast<uint16_t>(total - 32));
    // The size counts the NUL, so "MESSAGE_STATUS" (14 characters) gives 15.
    PutU16(p, L::server::kNameSize, static_cast<uint16_t>(name.size() + 1));
    PutU16(p, L::server::kOneAgain, 1);
    PutChars(p, L::server::kName, name);
    return p;
}

// Writes five single bytes, second first; callers write the year separately as an I16, and each
// value is cut to its low byte.
void PutCalendar(std::span<uint8_t> r, size_t at, const DbcCalendar& c) {
    PutU8(r, at, static_cast<uint8_t>(c.second));
    PutU8(r, at + 1, static_cast<uint8_t>(c.minute));
    PutU8(r, at + 2, static_cast<uint8_t>(c.hour));
    PutU8(r, at + 3, static_cast<uint8_t>(c.day));
    PutU8(r, at + 4, static_cast<uint8_t>(c.month));
}

}  // namespace

// Example: 2 decimals give 109 ('m') and 3 give 110 ('n'); from 148 decimals on, the code stays at
// 255.
uint8_t PriceScaleCode(int decimals) {
    if (decimals <= 0) return 'k';
    if (decimals == 1) return 'i';
    return static_cast<uint8_t>(std::min(107 + decimals, 255));
}

// This undoes PriceScaleCode: 'n' (110) gives 3. Because 1 decimal is written as 'i', the byte 'l'
// (108) is never produced and gives -1. Every code capped at 255 reads back as 148.
int DecimalsOfScaleCode(uint8_t code) {
    if (code == 'k') return 0;
    if (code == 'i') return 1;
    if (code >= 'm') return code - 107;
    return -1;
}

// The reply is exactly as long as the hello, so its last field (kBuild, two bytes at 262) fits
// only when the hello is at least 264 bytes.
DbcBytes BuildHelloReply(std::span<const uint8_t> hello, uint32_t now) {
    DbcBytes p(hello.size(), 0);
    // The kept prefix includes the hello's length field at 16. Since the reply has the hello's
    // size, it frames exactly as the hello did.
    std::copy_n(hello.begin(), std::min(hello.size(), L::hello::kKeptPrefix), p.begin());
    // The 28 characters fill offsets 20 to 47 with no terminator.
    PutChars(p, L::hello::kServerText, L::hello::kServerTextValue);
    PutU32(p, L::hello::kTime, now);
    PutU8(p, L::hello::kByte4, 4);
    PutU8(p, L::hello::kByte2, 2);
    PutChars(p, L::hello::kLocal1, "Local");
    PutChars(p, L::hello::kLocal2, "Local");
    PutChars(p, L::hello::kAddress, "127.0.0.1");
    PutChars(p, L::hello::kPercent, "%");
    PutChars(p, L::hello::kServerId, L::hello::kServerIdValue);
    PutU16(p, L::hello::kBuild, static_cast<uint16_t>(L::hello::kBuildValue));
    return p;
}

DbcBytes BuildStatus(uint32_t sequence, uint32_t now) {
    DbcBytes p = ServerPacket(L::status::kSize, L::server::kTypeStatus, L::status::kName, sequence, now);
    const size_t r = L::status::kRecord;
    // The record ends at offset 82 (r + 23 + 4); bytes 83 to 93 stay zero. The 9 is the size of
    // kText with its NUL.
    PutU16(p, r, 15);
    PutU16(p, r + 2, 1);
    PutU16(p, r + 4, 9);
    PutChars(p, r + 6, L::status::kText);  // its NUL is the zero that follows
    PutU32(p, r + 15, L::status::kWord1);
    PutU32(p, r + 19, L::status::kWord2);
    PutU32(p, r + 23, L::status::kWord3);
    return p;
}

DbcBytes BuildDataPacket(const DbcDataRecord& d, uint32_t sequence, uint32_t now) {
    namespace D = L::data;
    const bool ext = d.extended;
    // Example: the name "ABC" in the basic layout gives 3 + 169 = 172 bytes. The record starts at
    // 40 + 3 + 1 = 44 and fills the 128 bytes to the end; the extended layout gives 246 bytes with
    // a 202-byte record.
    const size_t total = d.name.size() + (ext ? D::kExtendedOverhead : D::kBasicOverhead);
    DbcBytes p = ServerPacket(total, ext ? L::server::kTypeExtended : L::server::kTypeBasic, d.name, sequence, now);
    // All later offsets are relative to the record, so they hold for any name length.
    const std::span<uint8_t> r = std::span<uint8_t>(p).subspan(L::server::kName + d.name.size() + 1);
    const DbcQuote& q = d.quote;
    const uint8_t scale = PriceScaleCode(q.decimals);
    PutU32(r, D::kFlags, ext ? D::kExtendedFlags : D::kBasicFlags);
    PutU32(r, D::kFlags2, D::kFlags2Value);
    // The cast keeps the two's-complement bits, so a negative price is sent as its 32-bit pattern.
    PutU32(r, D::kPrice, static_cast<uint32_t>(q.price));
    PutU32(r, D::kHigh, static_cast<uint32_t>(q.high));
    PutU32(r, D::kLow, static_cast<uint32_t>(q.low));
    PutU32(r, D::kOpen, static_cast<uint32_t>(q.open));
    PutU32(r, D::kPrevious, static_cast<uint32_t>(d.previous));
    // Only the basic layout has volume at 48 and the second scale byte at 85; only the extended
    // one has the marks at 68 to 83.
    if (ext) {
        PutU32(r, D::kExtra1, D::kExtraValue);
        PutU32(r, D::kExtra2, D::kExtraValue);
        PutU32(r, D::kExtra3, D::kExtraValue);
        PutU32(r, D::kExtra4, D::kExtra4Value);
    } else {
        PutU32(r, D::kVolume, static_cast<uint32_t>(q.volume));
        PutU8(r, D::kScaleAgain, scale);
    }
    PutU8(r, D::kScale, scale);
    PutU8(r, D::kKind, ext ? 'H' : 'B');
    PutCalendar(r, D::kCalendar, q.time);
    PutU16(r, D::kYear, static_cast<uint16_t>(q.time.year));
    PutChars(r, D::kTrend, std::string_view(d.trend.data(), d.trend.size()));
    PutU32(r, D::kWord100, ext ? D::kExtendedWord100 : D::kBasicWord100);
    PutU32(r, D::kWord104, ext ? D::kExtendedWord104 : D::kBasicWord104);
    // The same time is written twice: at 87 with its year at 92, and at 120 with its year at 126.
    PutCalendar(r, D::kCalendar2, q.time);
    PutU8(r, D::kDayMark, 'D');
    PutU16(r, D::kYear2, static_cast<uint16_t>(q.time.year));
    // Offset 136 lies past the basic record's 128 bytes, so only the extended record carries 'F'.
    if (ext) PutU8(r, D::kFinalMark, 'F');
    return p;
}

DbcBytes BuildHello(std::string_view name, size_t length) {
    // A length too short for the name is raised to 20 + name + 1: the name "A" with length 0 gives
    // 22 bytes. The length field then records the actual size.
    DbcBytes p(std::max(length, L::hello::kName + name.size() + 1), 0);
    PutChars(p, 0, std::string_view(L::hello::kMagic, L::hello::kMagicSize));
    PutU32(p, L::hello::kLength, static_cast<uint32_t>(p.size()));
    PutChars(p, L::hello::kName, name);
    return p;
}

DbcBytes BuildCommand(std::string_view name, uint32_t sequence, uint32_t now) {
    // For example, "MESSAGE_STATUS" gives 20 + 14 + 1 = 35 bytes.
    DbcBytes p(L::header::kCommandName + name.size() + 1, 0);
    PutU8(p, 0, L::header::kMark0);
    PutU8(p, 1, L::header::kMark1);
    PutU32(p, L::header::kLength, static_cast<uint32_t>(p.size()));
    PutU32(p, L::header::kSequence, sequence);
    PutU32(p, L::header::kTime, now);
    PutChars(p, L::header::kCommandName, name);
    return p;
}

}  // namespace distribution
