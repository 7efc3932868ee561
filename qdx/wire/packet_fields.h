// The composite fields of packet bodies, both ways: typed values, enumerations, field
// definitions, key definitions, full and partial records, version bytes.
//
// Writers append to a packet writer and return false, having written an unknown part,
// when a value cannot be encoded so that the reader would get it back: an invalid cell,
// a text with a NUL inside, a blob above 32767 bytes, an enumeration code outside int16,
// an entry or key value whose type differs from the definition's. The builders then
// discard the whole packet.
//
// Readers take the bytes from a qdx_reader and fail without reading past its end. Those
// that return a QDXStatus give the line to log, naming the table the caller passes, and
// say where the fault lies (packet_status.h); structures, keys and records are filled in
// place, so that after a fault they hold what was read before it, and a record read again
// and again into one struct reuses its storage.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "qdx/wire/buffer.h"
#include "qdx/wire/packet_reader.h"
#include "qdx/wire/packet_status.h"
#include "qdx/wire/packet_values.h"

// The values a record builder sends: an empty list means all of them in order; otherwise
// the first element is the count and the next ones the indexes into the record's values,
// in sending order. False when the count does not match the list or an index is out of
// range.
bool qdx_field_selection(std::span<const int> field_indexes, size_t value_count,
                         std::vector<int>& selected);

bool qdx_put_text(qdx_buffer* buffer, std::string_view text);
bool qdx_put_version(qdx_buffer* buffer, const QDXVersion& version);
// The data of the value alone, encoded by the cell's own type.
bool qdx_put_value(qdx_buffer* buffer, const QDXValue& value);
// A type byte and the value's data.
bool qdx_put_typed_value(qdx_buffer* buffer, const QDXValue& value);
// int16 count, then per entry an int16 code and a value of the given type.
bool qdx_put_enumeration(qdx_buffer* buffer, const QDXEnumeration& enumeration, uint8_t value_type);
bool qdx_put_field_def(qdx_buffer* buffer, const QDXFieldDef& field);
// Table id, options text and the definitions of the fields.
bool qdx_put_structure(qdx_buffer* buffer, const QDXStructure& structure);
bool qdx_put_key_def(qdx_buffer* buffer, const QDXKeyDef& key);
// int32 id, then the selected values.
bool qdx_put_full_record(qdx_buffer* buffer, const QDXRecord& record,
                         std::span<const int> field_indexes = {});
// int32 id, then per selected value its index byte and the value; an index above 255
// cannot be sent.
bool qdx_put_partial_record(qdx_buffer* buffer, const QDXRecord& record,
                            std::span<const int> field_indexes = {});

bool qdx_read_version(qdx_reader& reader, QDXVersion& version);
// A value of the given wire type; fails for a type that is not a value type.
bool qdx_read_value(qdx_reader& reader, uint8_t type, QDXValue& value);
// A type byte and the value.
bool qdx_read_typed_value(qdx_reader& reader, QDXValue& value);
bool qdx_read_enumeration(qdx_reader& reader, uint8_t value_type, QDXEnumeration& enumeration);
// Every fault of a definition is an Item fault: it cannot be taken.
QDXStatus qdx_read_field_def(qdx_reader& reader, std::string_view table_name, QDXFieldDef& field);
// Table id and options text; for a table other than 0 the field definitions to the end.
// Fewer than 3 bytes after the text make no fields. Faults: the table id is a fixed
// field, and so is the text of the common options; a table's options text and its
// definitions are items (the definitions before a bad one are kept).
QDXStatus qdx_read_structure(qdx_reader& reader, std::string_view table_name,
                             QDXStructure& structure);
// Faults: table id, key id and type byte are fixed fields; the definition after them is
// the item; the current value is the value.
QDXStatus qdx_read_key_def(qdx_reader& reader, std::string_view table_name, QDXKeyDef& key);
// The id and one value per field, each of its field's wire type. Faults: the id is the
// record's fixed field; after a value fault the values before it are in the record.
QDXStatus qdx_read_full_record(qdx_reader& reader, std::span<const QDXFieldDef> fields,
                               std::string_view table_name, QDXRecord& record);
// The id and (index, value) pairs up to the end of the reader. Faults: the id is the
// record's fixed field; an index the fields do not have is an item fault; after a value
// fault the pairs before it are in the record.
QDXStatus qdx_read_partial_record(qdx_reader& reader, std::span<const QDXFieldDef> fields,
                                  std::string_view table_name, QDXPartialRecord& record);
