/*
 * Writes the composite fields of packet bodies into a qdx_buffer, laid out as the matching readers
 * expect them. Each writer returns false at the first part that cannot be encoded or appended, and
 * whatever came before that part stays in the buffer. Text is refused when it holds a NUL, and
 * blobs, enumeration counts, codes and value types are checked against what the wire can carry.
 * The two record writers share qdx_field_selection, which turns an index list into the values to
 * send.
 */
#include <climits>
#include <cstring>
#include <string>

#include "qdx/wire/packet_fields.h"

namespace {

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A cell's text whose terminator is the only NUL, so the reader stops where it ends.
bool PutStringValue(qdx_buffer* buffer, const QDXValue& value) {
    // A NUL inside would end the text early for the reader, so such text is refused. Copying into
    // std::string gives a terminated c_str, which a string_view need not have.
    const std::string_view text = value.Text();
    return !HasNul(text) && qdx_buffer_put_string(buffer, std::string(text).c_str());
}

bool PutWideValue(qdx_buffer* buffer, const QDXValue& value) {
    const std::u16string text = value.Wide();
    if (text.find(u'\0') != std::u16string::npos) return false;
    return qdx_buffer_put_wide_string(buffer, text.c_str());
}

}  // namespace

// Examples with 5 values: {2, 4, 0} selects 4 then 0; {3, 1} fails, since a count of 3 is given
// with only one index; an empty list selects 0 to 4. Elements after the counted ones are ignored,
// and repeated indexes are kept.
bool qdx_field_selection(std::span<const int> field_indexes, size_t value_count,
                         std::vector<int>& selected) {
    selected.clear();
    if (field_indexes.empty()) {
        // Above INT_MAX some indexes could not be held as int.
        if (value_count > INT_MAX) return false;
        for (size_t i = 0; i < value_count; ++i) selected.push_back(static_cast<int>(i));
        return true;
    }
    const int count = field_indexes[0];
    // The list is not empty here, so size() - 1 cannot wrap.
    if (count < 0 || static_cast<size_t>(count) > field_indexes.size() - 1) return false;
    for (int i = 1; i <= count; ++i) {
        const int index = field_indexes[static_cast<size_t>(i)];
        if (index < 0 || static_cast<size_t>(index) >= value_count) return false;
        selected.push_back(index);
    }
    return true;
}

bool qdx_put_text(qdx_buffer* buffer, std::string_view text) {
    return !HasNul(text) && qdx_buffer_put_string(buffer, std::string(text).c_str());
}

bool qdx_put_version(qdx_buffer* buffer, const QDXVersion& version) {
    // Same order as qdx_read_version reads it: Release, Minor, Major.
    return qdx_buffer_put_byte(buffer, version.Release) &&
           qdx_buffer_put_byte(buffer, version.Minor) && qdx_buffer_put_byte(buffer, version.Major);
}

bool qdx_put_value(qdx_buffer* buffer, const QDXValue& value) {
    // Only the data is written, with no type byte. NULL and PICTURE write nothing, which matches
    // the reader.
    switch (value.Type()) {
    case QDX_TYPE_NULL:
    case QDX_TYPE_PICTURE: return true;
    case QDX_TYPE_BOOLEAN:
    case QDX_TYPE_INT8: return qdx_buffer_put_byte(buffer, value.Data()[0]);
    // The value is taken as int64 and narrowed to the wire width of its type.
    case QDX_TYPE_INT16: return qdx_buffer_put_int16(buffer, static_cast<int16_t>(value.AsInt64()));
    case QDX_TYPE_INT32:
    case QDX_TYPE_TIME32:
    case QDX_TYPE_PACKED:
        return qdx_buffer_put_int32(buffer, static_cast<int32_t>(value.AsInt64()));
    case QDX_TYPE_INT64:
    case QDX_TYPE_TIME64:
    case QDX_TYPE_FIXED64: return qdx_buffer_put_int64(buffer, value.AsInt64());
    case QDX_TYPE_DOUBLE: return qdx_buffer_put_double(buffer, value.AsDouble());
    case QDX_TYPE_STRING: return PutStringValue(buffer, value);
    case QDX_TYPE_WIDESTRING: return PutWideValue(buffer, value);
    case QDX_TYPE_BLOB: {
        const auto bytes = value.Bytes();
        // A blob above QDX_BLOB_MAX is refused before anything is written, which also keeps the
        // int cast in range.
        return bytes.size() <= static_cast<size_t>(QDX_BLOB_MAX) &&
               qdx_buffer_put_blob(buffer, bytes.data(), static_cast<int>(bytes.size()));
    }
    default: return false;  // an invalid cell
    }
}

bool qdx_put_typed_value(qdx_buffer* buffer, const QDXValue& value) {
    // Valid is checked first, so an invalid cell writes nothing, not even its type byte.
    return value.Valid() && qdx_buffer_put_byte(buffer, value.Type()) &&
           qdx_put_value(buffer, value);
}

bool qdx_put_enumeration(qdx_buffer* buffer, const QDXEnumeration& enumeration,
                         uint8_t value_type) {
    // The count field is int16. Example: 40000 entries are refused before the count is written.
    if (enumeration.Entries.size() > static_cast<size_t>(INT16_MAX)) return false;
    if (!qdx_buffer_put_int16(buffer, static_cast<int16_t>(enumeration.Entries.size())))
        return false;
    for (const QDXEnumEntry& entry : enumeration.Entries) {
        const int32_t code = entry.Code;
        // The reader reads every entry with value_type, so a value of any other type could not be
        // read back. Entries before a refused one are already in the buffer.
        if (code < INT16_MIN || code > INT16_MAX || entry.Value.Type() != value_type) return false;
        if (!qdx_buffer_put_int16(buffer, static_cast<int16_t>(code)) ||
            !qdx_put_value(buffer, entry.Value))
            return false;
    }
    return true;
}

bool qdx_put_field_def(qdx_buffer* buffer, const QDXFieldDef& field) {
    // Only the code bits are checked, but the whole type byte is written, enumerated bit included.
    // The enumeration follows only when that bit is set, matching qdx_read_field_def.
    if (!qdx_type_is_valid(field.Type & QDX_TYPE_CODE_MASK)) return false;
    if (!qdx_buffer_put_byte(buffer, field.Type)) return false;
    if (field.Enumerated() &&
        !qdx_put_enumeration(buffer, field.Enumeration, field.Type & QDX_TYPE_CODE_MASK))
        return false;
    return qdx_buffer_put_byte(buffer, field.Flags) && qdx_put_text(buffer, field.Name) &&
           qdx_put_text(buffer, field.Caption);
}

bool qdx_put_structure(qdx_buffer* buffer, const QDXStructure& structure) {
    if (!qdx_buffer_put_int16(buffer, structure.TableId) ||
        !qdx_put_text(buffer, structure.Options))
        return false;
    // No count precedes the definitions, because qdx_read_structure reads them until its reader
    // ends.
    for (const QDXFieldDef& field : structure.Fields)
        if (!qdx_put_field_def(buffer, field)) return false;
    return true;
}

bool qdx_put_key_def(qdx_buffer* buffer, const QDXKeyDef& key) {
    // Both checks come before any byte is written. The reader reads the current value with
    // WireType, so the value must be of that type.
    if (!qdx_type_is_valid(key.Type & QDX_TYPE_CODE_MASK) || key.Value.Type() != key.WireType())
        return false;
    if (!qdx_buffer_put_int16(buffer, key.TableId) || !qdx_buffer_put_int16(buffer, key.KeyId) ||
        !qdx_buffer_put_byte(buffer, key.Type))
        return false;
    if (key.Enumerated() &&
        !qdx_put_enumeration(buffer, key.Enumeration, key.Type & QDX_TYPE_CODE_MASK))
        return false;
    return qdx_buffer_put_byte(buffer, key.Flags) && qdx_put_text(buffer, key.Name) &&
           qdx_put_text(buffer, key.Caption) && qdx_put_value(buffer, key.Value);
}

bool qdx_put_full_record(qdx_buffer* buffer, const QDXRecord& record,
                         std::span<const int> field_indexes) {
    std::vector<int> selected;
    if (!qdx_field_selection(field_indexes, record.Values.size(), selected)) return false;
    // The selection is checked before the id is written, so a bad index list writes nothing.
    if (!qdx_buffer_put_int32(buffer, record.Id)) return false;
    for (int index : selected)
        if (!qdx_put_value(buffer, record.Values[static_cast<size_t>(index)])) return false;
    return true;
}

bool qdx_put_partial_record(qdx_buffer* buffer, const QDXRecord& record,
                            std::span<const int> field_indexes) {
    std::vector<int> selected;
    if (!qdx_field_selection(field_indexes, record.Values.size(), selected)) return false;
    if (!qdx_buffer_put_int32(buffer, record.Id)) return false;
    for (int index : selected) {
        // The index goes in a single byte, so an index of 300, for example, fails, possibly after
        // earlier pairs have been written.
        if (index > UINT8_MAX) return false;
        if (!qdx_buffer_put_byte(buffer, static_cast<uint8_t>(index)) ||
            !qdx_put_value(buffer, record.Values[static_cast<size_t>(index)]))
            return false;
    }
    return true;
}
