// TKivMemoryData: appending, inserting, editing, posting, cancelling and deleting.
#include <algorithm>

#include "kiv/kivmemds_internal.h"

namespace kiv {

using namespace detail;

// ----------------------------------------------------------------- editing

// The new record is made at once and filled in place; posting puts it in the list.
void TKivMemoryData::BeginInsert() {
    CheckActive();
    CheckBrowseMode();
    // The zeroed record stays outside records_ until Post. The saved cursor is what Cancel
    // restores.
    TKivMemoryRecord* record = AllocateRecord(0);
    std::memset(record->Data(), 0, static_cast<size_t>(block_size_));
    insert_record_ = record;
    saved_pos_ = record_pos_;
    saved_bof_ = bof_;
    saved_eof_ = eof_;
    modified_ = false;
}

void TKivMemoryData::Append() {
    BeginInsert();
    // Past the last record: posting puts the new record at the end.
    SetCursor(RecordCount(), false, true);
    SetState(TDataSetState::dsInsert);
}

// record_pos_ is kept, so Post places the new record before the current one.
void TKivMemoryData::Insert() {
    BeginInsert();
    bof_ = eof_ = false;
    SetState(TDataSetState::dsInsert);
}

void TKivMemoryData::Edit() {
    CheckActive();
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
    // With no current record, editing starts an insert instead.
    if (record_pos_ < 0 || record_pos_ >= RecordCount()) {
        Insert();
        return;
    }
    // Changes go to edit_buffer_ and reach the stored record only on Post, so Cancel can simply
    // drop them.
    CopyRecordInto(*records_[static_cast<size_t>(record_pos_)], *edit_buffer_);
    modified_ = false;
    SetState(TDataSetState::dsEdit);
}

void TKivMemoryData::Post() {
    CheckActive();
    if (state_ == TDataSetState::dsEdit) {
        // at() throws if record_pos_ no longer names a record.
        TKivMemoryRecord& target = *records_.at(static_cast<size_t>(record_pos_));
        std::memcpy(target.Data(), edit_buffer_->Data(), static_cast<size_t>(block_size_));
        target.blobs_.swap(edit_buffer_->blobs_);
    } else if (state_ == TDataSetState::dsInsert) {
        TKivMemoryRecord* record = insert_record_;
        const int count = RecordCount();
        // For example, with three records: a cursor of 3 (after Append) appends, a cursor of -1
        // inserts at 0, and a cursor of 1 inserts before index 1.
        const int position = record_pos_ < count ? std::max(record_pos_, 0) : count;
        if (position == count)
            records_.push_back(record);
        else
            records_.insert(records_.begin() + position, record);
        insert_record_ = nullptr;
        record->id_ = NextID();
        // Autoincrement fields get the current counter, overwriting any value set during the
        // insert. All of them share one value, and the counter rises once per post.
        for (const TField* field : autoinc_fields_) {
            uint8_t* flag = FieldAccess::Flag(*field, *record);
            flag[0] = 1;
            Put<int32_t>(flag + 1, auto_inc_);
        }
        // The increment goes through unsigned, so past the int32 maximum it wraps instead of
        // overflowing.
        if (!autoinc_fields_.empty()) auto_inc_ = static_cast<int32_t>(static_cast<uint32_t>(auto_inc_) + 1u);
        SetCursor(position, false, false);
    } else {
        return;
    }
    modified_ = false;
    SetState(TDataSetState::dsBrowse);
    // The posted record may be one the filter hides, so the cursor moves to a visible record.
    if (filtered_) SettleOnVisible();
    Notify(TDataEvent::deDataSetChange);
    if (AfterPost) AfterPost(*this);
}

void TKivMemoryData::Cancel() {
    if (state_ == TDataSetState::dsInsert) {
        DropInsertRecord();
        // The saved position is clamped. For example, a saved position of 5 with three records
        // gives 2.
        SetCursor(std::min(saved_pos_, RecordCount() - 1), saved_bof_, saved_eof_);
    } else if (state_ != TDataSetState::dsEdit) {
        return;
    }
    modified_ = false;
    SetState(TDataSetState::dsBrowse);
    Notify(TDataEvent::deDataSetChange);
}

// During an insert, deleting only cancels it. During an edit, the pending changes are thrown away
// before the record is deleted.
void TKivMemoryData::Delete() {
    CheckActive();
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (record_pos_ < 0 || record_pos_ >= RecordCount())
        DatabaseError("Cannot perform this operation on an empty dataset");
    if (state_ == TDataSetState::dsEdit) {
        modified_ = false;
        SetState(TDataSetState::dsBrowse);
    }
    FreeRecord(records_[static_cast<size_t>(record_pos_)]);
    records_.erase(records_.begin() + record_pos_);
    int position = record_pos_;
    // The record that followed now sits at the same index and becomes current. If the deleted
    // record was last, the new last one does.
    if (position >= RecordCount()) --position;
    if (filtered_)
        while (position >= 0 && !RecordVisible(position)) --position;
    // Emptying the table resets the id counter, so later ids start again.
    if (records_.empty()) last_id_ = kFirstLastID;
    // Nothing visible before the deleted record: the next visible one becomes current.
    if (position < 0) position = FindVisible(0, 1);
    if (position < 0)
        SetCursor(-1, true, true);
    else
        SetCursor(position, false, false);
    Notify(TDataEvent::deDataSetChange);
    if (AfterDelete) AfterDelete(*this);
    Scrolled();
}

// Values are matched to fields by order. Extra values are ignored and null values leave their
// field untouched. Any failure cancels the append and rethrows.
void TKivMemoryData::AppendRecord(const std::vector<TValue>& values) {
    Append();
    try {
        for (size_t i = 0; i < values.size() && i < fields_.size(); ++i)
            if (!ValueIsNull(values[i])) fields_[i]->SetValue(values[i]);
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

}  // namespace kiv
