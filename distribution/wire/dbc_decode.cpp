// Decoding server packets with the layouts of dbc_layout.h.
#include "distribution/wire/dbc_decode.h"

#include <cstring>

#include "distribution/wire/dbc_layout.h"

namespace distribution {
namespace {

namespace L = layout;

// The command reply's record type: 0x65 at offset 32 of its fixed bytes.
constexpr int kCommandReplyType = 0x65;

// Five single bytes from at hold the second, minute, hour, day and month; the year is two bytes at
// its own offset. Bytes beyond the record read as zero.
DbcCalendar GetCalendar(std::span<const uint8_t> r, size_t at, size_t year_at) {
    DbcCalendar c;
    c.second = GetU8(r, at);
    c.minute = GetU8(r, at + 1);
    c.hour = GetU8(r, at + 2);
    c.day = GetU8(r, at + 3);
    c.month = GetU8(r, at + 4);
    c.year = GetU16(r, year_at);
    return c;
}

bool DecodeData(std::span<const uint8_t> p, DbcServerPacket* out, std::string* problem) {
    namespace D = L::data;
    // The record begins after the name and its NUL; a 6-character name puts it at kName + 7.
    const bool ext = out->record_type == L::server::kTypeExtended;
    const size_t record_at = L::server::kName + out->name.size() + 1;
    const size_t need = record_at + (ext ? D::kExtendedRecordSize : D::kBasicRecordSize);
    // The length is checked against the layout's record size, so a short record is rejected rather
    // than read as zeros.
    if (p.size() < need) {
        *problem = "data packet of " + std::to_string(p.size()) + " bytes is shorter than its record";
        return false;
    }
    const std::span<const uint8_t> r = p.subspan(record_at);
    DbcDataRecord& d = out->data;
    d.name = out->name;
    d.extended = ext;
    d.quote.price = GetI32(r, D::kPrice);
    d.quote.high = GetI32(r, D::kHigh);
    d.quote.low = GetI32(r, D::kLow);
    d.quote.open = GetI32(r, D::kOpen);
    // The extended layout carries no volume, so volume is set to 0.
    d.quote.volume = ext ? 0 : GetI32(r, D::kVolume);
    d.previous = GetI32(r, D::kPrevious);
    out->scale_code = GetU8(r, D::kScale);
    // The quote's decimals come from the scale byte through DecimalsOfScaleCode; the raw code is
    // also kept.
    d.quote.decimals = DecimalsOfScaleCode(out->scale_code);
    d.quote.time = GetCalendar(r, D::kCalendar, D::kYear);
    for (size_t i = 0; i < d.trend.size(); ++i)
        d.trend[i] = static_cast<char>(GetU8(r, D::kTrend + i));
    return true;
}

}  // namespace

const char* DbcServerKindName(DbcServerKind kind) {
    // Every enumerator not named here, including kOther, falls through to "other".
    switch (kind) {
    case DbcServerKind::kHelloReply: return "hello-reply";
    case DbcServerKind::kStatus: return "status";
    case DbcServerKind::kCommandReply: return "command-reply";
    case DbcServerKind::kData: return "data";
    case DbcServerKind::kOther: break;
    }
    return "other";
}

bool DecodeServerPacket(std::span<const uint8_t> p, DbcServerPacket* out, std::string* problem) {
    *out = DbcServerPacket{};
    out->length = p.size();
    // A hello reply is recognised by its leading magic bytes before any header check, since it has
    // no sequence field.
    if (p.size() >= L::hello::kMagicSize && std::memcmp(p.data(), L::hello::kMagic, L::hello::kMagicSize) == 0) {
        out->kind = DbcServerKind::kHelloReply;
        // The reply keeps the hello's first 20 bytes only, so the client's name is cut.
        out->time = GetU32(p, L::hello::kTime);
        const size_t text = sizeof(L::hello::kServerTextValue) - 1;
        // Up to the length of the constant server text is copied, shorter if the packet ends
        // first, with no terminator.
        for (size_t i = 0; i < text && L::hello::kServerText + i < p.size(); ++i)
            out->server_text.push_back(static_cast<char>(p[L::hello::kServerText + i]));
        return true;
    }
    if (p.size() < L::server::kName) {
        *problem = "packet of " + std::to_string(p.size()) + " bytes is shorter than the server header";
        return false;
    }
    out->sequence = GetU32(p, L::header::kSequence);
    out->time = GetU32(p, L::header::kTime);
    out->record_type = static_cast<int16_t>(GetU16(p, L::server::kRecordType));
    // A command reply is recognised before its name is read; its name is set to the command
    // constant.
    if (out->record_type == kCommandReplyType) {
        out->kind = DbcServerKind::kCommandReply;
        out->name = L::kQorCommand;
        return true;
    }
    if (!GetTerminated(p, L::server::kName, L::kMaxPacketSize, &out->name)) {
        *problem = "the packet's name is not NUL-terminated";
        return false;
    }
    switch (out->record_type) {
    case L::server::kTypeStatus: out->kind = DbcServerKind::kStatus; return true;
    case L::server::kTypeBasic:
    case L::server::kTypeExtended: out->kind = DbcServerKind::kData; return DecodeData(p, out, problem);
    // Unknown record types still succeed, with kind kOther and the name already read.
    default: return true;
    }
}

}  // namespace distribution
