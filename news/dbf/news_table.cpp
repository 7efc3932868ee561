/*
 * Pairs the table file and memo file handles and runs each row and body read or change through
 * WithState. WithState takes the table lock through LockTable, reads the row count and next free
 * memo block fresh into a State, and passes it to the operation before the lock ends. Opening and
 * packing also hold an exclusive folder lock. Under it, SettleFiles completes or drops an
 * interrupted packing, or creates an empty pair, before the handles are opened and Verify reads
 * everything. Writes keep one order: memo bodies, then rows, then the headers that count them,
 * each synced before the next.
 */
#include "news/dbf/news_table.h"

#include <ctime>

namespace newsdbf {

using metastock::MsLockMode;
using metastock::MsLockResult;
using metastock::MsOpenMode;
namespace L = layout;

namespace {

// Packing builds the new pair under these suffixes beside the old files, and SettleFiles looks for
// them on opening.
constexpr char kPackSuffix[] = ".pack";
// Temporary name for a file created whole; it is renamed over the real one once written and
// synced.
constexpr char kNewSuffix[] = ".new";

// Local calendar date for the table header; tm_year counts from 1900 and tm_mon from 0, hence the
// additions.
DbfDate Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Header, then fixed-size records; widened to 64 bits before multiplying so a large row number
// does not wrap in 32-bit arithmetic.
int64_t RowOffset(uint32_t row) {
    return static_cast<int64_t>(L::news::kHeaderSize) + static_cast<int64_t>(row) * L::news::kRecordSize;
}

// Folder holding path, for folder locks and syncs: "news.dbf" gives ".", "/news.dbf" gives "/",
// "a/b/news.dbf" gives "a/b".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Reads exactly out.size() bytes at offset: kTooShort when the file ends before.
DbfStatus ReadExact(metastock::MsFileSystem& fs, int handle, int64_t offset, std::span<uint8_t> out,
                    const char* what) {
    const int64_t got = fs.Read(handle, offset, out);
    if (got < 0)
        return DbfStatus::FileError("Error reading the news file");
    // A short read becomes kTooShort, which OpenOrStartAfresh treats as damage, while a failing
    // read stays kFileError.
    if (static_cast<size_t>(got) < out.size())
        return DbfStatus::TooShort(what);
    return DbfStatus::Ok();
}

DbfStatus WriteSynced(metastock::MsFileSystem& fs, int handle, int64_t offset, std::span<const uint8_t> bytes) {
    // Success means the bytes were both written and synced, so callers may write what refers to
    // them next.
    if (!fs.Write(handle, offset, bytes) || !fs.Sync(handle))
        return DbfStatus::FileError("Error writing the news file");
    return DbfStatus::Ok();
}

// Writes a whole file under a temporary name, syncs it and renames it to path.
DbfStatus WriteFileAtomically(metastock::MsFileSystem& fs, const std::string& path, std::span<const uint8_t> bytes) {
    const std::string temp = path + kNewSuffix;
    // Only the temporary name is created here; path itself is untouched until the rename.
    const int handle = fs.Open(temp, MsOpenMode::kCreate);
    if (handle < 0)
        return DbfStatus::FileError("Error creating the news file");
    const DbfStatus written = WriteSynced(fs, handle, 0, bytes);
    fs.Close(handle);
    // On any failure the temporary file is removed and path keeps whatever it held before.
    if (!written.ok() || !fs.Rename(temp, path)) {
        fs.Remove(temp);
        return DbfStatus::FileError("Error creating the news file");
    }
    return DbfStatus::Ok();
}

// Holds an exclusive lock on a folder while files in it are created or replaced.
class FolderLock {
public:
    // A failed open leaves result_ at its initial kFailed, so status() reports an error without
    // any lock attempted.
    FolderLock(metastock::MsFileSystem& fs, const std::string& folder) : fs_(fs) {
        handle_ = fs_.Open(folder, MsOpenMode::kFolder);
        if (handle_ >= 0)
            result_ = fs_.Lock(handle_, MsLockMode::kExclusive, fs_.LockWaitLimit());
    }
    ~FolderLock() {
        if (handle_ >= 0)
            fs_.Close(handle_);
    }
    // No handle or kFailed is a file error; kBusy means the wait limit passed while another holder
    // kept the folder locked.
    DbfStatus status() const {
        if (handle_ < 0 || result_ == MsLockResult::kFailed)
            return DbfStatus::FileError("Error locking the news folder");
        if (result_ == MsLockResult::kBusy)
            return DbfStatus::Busy("The news folder is locked by another program");
        return DbfStatus::Ok();
    }

private:
    metastock::MsFileSystem& fs_;
    int handle_ = -1;
    MsLockResult result_ = MsLockResult::kFailed;
};

// Finishes a packing that renamed the memo file but not the table, or drops one that
// renamed neither; then creates the pair when there is no table.
DbfStatus SettleFiles(metastock::MsFileSystem& fs, const std::string& dbf, const std::string& dbt) {
    // Both ".pack" files present means neither rename happened, so both are dropped and the old
    // pair kept. Only the table's ".pack" means the memo file was already renamed, so the table's
    // rename is finished. A lone memo ".pack" is dropped.
    const std::string dbf_pack = dbf + kPackSuffix;
    const std::string dbt_pack = dbt + kPackSuffix;
    if (fs.Exists(dbf_pack)) {
        if (fs.Exists(dbt_pack)) {
            fs.Remove(dbf_pack);
            fs.Remove(dbt_pack);
        } else if (!fs.Rename(dbf_pack, dbf)) {
            return DbfStatus::FileError("Error finishing the news file's packing");
        }
    } else if (fs.Exists(dbt_pack)) {
        fs.Remove(dbt_pack);
    }
    // An existing table is left as it is; Open's Verify decides whether it is sound.
    if (fs.Exists(dbf))
        return DbfStatus::Ok();
    // A new pair: a memo header naming block 1 as next free, since the header sits at offset 0,
    // and a table header counting 0 rows followed by the end byte.
    DbfBytes memo;
    metastock::Append(EncodeMemoHeader(1), &memo);
    DbfBytes table = EncodeNewsHeader(0, Today());
    table.push_back(L::kFileEnd);
    // The memo file is created before the table, so a table never appears without its memo file;
    // if only the memo file got written, the next opening finds no table and creates both again.
    DbfStatus status = WriteFileAtomically(fs, dbt, memo);
    if (status.ok())
        status = WriteFileAtomically(fs, dbf, table);
    fs.SyncFolder(FolderOf(dbf));
    return status;
}

}  // namespace

// Replaces an extension after the last slash, or appends one: "a/news.dbf" gives "a/news.dbt",
// while "a.b/news" gives "a.b/news.dbt" because that dot precedes the slash.
std::string MemoPathOf(const std::string& dbf_path) {
    const size_t dot = dbf_path.find_last_of('.');
    const size_t slash = dbf_path.find_last_of('/');
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_extension ? dbf_path.substr(0, dot) : dbf_path) + ".dbt";
}

// The same N must be free for both names so the pair stays matched. Each file is renamed only if
// it exists, so a table without its memo file is still set aside. With "news.dbf.damaged-1" taken,
// N becomes 2.
DbfStatus SetDamagedAside(metastock::MsFileSystem& fs, const std::string& dbf_path, std::string* aside) {
    const std::string dbt_path = MemoPathOf(dbf_path);
    for (int n = 1; n < 10000; ++n) {
        const std::string suffix = ".damaged-" + std::to_string(n);
        if (fs.Exists(dbf_path + suffix) || fs.Exists(dbt_path + suffix))
            continue;
        if (fs.Exists(dbf_path) && !fs.Rename(dbf_path, dbf_path + suffix))
            return DbfStatus::FileError("Error renaming the damaged news file");
        if (fs.Exists(dbt_path) && !fs.Rename(dbt_path, dbt_path + suffix))
            return DbfStatus::FileError("Error renaming the damaged news file");
        fs.SyncFolder(FolderOf(dbf_path));
        if (aside)
            *aside = dbf_path + suffix;
        return DbfStatus::Ok();
    }
    return DbfStatus::Refused("Too many damaged news files");
}

DbfStatus OpenOrStartAfresh(NewsTable& table, metastock::MsFileSystem& fs, const std::string& dbf_path,
                            std::string* damage) {
    // damage is dereferenced, so it must not be null; clearing it first leaves it empty on every
    // path that returns before the damage check.
    damage->clear();
    const DbfStatus opened = table.Open(dbf_path);
    // Only these two codes count as damage; kBusy, kFileError and the rest come back untouched,
    // with the file left in place.
    const bool damaged = opened.code() == metastock::MsCode::kMalformed || opened.code() == metastock::MsCode::kTooShort;
    if (!damaged)
        return opened;
    std::string aside;
    if (DbfStatus s = SetDamagedAside(fs, dbf_path, &aside); !s.ok()) {
        *damage = "The news file " + dbf_path + " is damaged (" + opened.ToString() + ") and cannot be renamed: " +
                  s.ToString();
        return s;
    }
    *damage = "The news file " + dbf_path + " is damaged (" + opened.ToString() + "); it was renamed to " + aside +
              " and a new one started.";
    // With the table renamed away, this second Open finds no table, so SettleFiles creates a fresh
    // pair.
    return table.Open(dbf_path);
}

NewsTable::NewsTable(metastock::MsFileSystem& fs) : fs_(fs) {}

NewsTable::~NewsTable() { Close(); }

// Settling, creating and opening happen under the folder lock, so no other opener or packer
// renames files in between. The lock ends with the block, before Verify, which takes the table
// lock itself.
DbfStatus NewsTable::Open(const std::string& dbf_path) {
    Close();
    dbf_path_ = dbf_path;
    dbt_path_ = MemoPathOf(dbf_path);
    {
        const FolderLock folder(fs_, FolderOf(dbf_path_));
        if (DbfStatus s = folder.status(); !s.ok())
            return s;
        if (DbfStatus s = SettleFiles(fs_, dbf_path_, dbt_path_); !s.ok())
            return s;
        if (DbfStatus s = OpenHandles(); !s.ok())
            return s;
    }
    // A refused table has both handles closed, so IsOpen is false afterwards.
    DbfStatus verified = Verify();
    if (!verified.ok())
        CloseHandles();
    return verified;
}

void NewsTable::Close() { CloseHandles(); }

DbfStatus NewsTable::OpenHandles() {
    // Any previous pair is closed first; LockTable and Pack call this to switch to files that
    // replaced the old ones.
    CloseHandles();
    dbf_ = fs_.Open(dbf_path_, MsOpenMode::kReadWrite);
    if (dbf_ < 0)
        return DbfStatus::FileError("Error opening the news file");
    dbt_ = fs_.Open(dbt_path_, MsOpenMode::kReadWrite);
    if (dbt_ < 0) {
        // A table whose memo file is gone cannot show its bodies: it counts as damaged.
        const bool missing = !fs_.Exists(dbt_path_);
        CloseHandles();
        return missing ? DbfStatus::Malformed("news memo file missing")
                       : DbfStatus::FileError("Error opening the news memo file");
    }
    return DbfStatus::Ok();
}

void NewsTable::CloseHandles() {
    if (dbf_ >= 0)
        fs_.Close(dbf_);
    if (dbt_ >= 0)
        fs_.Close(dbt_);
    // Resetting to -1 makes a second call harmless and lets IsOpen see the table closed.
    dbf_ = dbt_ = -1;
}

// Locks the table file; when packing replaced it meanwhile, the new pair is opened and
// locked instead.
DbfStatus NewsTable::LockTable(MsLockMode mode) {
    if (!IsOpen())
        return DbfStatus::FileError("The news file is not open");
    // Each round locks the handle, then checks it still names the file at the path. A packing that
    // renamed a new table over it fails the check, so the stale handle is unlocked and the new
    // pair opened and locked. After 100 replacements in a row it gives up with kBusy.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const MsLockResult locked = fs_.Lock(dbf_, mode, fs_.LockWaitLimit());
        if (locked == MsLockResult::kBusy)
            return DbfStatus::Busy("The news file is locked by another program");
        if (locked == MsLockResult::kFailed)
            return DbfStatus::FileError("Error locking the news file");
        if (fs_.IsSameFile(dbf_, dbf_path_))
            return DbfStatus::Ok();
        fs_.Unlock(dbf_);
        if (DbfStatus s = OpenHandles(); !s.ok())
            return s;
    }
    return DbfStatus::Busy("The news file keeps being replaced");
}

namespace {

// Unlocks the table file when the operation that locked it ends.
class TableUnlock {
public:
    // handle refers to dbf_ itself, so the handle unlocked is whatever dbf_ holds when the scope
    // ends, and nothing when that is -1.
    TableUnlock(metastock::MsFileSystem& fs, const int& handle) : fs_(fs), handle_(handle) {}
    ~TableUnlock() {
        if (handle_ >= 0)
            fs_.Unlock(handle_);
    }

private:
    metastock::MsFileSystem& fs_;
    const int& handle_;
};

}  // namespace

template <typename Work>
DbfStatus NewsTable::WithState(MsLockMode mode, Work&& work) {
    // The unlock guard is created only after the lock succeeded, so a failed lock is never
    // unlocked.
    if (DbfStatus s = LockTable(mode); !s.ok())
        return s;
    const TableUnlock unlock(fs_, dbf_);
    // State is read anew under each lock, so counts other tables wrote since the last call are
    // seen.
    State state;
    if (DbfStatus s = ReadState(&state); !s.ok())
        return s;
    return work(state);
}

template <typename Work>
DbfStatus NewsTable::WithRow(uint32_t row, int64_t id, Work&& work) {
    // Always exclusive: the row found must not move or change before work writes to it. The
    // decoded record serves only the match and is dropped.
    return WithState(MsLockMode::kExclusive, [&](State& state) {
        NewsRecord record;
        uint32_t found = 0;
        if (DbfStatus s = FindRow(row, id, state, &found, &record); !s.ok())
            return s;
        return work(state, found);
    });
}

DbfStatus NewsTable::ReadState(State* state) {
    metastock::Record<L::header::kSize> header{};
    if (DbfStatus s = ReadExact(fs_, dbf_, 0, header, "news table header"); !s.ok())
        return s;
    const metastock::RecordView<L::header::kSize> view = header;
    const uint32_t count = metastock::GetU32<L::header::kRecordCount>(view);
    const int64_t size = fs_.Size(dbf_);
    if (size < 0)
        return DbfStatus::FileError("Error reading the news file");
    // Rejects a count the file's length cannot hold. With bytes for the header plus 4.5 rows,
    // integer division gives 4, so a count of 5 is kTooShort.
    if (count > (size - static_cast<int64_t>(L::news::kHeaderSize)) / static_cast<int64_t>(L::news::kRecordSize))
        return DbfStatus::TooShort("news table rows beyond the file's end");
    // The memo header is read as its first four bytes and decoded to the next free block.
    std::array<uint8_t, 4> memo{};
    if (DbfStatus s = ReadExact(fs_, dbt_, 0, memo, "news memo header"); !s.ok())
        return s;
    uint32_t next_free = 0;
    if (DbfStatus s = DecodeMemoHeader(memo, &next_free); !s.ok())
        return s;
    // state is written only once both headers were read and decoded.
    state->count = count;
    state->next_free_block = next_free;
    return DbfStatus::Ok();
}

DbfStatus NewsTable::ReadRows(const State& state, std::vector<NewsRecord>* records) {
    // All rows come in one read; a count of 0 makes an empty read, which succeeds.
    std::vector<uint8_t> bytes(size_t{state.count} * L::news::kRecordSize);
    if (DbfStatus s = ReadExact(fs_, dbf_, RowOffset(0), bytes, "news table rows"); !s.ok())
        return s;
    // records is cleared only after the read succeeded. A row that fails to decode stops the loop
    // with the rows before it already in records.
    records->clear();
    records->reserve(state.count);
    for (uint32_t row = 0; row < state.count; ++row) {
        const auto at = std::span<const uint8_t>(bytes).subspan(size_t{row} * L::news::kRecordSize);
        NewsRecord record;
        if (DbfStatus s = DecodeNewsRecord(at.first<L::news::kRecordSize>(), &record); !s.ok())
            return s;
        records->push_back(std::move(record));
    }
    return DbfStatus::Ok();
}

DbfStatus NewsTable::ReadBodyUnlocked(uint32_t body_block, uint32_t next_free_block, std::string* body) {
    body->clear();
    // Block 0 is the empty body and reads as "" without touching the memo file.
    if (body_block == 0)
        return DbfStatus::Ok();
    // A pointer at or past the next free block names no counted body, so the row counts as
    // damaged.
    if (body_block >= next_free_block)
        return DbfStatus::Malformed("news memo pointer past the end");
    const int64_t size = fs_.Size(dbt_);
    const int64_t start = static_cast<int64_t>(body_block) * L::memo::kBlockSize;
    if (size < 0)
        return DbfStatus::FileError("Error reading the news memo file");
    if (start >= size)
        return DbfStatus::TooShort("news memo pointer past the end");
    // Block by block until the end byte shows; a body without one runs into the file's end.
    std::vector<uint8_t> bytes;
    // Each round appends one more block, shorter at the file's end, and tries decoding the whole
    // buffer. A body spanning three blocks decodes after the third read.
    for (int64_t at = start; at < size; at += L::memo::kBlockSize) {
        const size_t old = bytes.size();
        const size_t want = static_cast<size_t>(std::min<int64_t>(L::memo::kBlockSize, size - at));
        bytes.resize(old + want);
        if (DbfStatus s = ReadExact(fs_, dbt_, at, std::span(bytes).subspan(old), "news memo block"); !s.ok())
            return s;
        if (DecodeMemo(bytes, body).ok())
            return DbfStatus::Ok();
    }
    return DbfStatus::TooShort("news memo without its end");
}

DbfStatus NewsTable::ReadRecords(std::vector<NewsRecord>* records) {
    // Shared lock: other readers may hold it at the same time, while a writer waits.
    return WithState(MsLockMode::kShared, [&](State& state) { return ReadRows(state, records); });
}

DbfStatus NewsTable::ReadRow(uint32_t* row, int64_t id, NewsRecord* record) {
    // *row serves as the hint and receives the row found, which differs when packing moved the
    // item.
    return WithState(MsLockMode::kShared, [&](State& state) { return FindRow(*row, id, state, row, record); });
}

DbfStatus NewsTable::ReadBody(uint32_t body_block, std::string* body) {
    return WithState(MsLockMode::kShared,
                     [&](State& state) { return ReadBodyUnlocked(body_block, state.next_free_block, body); });
}

// The bodies go to fresh blocks past every other, in one write synced once, before the
// memo header counts them and long before a row points there. blocks[i] gets the first
// block of bodies[i] (0 for an empty body).
DbfStatus NewsTable::WriteBodies(std::span<const std::string_view> bodies, State* state, uint32_t* blocks) {
    DbfBytes memo;
    // Summed in 64 bits so the limit check below sees the true total instead of a wrapped value.
    uint64_t next = state->next_free_block;
    for (size_t i = 0; i < bodies.size(); ++i) {
        // With next free block 5 and bodies encoding to 2 and 3 blocks, they get blocks 5 and 7,
        // and next ends at 10.
        blocks[i] = 0;
        if (bodies[i].empty())
            continue;
        const DbfBytes encoded = EncodeMemo(bodies[i]);
        blocks[i] = static_cast<uint32_t>(next);
        next += encoded.size() / L::memo::kBlockSize;
        // The limit is checked before anything is written, so a refused batch leaves the memo file
        // untouched.
        if (next > 999999999)
            return DbfStatus::Refused("The news memo file is full");
        memo.insert(memo.end(), encoded.begin(), encoded.end());
    }
    // A batch of empty bodies writes nothing and leaves the memo header as it is.
    if (memo.empty())
        return DbfStatus::Ok();
    const int64_t at = static_cast<int64_t>(state->next_free_block) * L::memo::kBlockSize;
    if (DbfStatus s = WriteSynced(fs_, dbt_, at, memo); !s.ok())
        return s;
    // The header follows the bodies' sync. A crash in between leaves them past the counted end,
    // where the next write goes over them.
    if (DbfStatus s = WriteSynced(fs_, dbt_, 0, EncodeMemoHeader(static_cast<uint32_t>(next))); !s.ok())
        return s;
    // state changes only after both writes succeeded.
    state->next_free_block = static_cast<uint32_t>(next);
    return DbfStatus::Ok();
}

DbfStatus NewsTable::WriteBody(std::string_view body, State* state, uint32_t* block) {
    return WriteBodies(std::span(&body, 1), state, block);
}

DbfStatus NewsTable::Append(NewsRecord record, std::string_view body, uint32_t* row) {
    // The body is copied into an item so a single row takes the same path and ordering as a batch.
    const NewsItem item{std::move(record), std::string(body)};
    return AppendBatch(std::span(&item, 1), row);
}

DbfStatus NewsTable::AppendBatch(std::span<const NewsItem> items, uint32_t* first_row) {
    if (items.empty())
        return DbfStatus::Ok();
    return WithState(MsLockMode::kExclusive, [&](State& state) {
        // Rows are encoded first: one that cannot be written stops the batch before any
        // body is.
        DbfBytes rows(items.size() * L::news::kRecordSize + 1);
        // The rows buffer above has room for every row plus one byte for the end marker after the
        // last.
        std::vector<std::string_view> bodies;
        for (size_t i = 0; i < items.size(); ++i) {
            NewsRecord record = items[i].record;
            // Incoming delete flags and memo pointers are ignored: new rows are live and get their
            // pointers only after their bodies are written.
            record.deleted = false;
            record.body_block = 0;
            NewsRecordBytes bytes{};
            if (DbfStatus s = EncodeNewsRecord(record, &bytes); !s.ok())
                return s;
            std::copy(bytes.begin(), bytes.end(), rows.begin() + static_cast<ptrdiff_t>(i * L::news::kRecordSize));
            bodies.push_back(items[i].body);
        }
        std::vector<uint32_t> blocks(items.size());
        if (DbfStatus s = WriteBodies(bodies, &state, blocks.data()); !s.ok())
            return s;
        for (size_t i = 0; i < items.size(); ++i) {
            // Each row's pointer bytes at kBody are patched in place once the blocks are known.
            const auto pointer = EncodeMemoPointer(blocks[i]);
            std::copy(pointer.begin(), pointer.end(),
                      rows.begin() + static_cast<ptrdiff_t>(i * L::news::kRecordSize + L::news::kBody));
        }
        rows.back() = L::kFileEnd;
        // New rows start where the first uncounted row would sit, over the old end byte. With 10
        // rows counted, 3 new ones go to rows 10 to 12 with the end byte after them; the header
        // then counts 13 and *first_row gets 10.
        if (DbfStatus s = WriteSynced(fs_, dbf_, RowOffset(state.count), rows); !s.ok())
            return s;
        // Only now do the rows count, all of them at once.
        const auto count = static_cast<uint32_t>(state.count + items.size());
        if (DbfStatus s = WriteSynced(fs_, dbf_, 0, EncodeTableHeader(count, Today())); !s.ok())
            return s;
        if (first_row)
            *first_row = state.count;
        return DbfStatus::Ok();
    });
}

DbfStatus NewsTable::FindRow(uint32_t row, int64_t id, const State& state, uint32_t* found, NewsRecord* record) {
    // Fast path: the hinted row is read alone and matches on ID, whether flagged deleted or not.
    if (row < state.count) {
        NewsRecordBytes bytes{};
        if (DbfStatus s = ReadExact(fs_, dbf_, RowOffset(row), bytes, "news table row"); !s.ok())
            return s;
        if (DbfStatus s = DecodeNewsRecord(bytes, record); !s.ok())
            return s;
        if (record->id == id) {
            *found = row;
            return DbfStatus::Ok();
        }
    }
    // Otherwise every row is scanned and the first live row with the ID wins; a deleted copy is
    // skipped.
    std::vector<NewsRecord> records;
    if (DbfStatus s = ReadRows(state, &records); !s.ok())
        return s;
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (records[i].id == id && !records[i].deleted) {
            *found = i;
            *record = records[i];
            return DbfStatus::Ok();
        }
    }
    return DbfStatus::Refused("The news item is no longer in the news file");
}

DbfStatus NewsTable::WriteRow(uint32_t row, const NewsRecord& record) {
    NewsRecordBytes bytes{};
    if (DbfStatus s = EncodeNewsRecord(record, &bytes); !s.ok())
        return s;
    return WriteSynced(fs_, dbf_, RowOffset(row), bytes);
}

DbfStatus NewsTable::SetBody(uint32_t row, int64_t id, std::string_view body, uint32_t* new_block) {
    return WithRow(row, id, [&](State& state, uint32_t found) {
        return SetBodyLocked(found, body, state, new_block);
    });
}

DbfStatus NewsTable::SetBodyLocked(uint32_t found, std::string_view body, State& state, uint32_t* new_block) {
    // Every new body goes to fresh blocks, and the old ones stay until Pack drops them as
    // unreferenced. An empty body leaves the memo file alone and sets the pointer to block 0.
    uint32_t block = 0;
    if (DbfStatus s = WriteBody(body, &state, &block); !s.ok())
        return s;
    // The pointer is the only byte range of the row that changes.
    const auto pointer = EncodeMemoPointer(block);
    if (new_block)
        *new_block = block;
    return WriteSynced(fs_, dbf_, RowOffset(found) + static_cast<int64_t>(L::news::kBody), pointer);
}

DbfStatus NewsTable::SetDeleted(uint32_t row, int64_t id, bool deleted) {
    // Only the row's first byte is rewritten, the one holding the deletion flag.
    const uint8_t flag = deleted ? L::kDeleted : L::kLive;
    return WithRow(row, id, [&](State&, uint32_t found) {
        return WriteSynced(fs_, dbf_, RowOffset(found), std::span(&flag, 1));
    });
}

DbfStatus NewsTable::Verify() {
    if (DbfStatus s = LockTable(MsLockMode::kShared); !s.ok())
        return s;
    const TableUnlock unlock(fs_, dbf_);
    return VerifyUnlocked();
}

DbfStatus NewsTable::VerifyUnlocked() {
    // The header may be shorter than expected; the buffer is cut to the bytes read so DecodeHeader
    // judges the real length.
    std::vector<uint8_t> header(L::news::kHeaderSize);
    const int64_t got = fs_.Read(dbf_, 0, header);
    if (got < 0)
        return DbfStatus::FileError("Error reading the news file");
    header.resize(static_cast<size_t>(got));
    DbfHeader decoded;
    if (DbfStatus s = DecodeHeader(header, &decoded); !s.ok())
        return s;
    if (DbfStatus s = CheckNewsLayout(decoded); !s.ok())
        return s;
    State state;
    if (DbfStatus s = ReadState(&state); !s.ok())
        return s;
    const int64_t memo_size = fs_.Size(dbt_);
    // The memo file must reach the end of every counted block: next free block 8 needs at least 8
    // blocks' bytes.
    if (memo_size < static_cast<int64_t>(state.next_free_block) * static_cast<int64_t>(L::memo::kBlockSize))
        return DbfStatus::TooShort("news memo file shorter than its header says");
    std::vector<NewsRecord> records;
    if (DbfStatus s = ReadRows(state, &records); !s.ok())
        return s;
    std::string body;
    // Deleted rows' bodies are read too, so any row pointing at an unreadable body makes Verify
    // fail.
    for (const NewsRecord& record : records) {
        if (DbfStatus s = ReadBodyUnlocked(record.body_block, state.next_free_block, &body); !s.ok())
            return s;
    }
    return DbfStatus::Ok();
}

DbfStatus NewsTable::Pack() {
    // The folder lock keeps other openers from running SettleFiles on the ".pack" files while they
    // are written. The exclusive table lock keeps other tables from reading or changing rows
    // meanwhile.
    const FolderLock folder(fs_, FolderOf(dbf_path_));
    if (DbfStatus s = folder.status(); !s.ok())
        return s;
    if (DbfStatus s = LockTable(MsLockMode::kExclusive); !s.ok())
        return s;
    DbfStatus packed = PackUnlocked();
    // The lock is released on the old handle; after a successful packing that file is no longer at
    // the path.
    fs_.Unlock(dbf_);
    // The old pair stays open when packing failed; otherwise the new one is opened.
    if (packed.ok())
        packed = OpenHandles();
    return packed;
}

DbfStatus NewsTable::PackUnlocked() {
    State state;
    if (DbfStatus s = ReadState(&state); !s.ok())
        return s;
    std::vector<NewsRecord> records;
    if (DbfStatus s = ReadRows(state, &records); !s.ok())
        return s;
    const std::string dbf_pack = dbf_path_ + kPackSuffix;
    const std::string dbt_pack = dbt_path_ + kPackSuffix;
    // Both files are created before either is checked, so drop closes whichever opened and removes
    // both names.
    const int dbf = fs_.Open(dbf_pack, MsOpenMode::kCreate);
    const int dbt = fs_.Open(dbt_pack, MsOpenMode::kCreate);
    const auto drop = [&](DbfStatus status) {
        if (dbf >= 0)
            fs_.Close(dbf);
        if (dbt >= 0)
            fs_.Close(dbt);
        fs_.Remove(dbf_pack);
        fs_.Remove(dbt_pack);
        return status;
    };
    if (dbf < 0 || dbt < 0)
        return drop(DbfStatus::FileError("Error creating the packed news file"));
    // Rows and bodies are written in the order they are read, each body to the next
    // blocks; the headers that count them go last.
    uint32_t kept = 0;
    // Bodies are laid out from block 1 with no gaps. Live rows with bodies of 2, 0 and 1 blocks
    // get pointers 1, 0 and 3, and next_block ends at 4.
    uint32_t next_block = 1;
    std::string body;
    DbfBytes rows;
    for (NewsRecord& record : records) {
        // Deleted rows are left out, and so are their bodies; blocks no live row points at are
        // never copied.
        if (record.deleted)
            continue;
        // A body that cannot be read aborts the packing and leaves the old pair in place.
        if (DbfStatus s = ReadBodyUnlocked(record.body_block, state.next_free_block, &body); !s.ok())
            return drop(s);
        record.body_block = 0;
        if (!body.empty()) {
            const DbfBytes memo = EncodeMemo(body);
            if (!fs_.Write(dbt, static_cast<int64_t>(next_block) * L::memo::kBlockSize, memo))
                return drop(DbfStatus::FileError("Error writing the packed news file"));
            record.body_block = next_block;
            next_block += static_cast<uint32_t>(memo.size() / L::memo::kBlockSize);
        }
        NewsRecordBytes bytes{};
        if (DbfStatus s = EncodeNewsRecord(record, &bytes); !s.ok())
            return drop(s);
        metastock::Append(bytes, &rows);
        ++kept;
    }
    rows.push_back(L::kFileEnd);
    // These writes are not synced one by one; both files are synced once, after the headers and
    // before any rename.
    if (!fs_.Write(dbf, RowOffset(0), rows) || !fs_.Write(dbt, 0, EncodeMemoHeader(next_block)) ||
        !fs_.Write(dbf, 0, EncodeNewsHeader(kept, Today())) || !fs_.Sync(dbt) || !fs_.Sync(dbf))
        return drop(DbfStatus::FileError("Error writing the packed news file"));
    fs_.Close(dbf);
    fs_.Close(dbt);
    // Memo file first: a crash between the two renames leaves only the table's ".pack",
    // and the next opening finishes the job.
    if (!fs_.Rename(dbt_pack, dbt_path_)) {
        fs_.Remove(dbf_pack);
        fs_.Remove(dbt_pack);
        return DbfStatus::FileError("Error replacing the news file");
    }
    // A failure here leaves the memo file replaced and the table's ".pack" in place for the next
    // opening's SettleFiles to complete.
    if (!fs_.Rename(dbf_pack, dbf_path_))
        return DbfStatus::FileError("Error replacing the news file");
    fs_.SyncFolder(FolderOf(dbf_path_));
    return DbfStatus::Ok();
}

}  // namespace newsdbf
