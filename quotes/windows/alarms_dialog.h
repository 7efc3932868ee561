// TFrmAlarms: the alarm dialog. Its grid edits the alarm list (TblAlarms): the item from
// a pick list of the catalogue's names, the quote ("LAST", "BID", "ASK"), the level,
// Enabled and a sound file chosen with "Select sound file". "&OK" stores the list and
// reloads the checked alarms (ReloadAlarms) and closes, "&Apply" stores and reloads,
// "&Cancel" drops the edits and closes. The list lives in the registry (quotes/alarms.h).
//
// On the main thread.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "quotes/alarms.h"

class QTableWidget;

class TFrmAlarms : public QDialog {
    Q_OBJECT

public:
    explicit TFrmAlarms(QWidget* parent = nullptr);

    // The names the Item column offers (the item matrix's first column).
    std::function<std::vector<std::string>()> ItemNames;
    // Asks for a sound file ("Select sound file"); empty when the user cancelled. Tests
    // answer it themselves.
    std::function<std::string()> ChooseSoundFile;
    // After OK or Apply: TblAlarmsCheck is reloaded from the registry (its counters
    // start again) and the spreadsheet repainted.
    std::function<void()> ReloadAlarms;

    // The list from the registry into the grid, the item pick list set.
    void FormShow();
    void BtnOkClick();
    void BtnApplyClick();
    void BtnCancelClick();
    // The sound cell's button: the chosen path into the current row's Sound (a row is
    // added when there is none).
    void EdtSoundButtonClick();
    void AddRow(const quotes::TAlarm& alarm = {"", "LAST", 0, true, "", 0});

    // The grid's rows as alarms.
    std::vector<quotes::TAlarm> Rows() const;
    QTableWidget* Grid() const { return grid_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Store();

    QTableWidget* grid_;
    std::vector<std::string> item_names_;
};
