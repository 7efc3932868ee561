/*
 * Reads the composite fields of packet bodies from a qdx_reader into values, enumerations, field
 * and key definitions, structures and records. The value-level reads (qdx_read_value,
 * qdx_read_typed_value, qdx_read_enumeration) move the reader back to where they began when they
 * fail, and they leave the target unchanged. The definition readers share ReadTypeAndEntries for
 * the type byte and any enumeration, then turn its outcome into a QDXStatus whose fault says which
 * part failed. The record readers call qdx_read_value once per value, using the field's WireType.
 * None of the QDXStatus readers rewinds the reader on a fault.
 */
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qdx/wire/packet_fields.h"

namespace {

// Puts a value read whole into the cell: in place when it fits the cell (which cannot
// fail), through a temporary otherwise, so that a failed allocation leaves the cell as
// it was.
bool Take(QDXValue& value, uint8_t type, const void* data, size_t size) {
    // The INT32_MAX check keeps the narrowing to int32_t from wrapping. Example: the string "abc"
    // arrives as 4 bytes with its terminator, so it is set in place.
    if (size <= 8) return value.Set(type, data, static_cast<int32_t>(size));
    if (size > INT32_MAX) return false;
    // FromData builds a separate value, and Valid is false when it could not be built. In that
    // case the cell is never assigned.
    QDXValue read = QDXValue::FromData(type, data, static_cast<int32_t>(size));
    if (!read.Valid()) return false;
    value = std::move(read);
    return true;
}

// Maps a byte width to the unsigned type of that width, so that raw bits can be read and then
// bit_cast to T. A double, for example, is read as uint64_t bits. Only widths 1, 2, 4 and 8 are
// defined, and any other size fails to compile.
template <size_t Size> struct BitsOfSize;
template <> struct BitsOfSize<1> { using type = uint8_t; };
template <> struct BitsOfSize<2> { using type = uint16_t; };
template <> struct BitsOfSize<4> { using type = uint32_t; };
template <> struct BitsOfSize<8> { using type = uint64_t; };

template <typename T>
bool TakeNumber(qdx_reader& reader, uint8_t type, QDXValue& value) {
    // SetNumber runs only when the read succeeded, so a body too short for the number leaves the
    // cell alone.
    typename BitsOfSize<sizeof(T)>::type bits;
    return qdx_read_unsigned(reader, bits) && value.SetNumber(type, std::bit_cast<T>(bits));
}

// Changes the cell only when the whole value was read.
bool ReadData(qdx_reader& reader, uint8_t type, QDXValue& value) {
    switch (type) {
    case QDX_TYPE_NULL:
    // These types carry no data on the wire: the cell takes the type with zero bytes, and nothing
    // is read.
    case QDX_TYPE_PICTURE: return value.Set(type, nullptr, 0);
    case QDX_TYPE_BOOLEAN:
    case QDX_TYPE_INT8: return TakeNumber<uint8_t>(reader, type, value);
    case QDX_TYPE_INT16: return TakeNumber<int16_t>(reader, type, value);
    case QDX_TYPE_INT32:
    case QDX_TYPE_TIME32:
    case QDX_TYPE_PACKED: return TakeNumber<int32_t>(reader, type, value);
    case QDX_TYPE_INT64:
    case QDX_TYPE_TIME64:
    case QDX_TYPE_FIXED64: return TakeNumber<int64_t>(reader, type, value);
    case QDX_TYPE_DOUBLE: return TakeNumber<double>(reader, type, value);
    case QDX_TYPE_STRING: {
        // Straight from the packet, terminator included.
        std::string_view text;
        return qdx_read_string_view(reader, text) && Take(value, type, text.data(), text.size() + 1);
    }
    case QDX_TYPE_WIDESTRING: {
        std::u16string text;
        // Stored as UTF-16 units with the terminator included, at two bytes each. Example: "ab"
        // becomes 2 * (2 + 1) = 6 bytes, which is more than 8 and so goes through a temporary.
        return qdx_read_wide_string(reader, text) && Take(value, type, text.c_str(), 2 * (text.size() + 1));
    }
    case QDX_TYPE_BLOB: {
        std::vector<uint8_t> bytes;
        // A blob keeps its exact size with no terminator. An empty blob has size 0 and is set in
        // place.
        return qdx_read_blob(reader, bytes) && Take(value, type, bytes.data(), bytes.size());
    }
    default: return false;  // 8 and codes outside 1-16 have no known length
    }
}

std::string TableText(std::string_view table_name) { return std::string(table_name); }

// A definition is one item of a structure: whatever is wrong with it, it cannot be taken.
QDXStatus FieldError(std::string_view table_name) {
    return QDXStatus::Invalid("Error: incomplete field definition. Can't create table " +
                                  TableText(table_name),
                              QDXFault::Item);
}

// The caller chooses the fault. A type byte cut short is a Body fault, while an unknown type, a
// bad enumeration or a bad definition tail is an Item fault.
QDXStatus KeyError(std::string_view table_name, int key_id, QDXFault fault) {
    return QDXStatus::Invalid("Error in key. Table " + TableText(table_name) + ". Key ID " +
                                  std::to_string(key_id),
                              fault);
}

QDXStatus DataError(std::string_view table_name, std::string_view field, QDXFault fault) {
    return QDXStatus::Invalid("Error in data. Table " + TableText(table_name) + ", field " +
                                  std::string(field),
                              fault);
}

// Each definition reader maps these outcomes to its own message and fault.
enum class TypeOutcome { Ok, Truncated, UnknownType, BadEnumeration };

// The type byte of a definition and, for an enumeration, its entries.
TypeOutcome ReadTypeAndEntries(qdx_reader& reader, uint8_t& type, QDXEnumeration& enumeration) {
    if (!qdx_read_byte(reader, type)) return TypeOutcome::Truncated;
    // Only the code bits are checked. The other bits, such as QDX_TYPE_ENUMERATED, stay in type
    // for the caller.
    if (!qdx_type_is_valid(type & QDX_TYPE_CODE_MASK)) return TypeOutcome::UnknownType;
    // Reset first, so that a type without the enumerated bit leaves the enumeration empty instead
    // of holding what the caller passed in.
    enumeration = QDXEnumeration{};
    if ((type & QDX_TYPE_ENUMERATED) &&
        !qdx_read_enumeration(reader, type & QDX_TYPE_CODE_MASK, enumeration))
        return TypeOutcome::BadEnumeration;
    return TypeOutcome::Ok;
}

}  // namespace

bool qdx_read_version(qdx_reader& reader, QDXVersion& version) {
    // Checking for three bytes first lets the three unchecked reads below succeed, so version
    // changes only when the whole version is there. The wire order is Release, Minor, Major.
    if (qdx_reader_remaining(reader) < 3) return false;
    QDXVersion v;
    qdx_read_byte(reader, v.Release);
    qdx_read_byte(reader, v.Minor);
    qdx_read_byte(reader, v.Major);
    version = v;
    return true;
}

bool qdx_read_value(qdx_reader& reader, uint8_t type, QDXValue& value) {
    // On failure the reader is put back, so no part of the value is consumed. ReadData has left
    // the cell unchanged in that case.
    const size_t start = reader.position;
    if (ReadData(reader, type, value)) return true;
    reader.position = start;
    return false;
}

bool qdx_read_typed_value(qdx_reader& reader, QDXValue& value) {
    const size_t start = reader.position;
    uint8_t type;
    // The rewind also covers the type byte, so a failed typed read consumes nothing.
    if (!qdx_read_byte(reader, type) || !qdx_read_value(reader, type, value)) {
        reader.position = start;
        return false;
    }
    return true;
}

bool qdx_read_enumeration(qdx_reader& reader, uint8_t value_type, QDXEnumeration& enumeration) {
    const size_t start = reader.position;
    int16_t count;
    if (!qdx_type_is_valid(value_type) || !qdx_read_int16(reader, count)) return false;
    // Each entry takes at least its code: a larger count cannot be in the body.
    if (count < 0 || static_cast<size_t>(count) * 2 > qdx_reader_remaining(reader)) {
        // Example: a count of 10 needs at least 20 bytes, so with 15 bytes left the read fails
        // here, before any memory is reserved.
        reader.position = start;
        return false;
    }
    // The enumeration is built in a local and moved into the caller's only at the end, so on
    // failure the caller's enumeration is unchanged.
    QDXEnumeration read;
    read.ValueType = value_type;
    read.Entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        int16_t code;
        QDXEnumEntry entry;
        // Each entry is an int16 code followed by a value of value_type. A failure in any entry
        // rewinds the whole enumeration.
        if (!qdx_read_int16(reader, code) || !qdx_read_value(reader, value_type, entry.Value)) {
            reader.position = start;
            return false;
        }
        entry.Code = code;
        read.Entries.push_back(std::move(entry));
    }
    enumeration = std::move(read);
    return true;
}

QDXStatus qdx_read_field_def(qdx_reader& reader, std::string_view table_name, QDXFieldDef& field) {
    QDXFieldDef read;
    // The definition is built in a local and assigned to field only when complete, so a failed
    // read leaves field as it was. The reader is not rewound.
    switch (ReadTypeAndEntries(reader, read.Type, read.Enumeration)) {
    case TypeOutcome::Ok: break;
    case TypeOutcome::Truncated: return FieldError(table_name);
    case TypeOutcome::UnknownType:
        return QDXStatus::Invalid("Error: unknown field type: " + std::to_string(read.Type) +
                                      ". Can't create table " + TableText(table_name),
                                  QDXFault::Item);
    case TypeOutcome::BadEnumeration:
        return QDXStatus::Invalid("Error in enumeration. Table " + TableText(table_name),
                                  QDXFault::Item);
    }
    // The flags byte, name and caption follow the type and any enumeration, in that order.
    if (!qdx_read_byte(reader, read.Flags) || !qdx_read_string(reader, read.Name) ||
        !qdx_read_string(reader, read.Caption))
        return FieldError(table_name);
    field = std::move(read);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_structure(qdx_reader& reader, std::string_view table_name,
                             QDXStructure& structure) {
    const std::string incomplete =
        "Error: incomplete table options. Can't create table " + TableText(table_name);
    // Both lists are cleared, so after a fault the structure holds only what this call read.
    structure.Options.clear();
    structure.Fields.clear();
    if (!qdx_read_int16(reader, structure.TableId)) return QDXStatus::Invalid(incomplete);
    // The common options (table 0) are the text alone: their body's fixed field.
    if (!qdx_read_string(reader, structure.Options))
        return QDXStatus::Invalid(incomplete, structure.TableId == 0 ? QDXFault::Body : QDXFault::Item);
    // The common options (table 0) carry no fields, and a tail too short for a type
    // byte and a flags byte is no definition.
    if (structure.TableId != 0 && qdx_reader_remaining(reader) >= 2) {
        // Definitions are read until the reader ends. Each one is appended and read in place, and
        // a failed one is removed again, so Fields keeps only the complete definitions before it.
        // A tail of 1 byte gives no fields and no fault.
        while (!qdx_reader_at_end(reader)) {
            structure.Fields.emplace_back();
            QDXStatus status = qdx_read_field_def(reader, table_name, structure.Fields.back());
            if (!status) {
                structure.Fields.pop_back();
                return status;
            }
        }
    }
    return QDXStatus::Ok();
}

QDXStatus qdx_read_key_def(qdx_reader& reader, std::string_view table_name, QDXKeyDef& key) {
    // The key is reset first because its members are read in place: after a fault it holds only
    // what this call read.
    key = QDXKeyDef{};
    if (!qdx_read_int16(reader, key.TableId) || !qdx_read_int16(reader, key.KeyId))
        return QDXStatus::Invalid("Error in key. Table " + TableText(table_name));
    switch (ReadTypeAndEntries(reader, key.Type, key.Enumeration)) {
    case TypeOutcome::Ok: break;
    case TypeOutcome::Truncated: return KeyError(table_name, key.KeyId, QDXFault::Body);
    case TypeOutcome::UnknownType:
    case TypeOutcome::BadEnumeration: return KeyError(table_name, key.KeyId, QDXFault::Item);
    }
    if (!qdx_read_byte(reader, key.Flags) || !qdx_read_string(reader, key.Name) ||
        !qdx_read_string(reader, key.Caption))
        return KeyError(table_name, key.KeyId, QDXFault::Item);
    // The current value is read with the key's WireType, and a failure here is a Value fault.
    if (!qdx_read_value(reader, key.WireType(), key.Value))
        return QDXStatus::Invalid("Error in key data. Table " + TableText(table_name) +
                                      ". Key ID " + std::to_string(key.KeyId),
                                  QDXFault::Value);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_full_record(qdx_reader& reader, std::span<const QDXFieldDef> fields,
                               std::string_view table_name, QDXRecord& record) {
    // Clearing the values means a record reused across reads keeps no values from an earlier one
    // when its id is missing.
    if (!qdx_read_int32(reader, record.Id)) {
        record.Values.clear();
        return DataError(table_name, "_Id_", QDXFault::Body);
    }
    // The cells are reused, read into in place: values of up to 8 bytes cost nothing more.
    record.Values.resize(fields.size());
    // Values are read in field order. Example: with 5 fields and a failure at index 2, the record
    // is cut to the 2 values already read.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!qdx_read_value(reader, fields[i].WireType(), record.Values[i])) {
            record.Values.resize(i);
            return DataError(table_name, fields[i].Caption, QDXFault::Value);
        }
    }
    return QDXStatus::Ok();
}

QDXStatus qdx_read_partial_record(qdx_reader& reader, std::span<const QDXFieldDef> fields,
                                  std::string_view table_name, QDXPartialRecord& record) {
    record.Fields.clear();
    if (!qdx_read_int32(reader, record.Id)) return DataError(table_name, "_Id_", QDXFault::Body);
    while (!qdx_reader_at_end(reader)) {
        uint8_t index = 0;
        // The loop runs only while the reader is not at its end, and this read relies on that: its
        // result is not checked.
        qdx_read_byte(reader, index);
        // The index is one byte, so at most 256 fields can be named. Example: with 3 fields, an
        // index of 3 is an Item fault.
        if (index >= fields.size())
            return QDXStatus::Invalid("Error: unknown field: " + std::to_string(index),
                                      QDXFault::Item);
        const QDXFieldDef& field = fields[index];
        // Each pair is appended before its value is read, so the value is read in place, and it is
        // popped on failure so only complete pairs remain. The same index may appear more than
        // once, and each pair is kept.
        record.Fields.emplace_back();
        record.Fields.back().Index = index;
        if (!qdx_read_value(reader, field.WireType(), record.Fields.back().Value)) {
            record.Fields.pop_back();
            return DataError(table_name, field.Caption, QDXFault::Value);
        }
    }
    return QDXStatus::Ok();
}
