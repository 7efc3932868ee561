// The "Options" dialog: a thin view of TFrmItemsList. Each control shows one of the
// model's Edt… members; a change by the user writes the member and calls the model's
// change handler (EdtPeriodChange or the control's own), and after every call into the
// model the dialog shows the model's state again (Sync). Closing, however it is asked
// for, goes through the model's FormCloseQuery.
//
// Every control carries its model member's name as objectName ("EdtPeriod",
// "GrdChkItems", "BtnOk", …).
#pragma once

#include <QDialog>
#include <QModelIndexList>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/settings_choices.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class TCheckGridModel;
class TFolderEdit;
class TFrmItemsList;
class TSourcesModel;

class TOptionsDialog : public QDialog {
    Q_OBJECT

public:
    // Where the dialog's size and position are kept.
    static constexpr const char* kPlacementKey = "\\Software\\Morva\\Vorn 3.0\\FrmItemsList";

    explicit TOptionsDialog(TFrmItemsList& model, QWidget* parent = nullptr);

    TFrmItemsList& Model() const { return model_; }
    // Shows the model's state in every control.
    void Sync();
    // The matrix's popup ("Set date for &selected items", …).
    QMenu* ItemsPopup() const { return items_popup_; }

    // Closing with any result asks the model first; a refusal keeps the dialog open.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Escape is the Cancel button, as the close box is a close without it.
    void keyPressEvent(QKeyEvent* event) override;
    // Space switches the highlighted cells of the matrix.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildSourcesTab();
    QWidget* BuildItemsTab();
    QWidget* BuildConnectionTab();
    QWidget* BuildServersTab();
    QWidget* BuildAutoUpgradeTab();
    QWidget* BuildNewsTab();
    QWidget* BuildOmegaTab();
    QWidget* BuildEnsignTab();
    QWidget* BuildRorUrorTab();

    // Controls bound to a setting: shown by Sync, written back on the user's change.
    // Without a handler a change calls EdtPeriodChange.
    QCheckBox* Check(const char* name, const char* caption, bool& member, std::function<void(bool)> handler = {});
    QDoubleSpinBox* Number(const char* name, double& member, double low, double high, int decimals = 0,
                           double step = 1);
    // A list of fixed choices (settings_choices.h): its captions, in the order of the
    // choices' numbers.
    template <typename E>
    QComboBox* Choice(const char* name, E& member) {
        std::vector<const char*> items;
        for (const char* item : ChoiceTexts(E{})) items.push_back(item);
        return Choice(name, items, [&member] { return static_cast<int>(member); },
                      [&member](int index) { member = static_cast<E>(index); });
    }
    QComboBox* Choice(const char* name, const std::vector<const char*>& items, std::function<int()> shown,
                      std::function<void(int)> chosen);
    QLineEdit* Text(const char* name, std::string& member);
    TFolderEdit* Folder(const char* name, std::string& member);
    // Runs a call into the model and shows its result.
    void Call(const std::function<void()>& call);

    void FillPathChoice();
    void ShowSourcesRow();
    void ApplyFocusRequest();
    void ToggleMatrixCells(const QModelIndexList& cells);

    TFrmItemsList& model_;
    std::vector<std::function<void()>> shows_;
    bool syncing_ = false;
    bool closing_ = false;

    QTabWidget* tabs_ = nullptr;
    QPushButton* btn_ok_ = nullptr;
    QPushButton* btn_cancel_ = nullptr;
    QPushButton* btn_apply_ = nullptr;
    QComboBox* edt_path_ = nullptr;
    QTableView* grd_chk_items_ = nullptr;
    TCheckGridModel* matrix_ = nullptr;
    QMenu* items_popup_ = nullptr;
    QTableView* grd_sources_ = nullptr;
    TSourcesModel* sources_ = nullptr;
    TFolderEdit* edt_src_directory_ = nullptr;
    QComboBox* edt_src_source_ = nullptr;
    QTableWidget* grd_servers_ = nullptr;
    std::vector<QWidget*> news_controls_;
};
