// libFuzzer target for the news file's reader: arbitrary bytes as a news.dbf and its memo
// file. The bytes go to the codec's decoders (header, layout check, records, memo header
// and bodies) and, split in two, to real files that the news table opens and verifies as
// the program does at start. Nothing may crash, read astray or loop; a table the reader
// accepts must give every row and body again, and a record it decodes must write out to
// bytes that read and write the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "news/dbf/dbf_codec.h"
#include "news/dbf/news_table.h"

namespace {

using namespace newsdbf;

void WriteWhole(const std::string& path, std::span<const uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
}

// A fresh folder for the files, in memory when the machine offers /dev/shm.
const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/news-fuzz-XXXXXX");
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return folder;
}

void DecodeParts(std::span<const uint8_t> in) {
    DbfHeader header;
    if (DecodeHeader(in, &header).ok()) (void)CheckNewsLayout(header);
    if (in.size() >= layout::news::kRecordSize) {
        NewsRecord record;
        if (DecodeNewsRecord(in.first<layout::news::kRecordSize>(), &record).ok()) {
            // Whatever a record reads as must write out to bytes that read and write the same.
            NewsRecordBytes once{};
            NewsRecordBytes twice{};
            NewsRecord again;
            if (EncodeNewsRecord(record, &once).ok() &&
                (!DecodeNewsRecord(once, &again).ok() || !EncodeNewsRecord(again, &twice).ok() || once != twice))
                std::abort();
        }
    }
    uint32_t next_free = 0;
    (void)DecodeMemoHeader(in, &next_free);
    std::string body;
    (void)DecodeMemo(in, &body);
    (void)TextFromBytes(in);
    (void)FitText(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()), 250);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> in(data, size);
    DecodeParts(in);

    // The first two bytes say where the table ends and the memo file begins.
    if (size < 2) return 0;
    const size_t split = std::min<size_t>(size - 2, (size_t{data[0]} << 8 | data[1]) * 4);
    const std::span<const uint8_t> rest = in.subspan(2);
    const std::string dbf = Folder() + "/news.dbf";
    WriteWhole(dbf, rest.first(split));
    WriteWhole(MemoPathOf(dbf), rest.subspan(split));
    NewsTable table;
    if (table.Open(dbf).ok()) {
        std::vector<NewsRecord> records;
        if (!table.ReadRecords(&records).ok()) std::abort();
        for (const NewsRecord& record : records) {
            std::string body;
            if (!table.ReadBody(record.body_block, &body).ok()) std::abort();
        }
    }
    table.Close();
    ::unlink(dbf.c_str());
    ::unlink(MemoPathOf(dbf).c_str());
    return 0;
}
