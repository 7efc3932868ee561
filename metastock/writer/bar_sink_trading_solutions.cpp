// The TradingSolutions sink: the stored bars into its database.
#include "metastock/writer/bar_sinks.h"

namespace metastock {

bool TTradingSolutionsSink::Write(const TItemRows& rows, const TBarWriterSettings& settings, std::string& failure) {
    if (!settings.TradingSol || rows.Bars.empty())
        return true;
    if (database_.Save(rows.Bars.data(), static_cast<int>(rows.Bars.size()), rows.Symbol))
        return true;
    failure = "Can't save the bars of " + rows.Symbol + " in the TradingSolutions database";
    return false;
}

}  // namespace metastock
