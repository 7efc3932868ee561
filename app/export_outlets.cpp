// The export sinks' files and databases.
#include "app/export_outlets.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "settings/reg.h"

bool TEnsignPeriodFiles::Open(const std::string& folder, const std::string& name, int64_t period) {
    // A period outside the 32-bit range is refused before the narrowing cast, and file_ keeps
    // whatever it held.
    if (period < std::numeric_limits<int32_t>::min() || period > std::numeric_limits<int32_t>::max()) return false;
    file_ = exports::ens_open_period_file(folder, name, static_cast<int32_t>(period));
    return file_ != nullptr;
}

bool TEnsignPeriodFiles::Write(const std::vector<metastock::TEnsignRecord>& records, double size_limit) {
    // Write without a successful Open fails.
    if (!file_) return false;
    // Cleared first so that only this call's records reach the file.
    records_.clear();
    for (const metastock::TEnsignRecord& record : records) {
        exports::EnsRecord out;
        out.Open = record.Open;
        out.High = record.High;
        out.Low = record.Low;
        out.Close = record.Close;
        // The volume saturates instead of wrapping, so 3000000000 is written as 2147483647.
        out.Volume = static_cast<int32_t>(
            std::clamp<int64_t>(record.Volume, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        exports::SetEnsRecordTime(out, record.Time);
        records_.push_back(out);
    }
    // Clamped so that the conversion to int64_t stays in range, and a negative limit becomes 0.
    const double limit = std::clamp(size_limit, 0.0, 1e9);
    return exports::ens_write_records(*file_, records_, static_cast<int64_t>(limit)).ok();
}

std::string TradingSolutionsWorkspace() {
    std::string folder = settings::RegReadString(settings::HKEY_CURRENT_USER,
                                                 "\\Software\\NeuroDimension\\TradingSolutions\\Settings", "Work 2.1");
    // The fallback is the folder of the last opened workspace, cut at its last slash or backslash;
    // a path with neither leaves the folder empty.
    if (folder.empty()) {
        const std::string last = settings::RegReadString(
            settings::HKEY_CURRENT_USER, "\\Software\\NeuroDimension\\TradingSolutions\\__MRUFileList", "Workspace0");
        const size_t slash = last.find_last_of("/\\");
        if (slash != std::string::npos) folder = last.substr(0, slash);
    }
    // "C:\TS\Work" becomes "C:\TS\Work/".
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

bool TTradingSolutionsWorkspace::Save(const metastock::MsBar* bars, int count, const std::string& symbol) {
    const std::string workspace = TradingSolutionsWorkspace();
    // An empty workspace fails the save without building a database object; otherwise a fresh one
    // is made on each call.
    return !workspace.empty() && exports::TtrsDm(workspace).SaveBars(bars, count, symbol);
}
