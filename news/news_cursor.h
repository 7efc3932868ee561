// A cursor on the news file: the rows of news.dbf as this cursor last read them, deleted
// ones hidden, optionally filtered, with a current row. Two cursors of the program (the
// window's view and the unfiltered one for lookups and writes) and other programs share
// the file; a cursor sees the others' writes when it is refreshed, and Locate refreshes
// first, so a lookup always finds what the file holds now. Writes go to the file at
// once (NewsTable: durable per row) and update this cursor's copy.
// Main thread only. Errors as DbfStatus values from the table.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "news/dbf/news_table.h"

class TNewsCursor {
public:
    using NewsRecord = newsdbf::NewsRecord;
    using DbfStatus = newsdbf::DbfStatus;

    explicit TNewsCursor(metastock::MsFileSystem& fs = metastock::PosixFileSystem());

    // Opens the file, creating it when missing; a damaged file is set aside and a fresh
    // one started, *damage then holding the line for the log.
    DbfStatus Open(const std::string& path, std::string* damage);
    void Close();
    bool Active() const { return table_.IsOpen(); }
    const std::string& Path() const { return table_.Path(); }

    // The filter asked about each row while Filtered is on.
    std::function<bool(const NewsRecord&)> OnFilterRecord;
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool filtered);

    // Re-reads the file; the current row stays on the same item while it is still shown,
    // else on the row now at its place.
    DbfStatus Refresh();
    // Applies the filter again to the rows already read.
    void Refilter();

    int RecordCount() const { return static_cast<int>(shown_.size()); }
    int RecNo() const { return current_; }  // 0-based; -1 when no row is shown
    bool IsEmpty() const { return shown_.empty(); }
    void First();
    void Last();
    bool MoveTo(int index);
    const NewsRecord* Current() const;
    const NewsRecord& RowAt(int index) const { return rows_[shown_[static_cast<size_t>(index)]].record; }

    // Finds the shown row of that ID after a refresh and makes it current.
    bool Locate(int64_t id);
    // The current row's body as the file holds it now (another cursor may have changed
    // it); "" without a current row.
    std::string Body();
    DbfStatus SetBody(std::string_view body);
    // Appends a row (with its body) and makes it current when it is shown.
    DbfStatus Append(const NewsRecord& record, std::string_view body);
    // Marks the current row deleted; the next row becomes current.
    DbfStatus Delete();
    DbfStatus Pack();

private:
    struct Row {
        NewsRecord record;
        uint32_t file_row = 0;
    };
    void Rebuild(int64_t keep_id, int keep_index);

    newsdbf::NewsTable table_;
    metastock::MsFileSystem& fs_;
    std::vector<Row> rows_;    // live rows in file order
    std::vector<size_t> shown_;  // indexes into rows_
    bool filtered_ = false;
    int current_ = -1;
};
