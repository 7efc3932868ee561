// Writing decoded packets as text.
#include "packet_text.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace dbcclient {
namespace {

using Field = std::pair<std::string, std::string>;  // name, value; value quoted when text

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// snprintf truncates rather than overflowing when a field is out of its usual range.
std::string CalendarText(const distribution::DbcCalendar& c) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    return text;
}

}  // namespace

// Collects name/value pairs once, in a fixed order. It then renders them either as a JSON object
// with "kind" first, or as the kind's name followed by name=value pairs. Text values keep their
// quotes in both forms.
std::string PacketLine(const distribution::DbcServerPacket& p, bool json) {
    using distribution::DbcServerKind;
    std::vector<Field> fields;
    const auto number = [&](const char* name, long long v) { fields.emplace_back(name, std::to_string(v)); };
    const auto text = [&](const char* name, const std::string& v) { fields.emplace_back(name, Quoted(v)); };
    number("length", static_cast<long long>(p.length));
    // A hello reply has no sequence number; every other kind prints one.
    if (p.kind != DbcServerKind::kHelloReply) number("seq", p.sequence);
    number("time", p.time);
    if (p.kind == DbcServerKind::kHelloReply) text("server", p.server_text);
    if (p.kind == DbcServerKind::kStatus || p.kind == DbcServerKind::kOther) text("name", p.name);
    if (p.kind == DbcServerKind::kData) {
        const auto& d = p.data;
        // Mode 2 marks the extended layout and 1 the standard one.
        number("mode", d.extended ? 2 : 1);
        text("name", d.name);
        number("price", d.quote.price);
        number("high", d.quote.high);
        number("low", d.quote.low);
        number("open", d.quote.open);
        number("previous", d.previous);
        number("volume", d.quote.volume);
        number("decimals", d.quote.decimals);
        // The scale code is shown as the single character it holds.
        text("scale", std::string(1, static_cast<char>(p.scale_code)));
        text("at", CalendarText(d.quote.time));
        text("trend", std::string(d.trend.data(), d.trend.size()));
    }
    std::string line;
    if (json) {
        line = "{\"kind\":" + Quoted(distribution::DbcServerKindName(p.kind));
        for (const auto& [name, value] : fields) line += ",\"" + name + "\":" + value;
        return line + "}";
    }
    line = distribution::DbcServerKindName(p.kind);
    for (const auto& [name, value] : fields) line += " " + name + "=" + value;
    return line;
}

}  // namespace dbcclient
