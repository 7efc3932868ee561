// Ensign period files read back as records, and records printed in failed expectations.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "distribution/exports/ensign_layout.h"
#include "metastock/ms_status.h"
#include "tests/support/temp_folder.h"

namespace exports {

inline void PrintTo(const EnsRecord& r, std::ostream* out) {
    *out << r.Date << " " << r.Time << " " << r.Open << "/" << r.High << "/" << r.Low << "/" << r.Close << " v"
         << r.Volume;
}

}  // namespace exports

namespace ensign_test {

// The whole records of the bytes; a torn tail is left out.
inline std::vector<exports::EnsRecord> Decoded(const metastock::MsBytes& bytes) {
    std::vector<exports::EnsRecord> records;
    for (size_t at = 0; at + exports::kEnsRecordSize <= bytes.size(); at += exports::kEnsRecordSize)
        records.push_back(exports::DecodeEnsRecord(
            metastock::RecordView<exports::kEnsRecordSize>(bytes.data() + at, exports::kEnsRecordSize)));
    return records;
}

inline metastock::MsBytes FileBytes(const std::string& path) {
    const std::string text = vorn_test::ReadFile(path).value_or("");
    return metastock::MsBytes(text.begin(), text.end());
}

}  // namespace ensign_test
