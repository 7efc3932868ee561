/*
 * Holds the dialog's smaller handlers: marking changes, nesting updates of the catalogue tables,
 * and finding folders, sources and items in the given TDm's tables. The constructor hooks
 * TblSources' scroll to SrcSourcesDataChange and the destructor unhooks it, so the table never
 * calls into a destroyed dialog.
 */
#include "catalogue/items_list.h"

#include "kiv/format_settings.h"

TFrmItemsList::TFrmItemsList(TDm& dm, TrDm* rdm, QObject* parent) : QObject(parent), Dm(dm), rDm(rdm) {
    setObjectName("FrmItemsList");
    Dm.TblSources.AfterScroll = [this](kiv::TKivMemoryData&) { SrcSourcesDataChange(); };
}

TFrmItemsList::~TFrmItemsList() { Dm.TblSources.AfterScroll = nullptr; }

void TFrmItemsList::EdtPeriodChange() {
    Modified = true;
    UpdateApplyButton();
}

void TFrmItemsList::UpdateApplyButton() { ApplyEnabled = Modified; }

void TFrmItemsList::MarkFolderModified() {
    FolderModified = true;
    EdtPeriodChange();
}

void TFrmItemsList::BeginUpdate() {
    // Only the outermost BeginUpdate disables TblOptions' controls and records TblOptionsDir's
    // position; nested calls only count.
    if (update_depth_++ > 0) return;
    Dm.TblOptions.DisableControls();
    dir_position_ = Dm.TblOptionsDir.GetBookmark();
}

void TFrmItemsList::EndUpdate() {
    // An unmatched EndUpdate at depth zero does nothing. The last one moves back to the recorded
    // position, if that bookmark is still valid, before enabling the controls.
    if (update_depth_ == 0 || --update_depth_ > 0) return;
    if (Dm.TblOptionsDir.BookmarkValid(dir_position_)) Dm.TblOptionsDir.GotoBookmark(dir_position_);
    Dm.TblOptions.EnableControls();
}

std::string TFrmItemsList::SourceOfFolder(const std::string& folder) const {
    kiv::TKivMemoryData& sources = Dm.TblSources;
    const kiv::TField& directory = sources.FieldByName("Directory");
    const kiv::TField& source = sources.FieldByName("Source");
    // Quick check of the current record before the scan.
    if (!sources.IsEmpty() && directory.AsString() == folder) return source.AsString();
    // Looked up without moving the cursor, so the folder grid and its editor stay put.
    for (int i = 0; i < sources.RecordCount(); ++i)
        if (sources.RecordFieldAsString(i, directory) == folder) return sources.RecordFieldAsString(i, source);
    return {};
}

bool TFrmItemsList::IsSourceActive(const std::string& source) const {
    kiv::TKivMemoryData& sources = Dm.TblSources;
    const kiv::TField& active = sources.FieldByName("Active");
    const kiv::TField& name = sources.FieldByName("Source");
    for (int i = 0; i < sources.RecordCount(); ++i) {
        const kiv::TValue flag = sources.RecordFieldValue(i, active);
        // An Active value that is not a boolean counts as off; an empty source matches any active
        // folder.
        const bool on = std::holds_alternative<bool>(flag) && std::get<bool>(flag);
        if (on && (source.empty() || sources.RecordFieldAsString(i, name) == source)) return true;
    }
    return false;
}

bool TFrmItemsList::FindItem(const std::string& name, const std::string& period_text) {
    return Dm.TblOptionsDir.Locate("Name;PeriodStr", {kiv::Trim(name), period_text});
}
