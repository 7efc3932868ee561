// The first sink: the item's MetaStock security.
#include <algorithm>

#include "metastock/writer/bar_sinks.h"

namespace metastock {

bool TMetaStockSink::Write(const TItemRows& rows, const TBarWriterSettings& settings, std::string& failure) {
    MsSecurity* security = ms_find_security(store_.get(), rows.Symbol);
    size_t done = 0;
    while (done < rows.Bars.size()) {
        const int count = static_cast<int>(std::min<size_t>(rows.Bars.size() - done, kMsMaxBarsPerAppend));
        int stored = 0;
        const MsStatus status = ms_append_bars(store_.get(), security, rows.Bars.data() + done, count, &stored);
        if (!status.ok()) {
            failure = "Can't write bars of " + rows.Symbol + ": " + status.ToString();
            return false;
        }
        done += static_cast<size_t>(stored);
    }
    if (settings.Ms)
        ms_notify_metastock(store_.get(), security);
    return true;
}

}  // namespace metastock
