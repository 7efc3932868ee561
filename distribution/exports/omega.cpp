// Omega's symbol universe rows, its symbol filter record and the converter's arguments.
#include "distribution/exports/omega.h"

#include <algorithm>

#include "metastock/ms_store_io.h"

namespace exports {

// Both the search for an existing record and the appended bytes use this array exactly as it
// stands.
const std::array<uint8_t, kOmegaFilterSize> kOmegaFilterRecord = {
    0x01, 0x80, 0x02, 0x00, 0x05, 0x00, 'M', 'O', 'R', 'V', 'A', 0xFF, 0xDE, 0x00, 0xFF, 0x01, 0x00, 0x2A, 0x00, 0x00};

// Searching the whole file means a second run finds the record and changes nothing. After the
// append the file has at least 20 bytes, so index 4 is in range.
bool AddOmegaFilterRecord(metastock::MsBytes& file) {
    if (std::search(file.begin(), file.end(), kOmegaFilterRecord.begin(), kOmegaFilterRecord.end()) != file.end())
        return false;
    file.insert(file.end(), kOmegaFilterRecord.begin(), kOmegaFilterRecord.end());
    ++file[4];
    return true;
}

metastock::MsStatus RegisterOmegaSymbolFilter(const std::string& server_folder, metastock::MsFileSystem& fs) {
    const std::string path = metastock::ResolveFilePath(fs, server_folder, "symfilt.dat");
    // An empty folder counts as missing, so no path is ever resolved against it.
    if (server_folder.empty() || !fs.Exists(path)) return metastock::MsStatus::Missing("No Omega symbol filter file");
    metastock::MsBytes bytes;
    if (!metastock::ReadWholeFile(fs, path, &bytes))
        return metastock::MsStatus::FileError("Error reading Omega symbol filter file");
    // The file is written only when the record was added, so a file that already holds it is left
    // untouched.
    if (AddOmegaFilterRecord(bytes) && !metastock::ReplaceFileAtomically(fs, path, bytes))
        return metastock::MsStatus::FileError("Error writing Omega symbol filter file");
    return metastock::MsStatus::Ok();
}

namespace {

// Sessions of the exchange and its symbols: 00:00 to 23:59 (0x059F = 1439 minutes),
// Monday to Friday (day map 62).
constexpr int64_t kSession1 = 0x059F0000;
// These two values are bound as parameters to both the exchange and the symbol inserts. Every
// other value is fixed in the statement text.
constexpr int64_t kDayMap1 = 62;

}  // namespace

ExpStatus RegisterOmegaExchange(ExpDatabase& universe, const std::function<void()>& adding) {
    ExpStatement find;
    ExpStatus status = universe.Prepare("SELECT 1 FROM Exchange WHERE Abbr = 'MORVA' LIMIT 1", find);
    // Prepare failing returns its error, and a row found returns Ok without inserting. A failed
    // Step returns its error.
    if (!status.ok || find.Step(status) || !status.ok) return status;
    // adding runs only when a row is about to be inserted.
    if (adding) adding();
    ExpStatement insert;
    status = universe.Prepare(
        "INSERT INTO Exchange (ApplyDelay, Delay, DstOffRule, DstOffRuleType, DstOnRule, DstOnRuleType, Description, "
        "PriceScale, PointValue, MinMove, DailyLimit, TimeOffset, HolidayList, Session1, DayMap1, Session2, Session3, "
        "Session4, DayMap2, DayMap3, DayMap4, DaylightSavings, Abbr, CollectAfter, CollectFor, ID) "
        "VALUES (0, 10, 167837951, 3, 50397439, 3, 'Morva Trade', 111, '1', '1', 0, 60, -1, ?1, ?2, 0, 0, 0, 0, 0, 0, "
        "1, 'MORVA', 0, 0, 222)",
        insert);
    if (status.ok) status = insert.Bind({kSession1, kDayMap1});
    if (status.ok) status = insert.Run();
    return status;
}

// Both statements are prepared once and rebound for each symbol. ?1 fills both Symbol and
// Description.
ExpStatus RegisterOmegaSymbols(ExpDatabase& universe, const std::vector<std::string>& symbols) {
    ExpStatement find;
    ExpStatement insert;
    ExpStatus status = universe.Prepare("SELECT 1 FROM Forex WHERE Symbol = ?1 LIMIT 1", find);
    if (status.ok)
        status = universe.Prepare(
            "INSERT INTO Forex (UserEdited, Vendor1, Symbol, Description, DataVendor, PriceScale, Exchange, SymNum, "
            "PointValue, MinMove, DailyLimit, UseExchDefault, VolumeMultiplier, PriceMultiplier, Session1, DayMap1, "
            "Session2, Session3, Session4, DayMap2, DayMap3, DayMap4, CollectAfter, CollectFor) "
            "VALUES (1, -1, ?1, ?1, 0, 111, 'MORVA', 0, '1', '1', 0, 1, 5, 5, ?2, ?3, 0, 0, 0, 0, 0, 0, 0, 0)",
            insert);
    for (const std::string& symbol : symbols) {
        // Stops at the first failure, so the returned status is that failure.
        if (!status.ok) break;
        status = find.Bind({symbol});
        // A symbol already present is skipped with an Ok status. Its lookup, left mid-run, is
        // reset by the next Bind.
        if (!status.ok || find.Step(status) || !status.ok) continue;
        status = insert.Bind({symbol, kSession1, kDayMap1});
        if (status.ok) status = insert.Run();
    }
    return status;
}

std::vector<std::string> OmegaConverterArguments(TOmegaExportMode mode, const std::string& zip_folder,
                                                 bool smart_import) {
    std::string folder = zip_folder;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    std::vector<std::string> arguments = {"/o:" + folder, "/m"};
    if (mode == TOmegaExportMode::Automatic) arguments.push_back("/g");
    for (const char* a : {"/x", "/s:+", "/a:+"}) arguments.push_back(a);
    // Automatic mode with smart import gives /o:..., /m, /g, /x, /s:+, /a:+, /i:+, /d:+. Manual
    // mode without it gives seven arguments, without /g and with /i:- and /d:-.
    for (const char* a : smart_import ? std::array{"/i:+", "/d:+"} : std::array{"/i:-", "/d:-"}) arguments.push_back(a);
    return arguments;
}

}  // namespace exports
