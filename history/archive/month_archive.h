// The month file out of a monthly history archive, read with libzip from the archive's
// bytes in memory: nothing is ever extracted, so no name inside an archive reaches the
// file system. Archives come from outside and are checked before anything is read:
//
// - only the member named "data." (or "data", as some packers write it) is read;
// - a member whose path is absolute or holds "..", more than one such member, an
//   encrypted one, an unpacked size above the cap or a compression ratio above the cap
//   (a bomb), and anything libzip cannot read (a truncated archive, a bad checksum) make
//   the archive corrupted.
//
// Plain code: no exceptions, no files, safe on any thread (each call opens its own
// archive). Ownership: the caller keeps the bytes; the text is copied out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace history {

struct TArchiveLimits {
    uint64_t MaxUnpackedBytes = uint64_t{256} << 20;
    uint64_t MaxRatio = 100;  // unpacked bytes per packed byte
};

enum class TArchiveResult {
    Read,         // text holds the month file
    Corrupted,    // "ZIP file corrupted."
    NoMonthFile,  // "Error in data. Download aborted."
};

struct TArchiveStatus {
    TArchiveResult Result = TArchiveResult::Corrupted;
    std::string Reason;  // for the log: what was wrong
    bool Ok() const { return Result == TArchiveResult::Read; }
};

// The name of the one member that holds the month's bars.
inline constexpr char kMonthMember[] = "data.";

TArchiveStatus ReadMonthArchive(std::span<const uint8_t> archive, std::string& text,
                                const TArchiveLimits& limits = {});

// An archive of the members (name, bytes), deflated, in order; empty when libzip fails.
// The names are written as given, so tests can pack archives a server must never send.
std::string BuildArchive(const std::vector<std::pair<std::string, std::string>>& members);
// An archive holding text as its month file. The reference server packs its months so.
std::string BuildMonthArchive(const std::string& text);

}  // namespace history
