// Field kinds: the room each takes in a record, their names, and the framework's
// error texts.
#include <cstdio>
#include <mutex>

#include "kiv/bcd.h"
#include "kiv/kivmemds_internal.h"

namespace kiv {

// Gives the room each kind takes in a record's data block. A negative size counts as 0, so
// ftString of size 20 takes 21, ftWideString of size 10 takes 22, and ftBytes of size -5 takes 0.
// Kinds such as blobs get 0, which makes them unsortable.
int FieldStorageSize(TFieldType type, int size) {
    if (size < 0) size = 0;
    switch (type) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar: return size + 1;
        case TFieldType::ftSmallint:
        case TFieldType::ftWord:
        case TFieldType::ftBoolean: return 2;
        case TFieldType::ftInteger:
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftAutoInc: return 4;
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftDateTime:
        case TFieldType::ftLargeint: return 8;
        case TFieldType::ftBCD: return kBcdSize;
        case TFieldType::ftBytes: return size;
        case TFieldType::ftVarBytes: return size + 2;
        case TFieldType::ftWideString: return 2 * size + 2;
        case TFieldType::ftVariant: return 16;
        case TFieldType::ftGuid: return 39;
        default: return 0;
    }
}

// These kinds keep no value in the data block.
bool IsBlobType(TFieldType type) {
    switch (type) {
        case TFieldType::ftBlob:
        case TFieldType::ftMemo:
        case TFieldType::ftGraphic:
        case TFieldType::ftFmtMemo:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftOraBlob:
        case TFieldType::ftOraClob: return true;
        default: return false;
    }
}

const char* FieldTypeName(TFieldType type) {
    // The names are indexed by the enum's numeric value, so their order must follow the enum's
    // order.
    static const char* const names[] = {
        "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency",
        "BCD", "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo",
        "Graphic", "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar",
        "WideString", "LargeInt", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob",
        "Variant", "Interface", "IDispatch", "Guid"};
    const auto index = static_cast<size_t>(type);
    // Any value beyond the table reads as "Unknown".
    return index < sizeof names / sizeof names[0] ? names[index] : "Unknown";
}

namespace {

// Function-local statics are created on first use, so the handler can be set from any static
// initialiser.
std::mutex& HandlerMutex() {
    static std::mutex m;
    return m;
}

TExceptionHandler& Handler() {
    static TExceptionHandler handler;
    return handler;
}

}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler handler) {
    std::lock_guard<std::mutex> guard(HandlerMutex());
    Handler() = std::move(handler);
}

void HandleApplicationException(const std::exception& error) {
    // The handler is copied under the lock and called after it is released, so a handler can
    // replace itself without deadlocking; with no handler set, the message goes to stderr.
    TExceptionHandler handler;
    {
        std::lock_guard<std::mutex> guard(HandlerMutex());
        handler = Handler();
    }
    if (handler)
        handler(error);
    else
        std::fprintf(stderr, "Exception: %s\n", error.what());
}

namespace detail {

bool IsTextualType(TFieldType type) {
    // Memo kinds keep their text in a text slot but still compare and locate as text.
    return TextKindOf(type) != TextKind::None || type == TFieldType::ftMemo || type == TFieldType::ftFmtMemo ||
           type == TFieldType::ftOraClob;
}

// Every framework error is raised as EDatabaseError; callers rely on this never returning.
void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

void FieldNotFound(std::string_view name) { DatabaseError("Field '" + std::string(name) + "' not found"); }

void ReadOnlyError(const TField& field) { DatabaseError("Field '" + field.FieldName() + "' cannot be modified"); }

}  // namespace detail
}  // namespace kiv
