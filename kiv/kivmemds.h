// TKivMemoryData: the in-memory table under every list the program keeps. A data set
// with named, typed fields, a cursor, an ordered list of records, sorting, lookup,
// filtering through a callback, blob fields and direct access to a field of the record
// at a position without moving the cursor. Nothing is written to disk by the table.
//
// Failures of the data set framework (writing outside edit mode, a read-only field, an
// unknown field name, a field kind that cannot be sorted) raise EDatabaseError, as the
// framework's own data sets do; callers catch them where they report to the user.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kiv/datetime.h"

namespace kiv {

enum class TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
    ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo,
    ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar,
    ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob,
    ftVariant, ftInterface, ftIDispatch, ftGuid
};

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };
enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TLoadMode { lmCopy, lmAppend };
enum class TDataEvent { deDataSetChange, deRecordChange, deDataSetScroll, deLayoutChange, deUpdateState };

struct TLocateOptions {
    bool CaseInsensitive = false;
    bool PartialKey = false;
};

class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field value as callers pass it around: null, boolean, integer, floating point
// (date-times too) or text.
using TValue = std::variant<std::monostate, bool, int64_t, double, std::string>;
inline bool ValueIsNull(const TValue& v) { return std::holds_alternative<std::monostate>(v); }

struct TFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;
    bool Required = false;
    std::vector<TFieldDef> ChildDefs;  // nested fields (ftADT), stored depth first
};

// Bytes a field kind takes after its flag byte in the data block; 0 for kinds that
// take no room there (blobs live outside the block, calculated fields nowhere).
int FieldStorageSize(TFieldType type, int size);
bool IsBlobType(TFieldType type);
const char* FieldTypeName(TFieldType type);

class TKivMemoryData;
class TKivMemoryRecord;
namespace detail {
struct FieldAccess;
class RecordPool;
struct RecordDeleter {
    void operator()(TKivMemoryRecord* record) const;
};
using RecordHolder = std::unique_ptr<TKivMemoryRecord, RecordDeleter>;
}  // namespace detail

class TField {
public:
    const std::string& FieldName() const { return name_; }
    TFieldType DataType() const { return type_; }
    int Size() const { return size_; }
    TFieldKind FieldKind() const { return kind_; }
    bool ReadOnly() const { return read_only_; }
    void SetReadOnly(bool value) { read_only_ = value; }
    bool Required() const { return required_; }
    int Index() const { return index_; }
    TKivMemoryData& DataSet() const { return *dataset_; }
    // Bytes after the flag byte in the data block (0 when the field is not stored there).
    int DataSize() const { return FieldStorageSize(type_, size_); }
    bool IsBlob() const { return IsBlobType(type_); }

    // The current record's value: the new record while inserting, the edit buffer while
    // editing, the record's copy inside the filter callback.
    bool IsNull() const;
    std::string AsString() const;       // text form in the current format settings
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    TValue Value() const;

    // Writing requires the data set to be editing or inserting, and a writable field.
    // A text that does not fit the field's kind raises EDatabaseError
    // ("'abc' is not a valid integer value").
    void SetAsString(std::string_view text);
    void SetAsInteger(int32_t value);
    void SetAsLargeInt(int64_t value);
    void SetAsFloat(double value);
    void SetAsDateTime(TDateTime value);
    void SetAsBoolean(bool value);
    void SetValue(const TValue& value);
    void Clear();

private:
    friend class TKivMemoryData;
    friend struct detail::FieldAccess;
    TField(TKivMemoryData* dataset, std::string name, TFieldType type, int size, TFieldKind kind, bool required)
        : dataset_(dataset), name_(std::move(name)), type_(type), size_(size), kind_(kind), required_(required) {}

    TKivMemoryData* dataset_;
    std::string name_;
    TFieldType type_;
    int size_;
    TFieldKind kind_;
    bool required_;
    bool read_only_ = false;
    bool persistent_ = false;  // made by AddField, survives closing
    int index_ = -1;
    int offset_ = -1;      // offset of the flag byte in the data block, −1 when not stored there
    int blob_index_ = -1;  // text slot of a blob (or variant) field
};

class TKivMemoryRecord {
public:
    int32_t ID() const { return id_; }
    TKivMemoryData& DataSet() const { return *dataset_; }
    // The record's current position in the list (a linear search).
    int Index() const;
    // The data block sits right behind the record in the same allocation.
    uint8_t* Data();
    const uint8_t* Data() const;
    // One text per blob field (and variant field) of the table, in field order.
    std::vector<std::string>& Blobs();
    const std::vector<std::string>& Blobs() const;

private:
    friend class TKivMemoryData;
    friend struct detail::FieldAccess;
    friend struct detail::RecordDeleter;
    TKivMemoryRecord(TKivMemoryData* dataset, int32_t id, size_t slot_count)
        : dataset_(dataset),
          id_(id),
          blobs_(slot_count ? std::make_unique<std::vector<std::string>>(slot_count) : nullptr) {}
    ~TKivMemoryRecord() = default;
    TKivMemoryRecord(const TKivMemoryRecord&) = delete;
    TKivMemoryRecord& operator=(const TKivMemoryRecord&) = delete;

    TKivMemoryData* dataset_;
    int32_t id_;
    // Only tables with blob fields have texts: the others keep their records small.
    std::unique_ptr<std::vector<std::string>> blobs_;
};

// Offset of the data block from the start of its record.
inline constexpr size_t kRecordDataOffset = (sizeof(TKivMemoryRecord) + 7) & ~size_t{7};
inline uint8_t* TKivMemoryRecord::Data() { return reinterpret_cast<uint8_t*>(this) + kRecordDataOffset; }
inline const uint8_t* TKivMemoryRecord::Data() const {
    return reinterpret_cast<const uint8_t*>(this) + kRecordDataOffset;
}

// Views (grids, table models) register to hear of changes.
class TKivDataObserver {
public:
    virtual ~TKivDataObserver() = default;
    virtual void DataEvent(TKivMemoryData& dataset, TDataEvent event) = 0;
};

using TBookmark = std::optional<int32_t>;  // the record's ID
using TFilterRecordEvent = std::function<void(TKivMemoryData& dataset, bool& accept)>;

// Receives exceptions raised in event callbacks that the table handles itself
// (the filter callback). Process-wide; by default the text goes to standard error.
using TExceptionHandler = std::function<void(const std::exception& error)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
void HandleApplicationException(const std::exception& error);

class TKivMemoryData {
public:
    static constexpr int32_t kFirstLastID = INT32_MIN;

    TKivMemoryData();
    ~TKivMemoryData();
    TKivMemoryData(const TKivMemoryData&) = delete;
    TKivMemoryData& operator=(const TKivMemoryData&) = delete;

    std::string Name;  // for error messages and the owning module's lookups

    // ----- structure
    // Field definitions are changed while the table is closed; they take effect on Open.
    std::vector<TFieldDef>& FieldDefs() { return field_defs_; }
    const std::vector<TFieldDef>& FieldDefs() const { return field_defs_; }
    // Raises "Duplicate field name 'X'" for a name already defined (any case).
    void AddFieldDef(std::string name, TFieldType type, int size = 0, bool required = false);
    // A persistent field, used to build the structure when there are no field
    // definitions. The table must be closed.
    TField& AddField(std::string name, TFieldType type, int size = 0, TFieldKind kind = TFieldKind::fkData);
    // Drops every field, persistent ones included. The table must be closed. Field
    // objects stay allocated until the table is destroyed, so a stale TField* reads null.
    void ClearFields();
    // Fields in definition order; the children of a nested (ftADT) definition follow
    // their parent, named "Parent.Child".
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField& Fields(int index) const { return *fields_.at(index); }
    TField* FindField(std::string_view name) const;  // case-insensitive
    TField& FieldByName(std::string_view name) const;  // raises "Field 'X' not found"
    int BlockSize() const { return block_size_; }
    int BlobFieldCount() const { return blob_count_; }

    // ----- lifecycle
    void Open();
    void Close();
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool value) { value ? Open() : Close(); }
    TDataSetState State() const { return state_; }
    void EmptyTable();

    // ----- cursor (filter-aware)
    void First();
    void Next();
    void Prior();
    void Last();
    int MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    int RecNo() const;
    void SetRecNo(int value);
    int RecordCount() const { return static_cast<int>(records_.size()); }
    bool IsEmpty() const { return records_.empty(); }
    int RecordPos() const { return record_pos_; }
    // Puts the cursor back on a visible record after the filter's verdicts changed,
    // and tells the views that everything may have changed.
    void Refresh();

    // ----- editing
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Append, set the fields in order from the values (missing ones stay null), post.
    void AppendRecord(const std::vector<TValue>& values);
    // Whether a field was written since Edit, Insert or Append.
    bool Modified() const { return modified_; }

    // ----- lookup
    // fields: names separated by ";"; values: one per field.
    bool Locate(std::string_view fields, const std::vector<TValue>& values, TLocateOptions options = {});
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& bookmark);
    bool BookmarkValid(const TBookmark& bookmark) const;

    // ----- filtering
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool value);
    TFilterRecordEvent OnFilterRecord;
    // Whether the record passes the filter (true when filtering is off or no callback).
    bool RecordVisible(int position);

    // ----- sorting
    void SortOnFields(std::string_view fields, bool case_insensitive = true, bool descending = false);
    void SetSortMode(uint32_t mode) { sort_mode_ = mode; }
    uint32_t SortMode() const { return sort_mode_; }
    const std::vector<TField*>& IndexFields() const { return index_fields_; }

    // ----- records
    // A new record with every field null, at the end or at the position (0 … count).
    // The cursor keeps to the record it was on.
    TKivMemoryRecord* AddRecord();
    TKivMemoryRecord* InsertRecord(int position);
    TKivMemoryRecord* FindRecordID(int32_t id) const;
    TKivMemoryRecord& Records(int position) const { return *records_.at(position); }
    int32_t LastID() const { return last_id_; }
    int32_t AutoInc() const { return auto_inc_; }

    // ----- position-based access (no cursor move, no view notification)
    // No text makes the field null.
    void AbsoluteSetFieldValue(int position, TField& field, const std::optional<std::string_view>& text);
    // Text kinds give their text, blob kinds their contents, other kinds their stored
    // bytes as they are; empty for null.
    std::string AbsoluteGetFieldValue(int position, TField& field) const;
    // Copies at most length stored bytes into buffer, sets length to the field's full
    // storage size; returns whether the field has a value.
    bool AbsoluteGetFieldValue(int position, TField& field, void* buffer, int& length) const;
    // The field of the record at the position the way TField reads it for the current
    // record (for views that show many rows without moving the cursor).
    std::string RecordFieldAsString(int position, const TField& field) const;
    TValue RecordFieldValue(int position, const TField& field) const;
    bool RecordFieldIsNull(int position, const TField& field) const;

    // ----- copying
    void CopyStructure(const TKivMemoryData& source);
    int LoadFromDataSet(TKivMemoryData& source, int count, TLoadMode mode);
    int SaveToDataSet(TKivMemoryData& dest, int count);

    int Capacity() const;
    void SetCapacity(int value);

    // ----- views
    void AddObserver(TKivDataObserver* observer);
    void RemoveObserver(TKivDataObserver* observer);
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return controls_disabled_ > 0; }

    // Event hooks callers may set.
    std::function<void(TKivMemoryData&)> AfterScroll;
    std::function<void(TKivMemoryData&)> AfterPost;
    std::function<void(TKivMemoryData&)> AfterDelete;

private:
    friend class TField;
    friend class TKivMemoryRecord;
    friend struct detail::FieldAccess;

    // structure
    void BuildFields();
    void AddFieldsFromDef(const TFieldDef& def, const std::string& prefix);
    TField* AdoptField(std::string name, TFieldType type, int size, TFieldKind kind, bool required, bool persistent);
    void RebuildFieldIndex();
    void LayOutFields();
    void CheckActive() const;
    void CheckInactive() const;

    // records
    TKivMemoryRecord* NewRecord();  // block left uninitialised
    TKivMemoryRecord* AllocateRecord(int32_t id);
    void BeginInsert();
    void DropInsertRecord();
    void FreeRecord(TKivMemoryRecord* record);
    void ClearRecords();
    int32_t NextID();
    detail::RecordHolder NewLooseRecord() const;
    void CopyRecordInto(const TKivMemoryRecord& from, TKivMemoryRecord& to) const;
    void CheckPosition(int position) const;

    // the record fields read from and write to
    const TKivMemoryRecord* ActiveRecord() const;
    TKivMemoryRecord* WritableRecord(const TField& field);
    void FieldChanged();

    // cursor
    void CheckBrowseMode();
    int FindVisible(int from, int step);
    void SetCursor(int position, bool bof, bool eof);
    void SettleOnVisible();
    void Scrolled();

    // copying
    static int CopyRecords(TKivMemoryData& source, TKivMemoryData& dest, int count);

    // sorting
    void CreateIndexList(std::string_view fields);
    void SortRecords();

    // views
    void Notify(TDataEvent event) {
        if (controls_disabled_ == 0 && !observers_.empty()) TellObservers(event);
    }
    void TellObservers(TDataEvent event);
    void SetState(TDataSetState state);

    std::vector<TFieldDef> field_defs_;
    std::vector<TField*> fields_;
    std::vector<std::unique_ptr<TField>> field_store_;  // every field ever made, kept for stale pointers
    struct FieldIndex;
    std::unique_ptr<FieldIndex> field_index_;
    std::vector<TField*> autoinc_fields_;
    std::vector<TKivMemoryRecord*> records_;
    std::unique_ptr<detail::RecordPool> pool_;
    std::vector<TField*> index_fields_;
    std::vector<TKivDataObserver*> observers_;
    TDataSetState state_ = TDataSetState::dsInactive;
    int block_size_ = 0;
    int blob_count_ = 0;
    int slot_count_ = 0;  // text slots: one per blob field, one per variant field
    int32_t last_id_ = kFirstLastID;
    int32_t auto_inc_ = 1;
    int record_pos_ = -1;
    int saved_pos_ = -1;  // cursor to return to when an insert is cancelled
    bool saved_bof_ = true;
    bool saved_eof_ = true;
    bool eof_ = true;
    bool bof_ = true;
    bool filtered_ = false;
    bool sort_case_insensitive_ = false;
    bool sort_descending_ = false;
    bool modified_ = false;
    uint32_t sort_mode_ = 0;
    int controls_disabled_ = 0;
    TDataSetState disabled_state_ = TDataSetState::dsInactive;
    bool persistent_fields_ = false;
    // The edit buffer while editing, and the copy of a record the filter callback is
    // positioned on.
    detail::RecordHolder edit_buffer_;
    // While inserting, the new record itself, not in the list until posted.
    TKivMemoryRecord* insert_record_ = nullptr;
    detail::RecordHolder filter_scratch_;
    TKivMemoryRecord* filter_record_ = nullptr;
};

}  // namespace kiv
