// Ensign's period files, "symbols.dat" and "future.qot" on disk.
#include "distribution/exports/ensign_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "common/timetext.h"
#include "metastock/ms_names.h"
#include "metastock/ms_store_io.h"

namespace exports {

using metastock::MsBytes;
using metastock::MsFileSystem;
using metastock::MsOpenMode;
using metastock::MsStatus;

namespace {

// Different lengths never match. The cast to unsigned char keeps tolower defined for bytes above
// 127.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips every isspace character, which includes the carriage return of DOS lines.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The index must be below the number of whole records in bytes; the record is decoded from its
// fixed-size slice.
EnsRecord RecordAt(const MsBytes& bytes, size_t index) {
    return DecodeEnsRecord(metastock::RecordView<kEnsRecordSize>(bytes.data() + index * kEnsRecordSize,
                                                                 kEnsRecordSize));
}

// A subfolder of the Ensign folder as it is spelt on disk, made when there is none.
std::string Subfolder(MsFileSystem& fs, const std::string& folder, const std::string& name) {
    const std::string path = metastock::ResolveFilePath(fs, folder, name);
    // The path is returned even if the folder cannot be made; the Open on a path inside it then
    // fails.
    if (!fs.IsFolder(path)) ::mkdir(path.c_str(), 0777);
    return path;
}

}  // namespace

// Closes file.handle_ as it stands, which ens_write_records may have swapped for a reopened one.
EnsPeriodFile::~EnsPeriodFile() { fs_.Close(handle_); }

EnsPeriodFilePtr ens_open_period_file(const std::string& folder, const std::string& name, int32_t period,
                                      MsFileSystem& fs) {
    const EnsPeriodFileName file = EnsPeriodFileFor(name, SecondsToPeriod(period));
    // An empty file name for this name and period, or no folder, opens nothing.
    if (file.empty() || folder.empty()) return nullptr;
    const std::string path = metastock::ResolveFilePath(fs, Subfolder(fs, folder, file.Subfolder), file.File);
    const int handle = fs.Open(path, fs.Exists(path) ? MsOpenMode::kReadWrite : MsOpenMode::kCreate);
    if (handle < 0) return nullptr;
    // The owner is made before the size check, so its destructor closes the handle on the early
    // returns below.
    auto opened = std::make_unique<EnsPeriodFile>(fs, path, handle);
    // A crash in the middle of an append leaves part of a record: it goes.
    const int64_t size = fs.Size(handle);
    // For a record size R, a file of 3R + 5 bytes is cut back to 3R. A failed size or cut opens
    // nothing.
    if (size < 0 || (size % kEnsRecordSize != 0 && !fs.Truncate(handle, size - size % kEnsRecordSize)))
        return nullptr;
    return opened;
}

// Reads the whole file, decides what to trim, then finds where the batch starts. With a trim, the
// file is rewritten from the kept records plus the batch; without one, the batch is written in
// place.
MsStatus ens_write_records(EnsPeriodFile& file, std::span<const EnsRecord> records, int64_t limit) {
    static constexpr const char* kWriteError = "Error writing Ensign period file";
    // An empty batch leaves the file as it is, even when it is over the limit.
    if (records.empty()) return MsStatus::Ok();
    MsFileSystem& fs = file.fs_;
    MsBytes held;
    if (!metastock::ReadWholeFile(fs, file.handle_, &held)) return MsStatus::FileError("Error reading Ensign period file");
    size_t count = held.size() / kEnsRecordSize;

    // Trim: the oldest records go, so the file stays under its limit for a while.
    const int64_t least = std::max<int64_t>(static_cast<int64_t>(records.size()), 256);
    size_t first_kept = 0;
    // Trimming starts once the file is within least of the limit. For example, with limit 10000
    // and a batch of 100, least is 256; from 9744 records on, keep is 10000 - 512 = 9488, so 9800
    // records give first_kept = 312, leaving room before the next trim.
    const bool trim = static_cast<int64_t>(count) >= limit - least;
    if (trim) {
        const int64_t keep = std::max<int64_t>(limit - 2 * least, 0);
        // When fewer records are held than keep, first_kept stays 0 and the write is done in
        // place.
        first_kept = count - std::min<size_t>(count, static_cast<size_t>(keep));
    }
    // Position: the records the batch repeats are replaced.
    const kiv::TDateTime from = EnsRecordTime(records.front());
    // The scan stops at the first record not earlier than the batch's first time, so it relies on
    // the file being in time order. Every held record from there on is replaced, even ones later
    // than the batch's end.
    size_t cut = first_kept;
    while (cut < count && EnsRecordTime(RecordAt(held, cut)) < from) ++cut;

    MsBytes added;
    added.reserve(records.size() * kEnsRecordSize);
    for (const EnsRecord& record : records) metastock::Append(EncodeEnsRecord(record), &added);

    if (first_kept > 0) {
        // Only the kept records before the cut are copied, followed by the batch.
        MsBytes whole(held.begin() + static_cast<std::ptrdiff_t>(first_kept * kEnsRecordSize),
                      held.begin() + static_cast<std::ptrdiff_t>(cut * kEnsRecordSize));
        whole.insert(whole.end(), added.begin(), added.end());
        if (!metastock::ReplaceFileAtomically(fs, file.path_, whole)) return MsStatus::FileError(kWriteError);
        // The handle still holds the file that was replaced.
        const int reopened = fs.Open(file.path_, MsOpenMode::kReadWrite);
        if (reopened < 0) return MsStatus::FileError(kWriteError);
        fs.Close(file.handle_);
        file.handle_ = reopened;
        return MsStatus::Ok();
    }
    // The batch goes over the file from the cut, and the truncate drops any old records past its
    // end. For example, with 100 records, a cut at 90 and 5 new records, the file ends at 95
    // records.
    const int64_t at = static_cast<int64_t>(cut * kEnsRecordSize);
    if (!fs.Write(file.handle_, at, added) || !fs.Truncate(file.handle_, at + static_cast<int64_t>(added.size())))
        return MsStatus::FileError(kWriteError);
    return MsStatus::Ok();
}

namespace {

// The symbol file with the instrument in it; false when nothing changes.
bool RegisterInSymbols(MsBytes& bytes, std::string_view name, uint8_t decimals_code) {
    // Only whole records are searched; a partial record at the end stays after any insert.
    const size_t count = bytes.size() / kEnsSymbolSize;
    // The wanted name is cut to kEnsSymbolNameMax, so a long name matches its stored, shortened
    // form.
    const std::string_view wanted = metastock::TextPart(name, kEnsSymbolNameMax);
    size_t insert_at = count;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* record = bytes.data() + i * kEnsSymbolSize;
        if (SameTextIgnoringCase(EnsSymbolName(metastock::RecordView<kEnsSymbolSize>(record, kEnsSymbolSize)),
                                 wanted)) {
            // A known symbol with the same decimals code changes nothing, and the caller then
            // skips the rewrite.
            if (record[kEnsSymbolDecimalsAt] == decimals_code) return false;
            record[kEnsSymbolDecimalsAt] = decimals_code;
            return true;
        }
        // A new symbol goes before the first record whose group byte is above kEnsSymbolGroup;
        // otherwise it goes at the end.
        if (insert_at == count && record[kEnsSymbolGroupAt] > kEnsSymbolGroup) insert_at = i;
    }
    const EnsSymbolBytes added = EncodeEnsSymbol(name, decimals_code);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(insert_at * kEnsSymbolSize), added.begin(), added.end());
    return true;
}

bool ListsName(const MsBytes& bytes, std::string_view name) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!text.empty()) {
        // When find gives npos, min turns it into the text's size, so the last line without a line
        // feed is checked too.
        const size_t end = std::min(text.find('\n'), text.size());
        // Both sides are trimmed and compared ignoring case, so "abc \r" matches "ABC".
        if (SameTextIgnoringCase(TrimBlanks(text.substr(0, end)), TrimBlanks(name))) return true;
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return false;
}

MsStatus RegisterInQuoteList(MsFileSystem& fs, const std::string& path, const std::string& name) {
    static constexpr const char* kError = "Error writing Ensign quote list";
    MsBytes bytes;
    // A missing quote list reads as empty and is created below; a list that exists but cannot be
    // read is an error.
    if (fs.Exists(path) && !metastock::ReadWholeFile(fs, path, &bytes)) return MsStatus::FileError(kError);
    // An already listed name leaves the file untouched.
    if (ListsName(bytes, name)) return MsStatus::Ok();
    // Ensign reads its lists as DOS text.
    std::string line = (bytes.empty() || bytes.back() == '\n' ? "" : "\r\n") + name + "\r\n";
    const int handle = fs.Open(path, fs.Exists(path) ? MsOpenMode::kReadWrite : MsOpenMode::kCreate);
    if (handle < 0) return MsStatus::FileError(kError);
    metastock::MsHandle closing(fs, handle);
    // The line is written at the old end of the file, so it is appended. When the file does not
    // end in a line feed, the line starts with CR LF so that the name begins a line of its own.
    const bool written = fs.Write(handle, static_cast<int64_t>(bytes.size()),
                                  std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    return written ? MsStatus::Ok() : MsStatus::FileError(kError);
}

}  // namespace

// The symbol file must already exist, while the quote list is created if needed; the id parameter
// is not used.
MsStatus ens_register_symbol(const std::string& folder, const std::string& quote_list, const std::string& symbol_file,
                             const std::string& name, const std::string& /*id*/, int decimals, MsFileSystem& fs) {
    if (folder.empty()) return MsStatus::Missing("No Ensign folder");
    const std::string symbols_path = metastock::ResolveFilePath(fs, folder, symbol_file);
    MsBytes symbols;
    if (!fs.Exists(symbols_path) || !metastock::ReadWholeFile(fs, symbols_path, &symbols))
        return MsStatus::Missing("Error opening Ensign symbol file");
    // The symbol file is rewritten only when RegisterInSymbols changed its bytes.
    if (RegisterInSymbols(symbols, name, EnsDecimalsCode(decimals)) &&
        !metastock::ReplaceFileAtomically(fs, symbols_path, symbols))
        return MsStatus::FileError("Error writing Ensign symbol file");
    // The quote list is checked even when the symbol file did not change, so a name missing from
    // the list alone is still added.
    return RegisterInQuoteList(fs, metastock::ResolveFilePath(fs, folder, quote_list), name);
}

}  // namespace exports
