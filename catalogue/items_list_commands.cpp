// The options dialog's commands: OK, Apply, Cancel, closing, the folder choice, the item
// matrix and its date commands, and the check boxes that act at once.
#include <algorithm>

#include "catalogue/items_list.h"
#include "catalogue/items_list_prompts.h"
#include "kiv/format_settings.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "common/timetext.h"

using platform::Prompter;
using platform::TPromptAnswer;

// Used by OK, Apply and the Yes answer on close. Without a path only the servers, auto-upgrade and
// optional callbacks are saved.
void TFrmItemsList::SaveSteps() {
    if (!EdtPath.empty()) {
        SaveSettings();
        // TblOptionsDir holds the items of the folder loaded last: they go to that
        // folder's file, even when the selection has moved on without loading another.
        if (!CurrentFolder.empty()) SaveFolder(CurrentFolder);
        // Reload rebuilds the combined catalogue from each active folder's file, so the folder
        // must be written first for its edits to appear there.
        Reload();
    }
    FrmCopt.SaveServers(GrdServers);
    SaveAutoUpgrade();
    if (FillItemGrid) FillItemGrid();
    if (UpdateControls) UpdateControls();
    if (ApplyReconnectMode) ApplyReconnectMode();
}

// OK and Apply both save; only OK sets mrOk, which FormCloseQuery counts as keeping the changes.
void TFrmItemsList::BtnSaveClick(bool ok) {
    SaveSteps();
    if (ok) ModalResult = TModalResult::mrOk;
}

void TFrmItemsList::BtnCloseClick() {
    // With AskOnClose off, FormCloseQuery does not prompt: answer stays No, so changed settings
    // are reloaded and the edits dropped.
    AskOnClose = false;
    ModalResult = TModalResult::mrCancel;
}

void TFrmItemsList::FormShow() {
    FrmCopt.LoadServers(GrdServers);
    ShowAutoUpgrade();
    Reload();
    // Reset on every show so a close result from the last showing does not carry over.
    ModalResult = TModalResult::mrNone;
    AskOnClose = true;
}

bool TFrmItemsList::FormCloseQuery() {
    // No by default, so with nothing changed or no prompt the dialog closes without saving.
    TPromptAnswer answer = TPromptAnswer::No;
    if (Modified && AskOnClose) {
        // Unattended, the changes are kept.
        answer = items_list::AskYesNoCancel("save-before-exit", "Do you want to save changes before exit?",
                                            TPromptAnswer::Yes);
        if (answer == TPromptAnswer::Yes) SaveSteps();
    }
    // Only what is kept needs a folder: a dialog cancelled or left without saving closes,
    // so a first start can look around before any folder exists.
    const bool keeping = ModalResult == TModalResult::mrOk || answer == TPromptAnswer::Yes;
    if (EdtPath.empty() && keeping) {
        Prompter().Information("select-path-first", "You must select path to MetaStock data files first.");
        return false;
    }
    // Reloading drops the unsaved edits from the tables, so a later showing starts from what was
    // saved.
    if (answer == TPromptAnswer::No && Modified) Reload();
    return answer != TPromptAnswer::Cancel;
}

void TFrmItemsList::EdtPathChange(const std::string& folder) {
    // Only EdtPath changes here. CurrentFolder still names the folder loaded last, which SaveSteps
    // writes.
    if (folder.empty() || folder == CurrentFolder) {
        EdtPath = folder;
        return;
    }
    if (FolderModified) {
        const TPromptAnswer answer = items_list::AskYesNoCancel(
            "items-list-changed", "Items list changed. Do you want to save changes?", TPromptAnswer::Yes);
        if (answer == TPromptAnswer::Cancel) {
            // Cancel puts the path back and keeps the unsaved items in the table.
            EdtPath = CurrentFolder;
            return;
        }
        if (answer == TPromptAnswer::Yes) SaveFolder(CurrentFolder);
        // Cleared even when the save failed, since LoadFolder is about to replace the table.
        FolderModified = false;
    }
    // A folder that cannot be created loads with the source's offer alone.
    platform::ForceDirectories(folder);
    EdtPath = folder;
    LoadFolder(folder);
    EdtPeriodChange();
}

void TFrmItemsList::GrdChkItemsCellChange(int row, int col, bool checked, bool first_of_change) {
    // Headers and combinations the source does not offer cannot be switched.
    if (!GrdChkItems.Allowed(row, col)) return;
    // The warning appears only when checking, only on the first cell of a change, and only when
    // the WindowExists callback is set and finds the window.
    if (checked && first_of_change && WindowExists && WindowExists(kMetaStockWindow))
        Prompter().Information("close-metastock",
                               "It's strongly recommended to close MetaStock Professional, MetaStock File Server "
                               "and Equis Data Server before adding new security.");
    std::string cell;
    if (FindItem(GrdChkItems.RowHeader(row), GrdChkItems.ColHeader(col))) {
        kiv::TKivMemoryData& dir = Dm.TblOptionsDir;
        dir.Edit();
        dir.FieldByName("Active").SetAsBoolean(checked);
        dir.Post();
        if (checked) cell = dir.FieldByName("Symbol").AsString();
    } else if (checked) {
        cell = kiv::Trim(GrdChkItems.RowHeader(row)) + "_" + GrdChkItems.ColHeader(col);
    }
    GrdChkItems.SetCell(row, col, cell);
    MarkFolderModified();
}

std::string TFrmItemsList::GrdChkItemsHint(int row, int col) const {
    if (!GrdChkItems.IsDataCell(row, col)) return {};
    // Row 1 is the offer's first name: LoadFolder copies FullNames in the same order as the row
    // headers.
    const size_t item = static_cast<size_t>(row) - 1;
    if (item < FullNames.size() && !FullNames[item].empty())
        return FullNames[item] + ", " + PeriodDescription(GrdChkItems.ColHeader(col));
    return kiv::Trim(GrdChkItems.RowHeader(row)) + "_" + GrdChkItems.ColHeader(col);
}

bool TFrmItemsList::AskDate(kiv::TDateTime initial, kiv::TDateTime& entered) {
    platform::TInputPrompt prompt;
    prompt.Id = "input-date";
    prompt.Caption = "Input date";
    prompt.Label = "Date:";
    prompt.Text = kiv::DateTimeToStr(initial);
    const std::optional<std::string> text = Prompter().Input(prompt);
    if (!text) return false;
    kiv::TDateTime value = 0;
    // Tried first as date and time, then as a date alone. On failure, entered keeps its old value.
    if (!kiv::TryStrToDateTime(*text, value) && !kiv::TryStrToDate(*text, value)) {
        Prompter().Error("invalid-date", "'" + *text + "' is not valid date/time.");
        return false;
    }
    entered = value;
    return true;
}

void TFrmItemsList::SetDateForSelectedItems() {
    kiv::TDateTime date = 0;
    if (!AskDate(kiv::Date(), date)) return;
    kiv::TKivMemoryData& dir = Dm.TblOptionsDir;
    const kiv::TBookmark position = dir.GetBookmark();
    // The date is set on each record of the table, and each one is passed to RaiseLatestLoadDate
    // when it is set. The bookmark then restores the current record.
    for (dir.First(); !dir.Eof(); dir.Next()) {
        dir.Edit();
        dir.FieldByName("LoadDate").SetAsDateTime(date);
        dir.Post();
        if (RaiseLatestLoadDate) RaiseLatestLoadDate(date);
    }
    if (dir.BookmarkValid(position)) dir.GotoBookmark(position);
    MarkFolderModified();
}

void TFrmItemsList::SetDateForHighlightedItem(int row, int col) {
    if (!GrdChkItems.IsDataCell(row, col) || !FindItem(GrdChkItems.RowHeader(row), GrdChkItems.ColHeader(col))) {
        Prompter().Information("item-not-found", "Can't find item description/ Try to select this item first.");
        return;
    }
    kiv::TKivMemoryData& dir = Dm.TblOptionsDir;
    kiv::TDateTime date = 0;
    // Reads the record FindItem left current, so the prompt starts from that item's date.
    if (!AskDate(dir.FieldByName("LoadDate").AsDateTime(), date)) return;
    dir.Edit();
    dir.FieldByName("LoadDate").SetAsDateTime(date);
    dir.Post();
    MarkFolderModified();
}

void TFrmItemsList::EdtMsClick(bool checked) {
    EdtMs = checked;
    if (SetMsButton) SetMsButton(checked);
    EdtPeriodChange();
}

void TFrmItemsList::EdtEnableNewsClick(bool checked) {
    EdtEnableNews = checked;
    NewsControlsEnabled = checked;
    // The prompt appears only when enabling, and only while the IsLoggedIn callback reports a
    // connection.
    if (checked && IsLoggedIn && IsLoggedIn())
        Prompter().Information("news-close-connection", "You must close you connection to enable news service.");
    EdtPeriodChange();
}

void TFrmItemsList::ItpCompactMetaStockDataClick() {
    if (CompactMetaStockData) CompactMetaStockData();
}

void TFrmItemsList::ItpUpdateDescriptionClick() {
    if (EdtPath.empty() || !RebuildCatalogue) return;
    platform::ForceDirectories(EdtPath);
    RebuildCatalogue(EdtPath, true);
}

void TFrmItemsList::BtnListServersClick() {
    std::vector<std::string> servers;
    for (const auto& row : GrdServers) {
        const std::string entry = row[0] + ":" + row[1];
        // Empty grid rows join as ":" and are dropped.
        if (entry != ":") servers.push_back(entry);
    }
    std::vector<QDXFoundService> found;
    if (ListServices) ListServices(found);
    else qdx_list_services("ANY", found, 60);
    for (const QDXFoundService& service : found) {
        const std::string entry = service.Address + ":" + std::to_string(service.Port);
        const std::string canonical = CanonicalServerName(entry);
        // A discovered service is added only when no listed entry has the same canonical name, so
        // grid entries keep their order and spelling.
        const bool known = std::any_of(servers.begin(), servers.end(),
                                       [&](const std::string& s) { return CanonicalServerName(s) == canonical; });
        if (!known) servers.push_back(entry);
    }
    GrdServers.clear();
    for (const std::string& entry : servers) {
        // The split is at the last colon, so everything before the port stays the host.
        const size_t colon = entry.rfind(':');
        GrdServers.push_back({entry.substr(0, colon), entry.substr(colon + 1)});
    }
    // The grid always keeps one row, empty when nothing was found.
    if (GrdServers.empty()) GrdServers.push_back({"", ""});
    EdtPeriodChange();
}
