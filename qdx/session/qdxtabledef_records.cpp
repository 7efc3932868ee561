// Records of a remote table: adds, updates, partial updates, groups, deletions and the
// index of record ids.
#include <algorithm>
#include <limits>
#include <optional>

#include "kiv/format_settings.h"
#include "qdx/session/qdxtabledef.h"
#include "qdx/session/qdxtabledef_values.h"

namespace {

// Views hear nothing while a group goes in, and once afterwards.
class ControlsDisabled {
public:
    // Disables controls on construction and enables them in the destructor, so a break, a return
    // or an exception inside the scope still turns them back on. Copying is deleted so each
    // disable is paired with exactly one enable.
    explicit ControlsDisabled(kiv::TKivMemoryData& dataset) : dataset_(dataset) { dataset_.DisableControls(); }
    ~ControlsDisabled() { dataset_.EnableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    kiv::TKivMemoryData& dataset_;
};

// Cap that WidenColumn keeps on a grid column's width; a column found wider than this is cut back
// to it.
constexpr int kMaxColumnWidth = 200;

// What the in-place writer stores for a value: its text, in the form the field reads.
std::optional<std::string> StoredText(const kiv::TField& field, const TQDXFieldDef& def,
                                      const qdx_table::TFieldValue& value) {
    // Mirrors StoreValue's cases for FastModify's in-place writer: nullopt is returned exactly
    // where StoreValue would clear the field.
    switch (field.DataType()) {
    case kiv::TFieldType::ftBoolean: return std::string(value.boolean ? "True" : "False");
    case kiv::TFieldType::ftDate:
        if (value.time_null) return std::nullopt;
        return kiv::DateToStr(value.days);
    case kiv::TFieldType::ftDateTime:
        if (value.time_null) return std::nullopt;
        return kiv::DateTimeToStr(value.days);
    default:
        (void)def;
        // Empty text in a non-blob field gives nullopt, while a blob keeps even empty text as a
        // value.
        if (value.text.empty() && !field.IsBlob()) return std::nullopt;
        return value.text;
    }
}

// Whether a fault leaves nothing of the record to apply: one in its fixed fields, or an
// item (a field index) the table does not have. After a Value fault the values before
// it are applied.
bool NothingToApply(const QDXStatus& read) { return !read.ok() && read.fault != QDXFault::Value; }

// A non-enumerated NULL or PICTURE field takes no value: StoreValue returns at once and FastModify
// skips the field, so what the record already holds stays.
bool HoldsNothing(const TQDXFieldDef& def) {
    return !def.Enumerated() && (def.TypeCode() == QDX_TYPE_NULL || def.TypeCode() == QDX_TYPE_PICTURE);
}

}  // namespace

// What SaveView captures so that cursor and grid can be put back after a change: the current
// bookmark, whether the cursor sat on the last record, the grid's first shown column and the
// cursor's row within the visible window.
struct TQDXTableDef::ViewState {
    kiv::TBookmark bookmark;
    bool at_last = false;
    bool grid = false;
    int left_column = 0;
    int row = 0;
};

TQDXTableDef::ViewState TQDXTableDef::SaveView() const {
    ViewState view;
    const int count = dataset_->RecordCount();
    view.bookmark = dataset_->GetBookmark();
    // Kept apart from the bookmark so that a cursor on the last record moves to the new last
    // record after an append, instead of staying on the record it was on.
    view.at_last = count > 0 && dataset_->RecordPos() == count - 1;
    if (grid_) {
        view.grid = true;
        view.left_column = grid_->LeftColumn();
        // Row offset inside the visible window: a cursor at position 57 with top record 50 gives
        // 7, and RestoreView later sets the top record to the new position minus 7.
        view.row = dataset_->RecordPos() - grid_->TopRecord();
    }
    return view;
}

void TQDXTableDef::RestoreView(const ViewState& view) {
    // Outside browse state the cursor and the grid are left untouched.
    if (dataset_->State() != kiv::TDataSetState::dsBrowse) return;
    if (view.at_last)
        dataset_->Last();
    else if (view.bookmark && dataset_->BookmarkValid(view.bookmark))
        dataset_->GotoBookmark(view.bookmark);
    if (view.grid && grid_) {
        grid_->SetLeftColumn(view.left_column);
        // The max keeps the top record at 0 or above when the cursor now sits nearer the start
        // than the saved offset, e.g. position 3 with offset 7 gives top record 0.
        if (KeepPosition) grid_->SetTopRecord(std::max(0, dataset_->RecordPos() - view.row));
    }
}

// Looks the _Id_ field up by name on every call, so loops over many records use the overload that
// takes the field. No _Id_ field gives 0.
int32_t TQDXTableDef::RecordIdAt(int position) const {
    kiv::TField* id = dataset_->FindField("_Id_");
    if (!id) return 0;
    return RecordIdAt(position, *id);
}

int32_t TQDXTableDef::RecordIdAt(int position, kiv::TField& id) const {
    // An integer field is read raw into a 32-bit buffer; any other field type goes through the
    // generic value, and only a 64-bit integer result counts. A failed read gives 0, the same
    // result as a record whose id is 0.
    if (id.DataType() == kiv::TFieldType::ftInteger) {
        int32_t value = 0;
        int length = sizeof value;
        return dataset_->AbsoluteGetFieldValue(position, id, &value, length) ? value : 0;
    }
    const kiv::TValue value = dataset_->RecordFieldValue(position, id);
    if (const int64_t* number = std::get_if<int64_t>(&value)) return static_cast<int32_t>(*number);
    return 0;
}

void TQDXTableDef::DataError(const TQDXFieldDef& def) const {
    Log("Error in data. Table " + TableName + ", field " + def.Caption);
}

// Writes a shaped value through the field's setters on the current record, so the dataset must
// already be in Edit or Append state, as ApplyRecord arranges. A date with time_null and empty
// non-blob text clear the field.
void TQDXTableDef::StoreValue(kiv::TField& field, const TQDXFieldDef& def, const qdx_table::TFieldValue& value) {
    if (HoldsNothing(def)) return;
    switch (field.DataType()) {
    case kiv::TFieldType::ftBoolean: field.SetAsBoolean(value.boolean); return;
    case kiv::TFieldType::ftDate:
    case kiv::TFieldType::ftDateTime:
        if (value.time_null)
            field.Clear();
        else
            field.SetAsDateTime(value.days);
        return;
    default:
        if (value.text.empty() && !field.IsBlob())
            field.Clear();
        else
            field.SetAsString(value.text);
        return;
    }
}

// Grows a grid column to fit a value's text plus 10, never past kMaxColumnWidth, and sets
// columns_changed_ so the caller notifies the grid once. E.g. width 80 and text width 120 give
// 130; text width 250 gives 200.
void TQDXTableDef::WidenColumn(const TQDXFieldDef& def, const qdx_table::TFieldValue& value) {
    if (def.GridColumn < 0 || def.GridColumn >= static_cast<int>(columns_.size())) return;
    TQDXGridColumn& column = columns_[static_cast<size_t>(def.GridColumn)];
    // A column already at or above the cap is only clamped, without measuring any text.
    if (column.Width >= kMaxColumnWidth) {
        if (column.Width > kMaxColumnWidth) {
            column.Width = kMaxColumnWidth;
            columns_changed_ = true;
        }
        return;
    }
    const int wanted = grid_->TextWidth(qdx_table::TimeValueText(def, value)) + 10;
    if (wanted > column.Width) {
        column.Width = std::min(wanted, kMaxColumnWidth);
        columns_changed_ = true;
    }
}

// A full record's values are in field order without the id: ForEachValue maps value i to field
// i+1, since field 0 is _Id_.
TQDXTableDef::RecordValues TQDXTableDef::ValuesOf(const QDXRecord& record) {
    RecordValues values;
    values.id = record.Id;
    values.full = record.Values;
    return values;
}

// A partial record carries (index, value) pairs; each Index is likewise shifted by one past the
// _Id_ field.
TQDXTableDef::RecordValues TQDXTableDef::ValuesOf(const QDXPartialRecord& record) {
    RecordValues values;
    values.id = record.Id;
    values.pairs = record.Fields;
    values.partial = true;
    return values;
}

template <typename Take>
void TQDXTableDef::ForEachValue(const RecordValues& values, Take take) const {
    // Bounded by both the definitions and the dataset's fields, so extra values or pairs past the
    // end are skipped instead of indexed out of range. E.g. 5 usable fields and 6 values: count =
    // min(6, 4) = 4, filling fields 1 to 4.
    const int defs = std::min(FieldDefCount(), dataset_->FieldCount());
    if (values.partial) {
        for (const QDXFieldValue& pair : values.pairs)
            if (pair.Index + 1 < defs) take(pair.Index + 1, pair.Value);
        return;
    }
    const int count = std::min(static_cast<int>(values.full.size()), defs - 1);
    for (int i = 0; i < count; ++i) take(i + 1, values.full[static_cast<size_t>(i)]);
}

// A partial record built by hand may name a field the table does not have (the readers
// refuse one): it applies nothing.
bool TQDXTableDef::FieldsKnown(const RecordValues& values) const {
    // Uses the same bound as ForEachValue, so a pair that ForEachValue would silently skip makes
    // the whole record rejected here rather than applied in part.
    const int defs = std::min(FieldDefCount(), dataset_->FieldCount());
    return std::all_of(values.pairs.begin(), values.pairs.end(),
                       [&](const QDXFieldValue& pair) { return pair.Index + 1 < defs; });
}

// Applies one record through the dataset's edit cycle: an update locates the record by id and
// edits it, otherwise a record is appended. changed_fields_ gets one '0'/'1' mark per slot, slot
// i+1 for field i. Truncated means a Value fault cut the values short but those before it were
// posted.
TQDXTableDef::ApplyResult TQDXTableDef::ApplyRecord(const RecordValues& values, const QDXStatus& read, bool widen,
                                                    bool update, double* numbers) {
    const int field_count = dataset_->FieldCount();
    const bool partial = values.partial;
    if (update) {
        // The id lookup comes before the fault check, so an update for an unknown id returns
        // without logging anything.
        if (!FindRecordByID(values.id)) return ApplyResult::NotApplied;
        if (NothingToApply(read)) {
            Log(read.message);
            return ApplyResult::NotApplied;
        }
        dataset_->Edit();
        // A full update starts every mark at '1' and clears those whose text did not change; a
        // partial update starts at '0' and marks only the fields it sets.
        changed_fields_.assign(static_cast<size_t>(field_count) + 1, partial ? '0' : '1');
        changed_fields_[1] = '0';  // the id itself stays
    } else {
        if (NothingToApply(read)) {
            Log(read.message);
            return ApplyResult::NotApplied;
        }
        dataset_->Append();
        changed_fields_.assign(static_cast<size_t>(field_count) + 1, '1');
    }
    // Slot 0 is '1' only for an appended record, telling readers of changed_fields_ that the whole
    // record is new.
    changed_fields_[0] = update ? '0' : '1';
    try {
        // Only an appended record gets its id written, into field 0 before the values; an update
        // never rewrites it.
        if (!update) dataset_->Fields(0).SetAsInteger(values.id);
        const char separator = kiv::CurrentFormatSettings().DecimalSeparator;
        qdx_table::TFieldValue value;
        ForEachValue(values, [&](int index, const QDXValue& wire) {
            const TQDXFieldDef& def = field_defs_[static_cast<size_t>(index)];
            // An unknown enumeration code is logged, but the shaped value is still stored below.
            if (qdx_table::ShapeFieldValue(def, wire, separator, value) == qdx_table::TShapeResult::BadEnumeration)
                DataError(def);
            kiv::TField& field = dataset_->Fields(index);
            if (update && !partial) {
                const std::string before = field.AsString();
                StoreValue(field, def, value);
                // Compares text forms before and after the store, so a value sent again unchanged
                // leaves its mark at '0'.
                if (field.AsString() == before) changed_fields_[static_cast<size_t>(index) + 1] = '0';
            } else {
                StoreValue(field, def, value);
                changed_fields_[static_cast<size_t>(index) + 1] = '1';
            }
            if (widen) WidenColumn(def, value);
            // numbers is one row of the group buffer indexed by field; only values the shaper
            // flags as numbers are written, the other slots keep NaN.
            if (numbers && value.carries_number) numbers[index] = value.number;
        });
        // A Value fault is logged after the values before it are stored, and the record is still
        // posted.
        if (!read.ok()) Log(read.message);
        // New records get their index entry before Post; AddIndex only appends, and clears
        // index_sorted_ if this id is lower than the last one.
        if (!update && Indexed) AddIndex(values.id, dataset_->RecordCount());
        dataset_->Post();
    } catch (const std::exception& error) {
        // Any exception while storing cancels the edit or append, so the half-filled record is
        // discarded and the caller sees NotApplied.
        dataset_->Cancel();
        Log("Error in data. Table " + TableName + ": " + error.what());
        return ApplyResult::NotApplied;
    }
    // Only appended records of a Messages table notify the socket; updates do not.
    if (!update && TableClass == "Messages" && socket_) socket_->MessageRecordAdded(*this);
    return read.ok() ? ApplyResult::Applied : ApplyResult::Truncated;
}

bool TQDXTableDef::AddRecord(const QDXRecord& record, bool keep_view, bool update, const QDXStatus& read) {
    // Cleared first, even when the dataset is inactive, since any single change makes the stored
    // group numbers stale.
    group_numbers_valid_ = false;
    if (!dataset_ || !dataset_->Active()) return false;
    return ApplyKeepingView(ValuesOf(record), keep_view, update, read);
}

bool TQDXTableDef::AddRecord(const QDXPartialRecord& record, bool keep_view, const QDXStatus& read) {
    group_numbers_valid_ = false;
    if (!dataset_ || !dataset_->Active()) return false;
    const RecordValues values = ValuesOf(record);
    // An unknown field index rejects the whole partial record before the dataset is touched.
    return FieldsKnown(values) && ApplyKeepingView(values, keep_view, true, read);
}

// With keep_view the cursor and grid are saved and restored around the change and columns are not
// widened; without it columns may grow to fit values. The grid hears of column changes once, after
// the record.
bool TQDXTableDef::ApplyKeepingView(const RecordValues& values, bool keep_view, bool update, const QDXStatus& read) {
    std::optional<ViewState> view;
    if (keep_view) view = SaveView();
    columns_changed_ = false;
    const ApplyResult result = ApplyRecord(values, read, !keep_view && grid_, update);
    if (view) RestoreView(*view);
    if (columns_changed_ && grid_) grid_->ColumnsChanged();
    return result != ApplyResult::NotApplied;
}

// Hands out the group's numbers only while they still match the dataset: the flag set by
// AddRecords and a record count equal to the rows recorded. Any later add, modify or delete clears
// the flag.
const TQDXGroupNumbers* TQDXTableDef::GroupNumbers() const {
    const bool holds_group = group_numbers_valid_ && dataset_ && dataset_->Active() &&
                             dataset_->RecordCount() == group_numbers_.Rows;
    return holds_group ? &group_numbers_ : nullptr;
}

// Prepares a count by Columns buffer filled with NaN, row i for the i-th group record and column j
// for field j, e.g. 3 records and 5 fields give 15 slots. Carried marks the non-enumerated integer
// and packed columns.
void TQDXTableDef::BeginGroupNumbers(int count) {
    TQDXGroupNumbers& numbers = group_numbers_;
    numbers.Rows = 0;
    numbers.FirstId = 0;
    numbers.Columns = dataset_->FieldCount();
    numbers.Carried.assign(static_cast<size_t>(numbers.Columns), 0);
    const int defs = std::min(FieldDefCount(), numbers.Columns);
    for (int i = 1; i < defs; ++i) {
        const TQDXFieldDef& def = field_defs_[static_cast<size_t>(i)];
        const uint8_t type = def.TypeCode();
        const bool number = type == QDX_TYPE_INT8 || type == QDX_TYPE_INT16 || type == QDX_TYPE_INT32 ||
                            type == QDX_TYPE_INT64 || type == QDX_TYPE_PACKED;
        numbers.Carried[static_cast<size_t>(i)] = number && !def.Enumerated() ? 1 : 0;
    }
    // A negative count gives an empty buffer.
    numbers.Values.assign(static_cast<size_t>(std::max(count, 0)) * static_cast<size_t>(numbers.Columns),
                          std::numeric_limits<double>::quiet_NaN());
}

// Loads a group as appends with views silenced. The first failure (a read fault, a duplicate id,
// or a record not fully applied) stops the loop, and the records before it stay. Both return paths
// set loaded_.
bool TQDXTableDef::AddRecords(QDXItemGroupCursor& group) {
    bool all = true;
    group_numbers_valid_ = false;
    // A group for a table that could not be set up still ends its loading: nothing
    // else will come for it.
    if (!dataset_ || !dataset_->Active()) {
        loaded_ = true;
        return false;
    }
    columns_changed_ = false;
    // Into an empty table the group's numbers are kept beside its texts.
    const bool keep_numbers = dataset_->RecordCount() == 0 && group.Count > 0;
    if (keep_numbers) BeginGroupNumbers(group.Count);
    {
        ControlsDisabled quiet(*dataset_);
        const bool check_duplicates = socket_ && socket_->CheckDuplicates();
        for (int i = 0; i < group.Count; ++i) {
            // Reads the group's next record into group_record_, which is reused for every record
            // of the group.
            const QDXStatus read = qdx_read_group_record(group, layout_, TableName, group_record_);
            if (NothingToApply(read)) {
                Log(read.message);
                all = false;
                break;
            }
            // The duplicate check is switched by the socket and does a full lookup (index_only
            // false), so it may scan all records.
            if (check_duplicates && FastFindRecordByID(group_record_.Id, false) >= 0) {
                socket_->ShowMessage("Can't add records. Table " + std::to_string(TableID) +
                                     ", bad ADDITEMGROUP packet");
                all = false;
                break;
            }
            double* numbers = keep_numbers ? group_numbers_.Values.data() +
                                                 static_cast<size_t>(i) * static_cast<size_t>(group_numbers_.Columns)
                                           : nullptr;
            // A Truncated record also stops the group, while single adds count it as applied.
            if (ApplyRecord(ValuesOf(group_record_), read, grid_ != nullptr, false, numbers) != ApplyResult::Applied) {
                all = false;
                break;
            }
            // Rows counts records whose bookmarks run on from the first one's: with FirstId 40 the
            // bookmarks 40, 41, 42 are expected. A gap leaves Rows short, and GroupNumbers then
            // hands nothing out.
            if (keep_numbers) {
                const kiv::TBookmark id = dataset_->GetBookmark();
                if (i == 0 && id) group_numbers_.FirstId = *id;
                if (id && *id == group_numbers_.FirstId + i) ++group_numbers_.Rows;
            }
        }
    }
    group_numbers_valid_ = keep_numbers && all && group_numbers_.Rows == group.Count;
    if (columns_changed_ && grid_) grid_->ColumnsChanged();
    // The client options are analysed again after each group for that table.
    if (TableClass == "ClientOptions") AnalyseParams();
    // A pending refresh_id_ is located once the group is in, then reset to -1.
    if (refresh_id_ != -1) {
        FindRecordByID(refresh_id_);
        refresh_id_ = -1;
    }
    loaded_ = true;
    return all;
}

bool TQDXTableDef::FastModifyRecord(const QDXRecord& record, const QDXStatus& read) {
    if (!dataset_ || !dataset_->Active()) return false;
    return FastModify(ValuesOf(record), read);
}

bool TQDXTableDef::FastModifyRecord(const QDXPartialRecord& record, const QDXStatus& read) {
    if (!dataset_ || !dataset_->Active()) return false;
    const RecordValues values = ValuesOf(record);
    return FieldsKnown(values) && FastModify(values, read);
}

// Writes values straight into the record at its position through AbsoluteSetFieldValue, without
// moving the cursor or an edit cycle. It returns false only when the id is not found or the fault
// leaves nothing to apply.
bool TQDXTableDef::FastModify(const RecordValues& values, const QDXStatus& read) {
    group_numbers_valid_ = false;
    const int position = FastFindRecordByID(values.id, false);
    if (position < 0) return false;
    // A fault before the values leaves the record untouched.
    if (NothingToApply(read)) {
        Log(read.message);
        return false;
    }
    const int field_count = dataset_->FieldCount();
    // Marks follow ApplyRecord's scheme; slots 0 and 1, the record and its id, are always '0'
    // here.
    changed_fields_.assign(static_cast<size_t>(field_count) + 1, values.partial ? '0' : '1');
    changed_fields_[0] = '0';
    changed_fields_[1] = '0';
    const char separator = kiv::CurrentFormatSettings().DecimalSeparator;
    qdx_table::TFieldValue value;
    ForEachValue(values, [&](int index, const QDXValue& wire) {
        const TQDXFieldDef& def = field_defs_[static_cast<size_t>(index)];
        if (qdx_table::ShapeFieldValue(def, wire, separator, value) == qdx_table::TShapeResult::BadEnumeration)
            DataError(def);
        // Skipped after shaping, so a bad enumeration is still logged; the skipped field keeps its
        // initial mark.
        if (HoldsNothing(def)) return;
        kiv::TField& field = dataset_->Fields(index);
        char& mark = changed_fields_[static_cast<size_t>(index) + 1];
        try {
            const std::string before = dataset_->RecordFieldAsString(position, field);
            const std::optional<std::string> text = StoredText(field, def, value);
            dataset_->AbsoluteSetFieldValue(position, field,
                                            text ? std::optional<std::string_view>(*text) : std::nullopt);
            if (values.partial)
                mark = '1';
            else if (dataset_->RecordFieldAsString(position, field) == before)
                mark = '0';
        } catch (const std::exception&) {
            // A field that fails to write is marked unchanged and the remaining fields still go
            // in; nothing already written is undone.
            mark = '0';
        }
    });
    if (!read.ok()) Log(read.message);
    // Repaints only when the row is on screen: with top record 100 and 20 visible rows, positions
    // 100 to 119 repaint; otherwise the dataset is refreshed.
    if (grid_ && grid_->GridVisible() && position >= grid_->TopRecord() &&
        position < grid_->TopRecord() + grid_->VisibleRows())
        grid_->Repaint();
    else
        dataset_->Refresh();
    return true;
}

// Both ids 0 empties the table; only last set deletes every id up to last; only first set deletes
// every id from first up. Filtering is switched off during the scan so hidden records are seen
// too.
void TQDXTableDef::DeleteRecord(int32_t first, int32_t last, bool keep_view) {
    group_numbers_valid_ = false;
    if (!dataset_ || !dataset_->Active()) return;
    // A pending edit or insert is cancelled so the deletions start from browse state.
    if (dataset_->State() != kiv::TDataSetState::dsBrowse) dataset_->Cancel();
    const ViewState view = SaveView();
    {
        ControlsDisabled quiet(*dataset_);
        const bool filtered = dataset_->Filtered();
        if (filtered) dataset_->SetFiltered(false);
        if (first == 0 && last == 0) {
            dataset_->EmptyTable();
        } else if (kiv::TField* id_field = dataset_->FindField("_Id_")) {
            const auto remove_at = [&](int position) {
                dataset_->SetRecNo(position + 1);
                dataset_->Delete();
            };
            if (first != 0 && last != 0) {
                for (int position = 0; position < dataset_->RecordCount(); ++position) {
                    const int32_t id = RecordIdAt(position, *id_field);
                    if (id >= first && id <= last) {
                        remove_at(position);
                        break;
                    }
                }
            } else {
                // Walks from the end so that deleting a record does not shift the positions still
                // to be checked.
                for (int position = dataset_->RecordCount() - 1; position >= 0; --position) {
                    const int32_t id = RecordIdAt(position, *id_field);
                    if (first == 0 ? id <= last : id >= first) remove_at(position);
                }
            }
        }
        if (filtered) dataset_->SetFiltered(true);
    }
    // Positions shift after deletions, so the whole index is rebuilt.
    Reindex();
    (void)keep_view;  // a deletion always returns the view to where it was
    RestoreView(view);
}

// Moves the cursor to the record: first through the index alone, accepting it only if the cursor
// really lands at that position, then falling back to Locate on _Id_.
bool TQDXTableDef::FindRecordByID(int32_t id) {
    if (!dataset_ || !dataset_->Active()) return false;
    const int position = FastFindRecordByID(id, true);
    if (position >= 0) {
        dataset_->SetRecNo(position + 1);
        if (dataset_->RecordPos() == position) return true;
    }
    return dataset_->Locate("_Id_", {kiv::TValue{int64_t{id}}});
}

// Returns a position without moving the cursor, or -1. With Indexed, binary-searches the sorted
// index and checks the hit against the record; a mismatch, or an index whose size differs from
// RecordCount, is rebuilt once and searched again. Unless index_only, a linear scan follows.
int TQDXTableDef::FastFindRecordByID(int32_t id, bool index_only) {
    if (!dataset_ || !dataset_->Active()) return -1;
    kiv::TField* id_field = dataset_->FindField("_Id_");
    if (!id_field) return -1;
    const int count = dataset_->RecordCount();
    if (Indexed) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!index_sorted_) FIndexSort();
            const auto hit = std::lower_bound(id_index_.begin(), id_index_.end(), id,
                                              [](const std::pair<int32_t, int>& entry, int32_t wanted) {
                                                  return entry.first < wanted;
                                              });
            const bool found = hit != id_index_.end() && hit->first == id;
            if (found && hit->second < count && RecordIdAt(hit->second, *id_field) == id) return hit->second;
            // A stale index (a mismatch, or records it does not cover) is rebuilt once.
            if (attempt == 0 && (found || static_cast<int>(id_index_.size()) != count))
                Reindex();
            else
                break;
        }
    }
    if (index_only) return -1;
    for (int position = 0; position < count; ++position)
        if (RecordIdAt(position, *id_field) == id) return position;
    return -1;
}

void TQDXTableDef::Reindex() {
    if (!Indexed || !dataset_ || !dataset_->Active()) return;
    const int count = dataset_->RecordCount();
    // Capacity is rounded to the next hundred above count: 250 gives 300, 300 gives 400.
    index_capacity_ = (count / 100) * 100 + 100;
    id_index_.clear();
    id_index_.reserve(static_cast<size_t>(index_capacity_));
    kiv::TField* id_field = dataset_->FindField("_Id_");
    if (id_field)
        for (int position = 0; position < count; ++position)
            id_index_.emplace_back(RecordIdAt(position, *id_field), position);
    FIndexSort();
}

void TQDXTableDef::AddIndex(int32_t id, int record_number) {
    // Only the capacity figure grows by 100; the vector grows by itself regardless.
    if (static_cast<int>(id_index_.size()) >= index_capacity_) index_capacity_ += 100;
    // Ids appended in rising order keep the index sorted; a lower id defers a sort to the next
    // lookup.
    if (!id_index_.empty() && id < id_index_.back().first) index_sorted_ = false;
    id_index_.emplace_back(id, record_number);
}

void TQDXTableDef::FIndexSort() {
    // stable_sort keeps entries with equal ids in their position order.
    std::stable_sort(id_index_.begin(), id_index_.end(),
                     [](const std::pair<int32_t, int>& a, const std::pair<int32_t, int>& b) { return a.first < b.first; });
    index_sorted_ = true;
}
