// The version file offered next to an installer and the comparison with the running
// program's version. Plain C++, no I/O: the callers fetch the file's bytes (never more
// than kMaxVersionFileBytes) and hand them here.
//
// The file's first line holds the offered version as major.minor.build; blanks around it
// are ignored, further lines are not read. A file that is larger than the cap, whose
// first line is longer than kMaxVersionLine or is not three dot-separated decimal numbers
// is refused with the reason.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace update {

inline constexpr size_t kMaxVersionLine = 254;
// A version file is one short line; anything near this size is not one.
inline constexpr size_t kMaxVersionFileBytes = 4096;

struct TUpdateVersion {
    int Major = 0;
    int Minor = 0;
    int Build = 0;
    std::string Text() const;
    auto operator<=>(const TUpdateVersion&) const = default;
};

enum class TVersionFileStatus { Ok, TooLarge, Malformed };

struct TVersionFile {
    TVersionFileStatus Status = TVersionFileStatus::Malformed;
    TUpdateVersion Version;
};

// The version text read as numbers: the first three pieces between dots, trimmed, each
// a decimal number of at most nine digits; fewer pieces or any other text: none.
std::optional<TUpdateVersion> ParseUpdateVersion(std::string_view text);

// The version in the first line of a version file's bytes.
TVersionFile ReadVersionFile(std::string_view bytes);

// The remote version is newer when the first number that differs is larger there.
inline bool IsNewerVersion(const TUpdateVersion& remote, const TUpdateVersion& local) { return remote > local; }

}  // namespace update
