// Reading and writing a field of the record at a position, without moving the cursor
// and without telling the views.
#include <algorithm>

#include "kiv/format_settings.h"
#include "kiv/kivmemds_internal.h"

namespace kiv {

using namespace detail;

namespace {

// Compares addresses rather than names, so a field with the same name that belongs to another
// dataset is still rejected, reported through FieldNotFound with that field's name.
void CheckOwner(const TKivMemoryData& dataset, const TField& field) {
    if (&field.DataSet() != &dataset) FieldNotFound(field.FieldName());
}

}  // namespace

// An empty optional clears the field. Any other text is converted by the field's type and written
// straight into the record's storage.
void TKivMemoryData::AbsoluteSetFieldValue(int position, TField& field, const std::optional<std::string_view>& text) {
    CheckPosition(position);
    CheckOwner(*this, field);
    // Fields that are not data, are read-only or are not stored are skipped silently, with no
    // error.
    if (!FieldAccess::IsData(field) || field.ReadOnly() || !FieldAccess::Stored(field)) return;
    TKivMemoryRecord& record = *records_[static_cast<size_t>(position)];
    if (!text) return FieldClear(field, record);
    // Slot-only fields keep their text in a per-record string instead of the fixed block, so the
    // text is stored as given, with no conversion or size limit.
    if (FieldAccess::SlotOnly(field)) {
        FieldAccess::SlotText(field, record).assign(*text);
        return;
    }
    // The fixed-block value is a presence flag byte followed by DataSize bytes. The memset below
    // clears the whole value before any partial write.
    const auto size = static_cast<size_t>(field.DataSize());
    uint8_t* flag = FieldAccess::Flag(field, record);
    uint8_t* p = flag + 1;
    // A text that does not convert leaves the value zeroed, flagged as present.
    flag[0] = 1;
    std::memset(p, 0, size);
    TDateTime when = 0;
    switch (field.DataType()) {
        // Only "true", in any letter case, stores 1. Any other text stores 0, which is still
        // flagged as present. The value takes two bytes.
        case TFieldType::ftBoolean: Put<uint16_t>(p, LowerCase(*text) == "true"); break;
        case TFieldType::ftDate:
            if (TryStrToDate(*text, when)) Put<int32_t>(p, DateTimeToTimeStamp(when).Date);
            break;
        case TFieldType::ftTime:
            // Times hold milliseconds into the day, so the text is read as a time.
            if (TryStrToTime(*text, when)) Put<int32_t>(p, DateTimeToTimeStamp(when).Time);
            break;
        case TFieldType::ftDateTime:
            // Date-times are stored as milliseconds held in a double.
            if (TryStrToDateTime(*text, when)) Put<double>(p, static_cast<double>(DateTimeToMSecs(when)));
            break;
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
            // The last byte stays the text's terminator.
            std::memcpy(p, text->data(), std::min(text->size(), size - 1));
            break;
        // Other types get the raw bytes of the text, cut to the field's size. A shorter text
        // leaves the remaining bytes zero from the memset.
        default: std::memcpy(p, text->data(), std::min(text->size(), size)); break;
    }
}

// Returns an empty string for a null value and also for fields that are not data or not stored, so
// these cases cannot be told apart here.
std::string TKivMemoryData::AbsoluteGetFieldValue(int position, TField& field) const {
    CheckPosition(position);
    CheckOwner(*this, field);
    if (!FieldAccess::IsData(field) || !FieldAccess::Stored(field)) return std::string();
    const TKivMemoryRecord& record = *records_[static_cast<size_t>(position)];
    if (FieldAccess::SlotOnly(field)) return FieldAccess::SlotText(field, record);
    const uint8_t* flag = FieldAccess::Flag(field, record);
    if (!flag[0]) return std::string();
    // Narrow and Guid texts go through StoredText. Every other kind returns all DataSize raw
    // bytes, including any zero padding.
    switch (TextKindOf(field.DataType())) {
        case TextKind::Narrow:
        case TextKind::Guid: return std::string(StoredText(field, record));
        default: return std::string(reinterpret_cast<const char*>(flag + 1), static_cast<size_t>(field.DataSize()));
    }
}

// On entry, length is the buffer's capacity. On exit, it is the full size of the value, even when
// less was copied. The result is true when a value is present.
bool TKivMemoryData::AbsoluteGetFieldValue(int position, TField& field, void* buffer, int& length) const {
    CheckPosition(position);
    CheckOwner(*this, field);
    // A null buffer or a length of zero or less copies nothing but still reports the size, so one
    // call can ask how much room is needed.
    const size_t room = buffer && length > 0 ? static_cast<size_t>(length) : 0;
    if (!FieldAccess::IsData(field) || !FieldAccess::Stored(field)) {
        length = 0;
        return false;
    }
    const TKivMemoryRecord& record = *records_[static_cast<size_t>(position)];
    if (FieldAccess::SlotOnly(field)) {
        const std::string& contents = FieldAccess::SlotText(field, record);
        // The copy is cut to the room given. For example, with room 4 and a 10-byte text, 4 bytes
        // are copied and length becomes 10.
        if (room) std::memcpy(buffer, contents.data(), std::min(room, contents.size()));
        length = static_cast<int>(contents.size());
        return !contents.empty();
    }
    const auto size = static_cast<size_t>(field.DataSize());
    if (room) std::memcpy(buffer, FieldAccess::Flag(field, record) + 1, std::min(room, size));
    length = static_cast<int>(size);
    return !FieldIsNull(field, &record);
}

// These three pass the chosen record to the same helpers that serve the current record, so their
// results match those helpers for that record.
std::string TKivMemoryData::RecordFieldAsString(int position, const TField& field) const {
    CheckPosition(position);
    CheckOwner(*this, field);
    return FieldAsString(field, records_[static_cast<size_t>(position)]);
}

TValue TKivMemoryData::RecordFieldValue(int position, const TField& field) const {
    CheckPosition(position);
    CheckOwner(*this, field);
    return FieldValue(field, records_[static_cast<size_t>(position)]);
}

bool TKivMemoryData::RecordFieldIsNull(int position, const TField& field) const {
    CheckPosition(position);
    CheckOwner(*this, field);
    return FieldIsNull(field, records_[static_cast<size_t>(position)]);
}

}  // namespace kiv
