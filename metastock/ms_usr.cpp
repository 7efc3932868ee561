/*
 * Turns the ~MSFL.USR header and its slot records into bytes and back. Encoding checks every range
 * before it writes a byte. EncodeUserFile builds the whole file in a local buffer and appends it
 * to out only once the header and every slot have been written, so a failure leaves out as it was.
 * Decoding reads the header, checks that the input holds slot_count whole records, then decodes
 * each one at its fixed offset. UserStamp and UserSlotMatches serve the taking and finding of a
 * slot, and BuildDateText gives the header's build-date text.
 */
#include "metastock/ms_usr.h"

#include <cstdio>

#include "metastock/ms_bytes.h"
#include "metastock/ms_layout.h"

namespace metastock {

namespace L = layout::usr;

namespace {

constexpr int kMaxVersion = 999;  // three digits in the version text

// Both writing and matching go through this joining, so a comparison sees exactly the bytes a slot
// would hold.
std::string SlotText(std::string_view user, std::string_view owner) {
    std::string text(TextPart(user, L::kTextMax));
    text += ':';
    text += TextPart(owner, L::kTextMax);
    return text;
}

char Digit(int v) { return static_cast<char>('0' + v); }

}  // namespace

MsStatus EncodeUserHeader(const UserHeader& h, MsBytes* out) {
    // The range check keeps each of the three version digits within 0..9, which Digit needs.
    if (h.version < 0 || h.version > kMaxVersion)
        return MsStatus::OutOfRange("~MSFL.USR version");
    if (h.user_count < 0 || h.user_count > L::kMaxSlots || h.slot_count < 0 || h.slot_count > L::kMaxSlots)
        return MsStatus::OutOfRange("~MSFL.USR header count");
    Record<L::kHeaderSize> r{};
    PutU32<L::kMagicAt>(r, L::kMagic);
    PutI16<L::kVersion>(r, static_cast<int16_t>(h.version));
    PutU32<L::kSerial>(r, h.serial);
    PutI16<L::kUserCount>(r, static_cast<int16_t>(h.user_count));
    PutI16<L::kSlotCount>(r, static_cast<int16_t>(h.slot_count));
    PutU8<L::kOne>(r, 1);
    PutText<L::kBuildDate, L::kBuildDateWidth>(r, h.build_date, 0);
    // For version 651 this gives 'v', '6', '.', '5', '1', so the text is "v6.51"; 800 gives
    // "v8.00".
    const char version_text[L::kVersionTextWidth] = {'v', Digit(h.version / 100), '.', Digit(h.version / 10 % 10),
                                                     Digit(h.version % 10)};
    PutText<L::kVersionText, L::kVersionTextWidth>(r, std::string_view(version_text, sizeof version_text), 0);
    Append(r, out);
    return MsStatus::Ok();
}

MsStatus EncodeUserSlot(const UserSlot& slot, MsBytes* out) {
    Record<L::kRecordSize> r{};
    // A free slot skips every Put, so its record stays all zeros whatever stamp or texts it
    // carries.
    if (slot.in_use) {
        PutU8<L::kInUse>(r, 1);
        PutU16<L::kStamp>(r, slot.stamp);
        PutTerminatedText<L::kText, L::kJoinedTextMax>(r, SlotText(slot.user_text, slot.owner_text));
    }
    Append(r, out);
    return MsStatus::Ok();
}

MsStatus EncodeUserFile(const UserHeader& header, std::span<const UserSlot> slots, MsBytes* out) {
    if (slots.size() > static_cast<size_t>(L::kMaxSlots))
        return MsStatus::OutOfRange("~MSFL.USR slot count");
    // The caller's slot_count is replaced by the number of slots passed; user_count is written as
    // given.
    UserHeader h = header;
    h.slot_count = static_cast<int>(slots.size());
    MsBytes bytes;
    bytes.reserve(L::kHeaderSize + slots.size() * L::kRecordSize);
    if (MsStatus s = EncodeUserHeader(h, &bytes); !s.ok())
        return s;
    for (const UserSlot& slot : slots)
        if (MsStatus s = EncodeUserSlot(slot, &bytes); !s.ok())
            return s;
    // Reached only after every record encoded, so out never receives a partial file.
    out->insert(out->end(), bytes.begin(), bytes.end());
    return MsStatus::Ok();
}

MsStatus DecodeUserHeader(std::span<const uint8_t> in, UserHeader* header) {
    if (in.size() < L::kHeaderSize)
        return MsStatus::TooShort("~MSFL.USR header");
    const RecordView<L::kHeaderSize> r = in.first<L::kHeaderSize>();
    if (GetU32<L::kMagicAt>(r) != L::kMagic)
        return MsStatus::Malformed("~MSFL.USR magic number");
    UserHeader h;
    h.version = GetI16<L::kVersion>(r);
    h.serial = GetU32<L::kSerial>(r);
    h.user_count = GetI16<L::kUserCount>(r);
    h.slot_count = GetI16<L::kSlotCount>(r);
    h.build_date = GetText<L::kBuildDate, L::kBuildDateWidth>(r);
    // The counts are checked after reading, so a header with a good magic number but counts
    // outside 0..kMaxSlots is Malformed, not TooShort.
    if (h.user_count < 0 || h.user_count > L::kMaxSlots || h.slot_count < 0 || h.slot_count > L::kMaxSlots)
        return MsStatus::Malformed("~MSFL.USR header count");
    *header = std::move(h);
    return MsStatus::Ok();
}

MsStatus DecodeUserSlot(std::span<const uint8_t> in, UserSlot* slot) {
    if (in.size() < L::kRecordSize)
        return MsStatus::TooShort("~MSFL.USR record");
    const RecordView<L::kRecordSize> r = in.first<L::kRecordSize>();
    UserSlot s;
    // Only this byte decides whether the slot is in use; for a free record, stamp and texts keep
    // their defaults.
    if (GetU8<L::kInUse>(r) != 0) {
        s.in_use = true;
        s.stamp = GetU16<L::kStamp>(r);
        const std::string text = GetText<L::kText, L::kJoinedTextMax + 1>(r);
        const size_t colon = text.find(':');
        // With no colon, substr(0, npos) takes the whole text; "A:B:C" splits at the first colon
        // into user "A" and owner "B:C".
        s.user_text = text.substr(0, colon);
        if (colon != std::string::npos)
            s.owner_text = text.substr(colon + 1);
    }
    *slot = std::move(s);
    return MsStatus::Ok();
}

MsStatus DecodeUserFile(std::span<const uint8_t> in, UserFile* file) {
    UserFile f;
    if (MsStatus s = DecodeUserHeader(in, &f.header); !s.ok())
        return s;
    const size_t count = static_cast<size_t>(f.header.slot_count);
    // DecodeUserHeader has already ensured in.size() >= kHeaderSize, so this subtraction cannot
    // wrap; the division counts only whole records, so trailing extra bytes are ignored.
    if ((in.size() - L::kHeaderSize) / L::kRecordSize < count)
        return MsStatus::TooShort("~MSFL.USR records");
    f.user_slots.resize(count);
    for (size_t i = 0; i < count; ++i)
        if (MsStatus s = DecodeUserSlot(in.subspan(L::kHeaderSize + i * L::kRecordSize), &f.user_slots[i]); !s.ok())
            return s;
    *file = std::move(f);
    return MsStatus::Ok();
}

uint16_t UserStamp(uint32_t serial) {
    const uint16_t low = static_cast<uint16_t>(serial);
    // Serial 0x00010000 has low 16 bits 0 and gets stamp 1, the same stamp as serial 1.
    return low != 0 ? low : 1;
}

bool UserSlotMatches(const UserSlot& slot, std::string_view user_text, std::string_view owner_text) {
    // A free slot never matches, even when its texts equal the ones given.
    return slot.in_use && SlotText(slot.user_text, slot.owner_text) == SlotText(user_text, owner_text);
}

std::string BuildDateText(const MsDate& date) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Returning early on an invalid date means kMonths is indexed only for dates that IsValidDate
    // accepts.
    if (!IsValidDate(date))
        return {};
    char text[40];
    std::snprintf(text, sizeof text, "%s %2d %04d", kMonths[date.month - 1], date.day, date.year);
    return text;
}

}  // namespace metastock
