// Records of a remote table: adds, updates, partial updates, groups, deletions and the
// index of record ids.
#include <algorithm>
#include <optional>

#include "kiv/format_settings.h"
#include "qdx/session/qdxtabledef.h"
#include "qdx/session/qdxtabledef_values.h"

namespace {

// Views hear nothing while a group goes in, and once afterwards.
class ControlsDisabled {
public:
    explicit ControlsDisabled(kiv::TKivMemoryData& dataset) : dataset_(dataset) { dataset_.DisableControls(); }
    ~ControlsDisabled() { dataset_.EnableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    kiv::TKivMemoryData& dataset_;
};

constexpr int kMaxColumnWidth = 200;

// What the in-place writer stores for a value: its text, in the form the field reads.
std::optional<std::string> StoredText(const kiv::TField& field, const TQDXFieldDef& def,
                                      const qdx_table::TFieldValue& value) {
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
        if (value.text.empty() && !field.IsBlob()) return std::nullopt;
        return value.text;
    }
}

bool HoldsNothing(const TQDXFieldDef& def) {
    return !def.Enumerated() && (def.TypeCode() == QDX_TYPE_NULL || def.TypeCode() == QDX_TYPE_PICTURE);
}

}  // namespace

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
    view.at_last = count > 0 && dataset_->RecordPos() == count - 1;
    if (grid_) {
        view.grid = true;
        view.left_column = grid_->LeftColumn();
        view.row = dataset_->RecordPos() - grid_->TopRecord();
    }
    return view;
}

void TQDXTableDef::RestoreView(const ViewState& view) {
    if (dataset_->State() != kiv::TDataSetState::dsBrowse) return;
    if (view.at_last)
        dataset_->Last();
    else if (view.bookmark && dataset_->BookmarkValid(view.bookmark))
        dataset_->GotoBookmark(view.bookmark);
    if (view.grid && grid_) {
        grid_->SetLeftColumn(view.left_column);
        if (KeepPosition) grid_->SetTopRecord(std::max(0, dataset_->RecordPos() - view.row));
    }
}

int32_t TQDXTableDef::RecordIdAt(int position) const {
    kiv::TField* id = dataset_->FindField("_Id_");
    if (!id) return 0;
    return RecordIdAt(position, *id);
}

int32_t TQDXTableDef::RecordIdAt(int position, kiv::TField& id) const {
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

void TQDXTableDef::WidenColumn(const TQDXFieldDef& def, const qdx_table::TFieldValue& value) {
    if (def.GridColumn < 0 || def.GridColumn >= static_cast<int>(columns_.size())) return;
    TQDXGridColumn& column = columns_[static_cast<size_t>(def.GridColumn)];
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

TQDXTableDef::ApplyResult TQDXTableDef::ApplyRecord(int32_t id, qdx_reader& reader, bool widen, bool partial,
                                                    bool update) {
    const int field_count = dataset_->FieldCount();
    const int defs = std::min(FieldDefCount(), field_count);
    if (update) {
        if (!FindRecordByID(id)) return ApplyResult::NotApplied;
        dataset_->Edit();
        changed_fields_.assign(static_cast<size_t>(field_count) + 1, partial ? '0' : '1');
        changed_fields_[1] = '0';  // the id itself stays
    } else {
        dataset_->Append();
        changed_fields_.assign(static_cast<size_t>(field_count) + 1, '1');
    }
    changed_fields_[0] = update ? '0' : '1';
    ApplyResult result = ApplyResult::Applied;
    try {
        if (!update) dataset_->Fields(0).SetAsInteger(id);
        qdx_table::TFieldValue value;
        const auto take = [&](int index) -> bool {
            const TQDXFieldDef& def = field_defs_[static_cast<size_t>(index)];
            const qdx_table::TDecodeResult decoded = qdx_table::DecodeFieldValue(def, reader, value);
            if (decoded == qdx_table::TDecodeResult::Truncated) {
                DataError(def);
                result = ApplyResult::Truncated;
                return false;
            }
            if (decoded == qdx_table::TDecodeResult::BadEnumeration) DataError(def);
            kiv::TField& field = dataset_->Fields(index);
            if (update && !partial) {
                const std::string before = field.AsString();
                StoreValue(field, def, value);
                if (field.AsString() == before) changed_fields_[static_cast<size_t>(index) + 1] = '0';
            } else {
                StoreValue(field, def, value);
                changed_fields_[static_cast<size_t>(index) + 1] = '1';
            }
            if (widen) WidenColumn(def, value);
            return true;
        };
        if (partial) {
            while (!qdx_reader_at_end(reader)) {
                uint8_t index = 0;
                qdx_read_byte(reader, index);
                if (index + 1 >= defs) {
                    Log("Error: unknown field: " + std::to_string(index));
                    dataset_->Cancel();
                    return ApplyResult::NotApplied;
                }
                if (!take(index + 1)) break;
            }
        } else {
            for (int index = 1; index < defs; ++index)
                if (!take(index)) break;
        }
        if (!update && Indexed) AddIndex(id, dataset_->RecordCount());
        dataset_->Post();
    } catch (const std::exception& error) {
        dataset_->Cancel();
        Log("Error in data. Table " + TableName + ": " + error.what());
        return ApplyResult::NotApplied;
    }
    if (!update && TableClass == "Messages" && socket_) socket_->MessageRecordAdded(*this);
    return result;
}

int TQDXTableDef::AddRecord(int32_t id, std::span<const uint8_t> data, qdx_byte_order order, bool keep_view,
                            bool partial, bool update) {
    if (!dataset_ || !dataset_->Active()) return 0;
    qdx_reader reader = qdx_reader_over(data, order);
    std::optional<ViewState> view;
    if (keep_view) view = SaveView();
    columns_changed_ = false;
    const ApplyResult result = ApplyRecord(id, reader, !keep_view && grid_, partial, update);
    if (view) RestoreView(*view);
    if (columns_changed_ && grid_) grid_->ColumnsChanged();
    if (result == ApplyResult::NotApplied) return 0;
    // A record of the id alone uses no data and still counts as applied.
    return std::max<int>(1, static_cast<int>(reader.position));
}

bool TQDXTableDef::AddRecords(int count, std::span<const uint8_t> data, qdx_byte_order order) {
    bool all = true;
    // A group for a table that could not be set up still ends its loading: nothing
    // else will come for it.
    if (!dataset_ || !dataset_->Active()) {
        loaded_ = true;
        return false;
    }
    qdx_reader reader = qdx_reader_over(data, order);
    columns_changed_ = false;
    {
        ControlsDisabled quiet(*dataset_);
        const bool check_duplicates = socket_ && socket_->CheckDuplicates();
        for (int i = 0; i < count; ++i) {
            int32_t id = 0;
            if (!qdx_read_int32(reader, id)) {
                Log("Error in data. Table " + TableName + ", field _Id_");
                all = false;
                break;
            }
            if (check_duplicates && FastFindRecordByID(id, false) >= 0) {
                socket_->ShowMessage("Can't add records. Table " + std::to_string(TableID) +
                                     ", bad ADDITEMGROUP packet");
                all = false;
                break;
            }
            if (ApplyRecord(id, reader, grid_ != nullptr, false, false) != ApplyResult::Applied) {
                all = false;
                break;
            }
        }
    }
    if (columns_changed_ && grid_) grid_->ColumnsChanged();
    if (TableClass == "ClientOptions") AnalyseParams();
    if (refresh_id_ != -1) {
        FindRecordByID(refresh_id_);
        refresh_id_ = -1;
    }
    loaded_ = true;
    return all;
}

int TQDXTableDef::FastModifyRecord(int32_t id, std::span<const uint8_t> data, qdx_byte_order order, bool partial) {
    if (!dataset_ || !dataset_->Active()) return 0;
    const int position = FastFindRecordByID(id, false);
    if (position < 0) return 0;
    const int field_count = dataset_->FieldCount();
    const int defs = std::min(FieldDefCount(), field_count);
    // Read everything first: a bad field index then leaves the record untouched.
    std::vector<std::pair<int, qdx_table::TFieldValue>> values;
    qdx_reader reader = qdx_reader_over(data, order);
    const auto take = [&](int index) -> bool {
        qdx_table::TFieldValue value;
        const TQDXFieldDef& def = field_defs_[static_cast<size_t>(index)];
        const qdx_table::TDecodeResult decoded = qdx_table::DecodeFieldValue(def, reader, value);
        if (decoded == qdx_table::TDecodeResult::Truncated) {
            DataError(def);
            return false;
        }
        if (decoded == qdx_table::TDecodeResult::BadEnumeration) DataError(def);
        values.emplace_back(index, std::move(value));
        return true;
    };
    if (partial) {
        while (!qdx_reader_at_end(reader)) {
            uint8_t index = 0;
            qdx_read_byte(reader, index);
            if (index + 1 >= defs) {
                Log("Error: unknown field: " + std::to_string(index));
                return 0;
            }
            if (!take(index + 1)) break;
        }
    } else {
        for (int index = 1; index < defs; ++index)
            if (!take(index)) break;
    }
    changed_fields_.assign(static_cast<size_t>(field_count) + 1, partial ? '0' : '1');
    changed_fields_[0] = '0';
    changed_fields_[1] = '0';
    for (const auto& [index, value] : values) {
        const TQDXFieldDef& def = field_defs_[static_cast<size_t>(index)];
        if (HoldsNothing(def)) continue;
        kiv::TField& field = dataset_->Fields(index);
        char& mark = changed_fields_[static_cast<size_t>(index) + 1];
        try {
            const std::string before = dataset_->RecordFieldAsString(position, field);
            const std::optional<std::string> text = StoredText(field, def, value);
            dataset_->AbsoluteSetFieldValue(position, field,
                                            text ? std::optional<std::string_view>(*text) : std::nullopt);
            if (partial)
                mark = '1';
            else if (dataset_->RecordFieldAsString(position, field) == before)
                mark = '0';
        } catch (const std::exception&) {
            mark = '0';
        }
    }
    if (grid_ && grid_->GridVisible() && position >= grid_->TopRecord() &&
        position < grid_->TopRecord() + grid_->VisibleRows())
        grid_->Repaint();
    else
        dataset_->Refresh();
    return std::max<int>(1, static_cast<int>(reader.position));
}

void TQDXTableDef::DeleteRecord(int32_t first, int32_t last, bool keep_view) {
    if (!dataset_ || !dataset_->Active()) return;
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
                for (int position = dataset_->RecordCount() - 1; position >= 0; --position) {
                    const int32_t id = RecordIdAt(position, *id_field);
                    if (first == 0 ? id <= last : id >= first) remove_at(position);
                }
            }
        }
        if (filtered) dataset_->SetFiltered(true);
    }
    Reindex();
    (void)keep_view;  // a deletion always returns the view to where it was
    RestoreView(view);
}

bool TQDXTableDef::FindRecordByID(int32_t id) {
    if (!dataset_ || !dataset_->Active()) return false;
    const int position = FastFindRecordByID(id, true);
    if (position >= 0) {
        dataset_->SetRecNo(position + 1);
        if (dataset_->RecordPos() == position) return true;
    }
    return dataset_->Locate("_Id_", {kiv::TValue{int64_t{id}}});
}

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
    if (static_cast<int>(id_index_.size()) >= index_capacity_) index_capacity_ += 100;
    if (!id_index_.empty() && id < id_index_.back().first) index_sorted_ = false;
    id_index_.emplace_back(id, record_number);
}

void TQDXTableDef::FIndexSort() {
    std::stable_sort(id_index_.begin(), id_index_.end(),
                     [](const std::pair<int32_t, int>& a, const std::pair<int32_t, int>& b) { return a.first < b.first; });
    index_sorted_ = true;
}
