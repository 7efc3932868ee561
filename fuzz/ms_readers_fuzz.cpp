// libFuzzer target for the readers of the directory files and the shared security
// table: arbitrary bytes go to the MASTER, EMASTER and ~MSFL.SEC decoders. Besides not
// crashing or reading astray, whatever a reader accepts must re-encode to bytes that
// read and re-encode the same again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "metastock/ms_emaster.h"
#include "metastock/ms_master.h"
#include "metastock/ms_sec.h"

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

    // The single-record readers on the same bytes, as the store reads one record in place.
    MasterRecord m;
    (void)DecodeMasterRecord(in, &m);
    EmasterRecord e;
    (void)DecodeEmasterRecord(in, &e);
    SecurityRecord s;
    (void)DecodeSecurityRecord(in, &s);
    return 0;
}
