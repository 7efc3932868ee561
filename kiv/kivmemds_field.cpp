// TField: the current record's value of one field (the edit buffer while editing, the
// filter's copy inside the filter callback).
#include "kiv/kivmemds_internal.h"

namespace kiv {

using namespace detail;

// Each getter reads the dataset's active record; a missing record reads as null, and each
// conversion follows the field's kind.
bool TField::IsNull() const { return FieldIsNull(*this, dataset_->ActiveRecord()); }

std::string TField::AsString() const { return FieldAsString(*this, dataset_->ActiveRecord()); }

int32_t TField::AsInteger() const {
    // The value is read as 64 bits with "Integer" as the type name for conversion errors, then
    // range-checked, so a stored 3000000000 raises "'3000000000' is not a valid integer value"
    // instead of wrapping.
    const int64_t value = FieldAsLargeInt(*this, dataset_->ActiveRecord(), "Integer");
    if (value < INT32_MIN || value > INT32_MAX)
        DatabaseError("'" + std::to_string(value) + "' is not a valid integer value");
    return static_cast<int32_t>(value);
}

int64_t TField::AsLargeInt() const { return FieldAsLargeInt(*this, dataset_->ActiveRecord()); }

double TField::AsFloat() const { return FieldAsFloat(*this, dataset_->ActiveRecord()); }

TDateTime TField::AsDateTime() const { return FieldAsDateTime(*this, dataset_->ActiveRecord()); }

bool TField::AsBoolean() const { return FieldAsBoolean(*this, dataset_->ActiveRecord()); }

TValue TField::Value() const { return FieldValue(*this, dataset_->ActiveRecord()); }

void TField::SetAsString(std::string_view text) {
    // WritableRecord throws outside edit, insert or the filter callback, and for read-only or
    // non-data fields; it returns null for a field stored nowhere, so the write is skipped but
    // FieldChanged still runs.
    if (TKivMemoryRecord* record = dataset_->WritableRecord(*this)) {
        // Text into a text field is what bar tables do most.
        if (TextKindOf(type_) == TextKind::Narrow)
            PutNarrowText(*this, *record, text);
        else
            FieldSetString(*this, *record, text);
    }
    // Inside the filter callback this does nothing; otherwise it marks the dataset modified and
    // sends a record-change notification.
    dataset_->FieldChanged();
}

void TField::SetAsInteger(int32_t value) {
    if (TKivMemoryRecord* record = dataset_->WritableRecord(*this)) {
        if (type_ == TFieldType::ftInteger || type_ == TFieldType::ftAutoInc) {
            // A direct write for the common kinds: the flag byte at the field's offset marks the
            // value as present, and the 4-byte integer follows it.
            uint8_t* flag = FieldAccess::Flag(*this, *record);
            flag[0] = 1;
            Put<int32_t>(flag + 1, value);
        } else {
            // Other kinds go through the conversion rules, with "Integer" named in any error.
            FieldSetLargeInt(*this, *record, value, "Integer");
        }
    }
    dataset_->FieldChanged();
}

void TField::SetAsLargeInt(int64_t value) {
    if (TKivMemoryRecord* record = dataset_->WritableRecord(*this)) FieldSetLargeInt(*this, *record, value);
    dataset_->FieldChanged();
}

void TField::SetAsFloat(double value) {
    if (TKivMemoryRecord* record = dataset_->WritableRecord(*this)) {
        if (type_ == TFieldType::ftFloat || type_ == TFieldType::ftCurrency) {
            // Float and currency are stored as an 8-byte double right after the flag byte.
            uint8_t* flag = FieldAccess::Flag(*this, *record);
            flag[0] = 1;
            Put<double>(flag + 1, value);
        } else {
            FieldSetFloat(*this, *record, value);
        }
    }
    dataset_->FieldChanged();
}

void TField::SetAsDateTime(TDateTime value) {
    if (TKivMemoryRecord* record = dataset_->WritableRecord(*this)) FieldSetDateTime(*this, *record, value);
    dataset_->FieldChanged();
}

void TField::SetAsBoolean(bool value) {
    if (TKivMemoryRecord* record = dataset_->WritableRecord(*this)) FieldSetBoolean(*this, *record, value);
    dataset_->FieldChanged();
}

void TField::SetValue(const TValue& value) {
    if (TKivMemoryRecord* record = dataset_->WritableRecord(*this)) FieldSetValue(*this, *record, value);
    dataset_->FieldChanged();
}

void TField::Clear() {
    // A field with no storage is left alone, but the change is still reported.
    if (TKivMemoryRecord* record = dataset_->WritableRecord(*this)) FieldClear(*this, *record);
    dataset_->FieldChanged();
}

}  // namespace kiv
