/*
 * Keeps an in-memory list of the table's live rows, each with its row number in the file, and a
 * list of indexes into it for the rows the optional filter shows. The current position is an index
 * into that second list. Refresh rereads every row under the table's lock and rebuilds both lists,
 * keeping the current item by ID where it can. Edits go to the table first and change the lists
 * only once the table call succeeds. Append and Pack refresh afterwards, since row numbers or
 * contents may have changed.
 */
#include "news/news_cursor.h"

#include <algorithm>

TNewsCursor::TNewsCursor(metastock::MsFileSystem& fs) : table_(fs), fs_(fs) {}

// Damaged files are set aside by OpenOrStartAfresh, and *damage then holds the log line.
TNewsCursor::DbfStatus TNewsCursor::Open(const std::string& path, std::string* damage) {
    Close();
    const DbfStatus opened = newsdbf::OpenOrStartAfresh(table_, fs_, path, damage);
    if (!opened.ok())
        return opened;
    return Refresh();
}

void TNewsCursor::Close() {
    table_.Close();
    rows_.clear();
    shown_.clear();
    current_ = -1;
}

void TNewsCursor::SetFiltered(bool filtered) {
    filtered_ = filtered;
    Refilter();
}

TNewsCursor::DbfStatus TNewsCursor::Refresh() {
    std::vector<NewsRecord> records;
    const DbfStatus read = table_.ReadRecords(&records);
    if (!read.ok())
        return read;
    const NewsRecord* current = Current();
    // keep_index -1 tells Rebuild not to compare IDs at all, so the 0 passed as keep_id when
    // nothing is current never matches an item.
    const int64_t keep_id = current ? current->id : 0;
    const bool keep = current != nullptr;
    rows_.clear();
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (!records[i].deleted)
            rows_.push_back({std::move(records[i]), i});
    }
    Rebuild(keep ? keep_id : 0, keep ? current_ : -1);
    return DbfStatus::Ok();
}

void TNewsCursor::Refilter() {
    const NewsRecord* current = Current();
    Rebuild(current ? current->id : 0, current ? current_ : -1);
}

// Rebuilds the shown rows; the current row is the item keep_id when it is shown, else
// the row at keep_index (or the last), else none.
void TNewsCursor::Rebuild(int64_t keep_id, int keep_index) {
    shown_.clear();
    current_ = -1;
    for (size_t i = 0; i < rows_.size(); ++i) {
        // The filter applies only when filtering is on and a callback is set.
        if (filtered_ && OnFilterRecord && !OnFilterRecord(rows_[i].record))
            continue;
        if (keep_index >= 0 && rows_[i].record.id == keep_id && current_ < 0)
            current_ = static_cast<int>(shown_.size());
        shown_.push_back(i);
    }
    // With the kept item gone, the index is clamped into 0 to RecordCount()-1: keep_index 5 with
    // RecordCount 4 gives 3, and -1 gives 0.
    if (current_ < 0 && !shown_.empty())
        current_ = std::clamp(keep_index, 0, RecordCount() - 1);
}

void TNewsCursor::First() { current_ = shown_.empty() ? -1 : 0; }

void TNewsCursor::Last() { current_ = RecordCount() - 1; }

bool TNewsCursor::MoveTo(int index) {
    if (index < 0 || index >= RecordCount())
        return false;
    current_ = index;
    return true;
}

const TNewsCursor::NewsRecord* TNewsCursor::Current() const {
    if (current_ < 0 || current_ >= RecordCount())
        return nullptr;
    return &rows_[shown_[static_cast<size_t>(current_)]].record;
}

bool TNewsCursor::Locate(int64_t id) {
    // Refreshing first lets items other tables appended be found.
    if (!Refresh().ok())
        return false;
    for (int i = 0; i < RecordCount(); ++i) {
        if (RowAt(i).id == id) {
            current_ = i;
            return true;
        }
    }
    return false;
}

std::string TNewsCursor::Body() {
    std::string body;
    if (current_ < 0)
        return body;
    Row& row = rows_[shown_[static_cast<size_t>(current_)]];
    NewsRecord now;
    // The pointer is reread so a body another table changed shows, and ReadRow may update file_row
    // when packing moved the row. On failure the cached pointer is used; a body that cannot be
    // read comes back empty.
    if (table_.ReadRow(&row.file_row, row.record.id, &now).ok())
        row.record.body_block = now.body_block;
    if (!table_.ReadBody(row.record.body_block, &body).ok())
        body.clear();
    return body;
}

TNewsCursor::DbfStatus TNewsCursor::SetBody(std::string_view body) {
    if (current_ < 0)
        return DbfStatus::Refused("No news item is selected");
    Row& row = rows_[shown_[static_cast<size_t>(current_)]];
    uint32_t block = 0;
    const DbfStatus written = table_.SetBody(row.file_row, row.record.id, body, &block);
    if (written.ok())
        row.record.body_block = block;
    return written;
}

TNewsCursor::DbfStatus TNewsCursor::Append(const NewsRecord& record, std::string_view body) {
    const DbfStatus appended = table_.Append(record, body);
    if (!appended.ok())
        return appended;
    // Rows others appended meanwhile come along; the new row is the last with its ID.
    if (DbfStatus s = Refresh(); !s.ok())
        return s;
    for (int i = RecordCount() - 1; i >= 0; --i) {
        if (RowAt(i).id == record.id) {
            current_ = i;
            break;
        }
    }
    return DbfStatus::Ok();
}

TNewsCursor::DbfStatus TNewsCursor::Delete() {
    if (current_ < 0)
        return DbfStatus::Refused("No news item is selected");
    const size_t index = shown_[static_cast<size_t>(current_)];
    const DbfStatus deleted = table_.SetDeleted(rows_[index].file_row, rows_[index].record.id, true);
    if (!deleted.ok())
        return deleted;
    // Later entries of shown_ point one lower after the erase. current_ then names the next shown
    // item, or the last when the deleted one was last.
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    shown_.erase(shown_.begin() + current_);
    for (size_t& shown : shown_)
        shown -= shown > index ? 1 : 0;
    if (current_ >= RecordCount())
        current_ = RecordCount() - 1;
    return DbfStatus::Ok();
}

TNewsCursor::DbfStatus TNewsCursor::Pack() {
    const DbfStatus packed = table_.Pack();
    if (!packed.ok())
        return packed;
    // Packing renumbers the rows, so every cached file_row is reread.
    return Refresh();
}
