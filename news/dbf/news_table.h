// The news file on disk: news.dbf with its memo file news.dbt beside it, read and changed
// through one open handle pair. Several tables (two cursors of one program, other
// processes) may have the same file open; every operation takes an advisory lock on the
// table file for its own length (shared to read, exclusive to change) and re-reads the
// header, so each sees the others' writes at its next call, and a table replaced by
// packing is reopened under the lock.
//
// Durability, per row: a body is written to fresh memo blocks and synced before anything
// points at it; an appended row is written and synced before the header counts it; a
// body change rewrites only the row's 10-byte memo pointer. A batch of rows is one step:
// its bodies, then its rows, then the header, each written and synced once. A crash
// therefore leaves the previous state readable. Packing writes both files anew under names ending ".pack" and
// renames them over the old ones (memo file first); opening finishes or drops a packing
// a crash cut short. Creating and packing hold an exclusive lock on the folder.
//
// Errors come back as DbfStatus: kMalformed/kTooShort for a damaged or foreign table
// (open refuses it; SetDamagedAside moves it out of the way), kFileError, kBusy when
// another holder kept a lock past the wait limit, kRefused for a row that is gone.
// Not thread-safe: one table per thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metastock/ms_file_system.h"
#include "news/dbf/dbf_codec.h"

namespace newsdbf {

// A row to append with its body.
struct NewsItem {
    NewsRecord record;
    std::string body;
};

class NewsTable {
public:
    explicit NewsTable(metastock::MsFileSystem& fs = metastock::PosixFileSystem());
    ~NewsTable();
    NewsTable(const NewsTable&) = delete;
    NewsTable& operator=(const NewsTable&) = delete;

    // Opens the table and its memo file, creating both when the table does not exist,
    // and checks every row and body. A table that is not the news table or whose bytes
    // are damaged is refused (kMalformed, kTooShort) and left as it is.
    DbfStatus Open(const std::string& dbf_path);
    void Close();
    bool IsOpen() const { return dbf_ >= 0; }
    const std::string& Path() const { return dbf_path_; }

    // Every row in file order, deleted ones included (flagged).
    DbfStatus ReadRecords(std::vector<NewsRecord>* records);
    // One row as the file holds it now, found as SetBody finds it; *row gets its number.
    DbfStatus ReadRow(uint32_t* row, int64_t id, NewsRecord* record);
    // The body a row's memo pointer names; "" for block 0.
    DbfStatus ReadBody(uint32_t body_block, std::string* body);
    // Appends a row holding body (its memo pointer is set here); *row is its number.
    DbfStatus Append(NewsRecord record, std::string_view body, uint32_t* row = nullptr);
    // Appends the items in one step: all bodies in one synced write, then all rows in
    // one, the header's count last, so a crash leaves either none or all of them counted.
    // *first_row is the first one's number.
    DbfStatus AppendBatch(std::span<const NewsItem> items, uint32_t* first_row = nullptr);
    // Rows are addressed by number and checked by ID: when packing has moved the item
    // since the caller read it, the row with that ID is changed; kRefused when none is.
    // *block gets the body's new first block.
    DbfStatus SetBody(uint32_t row, int64_t id, std::string_view body, uint32_t* block = nullptr);
    DbfStatus SetDeleted(uint32_t row, int64_t id, bool deleted);
    // Leaves out the deleted rows and the bodies nothing points at.
    DbfStatus Pack();
    // Reads every row and every body: what Open checks.
    DbfStatus Verify();

private:
    struct State {
        uint32_t count = 0;
        uint32_t next_free_block = 1;
    };
    DbfStatus OpenHandles();
    void CloseHandles();
    DbfStatus LockTable(metastock::MsLockMode mode);
    // Runs work(state) with the table locked and its header read.
    template <typename Work>
    DbfStatus WithState(metastock::MsLockMode mode, Work&& work);
    // Runs work(state, row) locked exclusively on the row holding the item id.
    template <typename Work>
    DbfStatus WithRow(uint32_t row, int64_t id, Work&& work);
    DbfStatus SetBodyLocked(uint32_t found, std::string_view body, State& state, uint32_t* new_block);
    DbfStatus ReadState(State* state);
    DbfStatus ReadRows(const State& state, std::vector<NewsRecord>* records);
    DbfStatus ReadBodyUnlocked(uint32_t body_block, uint32_t next_free_block, std::string* body);
    DbfStatus WriteBody(std::string_view body, State* state, uint32_t* block);
    DbfStatus WriteBodies(std::span<const std::string_view> bodies, State* state, uint32_t* blocks);
    DbfStatus FindRow(uint32_t row, int64_t id, const State& state, uint32_t* found, NewsRecord* record);
    DbfStatus WriteRow(uint32_t row, const NewsRecord& record);
    DbfStatus VerifyUnlocked();
    DbfStatus PackUnlocked();

    metastock::MsFileSystem& fs_;
    std::string dbf_path_;
    std::string dbt_path_;
    int dbf_ = -1;
    int dbt_ = -1;
};

// The memo file that belongs to a table: the same name ending ".dbt".
std::string MemoPathOf(const std::string& dbf_path);
// Renames a damaged table and its memo file aside, never removing them: "news.dbf" to
// "news.dbf.damaged-N" and "news.dbt" to "news.dbt.damaged-N" with the lowest N free for
// both. *aside gets the table's new name.
DbfStatus SetDamagedAside(metastock::MsFileSystem& fs, const std::string& dbf_path, std::string* aside);
// Opens the table; when it is damaged or not the news table, sets it aside and opens a
// fresh one. *damage gets the line for the log then, and stays empty for a sound file.
DbfStatus OpenOrStartAfresh(NewsTable& table, metastock::MsFileSystem& fs, const std::string& dbf_path,
                            std::string* damage);

}  // namespace newsdbf
