// libFuzzer target for the news file's reader: arbitrary bytes split into a table and a
// memo file (the first two bytes say where), read as the news table opens them: the
// header and its fields, every counted record that fits, each record's body from the
// memo bytes. Besides not crashing or reading astray: every text read back is valid
// UTF-8 within its field, and a record that decodes encodes to the same bytes' meaning.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "news/dbf/dbf_codec.h"

namespace {

using namespace newsdbf;
namespace L = layout;

void CheckText(const std::string& text, size_t width) {
    if (text.size() > width || FitText(text, width) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t split = std::min<size_t>(size - 2, size_t{data[0]} << 8 | data[1]);
    const std::span<const uint8_t> table(data + 2, split);
    const std::span<const uint8_t> memo(data + 2 + split, size - 2 - split);

    // Text fitting never grows past the width and is idempotent.
    CheckText(FitText(std::string(reinterpret_cast<const char*>(memo.data()), memo.size()), 50), 50);

    DbfHeader header;
    if (!DecodeHeader(table, &header).ok() || !CheckNewsLayout(header).ok()) return 0;
    uint32_t next_free = 0;
    const bool memo_ok = DecodeMemoHeader(memo, &next_free).ok();
    const size_t rows = std::min<size_t>(header.record_count, (table.size() - L::news::kHeaderSize) / L::news::kRecordSize);
    for (size_t i = 0; i < rows; ++i) {
        const auto bytes = table.subspan(L::news::kHeaderSize + i * L::news::kRecordSize).first<L::news::kRecordSize>();
        NewsRecord record;
        if (!DecodeNewsRecord(bytes, &record).ok()) continue;
        CheckText(record.date, L::news::kDateWidth);
        CheckText(record.mainkey, L::news::kMainKeyWidth);
        CheckText(record.head, L::news::kHeadWidth);
        NewsRecordBytes again{};
        NewsRecord back;
        if (!EncodeNewsRecord(record, &again).ok() || !DecodeNewsRecord(again, &back).ok()) std::abort();
        if (back.id != record.id || back.head != record.head || back.body_block != record.body_block) std::abort();
        const uint64_t at = uint64_t{record.body_block} * L::memo::kBlockSize;
        if (!memo_ok || record.body_block == 0 || record.body_block >= next_free || at >= memo.size()) continue;
        std::string body;
        if (DecodeMemo(memo.subspan(static_cast<size_t>(at)), &body).ok() && FitText(body, body.size()) != body)
            std::abort();
    }
    return 0;
}
