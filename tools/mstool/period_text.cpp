/*
 * Checks a catalogue period text such as "D1" or "M5" and fills a SecurityPeriod with the
 * MetaStock period character, interval and field mask for it.
 */
#include "period_text.h"

#include <cctype>

#include "metastock/ms_layout.h"
#include "common/timetext.h"

namespace mstool {

bool ParsePeriod(const std::string& text, SecurityPeriod* period) {
    // The text is one letter plus one to five digits, so the count fits a long with room to spare.
    if (text.size() < 2 || text.size() > 6)
        return false;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter != 'M' && letter != 'H' && letter != 'D' && letter != 'N' && letter != 'Y')
        return false;
    long count = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        count = count * 10 + (text[i] - '0');
    }
    // Refuses zero counts such as "D0" or "D00".
    if (count < 1)
        return false;
    SecurityPeriod p;
    p.period_char = PeriodKind(text);
    p.interval = p.period_char == 'I' ? PeriodMinutes(text) : 0;
    // Only the 'I' period gets the intraday mask; every other period gets the daily one.
    p.field_mask = p.period_char == 'I' ? metastock::layout::mask::kIntraday : metastock::layout::mask::kDaily;
    *period = p;
    return true;
}

}  // namespace mstool
