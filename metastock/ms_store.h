// The store: plain functions that open a MetaStock data folder for shared use with other
// programs, find and add securities, append bars to a security's data file, cut bars off
// its end, report locks and tell a running MetaStock that a security changed.
//
// A folder is closed (MASTER and EMASTER describe every security, no ~MSFL file exists)
// or shared (the ~MSFL files exist and ~MSFL.SEC is the authority; MASTER and EMASTER
// are read-only and may lag). The first ms_open_folder makes it shared; the
// ms_close_folder that leaves no user rewrites MASTER and EMASTER and makes it closed
// again. A program that ends without closing leaves it shared; the next opener with the
// same user and owner texts takes its slot back.
//
// Between processes every change of the shared files happens under an exclusive lock on
// the folder itself, and every change of a data file under an exclusive lock on that
// file; the lock flags in ~MSFL.LCK are what the other programs see.
//
// Lock order. The store's locks are taken in this order and no operation waits for a lock
// while it holds one that comes later:
//   1. a security's data file (F<n>.DAT), exclusive to change it, shared to read it;
//   2. the folder itself, exclusive to change the shared files, shared to read them;
//   3. MASTER, then EMASTER, only while the first opener builds the shared files.
// An append or truncation therefore locks the data file first and takes the folder lock
// inside it; a reader of the whole folder reads the table under the folder lock, lets it
// go, and only then locks each data file. Where the folder lock is held and a data file
// must be looked at (putting entries right on opening and on the last close), its lock is
// only tried: a data file that is busy belongs to a writer, which puts its entry right
// itself. Every wait is bounded by the file system's LockWaitLimit(); a lock that stays
// taken longer gives a kBusy status naming it ("Timed out waiting for the lock on
// F3.DAT").
//
// The data file is the truth about its bars. A program that ends between writing bars and
// writing the entry leaves ~MSFL.SEC behind its data file; the store puts such an entry
// right from the data file (bar count, first and last bar) on opening, before every append
// and truncation and on the last close, and lists what it repaired in MsFolder::repairs.
//
// Every operation that can fail returns an MsStatus carrying its own code and message
// ("Error opening master", ...), with its result in an out parameter; nothing here throws
// and nothing is kept process-wide. Calls on one MsFolder must not overlap.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metastock/ms_codes.h"
#include "metastock/ms_file_system.h"
#include "metastock/ms_layout.h"
#include "metastock/ms_status.h"

namespace metastock {

// One entry of a folder's security table.
struct MsSecurity {
    int data_file = -1;           // open only during an append or truncation
    int file_number = 0;          // n of F<n>.DAT
    int record_number = 0;        // 1-based position in the table and in ~MSFL.SEC
    int active = 1;               // 0 for a deleted entry
    int field_count = 0;          // bits set in the field mask
    int field_mask = 0;           // only the low byte is used
    int bar_count = -1;           // bars in the data file; -1 until it has been opened
    int auxiliary = 0;
    int lock_flags = 0;           // layout::lck::kWriteLock, kReadLock
    int holder_mask = 0;          // HolderBit(s) per user slot s holding a lock
    int period_char = 'D';        // 'D', 'W', 'M' or 'I'
    int interval = 0;             // minutes per bar for 'I', else 0
    MsDateTime first_bar;         // oldest bar
    MsDateTime last_bar;          // newest bar
    int trading_day_start = 0;    // seconds after midnight
    int trading_day_end = 0;      // seconds after midnight
    std::string symbol;           // up to 14 characters
    std::string name;             // up to 45 characters
};

// One bar handed over for appending. The calendar fields of time are stored as they
// are, with no time-zone shift.
struct MsBar {
    int64_t time = 0;             // seconds since 1970-01-01 00:00
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    double volume = 0;            // stored without its fraction
    double open_interest = 0;
};

struct MsUserSlot {
    uint16_t stamp = 0;           // 0 marks a free slot
    std::string user_text;
    std::string owner_text;
};

// An entry the store put right from its data file.
struct MsEntryRepair {
    std::string symbol;
    int file_number = 0;
    MsDateTime table_first;       // what the table said
    MsDateTime table_last;
    int bar_count = 0;            // what the data file holds
    MsDateTime first_bar;
    MsDateTime last_bar;
};

// "F3.DAT (ABCD): the table said 1970-01-01 00:00 to 1970-01-01 00:00, the data file holds
// 3 bars from 2005-03-04 09:30 to 2005-03-04 09:40; entry repaired", for logs.
std::string ms_repair_text(const MsEntryRepair& repair);

// One open folder, owned by the caller through the MsFolderPtr ms_open_folder gives.
struct MsFolder {
    std::string path;
    std::string user_text;        // at most 31 characters
    std::string owner_text;       // at most 31 characters
    int version = 0;
    uint32_t serial = 0;
    int notify_sequence = 1;
    int entry_count = 0;
    int active_count = 0;
    int highest_file_number = 0;
    // Entries keep their place for the folder's life: a pointer from ms_find_security
    // stays valid while the table grows.
    std::vector<std::unique_ptr<MsSecurity>> securities;
    std::array<MsUserSlot, layout::usr::kMaxSlots> user_slots;
    int user_count = 0;
    int slot_count = 0;
    int own_slot = -1;            // -1 when this opener got no slot
    // ~MSFL.SEC, ~MSFL.INX and ~MSFL.LCK stay open from opening to closing.
    int security_file = -1;
    int index_file = -1;
    int lock_file = -1;
    int folder_handle = -1;       // the folder itself, for its lock
    MsFileSystem* fs = nullptr;
    // Entries put right from their data files since the caller last emptied this list;
    // the caller reports them (mstool prints them, the bar writer logs them).
    std::vector<MsEntryRepair> repairs;
    // Data files appended to in place since ms_sync_appended last ran (file numbers).
    std::vector<int> unsynced_files;
};

// Limits of a folder and of one append.
inline constexpr int kMsMaxSecurities = 255;
inline constexpr int kMsMaxBarsPerAppend = 49151;
inline constexpr int kMsMaxBarsPerFile = 61440;
// What a data file is cut to before an append would take it past kMsMaxBarsPerFile:
// the kept bars and the new ones together.
inline constexpr int kMsBarsAfterTrim = 49152;

// What a data record holds as it is given. A bar time is a whole minute of a date from
// 1900-01-01 to 3577-12-31 (past 3577 a short date code no longer fits a single's 24
// bits); a price or volume lies between single precision's smallest normal number and
// MBF's largest, or is 0. Importers check their input with these before anything is
// written: the store itself would store seconds, cut what is too large to MBF's largest
// and what is too small to 0. kOutOfRange with the reason otherwise.
MsStatus ms_check_bar_time(int64_t time);
MsStatus ms_check_bar_value(double value);

// Gives up this opener's slot; the last user rewrites MASTER and EMASTER from the shared
// table and removes the ~MSFL files. Frees the folder (null is ignored). A failure to
// write on the way out leaves the folder shared, with the shared table the authority.
void ms_close_folder(MsFolder* folder);

// Closes a folder when it goes out of scope.
struct MsFolderCloser {
    void operator()(MsFolder* folder) const { ms_close_folder(folder); }
};
// The owning handle of an open folder.
using MsFolderPtr = std::unique_ptr<MsFolder, MsFolderCloser>;

// The message of a kMissing status from ms_open_folder.
inline constexpr const char* kMsDirectoryFilesMissing = "MASTER or EMASTER missing";

// Opens the folder into *folder, building the shared-access files when it is closed and
// joining them when it is shared; entries that lag behind their data files are put right
// and listed in (*folder)->repairs. kMissing when MASTER or EMASTER is not there (callers
// create the folder then); kFileError naming the file ("Error opening index", ...) when a
// file cannot be opened, read or written; kBusy when the folder's lock stays taken. *folder
// is null on failure. fs is the file system to work on; null means the POSIX one.
MsStatus ms_open_folder(const std::string& path, int version, std::string_view user_text,
                        std::string_view owner_text, MsFolderPtr* folder, MsFileSystem* fs = nullptr);
// The message of the kRefused status from ms_create_folder.
inline constexpr const char* kMsFolderExists = "MASTER or EMASTER already there";

// Creates a closed folder in an existing directory: entry i becomes file number and
// record number i + 1, with an empty data file; MASTER and EMASTER are written. All of it
// happens under the folder lock, so an opener sees both directory files or neither.
// kRefused (kMsFolderExists) when MASTER or EMASTER is already there: a folder is never
// replaced, and a caller that wanted one joins it with ms_open_folder and
// ms_add_security. kBusy when the folder's lock stays taken. kOutOfRange when count is
// outside 0..255; kFileError when a file cannot be written, or when the folder is shared
// ("Error opening user": its users would write their own table over the new one).
MsStatus ms_create_folder(const std::string& path, int version, int count, const MsSecurity* securities,
                          MsFileSystem* fs = nullptr);
// The first active entry whose symbol equals the given one exactly, or null.
MsSecurity* ms_find_security(MsFolder* folder, std::string_view symbol);
// Adds a copy of the entry, with the next file number and an empty data file. kRefused,
// with the reason, when no folder is given, its symbol is empty or already present (also
// when another program added it meanwhile), the folder is full, its file numbers are
// used up or its highest file number is past 255; kFileError when a shared-access file
// cannot be opened or written.
MsStatus ms_add_security(MsFolder* folder, const MsSecurity& security);
// Appends at most kMsMaxBarsPerAppend bars, the first ones given; *appended (may be null)
// says how many: 0 when count is below 1. The entry is put right from its data file first.
// When the file would pass kMsMaxBarsPerFile its oldest bars go first, as the format wants;
// *dropped (may be null) says how many, 0 when none went. kRefused when the entry is not
// the folder's, no bars are given, or the first bar (as stored) is not after the last one
// the data file holds: checked under the file's lock, so that of two writers of one
// security the second cannot store bars twice or out of order. kFileError when the data
// file cannot be opened, created, read or written, is damaged, or a bar's time cannot be
// stored; kBusy when its lock or the folder's stays taken. Records go to the file before
// its header counts them.
MsStatus ms_append_bars(MsFolder* folder, MsSecurity* security, const MsBar* bars, int count,
                        int* appended = nullptr, int* dropped = nullptr);
// The bars a data file holds after appends of these sizes (each 1 to kMsMaxBarsPerAppend)
// to a file holding held bars, one after the other, by the format's rule above. Each
// append keeps a run of the newest bars, so what the file then holds is always the newest
// that many of the old bars and the new ones together.
int ms_bars_after_appends(int held, std::span<const int> blocks);
// Stores in one write what appends of the bars in these blocks would leave, one
// ms_append_bars per block, and never rewrites the data file more than once: when the
// appends would pass kMsMaxBarsPerFile, the surviving newest bars are written once and
// the new bars the cap would drop are never encoded. newest holds the last newest_count
// bars of the blocks (at least as many as survive, so a caller may let the oldest go);
// *appended is the sum of the blocks, *dropped the bars, old or new, the file no longer
// holds. Statuses as ms_append_bars; kRefused also when a block is outside 1 to
// kMsMaxBarsPerAppend or fewer bars are given than survive.
MsStatus ms_append_bar_blocks(MsFolder* folder, MsSecurity* security, std::span<const int> blocks,
                              const MsBar* newest, int newest_count, int* appended = nullptr, int* dropped = nullptr);
// Makes the bars appended since the last call survive a power cut: one fsync per data file
// that changed, however many appends it took. Callers that record elsewhere how far a
// security is stored call it first. kFileError when a data file cannot be synced.
MsStatus ms_sync_appended(MsFolder* folder);
// Removes every bar later than time (seconds since 1970). The data file, not the entry,
// says what is stored; the entry is put right from it first. *bars_left (may be null) is
// the bar count afterwards, -1 on failure; when the newest bar is not later than time
// nothing is cut. Only when the entry says so and another writer holds the data file is
// the file not waited for: *bars_left is then the count as this opener last saw it (-1
// when it never read the data file). kRefused when the entry is not the folder's;
// kOutOfRange when time has no calendar date; kFileError when the data file cannot be
// read or written; kBusy when its lock or the folder's stays taken.
MsStatus ms_truncate_after(MsFolder* folder, MsSecurity* security, int64_t time, int* bars_left = nullptr);
// The entry's lock flags as the other users see them now; 0 when free.
int ms_lock_state(MsFolder* folder, MsSecurity* security);
// Tells a running MetaStock that the entry changed; does nothing when none runs.
void ms_notify_metastock(MsFolder* folder, MsSecurity* security);

}  // namespace metastock
