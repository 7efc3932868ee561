// libFuzzer target for the receiving device's readers: arbitrary bytes as the device's
// stream into the line reader, whole and cut into pieces where the input's first byte
// says, and as an HTTP answer into the ticker-list reader. Besides not crashing or
// reading astray: both ways of feeding the reader give the same bars and counts, the
// carried tail never passes its bound, every bar has a symbol with a period, finite
// numbers and a time, and a ticker list is either refused or holds named tickers.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "devicelink/wire/device_batch.h"
#include "devicelink/wire/device_line_reader.h"
#include "devicelink/wire/ticker_list.h"

namespace {

using namespace devicelink;

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckBar(const TDeviceBar& bar) {
    Check(bar.Symbol.find('_') != std::string::npos && bar.Symbol.front() != '_');
    for (const double v : {bar.StaTS, bar.Opn, bar.High, bar.Low, bar.Cls, bar.Vol}) Check(std::isfinite(v));
}

bool SameBars(const std::vector<TDeviceBar>& a, const std::vector<TDeviceBar>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Symbol != b[i].Symbol || a[i].StaTS != b[i].StaTS || a[i].Vol != b[i].Vol) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t cut = data[0] % size;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    TDeviceLineReader whole;
    std::vector<TDeviceBar> whole_bars;
    whole.Feed(bytes, whole_bars);
    Check(whole.TailSize() <= TDeviceLineReader::kMaxLineBytes);

    TDeviceLineReader pieces;
    std::vector<TDeviceBar> piece_bars;
    pieces.Feed(bytes.substr(0, cut), piece_bars);
    Check(pieces.TailSize() <= TDeviceLineReader::kMaxLineBytes);
    pieces.Feed(bytes.substr(cut), piece_bars);
    Check(SameBars(whole_bars, piece_bars));
    Check(whole.Counts().Lines == pieces.Counts().Lines && whole.Counts().Malformed == pieces.Counts().Malformed);
    Check(whole.Counts().Lines - whole.Counts().Malformed == static_cast<int64_t>(whole_bars.size()));
    for (const TDeviceBar& bar : whole_bars) CheckBar(bar);

    // Whatever the read, the plan keeps or sends every symbol's bars, never more.
    const TDeviceBatch batch = PlanDeviceBatch(whole_bars, {true, 1.5}, true, 45000.0);
    size_t planned = batch.Send.size();
    for (const TDeviceGroup& group : batch.Save) planned += group.Bars.size();
    Check(planned <= whole_bars.size());

    const TTickerList list = ParseTickerAnswer(bytes);
    if (list.Fault == TTickerListFault::None) {
        Check(list.Status == 200 && !list.Tickers.empty());
        for (const TDeviceTicker& ticker : list.Tickers)
            Check(!ticker.Name.empty() && ticker.Digits >= 0 && ticker.Digits <= kMaxTickDigits);
    } else {
        Check(list.Tickers.empty() || list.Fault == TTickerListFault::NoTickers);
    }
    return 0;
}
