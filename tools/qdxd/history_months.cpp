/*
 * Turns a market's bars into the text and archive of one calendar month. ParseHistoryMonth reads a
 * year and month by adding a first day and using the full date parser. MonthText finds the
 * instrument by name, ignoring case, and takes its bar series at the requested minutes. It then
 * finds the first bar at or after the month's first second and writes one formatted line per bar
 * until the next month begins. MonthArchiveBytes gives empty bytes for a listed gap or an empty
 * month, and otherwise builds the archive from the text.
 */
#include "history_months.h"

#include <algorithm>
#include <cctype>

#include "calendar.h"
#include "history/archive/month_archive.h"
#include "history/archive/month_text.h"
#include "kiv/datetime.h"
#include "qdx/wire/packet_packed.h"

namespace qdxd {

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int64_t MonthStartSeconds(int year, int month) {
    return DaysFromCivil({year, month, 1}) * kSecondsPerDay;
}

}  // namespace

bool ParseHistoryMonth(const std::string& text, HistoryMonth& month) {
    CivilDate date;
    // Adding "-01" lets a month text go through the date parser; the day is then dropped.
    if (!ParseDate(text + "-01", date)) return false;
    month = {date.year, date.month};
    return true;
}

std::string MonthText(const Market& market, const HistoryRequest& request) {
    const auto& instruments = market.Instruments();
    const auto instrument = std::find_if(instruments.begin(), instruments.end(),
                                         [&](const Instrument& i) { return SameName(i.name, request.item); });
    // An unknown instrument, or no bars at that size, gives empty text, and MonthArchiveBytes
    // turns that into empty bytes.
    if (instrument == instruments.end()) return {};
    const std::shared_ptr<const BarSeries> series = market.Bars(instrument->name, request.minutes);
    if (!series) return {};
    const int64_t from = MonthStartSeconds(request.year, request.month);
    // December rolls over to January of the next year, so `to` is the month's exclusive end.
    const int64_t to = request.month == 12 ? MonthStartSeconds(request.year + 1, 1)
                                           : MonthStartSeconds(request.year, request.month + 1);
    // lower_bound needs the bars in start order and yields the first bar starting at or after
    // `from`.
    const auto first = std::lower_bound(series->begin(), series->end(), from,
                                        [](const Bar& bar, int64_t start) { return bar.start < start; });
    std::string text;
    for (auto bar = first; bar != series->end() && bar->start < to; ++bar) {
        const BarQuote& q = bar->trade;
        text += history::FormatMonthLine(kiv::UnixToDateTime(bar->start), qdx_packed_text(q.open),
                                         qdx_packed_text(q.high), qdx_packed_text(q.low), qdx_packed_text(q.close),
                                         q.volume);
        text += '\n';
    }
    return text;
}

std::string MonthArchiveBytes(const Market& market, const HistoryRequest& request,
                              const std::vector<HistoryMonth>& gaps) {
    // A gap month returns empty bytes before any text is built.
    if (std::find(gaps.begin(), gaps.end(), HistoryMonth{request.year, request.month}) != gaps.end()) return {};
    const std::string text = MonthText(market, request);
    return text.empty() ? std::string() : history::BuildMonthArchive(text);
}

}  // namespace qdxd
