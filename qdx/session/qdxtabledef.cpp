/*
 * Ties one server table to its session, its dataset and a grid. The session pointer is the only
 * way out: packets go through Send, which frees a packet when no session is bound. The dataset is
 * either placed from outside or owned, and DropDataSet forgets an owned one and marks the group
 * numbers stale. CanModify decides whether server changes may be applied. Refresh,
 * DeleteCurrentRecord and the sort helpers act on the dataset and grid in place, and Cleanup
 * returns an active table to one without structure.
 */
#include "qdx/session/qdxtabledef.h"

#include <algorithm>
#include <cstdlib>

#include "kiv/format_settings.h"
#include "platform/registry.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/session/qdxapplication.h"

namespace {

// The user may hold a row for this long (days) before server changes win.
constexpr kiv::TDateTime kEditGrace = 0.000694444;

}  // namespace

TQDXTableDef::TQDXTableDef(QObject* parent) : QObject(parent) {}

TQDXTableDef::~TQDXTableDef() {
    if (socket_) socket_->RemoveTable(this);
    socket_ = nullptr;
    // A view may already be gone when its table goes.
    grid_ = nullptr;
    // Cleanup does nothing more for a table that is not active, so the DropDataSet after it still
    // frees an owned dataset in that case.
    Cleanup();
    DropDataSet();
}

void TQDXTableDef::SetQDXSocket(TQDXTableOwner* socket) {
    // Returning on the same session keeps the table from being added to its list twice.
    if (socket == socket_) return;
    if (socket_) socket_->RemoveTable(this);
    socket_ = socket;
    if (socket_) socket_->AddTable(this);
}

void TQDXTableDef::SetDataSet(kiv::TKivMemoryData* dataset) {
    if (dataset == dataset_) return;
    // An owned dataset is freed before the new pointer is taken; a placed dataset is never freed
    // here.
    DropDataSet();
    dataset_ = dataset;
}

kiv::TKivMemoryData* TQDXTableDef::CreateOwnDataSet() {
    DropDataSet();
    own_dataset_ = std::make_unique<kiv::TKivMemoryData>();
    // The name is copied once, so later changes to TableName do not reach the dataset.
    own_dataset_->Name = TableName;
    dataset_ = own_dataset_.get();
    DynamicDataSet = true;
    return dataset_;
}

void TQDXTableDef::DropDataSet() {
    group_numbers_valid_ = false;
    // dataset_ is cleared only when it points into the owned dataset, so it never dangles after
    // the reset below.
    if (own_dataset_ && dataset_ == own_dataset_.get()) dataset_ = nullptr;
    own_dataset_.reset();
    DynamicDataSet = false;
}

kiv::TDateTime TQDXTableDef::NowTime() const { return Clock ? Clock() : kiv::Now(); }

void TQDXTableDef::Log(const std::string& text) const {
    if (socket_) socket_->WriteToLog(text);
}

bool TQDXTableDef::Send(uint8_t* packet) {
    // Send owns the packet on every path: it is freed here without a session, and otherwise the
    // owner takes it.
    if (!packet) return false;
    if (!socket_) {
        std::free(packet);
        return false;
    }
    const int result = socket_->SendPkt(packet);
    // Every result goes through ProcessError, so a result of 0 also clears the session's error
    // mark.
    socket_->ProcessError(result);
    return result == 0;
}

const TQDXFieldDef* TQDXTableDef::GetFieldDef(int index) const {
    if (index < 0 || index >= FieldDefCount()) return nullptr;
    return &field_defs_[static_cast<size_t>(index)];
}

const TQDXKeyDef* TQDXTableDef::GetKeyDef(int key_id) const {
    // Linear search; with duplicate ids the first key wins.
    for (const TQDXKeyDef& key : key_defs_)
        if (key.KeyId == key_id) return &key;
    return nullptr;
}

const TQDXKeyDef* TQDXTableDef::KeyByName(std::string_view name) const {
    for (const TQDXKeyDef& key : key_defs_)
        if (kiv::SameText(key.Name, name)) return &key;
    return nullptr;
}

// ---------------------------------------------------------------- the user's side

bool TQDXTableDef::CanModify() {
    // With AlwaysModify, server changes apply even during an edit, and the edit is not cancelled
    // here.
    if (AlwaysModify) return true;
    const bool editing = dataset_ && (dataset_->State() == kiv::TDataSetState::dsEdit ||
                                      dataset_->State() == kiv::TDataSetState::dsInsert);
    const bool grid_busy = grid_ && (grid_->EditorActive() || grid_->DateEditorActive());
    const kiv::TDateTime now = NowTime();
    if (!editing && !grid_busy) {
        // Each call that finds the table free restarts the grace period.
        last_free_ = now;
        return true;
    }
    // The grace minute counts from when the table was last seen free; a table never
    // seen free starts counting now, so an edit begun before the first server change
    // is not thrown away at once.
    if (last_free_ == 0) {
        last_free_ = now;
        return false;
    }
    // With last_free_ at T, a call at T+0.0005 returns false and the packet waits. A call at
    // T+0.0008 exceeds kEditGrace, so editors are closed, the edit is dropped and true is
    // returned.
    if (now - last_free_ > kEditGrace) {
        if (grid_) grid_->CancelEditors();
        if (editing) dataset_->Cancel();
        last_free_ = now;
        return true;
    }
    return false;
}

void TQDXTableDef::Refresh() {
    group_numbers_valid_ = false;
    // refresh_id_ holds the current record's id (field 0) so the cursor can return to it after the
    // reload, or −1 when there is no browsed record with an id.
    refresh_id_ = -1;
    if (dataset_ && dataset_->Active() && dataset_->State() == kiv::TDataSetState::dsBrowse &&
        !dataset_->IsEmpty() && dataset_->RecordPos() >= 0) {
        const kiv::TField& id = dataset_->Fields(0);
        if (!id.IsNull()) refresh_id_ = id.AsInteger();
    }
    if (!socket_) return;
    if (!Send(qdx_pkt_getitems(socket_->NextSeq(), static_cast<int16_t>(TableID), 0, 0, 0))) {
        // If the request was not sent, the contents stay as they are and there is no record to
        // return to.
        refresh_id_ = -1;
        return;
    }
    // The answer brings the whole table again: it replaces what is there instead of
    // doubling every record.
    if (dataset_ && dataset_->Active()) {
        // Cancel comes first so EmptyTable never runs with an edit pending. The id index is
        // cleared because its record numbers no longer exist.
        if (dataset_->State() != kiv::TDataSetState::dsBrowse) dataset_->Cancel();
        dataset_->EmptyTable();
        id_index_.clear();
        index_sorted_ = true;
    }
}

void TQDXTableDef::DeleteCurrentRecord(bool ask) {
    if (!dataset_ || !dataset_->Active() || dataset_->IsEmpty()) return;
    // Asking without a session counts as No, so nothing is deleted.
    if (ask && !(socket_ && socket_->AskYesNo("Are you sure you want to delete record?"))) return;
    if (dataset_->State() == kiv::TDataSetState::dsInsert) {
        dataset_->Cancel();
        return;
    }
    if (dataset_->RecordPos() < 0 || !socket_) return;
    const int32_t id = RecordIdAt(dataset_->RecordPos());
    // The local record stays as it is; only the request is sent.
    Send(qdx_pkt_deleteitembytable(socket_->NextSeq(), static_cast<int16_t>(TableID), id));
}

void TQDXTableDef::AppendRecordFrom(kiv::TKivMemoryData& destination, kiv::TKivMemoryData& source) {
    destination.Append();
    try {
        for (int i = 0; i < destination.FieldCount(); ++i) {
            kiv::TField& to = destination.Fields(i);
            const kiv::TField* from = source.FindField(to.FieldName());
            // Fields that the source lacks or holds as null keep whatever Append gave them.
            if (!from || from->IsNull()) continue;
            if (to.IsBlob() || from->IsBlob())
                to.SetAsString(from->AsString());
            else
                to.SetValue(from->Value());
        }
        destination.Post();
    } catch (...) {
        // A failed copy cancels the half-filled append before the exception goes on.
        destination.Cancel();
        throw;
    }
}

// ---------------------------------------------------------------- grid helpers

void TQDXTableDef::SortGrid(int column, const std::string& field_name) {
    if (!dataset_ || !dataset_->Active()) return;
    dataset_->SortOnFields(field_name, true, DescendingSort);
    // Only the given column gets a bold title; a column out of range leaves every title plain.
    for (size_t i = 0; i < columns_.size(); ++i) columns_[i].BoldTitle = static_cast<int>(i) == column;
    // Sorting moves records, so the id index is rebuilt.
    Reindex();
    if (grid_) grid_->ColumnsChanged();
}

void TQDXTableDef::SortGrid(int column, int field_index) {
    if (!dataset_ || field_index < 0 || field_index >= dataset_->FieldCount()) return;
    SortGrid(column, dataset_->Fields(field_index).FieldName());
}

void TQDXTableDef::MakeUnsorted() {
    if (!dataset_ || !dataset_->Active()) return;
    // Sorting on the id field restores the order of ids.
    dataset_->SortOnFields("_Id_", false, false);
    for (TQDXGridColumn& column : columns_) column.BoldTitle = false;
    Reindex();
    if (grid_) grid_->ColumnsChanged();
}

void TQDXTableDef::ScrollGrid(int rows) {
    if (!grid_ || !dataset_ || !dataset_->Active()) return;
    // With 50 records and 20 visible rows, last_top is 30: a top of 25 scrolled by 10 stops at 30,
    // and scrolled by −40 stops at 0. Zero visible rows counts as one.
    const int last_top = std::max(0, dataset_->RecordCount() - std::max(1, grid_->VisibleRows()));
    grid_->SetTopRecord(std::clamp(grid_->TopRecord() + rows, 0, last_top));
}

// ---------------------------------------------------------------- options, cleanup

void TQDXTableDef::AnalyseParams() {
    if (TableClass != "ClientOptions" || !dataset_ || !dataset_->Active()) return;
    kiv::TField* name = dataset_->FindField("Name");
    if (!name) return;
    kiv::TField* value = dataset_->FindField("Value");
    // Without a "Value" field, the field at index 2 is used.
    if (!value && dataset_->FieldCount() > 2) value = &dataset_->Fields(2);
    if (!value || value == name) return;
    for (int i = 0; i < dataset_->RecordCount(); ++i) {
        if (dataset_->RecordFieldAsString(i, *name) != "Server") continue;
        const std::string server = dataset_->RecordFieldAsString(i, *value);
        TQDXApplication* app = socket_ ? socket_->QDXApp() : nullptr;
        const std::string key = "\\" + (app ? app->AppRegEntry : std::string()) + "\\Login";
        platform::TRegistry registry;
        if (registry.OpenKey(key, true)) registry.WriteString("Server", server);
        // Only the first "Server" row is written.
        return;
    }
}

void TQDXTableDef::Cleanup() {
    group_numbers_valid_ = false;
    // Group numbers are marked stale on every call; the rest runs once per activation.
    if (!active_) return;
    active_ = false;
    loaded_ = false;
    // An owned dataset is freed outright, while a placed one is only closed and stays bound.
    if (own_dataset_) {
        DropDataSet();
    } else {
        if (HideGrid && grid_) grid_->SetGridVisible(false);
        if (dataset_) {
            if (dataset_->State() != kiv::TDataSetState::dsBrowse) dataset_->Cancel();
            dataset_->Close();
        }
    }
    columns_.clear();
    if (grid_) grid_->ColumnsChanged();
    key_defs_.clear();
    layout_.clear();
    field_defs_.clear();
    id_index_.clear();
    // The index capacity returns to 100, the starting value the member is declared with.
    index_capacity_ = 100;
    index_sorted_ = true;
    changed_fields_.clear();
}
