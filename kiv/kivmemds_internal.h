// Pieces of the in-memory table shared by its source files: byte access to the data
// block, the record pool, and reading and writing one field of one record. Not part of
// the library's interface.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "kiv/kivmemds.h"

namespace kiv::detail {

template <class T>
inline T Load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
inline void Put(uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

[[noreturn]] void DatabaseError(const std::string& message);
[[noreturn]] void FieldNotFound(std::string_view name);
[[noreturn]] void ReadOnlyError(const TField& field);

// Records of one table all have the same size; they come from slabs and go back to a
// free list, so a million appends cost a handful of allocations.
class RecordPool {
public:
    RecordPool() = default;
    ~RecordPool();
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;

    // Forgets every slot (their records must be destroyed already) and sets the size.
    void Reset(size_t record_bytes);
    // The first slab after a reset holds at least this many records.
    void SetSlabHint(size_t count);
    void* Allocate();
    void Release(void* slot);

private:
    void AddSlab(size_t count);

    size_t stride_ = 16;
    std::vector<std::byte*> slabs_;
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    void* free_ = nullptr;
    size_t allocated_ = 0;
    size_t hint_ = 0;
};

enum class TextKind { None, Narrow, Wide, Guid };

// The kinds whose value is text held in the data block.
inline TextKind TextKindOf(TFieldType type) {
    switch (type) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar: return TextKind::Narrow;
        case TFieldType::ftWideString: return TextKind::Wide;
        case TFieldType::ftGuid: return TextKind::Guid;
        default: return TextKind::None;
    }
}

// Text kinds in the block or in a text slot (memos): compared and located as text.
bool IsTextualType(TFieldType type);

// Tags of a variant field's 16 bytes: the tag in the first two, the value from byte 8
// (text values in the field's text slot).
enum VariantKind : uint16_t { kVarEmpty = 0, kVarBool = 1, kVarInt = 2, kVarFloat = 3, kVarText = 4 };

struct FieldAccess {
    static int Offset(const TField& field) { return field.offset_; }
    static int Slot(const TField& field) { return field.blob_index_; }
    static bool InBlock(const TField& field) { return field.offset_ >= 0; }
    static bool Stored(const TField& field) { return field.offset_ >= 0 || field.blob_index_ >= 0; }
    static bool SlotOnly(const TField& field) { return field.offset_ < 0 && field.blob_index_ >= 0; }
    static bool IsData(const TField& field) {
        return field.kind_ == TFieldKind::fkData || field.kind_ == TFieldKind::fkInternalCalc;
    }
    static void SetLayout(TField& field, int index, int offset, int slot) {
        field.index_ = index;
        field.offset_ = offset;
        field.blob_index_ = slot;
    }
    static bool Persistent(const TField& field) { return field.persistent_; }
    static void SetPersistent(TField& field, bool value) { field.persistent_ = value; }
    static void SetReadOnlyFlag(TField& field, bool value) { field.read_only_ = value; }
    static void SetRecordID(TKivMemoryRecord& record, int32_t id) { record.id_ = id; }
    static uint8_t* Flag(const TField& field, TKivMemoryRecord& record) { return record.Data() + field.offset_; }
    static const uint8_t* Flag(const TField& field, const TKivMemoryRecord& record) {
        return record.Data() + field.offset_;
    }
    static std::string& SlotText(const TField& field, TKivMemoryRecord& record) {
        return (*record.blobs_)[static_cast<size_t>(field.blob_index_)];
    }
    static const std::string& SlotText(const TField& field, const TKivMemoryRecord& record) {
        return (*record.blobs_)[static_cast<size_t>(field.blob_index_)];
    }
};

}  // namespace kiv::detail

namespace kiv {

// Writes go to the new record or the edit buffer, or inside the filter callback to the
// record's copy.
// Defined here so that the field setters get them inlined.
inline TKivMemoryRecord* TKivMemoryData::WritableRecord(const TField& field) {
    TKivMemoryRecord* target = filter_record_;
    if (!target) {
        if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
            detail::DatabaseError("Dataset not in edit or insert mode");
        target = state_ == TDataSetState::dsInsert ? insert_record_ : edit_buffer_.get();
    }
    if (!detail::FieldAccess::IsData(field) || (field.read_only_ && !filter_record_)) detail::ReadOnlyError(field);
    return detail::FieldAccess::Stored(field) ? target : nullptr;
}

inline void TKivMemoryData::FieldChanged() {
    if (filter_record_) return;
    modified_ = true;
    Notify(TDataEvent::deRecordChange);
}

}  // namespace kiv

namespace kiv::detail {

// The stored text of a narrow or GUID text field (up to its NUL, within its room).
inline std::string_view StoredText(const TField& field, const TKivMemoryRecord& record) {
    const char* p = reinterpret_cast<const char*>(FieldAccess::Flag(field, record) + 1);
    return std::string_view(p, strnlen(p, static_cast<size_t>(field.DataSize())));
}

// Stores a narrow text, cut to the field's size, the rest of its room zeroed.
inline void PutNarrowText(const TField& field, TKivMemoryRecord& record, std::string_view text) {
    uint8_t* flag = FieldAccess::Flag(field, record);
    const auto room = static_cast<size_t>(field.Size());
    const size_t n = text.size() < room ? text.size() : room;
    flag[0] = 1;
    std::memcpy(flag + 1, text.data(), n);
    std::memset(flag + 1 + n, 0, room + 1 - n);
}

// ----- reading a field of a record; a missing record reads as null
bool FieldIsNull(const TField& field, const TKivMemoryRecord* record);
std::string FieldAsString(const TField& field, const TKivMemoryRecord* record);
int64_t FieldAsLargeInt(const TField& field, const TKivMemoryRecord* record, const char* type_name = "LargeInt");
double FieldAsFloat(const TField& field, const TKivMemoryRecord* record);
TDateTime FieldAsDateTime(const TField& field, const TKivMemoryRecord* record);
bool FieldAsBoolean(const TField& field, const TKivMemoryRecord* record);
TValue FieldValue(const TField& field, const TKivMemoryRecord* record);

// ----- writing a field of a record by the framework's conversion rules; a field that
// is not stored anywhere is left alone
void FieldClear(const TField& field, TKivMemoryRecord& record);
void FieldSetString(const TField& field, TKivMemoryRecord& record, std::string_view text);
void FieldSetLargeInt(const TField& field, TKivMemoryRecord& record, int64_t value,
                      const char* type_name = "LargeInt");
void FieldSetFloat(const TField& field, TKivMemoryRecord& record, double value);
void FieldSetDateTime(const TField& field, TKivMemoryRecord& record, TDateTime value);
void FieldSetBoolean(const TField& field, TKivMemoryRecord& record, bool value);
void FieldSetValue(const TField& field, TKivMemoryRecord& record, const TValue& value);
// Copies a value between fields of any two tables: the stored bytes when both fields
// hold the same kind, a converted value otherwise.
void FieldAssign(const TField& dest, TKivMemoryRecord& dest_record, const TField& source,
                 const TKivMemoryRecord& source_record);

// Text forms of values outside any field.
// The trimmed, non-empty names of a ";"-separated field list, in order.
std::vector<std::string> SplitFieldNames(std::string_view names);

std::string BooleanText(bool value);
std::string ValueText(const TValue& value);

}  // namespace kiv::detail
