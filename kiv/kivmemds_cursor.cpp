// TKivMemoryData: the cursor, filtered by the filter callback, and bookmarks.
#include <algorithm>

#include "kiv/kivmemds_internal.h"

namespace kiv {

using namespace detail;

// ----------------------------------------------------------------- cursor

void TKivMemoryData::CheckBrowseMode() {
    // A pending edit or insert is posted if anything changed and cancelled otherwise, so an
    // untouched insert disappears.
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
        if (modified_)
            Post();
        else
            Cancel();
    }
}

// Scans from `from` by `step` and returns -1 once it leaves the range, including when `from`
// starts outside it. Each test may run the filter callback.
int TKivMemoryData::FindVisible(int from, int step) {
    for (int i = from; i >= 0 && i < RecordCount(); i += step)
        if (RecordVisible(i)) return i;
    return -1;
}

// Only sets the cursor. The views are told nothing until Scrolled.
void TKivMemoryData::SetCursor(int position, bool bof, bool eof) {
    record_pos_ = position;
    bof_ = bof;
    eof_ = eof;
}

void TKivMemoryData::Scrolled() {
    Notify(TDataEvent::deDataSetScroll);
    if (AfterScroll) AfterScroll(*this);
}

void TKivMemoryData::First() {
    CheckActive();
    CheckBrowseMode();
    const int position = FindVisible(0, 1);
    // With no visible record, the cursor is -1 with both bof and eof set.
    if (position < 0)
        SetCursor(-1, true, true);
    else
        SetCursor(position, true, false);
    Scrolled();
}

void TKivMemoryData::Last() {
    CheckActive();
    CheckBrowseMode();
    const int position = FindVisible(RecordCount() - 1, -1);
    if (position < 0)
        SetCursor(-1, true, true);
    else
        SetCursor(position, false, true);
    Scrolled();
}

void TKivMemoryData::Next() { MoveBy(1); }

void TKivMemoryData::Prior() { MoveBy(-1); }

// Returns the signed number of steps taken. For example, with five visible records and the cursor
// on index 2, MoveBy(5) steps to 3 and 4, sets eof and returns 2.
int TKivMemoryData::MoveBy(int distance) {
    CheckActive();
    CheckBrowseMode();
    int moved = 0;
    // Moving forward at eof, or backward at bof, does nothing and raises no scroll event.
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        // Both flags are cleared first, so moving backward from eof can reach earlier records.
        bof_ = eof_ = false;
        for (; distance > 0; --distance, ++moved) {
            const int position = FindVisible(record_pos_ + 1, 1);
            if (position < 0) {
                eof_ = true;
                break;
            }
            record_pos_ = position;
        }
        for (; distance < 0; ++distance, --moved) {
            const int position = FindVisible(record_pos_ - 1, -1);
            if (position < 0) {
                bof_ = true;
                break;
            }
            record_pos_ = position;
        }
        Scrolled();
    }
    return moved;
}

// The number is one-based and counts every record, hidden ones included. It is 0 when inactive or
// when there are no records, and 1 when records exist but none is current.
int TKivMemoryData::RecNo() const {
    if (!Active()) return 0;
    if (record_pos_ == -1 && !records_.empty()) return 1;
    return record_pos_ + 1;
}

void TKivMemoryData::SetRecNo(int value) {
    CheckActive();
    CheckBrowseMode();
    // Out-of-range numbers are ignored without moving the cursor or raising an event.
    if (value < 1 || value > RecordCount()) return;
    int position = value - 1;
    // A hidden target gives way to the next visible record, or failing that to the previous one.
    if (!RecordVisible(position)) {
        const int after = FindVisible(position + 1, 1);
        position = after >= 0 ? after : FindVisible(position - 1, -1);
    }
    if (position < 0)
        SetCursor(-1, true, true);
    else
        SetCursor(position, false, false);
    Scrolled();
}

// A current record the filter hides gives way to the next visible one, or the one
// before it.
void TKivMemoryData::SettleOnVisible() {
    // The position is clamped to the last index, for when records were removed from behind the
    // cursor.
    int position = std::min(record_pos_, RecordCount() - 1);
    if (position >= 0 && !RecordVisible(position)) {
        const int after = FindVisible(position + 1, 1);
        position = after >= 0 ? after : FindVisible(position - 1, -1);
    }
    if (position < 0) position = FindVisible(0, 1);
    // When the position does not change, SetCursor is not called and bof and eof keep their
    // values.
    if (position < 0)
        SetCursor(-1, true, true);
    else if (position != record_pos_)
        SetCursor(position, false, false);
}

void TKivMemoryData::Refresh() {
    CheckActive();
    CheckBrowseMode();
    SettleOnVisible();
    Notify(TDataEvent::deDataSetChange);
}

// ----------------------------------------------------------------- bookmarks

TBookmark TKivMemoryData::GetBookmark() const {
    // A record being inserted has no id until Post, so no bookmark is returned for it. Inside the
    // filter callback, the bookmark is the id of the record copy being tested.
    if (state_ == TDataSetState::dsInsert && !filter_record_) return std::nullopt;
    const TKivMemoryRecord* record = ActiveRecord();
    if (!record) return std::nullopt;
    return record->id_;
}

void TKivMemoryData::GotoBookmark(const TBookmark& bookmark) {
    CheckActive();
    CheckBrowseMode();
    if (!bookmark) return;
    const TKivMemoryRecord* record = FindRecordID(*bookmark);
    if (!record) return;
    // An unknown id, or a record the filter hides, leaves the cursor where it is, silently.
    const int position = record->Index();
    if (filtered_ && !RecordVisible(position)) return;
    SetCursor(position, false, false);
    Scrolled();
}

bool TKivMemoryData::BookmarkValid(const TBookmark& bookmark) const {
    return Active() && bookmark && FindRecordID(*bookmark) != nullptr;
}

// ----------------------------------------------------------------- filtering

void TKivMemoryData::SetFiltered(bool value) {
    if (value == filtered_) return;
    // While inactive, only the flag is stored. While active, pending changes are resolved and the
    // cursor jumps to the first visible record.
    if (!Active()) {
        filtered_ = value;
        return;
    }
    CheckBrowseMode();
    filtered_ = value;
    First();
    Notify(TDataEvent::deDataSetChange);
}

// The callback sees a copy of the record, so whatever it writes is thrown away.
bool TKivMemoryData::RecordVisible(int position) {
    if (position < 0 || position >= RecordCount()) return false;
    if (!filtered_ || !OnFilterRecord) return true;
    RecordHolder nested;
    // The shared scratch record is reused. When a filter callback triggers RecordVisible again, a
    // fresh loose record is used so the outer copy is not overwritten.
    TKivMemoryRecord* copy = filter_scratch_.get();
    if (filter_record_) {
        nested = NewLooseRecord();
        copy = nested.get();
    }
    CopyRecordInto(*records_[static_cast<size_t>(position)], *copy);
    TKivMemoryRecord* const previous = filter_record_;
    // Field reads inside the callback go to the copy while filter_record_ points at it. The
    // previous value is restored on every exit path.
    filter_record_ = copy;
    bool accept = true;
    try {
        OnFilterRecord(*this, accept);
    } catch (const std::exception& error) {
        filter_record_ = previous;
        // If HandleApplicationException returns, accept keeps what the callback set before
        // throwing, and it is true by default.
        HandleApplicationException(error);
    } catch (...) {
        filter_record_ = previous;
        HandleApplicationException(std::runtime_error("Unknown exception in the record filter"));
    }
    filter_record_ = previous;
    return accept;
}

}  // namespace kiv
