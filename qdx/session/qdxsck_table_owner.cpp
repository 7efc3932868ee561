/*
 * Forwards each TQDXTableOwner call from the remote tables to their session. Sending, sequence
 * numbers, errors, the log and table registration go to TQDXSck; the number and duplicate settings
 * come from its Settings. Questions and messages go through the prompter.
 */
#include "qdx/session/qdxsck_table_owner.h"

#include "platform/prompter.h"
#include "qdx/session/qdxsck.h"

int16_t TQDXSckTableOwner::NextSeq() { return session_.NextSeq(); }
int TQDXSckTableOwner::SendPkt(uint8_t* packet) { return session_.SendPkt(packet); }
void TQDXSckTableOwner::ProcessError(int code) { session_.ProcessError(code); }
void TQDXSckTableOwner::WriteToLog(std::string_view text) { session_.WriteToLog(text); }
// Connecting or offline counts as not logged in.
bool TQDXSckTableOwner::LoggedIn() const { return session_.ConnState() == QDX_STATE_LOGGED_IN; }
TQDXApplication* TQDXSckTableOwner::QDXApp() const { return session_.QDXApp(); }
int TQDXSckTableOwner::Decimals() const { return session_.Settings.Decimals; }
bool TQDXSckTableOwner::CheckDuplicates() const { return session_.Settings.CheckDuplicates; }
bool TQDXSckTableOwner::AutoRequestItems() const { return session_.Settings.AutoRequestItems; }

// Unattended runs do not agree to deletions they were not told about.
bool TQDXSckTableOwner::AskYesNo(const std::string& question) {
    return platform::Prompter().Confirm("table-question", question, false);
}

void TQDXSckTableOwner::ShowMessage(const std::string& text) { platform::Prompter().Information("table-message", text); }

void TQDXSckTableOwner::AddTable(TQDXTableDef* table) { session_.AddTable(table); }
// Removal goes through the session's DeleteTableFromList.
void TQDXSckTableOwner::RemoveTable(TQDXTableDef* table) { session_.DeleteTableFromList(table); }

void TQDXSckTableOwner::MessageRecordAdded(TQDXTableDef& table) {
    // The application hears of the new record first, when there is one; the session checks its
    // last message either way.
    if (TQDXApplication* app = session_.QDXApp()) app->MessageRecordAdded(table);
    session_.CheckLastMessage(&table);
}
