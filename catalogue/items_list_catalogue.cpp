// The catalogue side of the options dialog: the combined catalogue of all active folders,
// one folder's catalogue merged with its source's offer, and the offer itself as the
// server publishes it.
#include <cmath>
#include <map>
#include <utility>

#include "catalogue/catalogue_fields.h"
#include "catalogue/items_list.h"
#include "settings/reg.h"
#include "kiv/format_settings.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "common/timetext.h"

namespace {

using settings::HKEY_CURRENT_USER;

// An unreadable or missing file gives an empty catalogue.
void ReadCatalogue(const std::string& folder, kiv::TKivMemoryData& table) { catalogue::ReadFolderCatalogue(folder, table); }

// The offer a source publishes, as the registry keeps it.
struct TOffer {
    std::vector<std::string> Ids, Names, FullNames, Intervals, IfaItemIds, IfaIntervals;

    explicit TOffer(const std::string& source) {
        if (source.empty()) return;  // a folder that is not in the list has no offer
        const std::string key = std::string(TFrmItemsList::kSettingsKey) + "\\" + source;
        settings::LoadListFromRegistry(HKEY_CURRENT_USER, key + "\\Items", "ID", Ids);
        settings::LoadListFromRegistry(HKEY_CURRENT_USER, key + "\\Items", "Name", Names);
        settings::LoadListFromRegistry(HKEY_CURRENT_USER, key + "\\Items", "FullName", FullNames);
        settings::LoadListFromRegistry(HKEY_CURRENT_USER, key + "\\Intervals", "Val", Intervals);
        settings::LoadListFromRegistry(HKEY_CURRENT_USER, key + "\\IntervalsForItem", "ItemID", IfaItemIds);
        settings::LoadListFromRegistry(HKEY_CURRENT_USER, key + "\\IntervalsForItem", "Intervals", IfaIntervals);
    }

    // Whether the item at this position of the names is offered at the period. An item
    // without its own list of periods takes every period.
    bool Allowed(size_t item, int64_t seconds) const {
        const std::string id = item < Ids.size() ? Ids[item] : std::string();
        for (size_t i = 0; i < IfaItemIds.size(); ++i) {
            if (IfaItemIds[i] != id) continue;
            const std::string list = "," + (i < IfaIntervals.size() ? IfaIntervals[i] : std::string()) + ",";
            return list.find("," + std::to_string(seconds / 60) + ",") != std::string::npos;
        }
        return true;
    }
};

// A period's "Val" (minutes; -1 a month, -12 a year) in seconds, rounded half away from
// zero. False for a text that is no number: that period is left out of the matrix.
bool PeriodSeconds(const std::string& val, int32_t& seconds) {
    double minutes = 0;
    if (!kiv::TryStrToFloat(val, minutes) && !kiv::TryStrToFloat(val, minutes, kiv::StorageFormatSettings()))
        return false;
    const double rounded = std::round(minutes * 60);
    if (!std::isfinite(rounded) || rounded < INT32_MIN || rounded > INT32_MAX) return false;
    seconds = static_cast<int32_t>(rounded);
    return true;
}

void SetBoolean(kiv::TKivMemoryData& table, const char* field, bool value) {
    table.Edit();
    table.FieldByName(field).SetAsBoolean(value);
    table.Post();
}

}  // namespace

void TFrmItemsList::Reload() {
    LoadSettings();
    BuildCatalogue();
    LoadFolder(EdtPath);
}

void TFrmItemsList::BuildCatalogue() {
    kiv::TKivMemoryData& options = Dm.TblOptions;
    kiv::TKivMemoryData& dir = Dm.TblOptionsDir;
    kiv::TKivMemoryData& sources = Dm.TblSources;
    options.EmptyTable();
    // The walk over the folders is no choice of the user's: the source editor stays put.
    source_editor_busy_ = true;
    const kiv::TBookmark position = sources.GetBookmark();
    sources.DisableControls();
    for (sources.First(); !sources.Eof(); sources.Next()) {
        if (!sources.FieldByName("Active").AsBoolean()) continue;
        const std::string folder = sources.FieldByName("Directory").AsString();
        ReadCatalogue(folder, dir);
        // The item grid may sort on a column only the combined catalogue has.
        if (!dir.IsEmpty() && dir.FindField(Dm.SortField)) dir.SortOnFields(Dm.SortField, true, Dm.SortDirection < 0);
        kiv::TField& directory = options.FieldByName("Directory");
        for (dir.First(); !dir.Eof(); dir.Next()) {
            options.Append();
            for (int i = 0; i < dir.FieldCount(); ++i) options.Fields(i).SetValue(dir.Fields(i).Value());
            directory.SetAsString(folder);
            options.Post();
        }
    }
    if (sources.BookmarkValid(position)) sources.GotoBookmark(position);
    sources.EnableControls();
    source_editor_busy_ = false;
    options.First();
}

void TFrmItemsList::LoadFolder(const std::string& folder) {
    const std::string source = SourceOfFolder(folder);
    if (folder.empty()) return;
    kiv::TKivMemoryData& dir = Dm.TblOptionsDir;
    CurrentFolder = folder;
    ReadCatalogue(folder, dir);
    // The table now holds the file: edits of the folder shown before are gone.
    FolderModified = false;

    const TOffer offer(source);
    FullNames = offer.FullNames;
    std::vector<std::pair<std::string, int32_t>> periods;  // column header, seconds
    for (const std::string& val : offer.Intervals) {
        int32_t seconds = 0;
        if (PeriodSeconds(val, seconds)) periods.emplace_back(SecondsToPeriod(seconds), seconds);
    }
    // Without names or periods the matrix keeps its size in that direction.
    const int rows = offer.Names.empty() ? GrdChkItems.RowCount() : static_cast<int>(offer.Names.size()) + 1;
    const int cols = periods.empty() ? GrdChkItems.ColCount() : static_cast<int>(periods.size()) + 1;
    GrdChkItems.SetSize(rows, cols);
    for (size_t r = 0; r < offer.Names.size(); ++r) GrdChkItems.SetCell(static_cast<int>(r) + 1, 0, offer.Names[r]);
    for (size_t c = 0; c < periods.size(); ++c) GrdChkItems.SetCell(0, static_cast<int>(c) + 1, periods[c].first);
    for (int r = 1; r < rows; ++r)
        for (int c = 1; c < cols; ++c) GrdChkItems.SetCell(r, c, {});

    // Every item is expired until the offer names it; the first record of a name and
    // period is the one the matrix shows. Records are only appended below, so their
    // positions (the map's values) stay valid.
    // An offer never received withdraws nothing: before the first login a source's items
    // keep the flags their file holds, so a producer that saves the folder then (the fast
    // download) cannot leave every item expired in it. A folder of no source has no offer.
    const bool offer_known = source.empty() || !offer.Names.empty() || !offer.Intervals.empty();
    std::map<std::pair<std::string, std::string>, int> records;
    for (dir.First(); !dir.Eof(); dir.Next()) {
        if (offer_known) SetBoolean(dir, "IsExpired", true);
        records.emplace(std::make_pair(dir.FieldByName("Name").AsString(), dir.FieldByName("PeriodStr").AsString()),
                        dir.RecNo() - 1);
    }
    const size_t name_size = static_cast<size_t>(dir.FieldByName("Name").Size());
    for (size_t r = 0; r < offer.Names.size(); ++r) {
        const std::string& name = offer.Names[r];
        // Compared as the Name field holds it, so a long name finds the item added for it
        // before instead of adding it again on every load.
        const std::string stored_name = kiv::Trim(name).substr(0, name_size);
        for (size_t c = 0; c < periods.size(); ++c) {
            const auto& [period_text, seconds] = periods[c];
            const bool allowed = offer.Allowed(r, seconds);
            const auto found = records.find({stored_name, period_text});
            if (found != records.end()) {
                dir.SetRecNo(found->second + 1);
                SetBoolean(dir, "IsExpired", !allowed);
            } else if (allowed) {
                dir.Append();
                dir.FieldByName("Name").SetAsString(stored_name);
                dir.FieldByName("PeriodStr").SetAsString(period_text);
                dir.FieldByName("Period").SetAsLargeInt(seconds);
                dir.FieldByName("Active").SetAsBoolean(false);
                dir.FieldByName("LoadDate").SetAsDateTime(Epoch);
                dir.FieldByName("Symbol").SetAsString(name + "_" + period_text);
                dir.FieldByName("IsNew").SetAsBoolean(true);
                dir.FieldByName("IsExpired").SetAsBoolean(false);
                dir.Post();
                records.emplace(std::make_pair(stored_name, period_text), dir.RecNo() - 1);
            }
            std::string cell = TCheckGrid::kNotAllowed;
            if (allowed) cell = dir.FieldByName("Active").AsBoolean() ? dir.FieldByName("Symbol").AsString() : "";
            GrdChkItems.SetCell(static_cast<int>(r) + 1, static_cast<int>(c) + 1, cell);
        }
    }
    dir.First();
}

bool TFrmItemsList::SaveFolder(const std::string& folder) {
    // The user is not told of a file that cannot be written; the items stay in the table
    // and count as unsaved, and the caller may log the failure.
    const bool saved = catalogue::WriteFolderCatalogue(folder, Dm.TblOptionsDir);
    if (saved) FolderModified = false;
    UpdateApplyButton();
    return saved;
}

void TFrmItemsList::ServerOfferArrived(const std::string& table_name, kiv::TKivMemoryData& table,
                                       TDownloadStage stage) {
    const std::string key = std::string(kSettingsKey) + "\\" + kSourceMorva;
    std::string subkey;
    if (table_name == "Items") {
        subkey = "Items";
        // Items the server has switched off are no offer.
        if (kiv::TField* enabled = table.FindField("Enabled")) {
            table.First();
            while (!table.Eof()) {
                bool keep = true;
                try {
                    keep = enabled->IsNull() || enabled->AsBoolean();
                    if (!keep) table.Delete();
                } catch (const kiv::EDatabaseError&) {
                    keep = true;
                }
                if (keep) table.Next();
            }
        }
    } else if (table_name == "StdIntervals") {
        subkey = "Intervals";
    } else if (table_name == "IntervalsForItem") {
        subkey = "IntervalsForItem";
    } else {
        return;
    }
    // Kept until the first pass starts: the offer's tables may load before or after the
    // bar table, whichever order the server announces them in.
    if (stage != TDownloadStage::Downloading && !table.IsEmpty())
        settings::SaveTableToRegistry(HKEY_CURRENT_USER, key + "\\" + subkey, table);
    Reload();
}
