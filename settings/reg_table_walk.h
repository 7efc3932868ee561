// What the table routines of reg.h share while they walk a table.
#pragma once

#include "kiv/kivmemds.h"

namespace settings::detail {

// Views of the table are not told of each step, only of the result.
class TControlsOff {
public:
    explicit TControlsOff(kiv::TKivMemoryData& table) : table_(table) { table_.DisableControls(); }
    ~TControlsOff() {
        try {
            table_.EnableControls();
        } catch (...) {
            // A view failing to redraw must not turn a finished save into a crash.
        }
    }
    TControlsOff(const TControlsOff&) = delete;
    TControlsOff& operator=(const TControlsOff&) = delete;

private:
    kiv::TKivMemoryData& table_;
};

// Brings the table back to the record it was on.
class TKeepPosition {
public:
    explicit TKeepPosition(kiv::TKivMemoryData& table) : table_(table), bookmark_(table.GetBookmark()) {}
    ~TKeepPosition() {
        try {
            if (bookmark_ && table_.BookmarkValid(bookmark_)) table_.GotoBookmark(bookmark_);
        } catch (...) {
            // The table was closed meanwhile; there is no position to go back to.
        }
    }
    TKeepPosition(const TKeepPosition&) = delete;
    TKeepPosition& operator=(const TKeepPosition&) = delete;

private:
    kiv::TKivMemoryData& table_;
    kiv::TBookmark bookmark_;
};

inline bool IsDateTimeField(const kiv::TField& field) {
    const kiv::TFieldType type = field.DataType();
    return type == kiv::TFieldType::ftDateTime || type == kiv::TFieldType::ftDate || type == kiv::TFieldType::ftTime;
}

}  // namespace settings::detail
