// Helpers for the packet library tests: owned packets, a table layout with a field of
// every type and a record that fills it, and a scoped user form.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kiv/format_settings.h"
#include "qdx/wire/packet_header.h"
#include "qdx/wire/packet_values.h"
#include "tests/support/scoped_settings.h"

namespace packet_test {

using vorn_test::ScopedUserForm;

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Packet = std::unique_ptr<uint8_t, FreeDeleter>;

// The Length bytes of a packet (which must have a header).
inline std::span<const uint8_t> Bytes(const Packet& packet) {
    return {packet.get(), static_cast<size_t>(qdx_packet_length(packet.get()))};
}

// A malloc'ed copy of exactly `size` bytes, so a read beyond them is caught by the
// address sanitizer.
inline Packet ExactCopy(std::span<const uint8_t> bytes, size_t size) {
    auto* copy = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) std::memcpy(copy, bytes.data(), size);
    return Packet(copy);
}

inline QDXValue Str(const char* text) { return QDXValue::String(text); }

inline QDXEnumeration SideEntries() {
    QDXEnumeration e;
    e.ValueType = QDX_TYPE_STRING;
    e.Entries.push_back({0, Str("Ask")});
    e.Entries.push_back({1, Str("Bid")});
    e.Entries.push_back({7, Str("Trade")});
    return e;
}

inline QDXFieldDef Field(uint8_t type, const char* name, uint8_t flags = 0) {
    QDXFieldDef f;
    f.Type = type;
    f.Flags = flags;
    f.Name = name;
    f.Caption = std::string(name) + " caption";
    return f;
}

// Key 2 of the table, "Start" with caption "From", an int32 holding the value.
inline QDXKeyDef StartKey(int16_t table_id, int32_t value) {
    QDXKeyDef key;
    key.TableId = table_id;
    key.KeyId = 2;
    key.Type = QDX_TYPE_INT32;
    key.Name = "Start";
    key.Caption = "From";
    key.Value = QDXValue::Int32(value);
    return key;
}

// One field of each value type and an enumerated field of texts.
inline std::vector<QDXFieldDef> EveryTypeFields() {
    std::vector<QDXFieldDef> fields = {
        Field(QDX_TYPE_BOOLEAN, "Flag"),
        Field(QDX_TYPE_INT8, "Small"),
        Field(QDX_TYPE_INT16, "Short"),
        Field(QDX_TYPE_INT32, "Long"),
        Field(QDX_TYPE_INT64, "Huge"),
        Field(QDX_TYPE_DOUBLE, "Price", QDX_FIELD_HAS_DEFAULT),
        Field(QDX_TYPE_TIME32, "StaTS"),
        Field(QDX_TYPE_TIME64, "Stamp", QDX_FIELD_DURATION),
        Field(QDX_TYPE_STRING, "Name"),
        Field(QDX_TYPE_WIDESTRING, "Wide"),
        Field(QDX_TYPE_BLOB, "Data"),
        Field(QDX_TYPE_FIXED64, "Money"),
        Field(QDX_TYPE_PACKED, "Packed"),
        Field(QDX_TYPE_NULL, "Nothing"),
        Field(QDX_TYPE_PICTURE, "Picture", QDX_FIELD_HIDDEN),
        Field(QDX_TYPE_ENUMERATED | QDX_TYPE_STRING, "Side", QDX_FIELD_READONLY),
    };
    fields.back().Enumeration = SideEntries();
    return fields;
}

// Multi-byte values with distinct bytes, so a field read in the wrong order shows.
inline QDXRecord EveryTypeRecord(int32_t id) {
    const uint8_t blob[] = {1, 2, 3, 0, 255};
    QDXRecord r;
    r.Id = id;
    r.Values = {
        QDXValue::Boolean(true),
        QDXValue::Int8(-5),
        QDXValue::Int16(-12345),
        QDXValue::Int32(0x01020304),
        QDXValue::Int64(-0x0102030405060708LL),
        QDXValue::Double(-1234.5678),
        QDXValue::Time32(1700000000),
        QDXValue::Time64(3661000),
        Str("Hello, world"),
        QDXValue::WideString(u"Z\u00fcrich \u20ac!"),
        QDXValue::Blob(blob),
        QDXValue::Fixed64(123456789),
        QDXValue::Packed(0x05000000u | 1234u),
        QDXValue::Null(),
        QDXValue::Picture(),
        QDXValue::Int16(7),
    };
    return r;
}
// Bytes of EveryTypeRecord on the wire: the id and 1+1+2+4+8+8+4+8+13+20+7+8+4+0+0+2.
inline constexpr int kEveryTypeRecordSize = 4 + 90;

inline void ExpectSameFields(const std::vector<QDXFieldDef>& actual,
                             const std::vector<QDXFieldDef>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("field " + std::to_string(i));
        EXPECT_EQ(actual[i].Type, expected[i].Type);
        EXPECT_EQ(actual[i].Flags, expected[i].Flags);
        EXPECT_EQ(actual[i].Name, expected[i].Name);
        EXPECT_EQ(actual[i].Caption, expected[i].Caption);
        EXPECT_EQ(actual[i].Enumeration.ValueType, expected[i].Enumeration.ValueType);
        ASSERT_EQ(actual[i].Enumeration.Entries.size(), expected[i].Enumeration.Entries.size());
        for (size_t j = 0; j < expected[i].Enumeration.Entries.size(); ++j) {
            EXPECT_EQ(actual[i].Enumeration.Entries[j].Code,
                      expected[i].Enumeration.Entries[j].Code);
            EXPECT_TRUE(actual[i].Enumeration.Entries[j].Value ==
                        expected[i].Enumeration.Entries[j].Value);
        }
    }
}

inline void ExpectSameValues(const std::vector<QDXValue>& actual,
                             const std::vector<QDXValue>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(actual[i] == expected[i]) << "value " << i << " of type "
                                              << int(expected[i].Type());
}

// Dates as "yyyy-mm-dd", times "hh:nn:ss", and the given decimal separator.
inline kiv::TFormatSettings IsoForm(char decimal_separator = '.') {
    kiv::TFormatSettings form;
    form.DateSeparator = '-';
    form.TimeSeparator = ':';
    form.DecimalSeparator = decimal_separator;
    form.ShortDateFormat = "yyyy/mm/dd";
    form.LongTimeFormat = "hh:nn:ss";
    return form;
}

}  // namespace packet_test
