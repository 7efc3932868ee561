#include "app/stat_counters.h"

#include <QLocale>

#include "app/vornwnd.h"

TStatCounters ReadStatCounters(const TVornWnd& wnd) {
    TStatCounters c;
    c.HistoryRecords = wnd.BarsReceived;
    c.RealtimeRecords = wnd.RealtimeRecordCount;
    c.BytesIn = wnd.Sck.BytesIn();
    c.BytesOut = wnd.Sck.BytesOut();
    c.DeviceRecords = wnd.DeviceRecordCount;
    return c;
}

namespace {

// The user's locale with its thousands separator, which the "C" locale leaves out by default.
QLocale Grouping() {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale;
}

}  // namespace

std::string CountText(uint64_t value) { return Grouping().toString(static_cast<qulonglong>(value)).toStdString(); }

std::string CountText(int64_t value) { return Grouping().toString(static_cast<qlonglong>(value)).toStdString(); }
