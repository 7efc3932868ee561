// News groups: named filters kept in the registry under \SOFTWARE\Morva\Vorn4\Groups, one
// numbered subkey per group ("Name", "Filter") in tree order, rewritten whole on every
// change; and the group dialog's content with the filter text and name it makes and the
// reading of a filter back into it. The news window's tree and dialog show these.
// Filter texts of any length are kept (the tree holds them as strings, not in 100-byte
// buffers). Main thread; registry failures come back as false.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kiv/datetime.h"

inline constexpr char kNewsGroupsKey[] = "\\SOFTWARE\\Morva\\Vorn4\\Groups";
inline constexpr char kGroupAllExcept[] = "All except";
inline constexpr char kGroupKeysList[] = "Keys list:";
inline constexpr char kGroupEmptyKeysList[] = "Empty keys list is not allowed.";

struct TNewsGroup {
    std::string Name;
    std::string Filter;
    friend bool operator==(const TNewsGroup&, const TNewsGroup&) = default;
};

// The groups from subkey 0 up to the first number missing.
std::vector<TNewsGroup> LoadNewsGroups();
// Deletes the key and writes every group under the next number from 0, as one change.
bool SaveNewsGroups(const std::vector<TNewsGroup>& groups);

// The group dialog ("Group description").
struct TFrmFilter {
    std::string Mode = kGroupAllExcept;  // kGroupAllExcept or kGroupKeysList
    std::vector<std::string> Keys;
    std::optional<kiv::TDateTime> From;  // a blank box: none
    std::optional<kiv::TDateTime> To;
    std::string Title;

    // 1 January of the year 00:00 to 31 December 00:00, "All except", nothing else.
    void Reset(int year);
    // OK: refused with kGroupEmptyKeysList for "Keys list:" without keys.
    bool CanClose(std::string* refusal) const;
};

// "+*" or "-*", a rule per key, then ";>" from, ";<" to and ";~" title when given.
std::string BuildFilter(const TFrmFilter& dialog);
// The mode text, a blank and the keys joined by ",".
std::string BuildGroupName(const TFrmFilter& dialog);
// Resets the dialog for the year, then reads the filter's rules into it; a rule that does
// not read ends the reading, keeping what was read.
void LoadFilterDialog(TFrmFilter& dialog, const std::string& filter, int year);
