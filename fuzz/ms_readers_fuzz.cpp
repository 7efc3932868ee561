// libFuzzer target for the readers of the directory files and the shared security
// table: arbitrary bytes go to the MASTER, EMASTER and ~MSFL.SEC decoders. Besides not
// crashing or reading astray, whatever a reader accepts must re-encode to bytes that
// read and re-encode the same again. The store's table builders get the same bytes: as
// ~MSFL.SEC, and split in two as MASTER and EMASTER of one folder; a table they accept
// must write directory files they accept again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "metastock/ms_emaster.h"
#include "metastock/ms_master.h"
#include "metastock/ms_sec.h"
#include "metastock/ms_store_table.h"

namespace {

using namespace metastock;

template <class File, class Decode, class Encode>
void CheckStable(std::span<const uint8_t> in, Decode decode, Encode encode) {
    File file;
    if (!decode(in, &file).ok())
        return;
    MsBytes once;
    if (!encode(file, &once).ok())
        return;
    File again;
    if (!decode(once, &again).ok())
        std::abort();
    MsBytes twice;
    if (!encode(again, &twice).ok() || once != twice)
        std::abort();
}

// The table a folder's bytes give, written out as MASTER and EMASTER, must read back as
// the same table.
void CheckTable(const std::vector<MsSecurity>& securities, int highest, uint32_t serial) {
    std::vector<const MsSecurity*> active;
    for (const MsSecurity& s : securities)
        if (s.active)
            active.push_back(&s);
    MsBytes master;
    MsBytes emaster;
    if (!EncodeDirectoryFiles(active, highest, serial, &master, &emaster).ok())
        return;
    DirectoryTable again;
    if (!BuildDirectoryTable(master, emaster, &again).ok() || again.securities.size() != active.size())
        std::abort();
    for (size_t i = 0; i < active.size(); ++i)
        if (again.securities[i].symbol != active[i]->symbol.substr(0, 14) ||
            again.securities[i].file_number != active[i]->file_number ||
            again.securities[i].field_mask != active[i]->field_mask)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> in(data, size);

    CheckStable<MasterFile>(in, DecodeMaster, [](const MasterFile& f, MsBytes* out) {
        return EncodeMaster(f.header, f.records, out);
    });
    CheckStable<EmasterFile>(in, DecodeEmaster, [](const EmasterFile& f, MsBytes* out) {
        return EncodeEmaster(f.header, f.records, out);
    });
    CheckStable<SecurityFile>(in, DecodeSecurityFile, [](const SecurityFile& f, MsBytes* out) {
        return EncodeSecurityFile(f.header, f.records, out);
    });

    SharedTable shared;
    if (BuildSharedTable(in, &shared).ok())
        CheckTable(shared.securities, shared.header.highest_file_number, shared.header.serial);
    if (size >= 2) {
        const size_t split = (static_cast<size_t>(data[0]) << 8 | data[1]) % size;
        DirectoryTable table;
        if (BuildDirectoryTable(in.subspan(2, split > 2 ? split - 2 : 0), in.subspan(split), &table).ok())
            CheckTable(table.securities, table.highest_file_number, table.serial);
    }

    // The single-record readers on the same bytes, as the store reads one record in place.
    MasterRecord m;
    (void)DecodeMasterRecord(in, &m);
    EmasterRecord e;
    (void)DecodeEmasterRecord(in, &e);
    SecurityRecord s;
    (void)DecodeSecurityRecord(in, &s);
    return 0;
}
