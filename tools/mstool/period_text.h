// A bar period as the catalogue writes it ("M5", "H1", "D1", "D7", "N1", "Y1") and the
// period character and interval a MetaStock security of that period carries.
#pragma once

#include <string>

namespace mstool {

struct SecurityPeriod {
    char period_char = 'D';  // 'I', 'D', 'W' or 'M'
    int interval = 0;        // minutes per bar for 'I', else 0
    int field_mask = 0x3F;   // with the time field for 'I'
};

// False unless the text is one of the letters M, H, D, N, Y (either case) followed by a
// count of at least 1.
bool ParsePeriod(const std::string& text, SecurityPeriod* period);

}  // namespace mstool
