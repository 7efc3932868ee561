// The plan of a download pass read from the catalogue table: every item a pass takes
// (active and not expired), in the table's order, with its period in seconds and the
// stored time its folder reaches. The controller hands it to the pass's account when a
// pass begins. Main thread; the table's position is kept. Nothing here fails.
#pragma once

#include <vector>

#include "app/pass_report.h"
#include "kiv/kivmemds.h"

std::vector<TPlannedItem> PassPlanOf(kiv::TKivMemoryData& items);
