/*
 * Implements the QDXValue cell. Up to 8 data bytes are stored inline; larger data are copied into
 * a malloc'd block whose pointer is kept in the inline bytes. Assign chooses between the two by
 * size, and Release frees the block. Set checks each type and size pair before Assign stores it,
 * and every named factory goes through FromData and Set, so a bad size ends as an invalid cell,
 * not an exception. Copies duplicate the heap block; moves hand the block over and zero the
 * source.
 */
#include "qdx/wire/packet_values.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint8_t* AsBytes(const void* data) { return static_cast<const uint8_t*>(data); }

// The data are the number's own bytes in host order; sizeof value must equal the type's fixed
// size, or Set marks the cell invalid.
template <typename T>
QDXValue Fixed(uint8_t type, T value) {
    return QDXValue::FromData(type, &value, sizeof value);
}

}  // namespace

std::string qdx_version_text(const QDXVersion& version) {
    return std::to_string(version.Major) + "." + std::to_string(version.Minor) + "." +
           std::to_string(version.Release);
}

QDXValue::QDXValue() : type_(QDX_TYPE_NULL), size_(0), data_{} {}

QDXValue::~QDXValue() { Release(); }

// An invalid source gives an invalid, empty cell instead of a copy of its bytes; a failed
// allocation in Assign also leaves this cell invalid.
QDXValue::QDXValue(const QDXValue& other) : type_(QDX_TYPE_NULL), size_(0), data_{} {
    if (other.Valid())
        Assign(other.type_, other.Data(), other.size_);
    else
        type_ = kInvalid;
}

// The inline bytes, which hold the block pointer for heap data, are taken as they are, so
// ownership moves. Zeroing the source's size keeps its destructor from freeing the block.
QDXValue::QDXValue(QDXValue&& other) noexcept : type_(other.type_), size_(other.size_) {
    std::memcpy(data_, other.data_, sizeof data_);
    other.type_ = QDX_TYPE_NULL;
    other.size_ = 0;
    std::memset(other.data_, 0, sizeof other.data_);
}

QDXValue& QDXValue::operator=(const QDXValue& other) {
    if (this != &other) {
        // The copy is made first: if its allocation fails, the copy is an invalid cell and this
        // cell becomes invalid as well, rather than half assigned.
        QDXValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

QDXValue& QDXValue::operator=(QDXValue&& other) noexcept {
    if (this != &other) {
        // This cell's own block is freed before the other's pointer replaces it.
        Release();
        type_ = other.type_;
        size_ = other.size_;
        std::memcpy(data_, other.data_, sizeof data_);
        other.type_ = QDX_TYPE_NULL;
        other.size_ = 0;
        std::memset(other.data_, 0, sizeof other.data_);
    }
    return *this;
}

// The packed layout gives data_ no pointer alignment, so the pointer is stored and read back by
// byte copy instead of through a pointer cast.
uint8_t* QDXValue::HeapBlock() const {
    uint8_t* block = nullptr;
    std::memcpy(&block, data_, sizeof block);
    return block;
}

void QDXValue::Release() {
    // size_ > 8 is the only sign that data_ holds a pointer, so the size is reset together with
    // the free.
    if (OnHeap()) std::free(HeapBlock());
    type_ = QDX_TYPE_NULL;
    size_ = 0;
    std::memset(data_, 0, sizeof data_);
}

void QDXValue::Assign(uint8_t type, const void* data, int32_t size) {
    Release();
    // Eight bytes or fewer stay inline: "abcd" with its terminator is 5 bytes in the cell, while
    // an 8-character string (9 bytes) goes to the heap.
    if (size <= 8) {
        if (size > 0) std::memcpy(data_, data, static_cast<size_t>(size));
        type_ = type;
        size_ = size;
        return;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    // After a failed allocation the cell keeps size 0 with the invalid type, so Release never
    // frees anything for it.
    if (block == nullptr) {
        type_ = kInvalid;
        return;
    }
    std::memcpy(block, data, static_cast<size_t>(size));
    std::memcpy(data_, &block, sizeof block);
    type_ = type;
    size_ = size;
}

bool QDXValue::Valid() const { return qdx_type_is_valid(type_); }

const uint8_t* QDXValue::Data() const { return OnHeap() ? HeapBlock() : data_; }

QDXValue QDXValue::FromData(uint8_t type, const void* data, int32_t size) {
    QDXValue value;
    value.Set(type, data, size);
    return value;
}

bool QDXValue::Set(uint8_t type, const void* data, int32_t size) {
    const qdx_type_size layout = qdx_type_size_of(type);
    // Non-zero sizes need data; null data with size 0 is accepted (a picture or a null).
    bool fits = qdx_type_is_valid(type) && size >= 0 && (data != nullptr || size == 0);
    if (fits) {
        switch (type) {
        // A string must end in its zero byte: "ab" is size 3 with byte 2 equal to 0, and size 0 is
        // refused.
        case QDX_TYPE_STRING: fits = size >= 1 && AsBytes(data)[size - 1] == 0; break;
        case QDX_TYPE_WIDESTRING:
            // A wide string is made of whole 16-bit units ending in a zero unit: "ab" is size 6.
            fits = size >= 2 && size % 2 == 0 && AsBytes(data)[size - 1] == 0 &&
                   AsBytes(data)[size - 2] == 0;
            break;
        case QDX_TYPE_BLOB: break;
        // Every other type must match its fixed size exactly; null and picture have fixed size 0,
        // so they take only size 0.
        default: fits = size == layout.fixed; break;
        }
    }
    if (!fits) {
        Release();
        type_ = kInvalid;
        return false;
    }
    Assign(type, data, size);
    // Assign can still leave the cell invalid when malloc fails.
    return Valid();
}

QDXValue QDXValue::Null() { return QDXValue(); }
QDXValue QDXValue::Boolean(bool value) { return Fixed<uint8_t>(QDX_TYPE_BOOLEAN, value ? 1 : 0); }
QDXValue QDXValue::Int8(int8_t value) { return Fixed(QDX_TYPE_INT8, value); }
QDXValue QDXValue::Int16(int16_t value) { return Fixed(QDX_TYPE_INT16, value); }
QDXValue QDXValue::Int32(int32_t value) { return Fixed(QDX_TYPE_INT32, value); }
QDXValue QDXValue::Int64(int64_t value) { return Fixed(QDX_TYPE_INT64, value); }
QDXValue QDXValue::Double(double value) { return Fixed(QDX_TYPE_DOUBLE, value); }
QDXValue QDXValue::Time32(int32_t seconds) { return Fixed(QDX_TYPE_TIME32, seconds); }
QDXValue QDXValue::Time64(int64_t milliseconds) { return Fixed(QDX_TYPE_TIME64, milliseconds); }
QDXValue QDXValue::Fixed64(int64_t ten_thousandths) {
    return Fixed(QDX_TYPE_FIXED64, ten_thousandths);
}
QDXValue QDXValue::Packed(uint32_t word) { return Fixed(QDX_TYPE_PACKED, word); }

QDXValue QDXValue::Picture() { return FromData(QDX_TYPE_PICTURE, nullptr, 0); }

QDXValue QDXValue::String(std::string_view text) {
    // A length that cannot fit in int32 with its terminator is passed as size -1, which Set
    // refuses, giving an invalid cell.
    if (text.size() >= INT32_MAX) return FromData(QDX_TYPE_STRING, nullptr, -1);
    // The copy supplies the terminator that a string_view may not have.
    std::string with_nul(text);
    return FromData(QDX_TYPE_STRING, with_nul.c_str(), static_cast<int32_t>(text.size() + 1));
}

QDXValue QDXValue::WideString(std::u16string_view text) {
    if (text.size() >= INT32_MAX / 2) return FromData(QDX_TYPE_WIDESTRING, nullptr, -1);
    std::u16string with_nul(text);
    return FromData(QDX_TYPE_WIDESTRING, with_nul.c_str(),
                    static_cast<int32_t>(2 * (text.size() + 1)));
}

QDXValue QDXValue::Blob(std::span<const uint8_t> bytes) {
    if (bytes.size() > INT32_MAX) return FromData(QDX_TYPE_BLOB, nullptr, -1);
    return FromData(QDX_TYPE_BLOB, bytes.data(), static_cast<int32_t>(bytes.size()));
}

double QDXValue::AsDouble() const {
    if (type_ != QDX_TYPE_DOUBLE) return static_cast<double>(AsInt64());
    double v;
    std::memcpy(&v, Data(), sizeof v);
    return v;
}

std::string_view QDXValue::Text() const {
    if (type_ != QDX_TYPE_STRING || size_ < 1) return {};
    return std::string_view(reinterpret_cast<const char*>(Data()), static_cast<size_t>(size_ - 1));
}

std::u16string QDXValue::Wide() const {
    if (type_ != QDX_TYPE_WIDESTRING || size_ < 2) return {};
    // size_ counts bytes including the zero unit: size 6 gives 6 / 2 − 1 = 2 units.
    std::u16string text(static_cast<size_t>(size_ / 2 - 1), u'\0');
    std::memcpy(text.data(), Data(), 2 * text.size());
    return text;
}

std::span<const uint8_t> QDXValue::Bytes() const {
    if (type_ != QDX_TYPE_BLOB) return {};
    return {Data(), static_cast<size_t>(size_)};
}

// Invalid cells all end with type 0 and size 0, so any two invalid cells compare equal.
bool QDXValue::operator==(const QDXValue& other) const {
    return type_ == other.type_ && size_ == other.size_ &&
           (size_ == 0 || std::memcmp(Data(), other.Data(), static_cast<size_t>(size_)) == 0);
}
