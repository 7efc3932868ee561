// The first sink: the item's MetaStock security.
#include <algorithm>

#include "metastock/writer/bar_sinks.h"

namespace metastock {

bool TMetaStockSink::Write(const TItemRows& rows, const TBarWriterSettings& settings, std::string& failure) {
    MsSecurity* security = ms_find_security(store_.get(), rows.Symbol);
    size_t done = 0;
    int64_t dropped = 0;
    bool failed = false;
    while (!failed && done < rows.Bars.size()) {
        const int count = static_cast<int>(std::min<size_t>(rows.Bars.size() - done, kMsMaxBarsPerAppend));
        int stored = 0;
        int pushed_out = 0;
        const MsStatus status =
            ms_append_bars(store_.get(), security, rows.Bars.data() + done, count, &stored, &pushed_out);
        dropped += pushed_out;
        failed = !status.ok();
        if (failed)
            failure = "Can't write bars of " + rows.Symbol + ": " + status.ToString();
        done += static_cast<size_t>(stored);
    }
    // Said also when the write then failed: the old bars are gone either way.
    if (dropped > 0 && log_)
        log_("Dropped the " + std::to_string(dropped) + " oldest bars of " + rows.Symbol +
             ": a MetaStock data file holds at most " + std::to_string(kMsMaxBarsPerFile) + " bars.");
    if (failed)
        return false;
    if (settings.Ms)
        ms_notify_metastock(store_.get(), security);
    return true;
}

}  // namespace metastock
