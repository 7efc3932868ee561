// libFuzzer target for the fast download's readers: arbitrary bytes as a monthly archive
// (read from memory with its refusals), as a month text, and as the head of an HTTP
// answer. Besides not crashing or reading astray: an archive that is read yields at most
// the unpacked size the cap allows, every bar read keeps the rows at or after the load
// date, and a complete HTTP head never claims a body before its own end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/archive/http_head.h"
#include "history/archive/month_archive.h"
#include "history/archive/month_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    history::TArchiveLimits limits;
    limits.MaxUnpackedBytes = 1 << 20;
    std::string month;
    const history::TArchiveStatus archive = history::ReadMonthArchive(bytes, month, limits);
    if (archive.Ok() && month.size() > limits.MaxUnpackedBytes) std::abort();
    if (!archive.Ok() && !month.empty()) std::abort();

    const kiv::TDateTime load_date = kiv::EncodeDate(2005, 3, 1);
    for (const std::string_view source : {text, std::string_view(month)}) {
        std::vector<history::THistoryBar> bars;
        int bad_line = 0;
        history::ReadMonthText(source, 2000, load_date, bars, bad_line);
        for (const history::THistoryBar& bar : bars)
            if (bar.Start < load_date) std::abort();
    }

    history::THttpHead head;
    if (history::ParseHttpHead(text, head) == history::THttpHeadResult::Complete &&
        (head.BodyOffset > size || head.BodyOffset > history::kMaxHttpHead))
        std::abort();
    return 0;
}
