/*
 * Whole numbers from -2^24 to 2^24 inclusive count as exact.
 */
#include "metastock/ms_store_bars.h"

namespace metastock {

bool FitsMbfExactly(int64_t value) { return value >= -(int64_t{1} << 24) && value <= (int64_t{1} << 24); }

}  // namespace metastock
