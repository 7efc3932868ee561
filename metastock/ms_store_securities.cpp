// Creating a folder, finding and adding securities.
#include "metastock/ms_datafile.h"
#include "metastock/ms_names.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_internal.h"
#include "metastock/ms_store_io.h"
#include "metastock/ms_store_shared.h"
#include "metastock/ms_store_table.h"

namespace metastock {

namespace {

// An empty data file: one header record counting no bars.
bool CreateDataFile(MsFileSystem& fs, const std::string& folder, const MsSecurity& s) {
    MsBytes header;
    if (!EncodeDataFileHeader(static_cast<uint8_t>(s.field_mask), DataFileHeader{0}, &header).ok() ||
        !ReplaceFileAtomically(fs, ResolveFilePath(fs, folder, DataFileName(s.file_number)), header)) {
        ReportFileError(MsFileAction::kWriting, MsFileKind::kData);
        return false;
    }
    return true;
}

MsSecurity* FindActive(MsFolder* f, std::string_view symbol) {
    for (int k = 0; k < f->entry_count && k < static_cast<int>(f->securities.size()); ++k) {
        MsSecurity* s = f->securities[static_cast<size_t>(k)].get();
        if (s->active && s->symbol == symbol)
            return s;
    }
    return nullptr;
}

}  // namespace

int ms_create_folder(const std::string& path, int version, int count, const MsSecurity* securities,
                     MsFileSystem* file_system) {
    (void)version;  // only the shared-access files carry it, and none are created here
    MsFileSystem& fs = file_system ? *file_system : PosixFileSystem();
    if (count < 0 || count > kMsMaxSecurities || (count > 0 && !securities))
        return 0;
    MsHandle folder(fs, fs.Open(path, MsOpenMode::kFolder));
    MsFileLock lock(fs, folder.get(), MsLockMode::kExclusive);
    if (!lock.locked()) {
        ReportFileError(MsFileAction::kOpening, MsFileKind::kMaster);
        return 0;
    }
    // Programs holding the folder would write their own table over the new one.
    if (fs.Exists(ResolveFilePath(fs, path, kUserFileName))) {
        ReportFileError(MsFileAction::kOpening, MsFileKind::kUser);
        return 0;
    }
    std::vector<MsSecurity> table(securities, securities + count);
    std::vector<const MsSecurity*> entries;
    for (int i = 0; i < count; ++i) {
        MsSecurity& s = table[static_cast<size_t>(i)];
        NormalizeSecurity(&s);
        s.file_number = i + 1;
        s.record_number = i + 1;
        if (!CreateDataFile(fs, path, s))
            return 0;
        entries.push_back(&s);
    }
    MsBytes master;
    MsBytes emaster;
    if (!EncodeDirectoryFiles(entries, count, NewSerial(fs, 0), &master, &emaster).ok()) {
        ReportFileError(MsFileAction::kWriting, MsFileKind::kMaster);
        return 0;
    }
    const std::string master_path = ResolveFilePath(fs, path, kMasterFileName);
    const std::string emaster_path = ResolveFilePath(fs, path, kEmasterFileName);
    if (!ReplaceFileAtomically(fs, master_path, master)) {
        ReportFileError(MsFileAction::kWriting, MsFileKind::kMaster);
        return 0;
    }
    if (!ReplaceFileAtomically(fs, emaster_path, emaster)) {
        ReportFileError(MsFileAction::kWriting, MsFileKind::kEmaster);
        return 0;
    }
    return 1;
}

MsSecurity* ms_find_security(MsFolder* f, std::string_view symbol) { return f ? FindActive(f, symbol) : nullptr; }

int ms_add_security(MsFolder* f, const MsSecurity& security) {
    if (!f)
        return 0;
    MsSecurity entry = security;
    NormalizeSecurity(&entry);
    if (entry.symbol.empty() || FindActive(f, entry.symbol))
        return 0;
    MsFileLock lock(*f->fs, f->folder_handle, MsLockMode::kExclusive);
    if (!lock.locked() || !SharedFilesInPlace(f)) {
        ReportFileError(MsFileAction::kOpening, MsFileKind::kSecurity);
        return 0;
    }
    // Other users may have added securities since this one last looked.
    if (!LoadSecurityTable(f) || !LoadLocks(f))
        return 0;
    if (FindActive(f, entry.symbol))
        return 0;
    // MASTER holds file numbers in one byte; the index and lock files count in one byte.
    if (f->entry_count >= kMsMaxSecurities || f->highest_file_number >= kMsMaxSecurities)
        return 0;
    entry.file_number = f->highest_file_number + 1;
    entry.record_number = f->entry_count + 1;
    if (!CreateDataFile(*f->fs, f->path, entry))
        return 0;

    const size_t slot = static_cast<size_t>(f->entry_count);
    if (slot < f->securities.size())
        *f->securities[slot] = entry;  // a place left by an entry another program dropped
    else
        f->securities.push_back(std::make_unique<MsSecurity>(entry));
    ++f->entry_count;
    ++f->active_count;
    ++f->highest_file_number;
    if (StoreIndex(f) && StoreLocks(f) && StoreSecurityTable(f))
        return 1;

    // Take the entry back so the table in memory matches what the files still count.
    f->securities[slot]->active = 0;
    --f->entry_count;
    --f->active_count;
    --f->highest_file_number;
    StoreSecurityTable(f);
    StoreIndex(f);
    StoreLocks(f);
    f->fs->Remove(ResolveFilePath(*f->fs, f->path, DataFileName(entry.file_number)));
    return 0;
}

}  // namespace metastock
