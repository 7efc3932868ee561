/*
 * Splits text into fields at runs of a separator; both routines skip empty fields, so their counts
 * agree.
 */
#include "settings/reg.h"

namespace settings {

int CountFields(std::string_view text, char separator) {
    int count = 0;
    bool in_field = false;
    for (char c : text) {
        if (c == separator) {
            in_field = false;
        } else if (!in_field) {
            in_field = true;
            ++count;
        }
    }
    return count;
}

std::string ExtractField(std::string_view text, int index, char separator) {
    if (index < 1) return {};
    int count = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == separator) ++i;
        if (i >= text.size()) break;
        const size_t start = i;
        while (i < text.size() && text[i] != separator) ++i;
        // For ",,a,,b," with index 2, the loop skips ",,", takes "a" as field 1, skips ",,", and
        // returns "b".
        if (++count == index) return std::string(text.substr(start, i - start));
    }
    return {};
}

}  // namespace settings
