// Typed values of the QDX protocol and the structures built from them: value cells,
// enumerations, field and key definitions, records and version bytes.
//
// On the wire a value is its data alone; its type comes from a field or key definition
// (or, in an item-details answer, from a type byte in front of it). In memory a value is
// a QDXValue cell that keeps its data in the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Type codes (one byte). Bit 0x80 on a field's or key's type byte announces an
// enumeration of values of the type in the low seven bits.
enum qdx_value_type : uint8_t {
    QDX_TYPE_NULL = 1,
    QDX_TYPE_BOOLEAN = 2,
    QDX_TYPE_INT8 = 3,
    QDX_TYPE_INT16 = 4,
    QDX_TYPE_INT32 = 5,
    QDX_TYPE_INT64 = 6,
    QDX_TYPE_DOUBLE = 7,
    QDX_TYPE_UNUSED = 8,   // no field of this type can be created
    QDX_TYPE_TIME32 = 9,   // seconds after 1970-01-01, or a duration
    QDX_TYPE_TIME64 = 10,  // milliseconds, the same way
    QDX_TYPE_STRING = 11,
    QDX_TYPE_WIDESTRING = 12,
    QDX_TYPE_BLOB = 13,
    QDX_TYPE_FIXED64 = 14,  // value × 10000
    QDX_TYPE_PICTURE = 15,
    QDX_TYPE_PACKED = 16,  // packed decimal, see packet_packed.h
};
inline constexpr uint8_t QDX_TYPE_ENUMERATED = 0x80;
inline constexpr uint8_t QDX_TYPE_CODE_MASK = 0x7F;

// Flags byte of a field or key definition.
inline constexpr uint8_t QDX_FIELD_ALIGNMENT = 0x03;  // 0, 1 left, 2 right, 3 centre
inline constexpr uint8_t QDX_FIELD_DATE_ONLY = 0x04;
inline constexpr uint8_t QDX_FIELD_DURATION = 0x08;  // a time value without a date
inline constexpr uint8_t QDX_FIELD_READONLY = 0x10;
inline constexpr uint8_t QDX_FIELD_HIDDEN = 0x20;
inline constexpr uint8_t QDX_FIELD_HAS_DEFAULT = 0x40;
inline constexpr uint8_t QDX_FIELD_PASSED = 0x80;

// Byte size of a type's fixed part and the bytes of its terminator.
struct qdx_type_size {
    int fixed;
    int terminator;
};
inline constexpr qdx_type_size QDX_TYPE_SIZES[17] = {
    {0, 0},                                                  // 0: none
    {0, 0}, {1, 0}, {1, 0}, {2, 0}, {4, 0}, {8, 0}, {8, 0},  // 1-7
    {0, 1}, {4, 0}, {8, 0}, {0, 1}, {0, 2}, {0, 0}, {8, 0},  // 8-14
    {0, 0}, {4, 0},                                          // 15-16
};
// The size table for codes 1 to 16; {0, 0} for any other code.
constexpr qdx_type_size qdx_type_size_of(uint8_t type) {
    return type <= QDX_TYPE_PACKED ? QDX_TYPE_SIZES[type] : qdx_type_size{0, 0};
}
// Codes 8, 11, 12, 13 and 15: the data has no fixed length.
constexpr bool qdx_type_is_variable(uint8_t type) {
    return type == QDX_TYPE_UNUSED || type == QDX_TYPE_STRING || type == QDX_TYPE_WIDESTRING ||
           type == QDX_TYPE_BLOB || type == QDX_TYPE_PICTURE;
}
// A code a value, field or key may have: 1 to 16 except 8.
constexpr bool qdx_type_is_valid(uint8_t type) {
    return type >= QDX_TYPE_NULL && type <= QDX_TYPE_PACKED && type != QDX_TYPE_UNUSED;
}
// The type a field's or key's values have on the wire: int16 codes for an enumeration,
// the type code itself otherwise.
inline uint8_t qdx_wire_type(uint8_t type_byte) {
    return (type_byte & QDX_TYPE_ENUMERATED) ? uint8_t{QDX_TYPE_INT16} : type_byte;
}

// One typed value: 13 packed bytes (type, int32 size, 8 data bytes), as records and key
// values hold them. The data lives in the cell when it takes at most 8 bytes, otherwise in
// a heap block the cell owns. Size counts the data bytes, a string's or wide string's
// terminator included. The fields are reached only through the accessors, which return
// copies, so the packing never hands out a misaligned reference.
#pragma pack(push, 1)
class QDXValue {
public:
    QDXValue();  // a null value
    ~QDXValue();
    QDXValue(const QDXValue& other);
    QDXValue(QDXValue&& other) noexcept;
    QDXValue& operator=(const QDXValue& other);
    QDXValue& operator=(QDXValue&& other) noexcept;

    static QDXValue Null();
    static QDXValue Boolean(bool value);
    static QDXValue Int8(int8_t value);
    static QDXValue Int16(int16_t value);
    static QDXValue Int32(int32_t value);
    static QDXValue Int64(int64_t value);
    static QDXValue Double(double value);
    static QDXValue Time32(int32_t seconds);
    static QDXValue Time64(int64_t milliseconds);
    static QDXValue String(std::string_view text);
    static QDXValue WideString(std::u16string_view text);
    static QDXValue Blob(std::span<const uint8_t> bytes);
    static QDXValue Fixed64(int64_t ten_thousandths);
    static QDXValue Picture();
    static QDXValue Packed(uint32_t word);
    // A value of the given type whose data are the given bytes in the host's order;
    // strings include their terminator. An invalid cell when the type is not valid or
    // the size does not suit it.
    static QDXValue FromData(uint8_t type, const void* data, int32_t size);
    // The same in this cell, replacing what it held: a reader filling a reused record
    // this way makes no temporary cells. False, with an invalid cell, where FromData
    // would give one.
    bool Set(uint8_t type, const void* data, int32_t size);
    // The same for a number, inline: the way the readers fill the cells of a record.
    template <typename T>
    bool SetNumber(uint8_t type, T number) {
        static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 8);
        // Only the valid types of fixed length have a fixed size that is not 0.
        if (qdx_type_size_of(type).fixed != static_cast<int>(sizeof number))
            return Set(type, &number, sizeof number);  // refused the usual way
        if (OnHeap()) Release();
        if constexpr (sizeof number < sizeof data_) std::memset(data_, 0, sizeof data_);
        std::memcpy(data_, &number, sizeof number);
        type_ = type;
        size_ = sizeof number;
        return true;
    }

    // False only for a cell whose heap block could not be allocated or whose type is
    // not a value type; such a cell is never written to a packet.
    bool Valid() const;
    uint8_t Type() const { return type_; }
    int32_t Size() const { return size_; }
    const uint8_t* Data() const;

    // The number held by boolean, integer, time, fixed64 (raw) and packed (word) cells;
    // 0 for other types. Inline: tables show thousands of these a block. Numbers always
    // live in the cell.
    int64_t AsInt64() const {
        switch (type_) {
        case QDX_TYPE_BOOLEAN: return data_[0] != 0;
        case QDX_TYPE_INT8: return static_cast<int8_t>(data_[0]);
        case QDX_TYPE_INT16: return Number<int16_t>();
        case QDX_TYPE_INT32:
        case QDX_TYPE_TIME32: return Number<int32_t>();
        case QDX_TYPE_PACKED: return Number<uint32_t>();
        case QDX_TYPE_INT64:
        case QDX_TYPE_TIME64:
        case QDX_TYPE_FIXED64: return Number<int64_t>();
        default: return 0;
        }
    }
    // A double cell's value; the integer value for the types above.
    double AsDouble() const;
    // The text of a string cell without its terminator; empty for other types.
    std::string_view Text() const;
    // The units of a wide string cell without the terminating unit.
    std::u16string Wide() const;
    // The bytes of a blob cell.
    std::span<const uint8_t> Bytes() const;

    // Same type and same data bytes.
    bool operator==(const QDXValue& other) const;

private:
    static constexpr uint8_t kInvalid = 0;
    template <typename T>
    T Number() const {
        T v;
        std::memcpy(&v, data_, sizeof v);
        return v;
    }
    void Assign(uint8_t type, const void* data, int32_t size);
    void Release();
    bool OnHeap() const { return size_ > 8; }
    uint8_t* HeapBlock() const;

    uint8_t type_;
    int32_t size_;
    uint8_t data_[8];
};
#pragma pack(pop)
static_assert(sizeof(QDXValue) == 13);

// One entry of an enumeration: the int16 code (held as int32) and its value. Not packed:
// a packed int32 member would be misaligned for anyone who takes a reference to it.
struct QDXEnumEntry {
    int32_t Code = 0;
    QDXValue Value;
};

struct QDXEnumeration {
    uint8_t ValueType = 0;  // type code of the entries' values
    std::vector<QDXEnumEntry> Entries;
};

// One field of a table, as the field definition block describes it.
struct QDXFieldDef {
    uint8_t Type = QDX_TYPE_NULL;  // with QDX_TYPE_ENUMERATED for an enumerated field
    uint8_t Flags = 0;
    std::string Name;
    std::string Caption;
    QDXEnumeration Enumeration;  // entries only for an enumerated field

    bool Enumerated() const { return (Type & QDX_TYPE_ENUMERATED) != 0; }
    uint8_t WireType() const { return qdx_wire_type(Type); }
};

// The body of a QDX_GETOPTIONS answer: for table 0 the common options text alone.
struct QDXStructure {
    int16_t TableId = 0;
    std::string Options;
    std::vector<QDXFieldDef> Fields;
};

// The body of QDX_ADDKEY: a key and its current value, of the key's wire type.
struct QDXKeyDef {
    int16_t TableId = 0;
    int16_t KeyId = 0;
    uint8_t Type = QDX_TYPE_NULL;  // with QDX_TYPE_ENUMERATED for an enumerated key
    uint8_t Flags = 0;
    std::string Name;
    std::string Caption;
    QDXEnumeration Enumeration;
    QDXValue Value;

    bool Enumerated() const { return (Type & QDX_TYPE_ENUMERATED) != 0; }
    uint8_t WireType() const { return qdx_wire_type(Type); }
};

// A record: its id and one value per field in definition order.
struct QDXRecord {
    int32_t Id = 0;
    std::vector<QDXValue> Values;
};

// Some fields of a record, each with its field index counted from 0 over the definitions.
struct QDXFieldValue {
    uint8_t Index = 0;
    QDXValue Value;
};
struct QDXPartialRecord {
    int32_t Id = 0;
    std::vector<QDXFieldValue> Fields;
};

// A software version; it travels as three bytes, the last component first.
struct QDXVersion {
    uint8_t Major = 0;
    uint8_t Minor = 0;
    uint8_t Release = 0;
    bool operator==(const QDXVersion&) const = default;
};
// "3.2.1"
std::string qdx_version_text(const QDXVersion& version);
