// The main window's quote spreadsheet: "&Quote spreadsheet" shows the window while
// checked and closes it when unchecked (closing the window clears the check), the alarm
// dialog and the alarm sound, and the spreadsheet hides with the main window into the tray
// and comes back with it. The menu item's state is kept with the window's: a spreadsheet
// open when the program closed opens again at the next start.
#include <QApplication>

#include "app/vorn_quotes.h"
#include "app/windows/vornwindow.h"
#include "common/timetext.h"
#include "platform/registry.h"
#include "quotes/quote_sheet.h"
#include "quotes/windows/alarm_sound.h"
#include "quotes/windows/alarms_dialog.h"
#include "quotes/windows/quotes_window.h"

void TVornWindow::BuildQuotes() {
    FrmQuotes = new TFrmQuotes(wnd_.Quotes->Router, wnd_.rDm.TblQuotes, this);
    FrmAlarms = new TFrmAlarms(this);
    auto* sound = new TAlarmSound(this);
    wnd_.Quotes->Ring = [sound](const quotes::TAlarm& alarm) { sound->Ring(alarm); };

    FrmQuotes->SessionTime = [this] {
        return wnd_.Sck.ConnState() == QDX_STATE_LOGGED_IN ? DateTimeText(wnd_.Sck.GetTime()) : std::string();
    };
    FrmQuotes->OfferedNames = [this] {
        const TFrmItemsList& options = wnd_.FrmItemsList;
        return quotes::OfferedQuoteNames(options.IsSourceActive("Morva"), options.IsSourceActive("rorUror"));
    };
    FrmQuotes->Organized = [this] { wnd_.RegisterQuoteItems(); };
    FrmQuotes->ShowAlarms = [this] { FrmAlarms->show(); };
    FrmQuotes->Closed = [this] { ItmQuotes->setChecked(false); };
    // The item names of the options' matrix, its header row left out.
    FrmAlarms->ItemNames = [this] {
        const TCheckGrid& matrix = wnd_.FrmItemsList.GrdChkItems;
        std::vector<std::string> names;
        for (int row = 1; row < matrix.RowCount(); ++row) names.push_back(matrix.RowHeader(row));
        return names;
    };
    FrmAlarms->ReloadAlarms = [this] {
        wnd_.Quotes->Router.AlarmsCheck = quotes::LoadAlarms();
        FrmQuotes->update();
    };

    connect(ItmQuotes, &QAction::triggered, this, &TVornWindow::ItmQuotesClick);
}

void TVornWindow::ItmQuotesClick() {
    if (ItmQuotes->isChecked()) {
        FrmQuotes->show();
        FrmQuotes->FormShow();
        FrmQuotes->raise();
    } else {
        FrmQuotes->hide();
    }
}

void TVornWindow::QuotesFollowMainWindow(bool shown) {
    if (!ItmQuotes->isChecked()) return;
    FrmQuotes->setVisible(shown);
}

void TVornWindow::StoreQuotesState(platform::TRegistry& registry) {
    registry.WriteInteger("ItmQuotes.Enabled", ItmQuotes->isEnabled() ? 1 : 0);
    registry.WriteInteger("ItmQuotes.Checked", ItmQuotes->isChecked() ? 1 : 0);
}

void TVornWindow::RestoreQuotesState(platform::TRegistry& registry) {
    if (const auto enabled = registry.ReadInteger("ItmQuotes.Enabled")) ItmQuotes->setEnabled(*enabled != 0);
    reopen_quotes_ = registry.ReadInteger("ItmQuotes.Checked").value_or(0) != 0;
}

void TVornWindow::ReopenQuotes() {
    if (!reopen_quotes_) return;
    reopen_quotes_ = false;
    // Unchecked, then toggled: the menu item opens the window as the user's click would.
    ItmQuotes->setChecked(false);
    ItmQuotes->trigger();
}
