#include "app/pass_plan.h"

#include <cmath>

#include "common/timetext.h"

namespace {

// A month is -60 and a year -720 in the catalogue, whatever their count: for a guess of
// the bars to come, their average lengths do.
int64_t PeriodLength(int64_t period) {
    constexpr int64_t kMonth = 2629800;  // 30.4375 days
    if (period == -60) return kMonth;
    if (period == -720) return 12 * kMonth;
    return period > 0 ? period : 0;
}

}  // namespace

std::vector<TPlannedItem> PassPlanOf(kiv::TKivMemoryData& items) {
    std::vector<TPlannedItem> plan;
    if (!items.Active()) return plan;
    const kiv::TBookmark position = items.GetBookmark();
    for (items.First(); !items.Eof(); items.Next()) {
        if (!items.FieldByName("Active").AsBoolean() || items.FieldByName("IsExpired").AsBoolean()) continue;
        TPlannedItem item;
        item.PeriodSeconds = PeriodLength(items.FieldByName("Period").AsLargeInt());
        // An item never loaded still holds the epoch.
        const kiv::TDateTime load_date = items.FieldByName("LoadDate").AsDateTime();
        if (load_date > Epoch) item.LoadedUpTo = std::llround((load_date - Epoch) * 86400.0);
        plan.push_back(item);
    }
    if (items.BookmarkValid(position)) items.GotoBookmark(position);
    return plan;
}
