// The Sources tab of the options dialog: the data folders with their sources.
#include <exception>

#include "catalogue/items_list.h"
#include "catalogue/items_list_prompts.h"
#include "kiv/format_settings.h"
#include "platform/paths.h"
#include "platform/prompter.h"

using platform::Prompter;
using platform::TPromptAnswer;

namespace {

// The position of the first row with that folder other than `except`; -1 when none.
int RowOfDirectory(const kiv::TKivMemoryData& sources, const std::string& folder, int except = -1) {
    // Compares the stored text exactly, so callers give the folder a trailing delimiter first. It
    // reads by position, so the table's current record does not move.
    const kiv::TField& directory = sources.FieldByName("Directory");
    for (int i = 0; i < sources.RecordCount(); ++i)
        if (i != except && sources.RecordFieldAsString(i, directory) == folder) return i;
    return -1;
}

// Drops an unposted Append or Edit after a failure so the table does not stay in an editing state;
// in any other state it does nothing.
void CancelEditing(kiv::TKivMemoryData& table) {
    if (table.State() == kiv::TDataSetState::dsEdit || table.State() == kiv::TDataSetState::dsInsert) table.Cancel();
}

}  // namespace

// Copies the current record's folder and source into the edit fields; while source_editor_busy_ is
// set or the table is empty, the fields keep their text.
void TFrmItemsList::SrcSourcesDataChange() {
    kiv::TKivMemoryData& sources = Dm.TblSources;
    if (source_editor_busy_ || sources.IsEmpty()) return;
    EdtSrcDirectory = sources.FieldByName("Directory").AsString();
    EdtSrcSource = sources.FieldByName("Source").AsString();
}

// The grid row is counted from 0 and the record number from 1, so row 0 selects record 1. Rows
// outside the table are ignored.
void TFrmItemsList::GrdSourcesActiveClick(int row, bool active) {
    kiv::TKivMemoryData& sources = Dm.TblSources;
    if (row < 0 || row >= sources.RecordCount()) return;
    sources.SetRecNo(row + 1);
    sources.Edit();
    sources.FieldByName("Active").SetAsBoolean(active);
    sources.Post();
    EdtPeriodChange();
}

// Clears any earlier focus request, then names the control to focus on the first failure. The
// folder is checked trimmed, so blanks alone fail; the source fails only when it has no text at
// all.
bool TFrmItemsList::CheckSourceFields() {
    FocusRequest.clear();
    if (kiv::Trim(EdtSrcDirectory).empty()) {
        FocusRequest = "EdtSrcDirectory";
        Prompter().Information("source-directory-empty", "Directory name cannot be empty");
        return false;
    }
    if (EdtSrcSource.empty()) {
        FocusRequest = "EdtSrcSource";
        Prompter().Information("source-empty", "Source cannot be empty");
        return false;
    }
    return true;
}

// Gives each folder that lacks one a trailing delimiter through position-based writes, which leave
// the current record and the table state as they are; folders that already end with it are
// skipped. SaveSettings runs this before the table is stored.
void TFrmItemsList::MakeSourceDirectoriesEndWithDelimiter() {
    kiv::TKivMemoryData& sources = Dm.TblSources;
    kiv::TField& directory = sources.FieldByName("Directory");
    bool changed = false;
    for (int i = 0; i < sources.RecordCount(); ++i) {
        const std::string folder = sources.RecordFieldAsString(i, directory);
        const std::string ended = platform::IncludeTrailingPathDelimiter(folder);
        if (ended == folder) continue;
        sources.AbsoluteSetFieldValue(i, directory, ended);
        changed = true;
    }
    // Position-based writes tell no view: the folder grid is told here.
    if (changed) sources.Refresh();
}

// The edit field's folder gets its trailing delimiter first, so the duplicate check and the new
// record use the same form as the stored rows. A duplicate is reported before the fields are
// validated.
void TFrmItemsList::BtnAddClick() {
    kiv::TKivMemoryData& sources = Dm.TblSources;
    try {
        EdtSrcDirectory = platform::IncludeTrailingPathDelimiter(EdtSrcDirectory);
        if (RowOfDirectory(sources, EdtSrcDirectory) >= 0) {
            Prompter().Information("source-add-exists", "Can't add new record - directory already exist");
            return;
        }
        if (!CheckSourceFields()) return;
        const std::string folder = EdtSrcDirectory;
        const std::string source = EdtSrcSource;
        sources.Append();
        sources.FieldByName("Active").SetAsBoolean(true);
        sources.FieldByName("Directory").SetAsString(folder);
        sources.FieldByName("Source").SetAsString(source);
        sources.Post();
        EdtPeriodChange();
    } catch (const std::exception&) {
        // Any exception drops the unposted record before the message.
        CancelEditing(sources);
        Prompter().Information("source-add-failed", "Can't add new record");
    }
}

void TFrmItemsList::BtnReplaceClick() {
    kiv::TKivMemoryData& sources = Dm.TblSources;
    try {
        EdtSrcDirectory = platform::IncludeTrailingPathDelimiter(EdtSrcDirectory);
        // The current record is left out of the check, so it can keep its own folder while only
        // the source changes.
        if (RowOfDirectory(sources, EdtSrcDirectory, sources.RecordPos()) >= 0) {
            Prompter().Information("source-edit-exists", "Can't edit record - directory already exist");
            return;
        }
        if (!CheckSourceFields()) return;
        // Thrown so that an empty table ends in the same message as a failed edit.
        if (sources.IsEmpty()) throw kiv::EDatabaseError("no record to edit");
        const std::string folder = EdtSrcDirectory;
        const std::string source = EdtSrcSource;
        const std::string previous = sources.FieldByName("Directory").AsString();
        sources.Edit();
        sources.FieldByName("Directory").SetAsString(folder);
        sources.FieldByName("Source").SetAsString(source);
        sources.Post();
        // When the renamed folder is the one EdtPath names, EdtPath follows it.
        if (previous == EdtPath) EdtPath = folder;
        EdtPeriodChange();
    } catch (const std::exception&) {
        CancelEditing(sources);
        Prompter().Information("source-edit-failed", "Can't edit record");
    }
}

void TFrmItemsList::BtnDeleteClick() {
    kiv::TKivMemoryData& sources = Dm.TblSources;
    try {
        // One row must always remain; with a single row nothing is asked.
        if (sources.RecordCount() <= 1) {
            Prompter().Information("sources-empty", "Data source list cannot be empty");
            return;
        }
        // Unattended, nothing is deleted.
        if (items_list::AskYesNoCancel("confirm-delete-source", "A you sure you want to delete selected record?",
                                       TPromptAnswer::No) != TPromptAnswer::Yes)
            return;
        // Read before Delete, which makes another record current; when the deleted folder was
        // EdtPath, EdtPath takes that record's folder.
        const std::string previous = sources.FieldByName("Directory").AsString();
        sources.Delete();
        if (previous == EdtPath) EdtPath = sources.IsEmpty() ? std::string() : sources.FieldByName("Directory").AsString();
        // The edit fields are refilled from the new current record.
        SrcSourcesDataChange();
        // The deletion is a change to save like any other.
        EdtPeriodChange();
    } catch (const std::exception&) {
        Prompter().Information("source-delete-failed", "Can't delete current record");
    }
}
