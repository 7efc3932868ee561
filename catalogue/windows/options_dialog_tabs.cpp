// The pages of the options dialog, each control bound to its setting of TFrmItemsList.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "catalogue/windows/folder_edit.h"
#include "catalogue/items_list.h"
#include "catalogue/windows/options_dialog.h"
#include "catalogue/windows/options_dialog_models.h"
#include "platform/widgets/header_fit.h"

namespace {

// Widgets and texts side by side, as one line of a sentence.
QHBoxLayout* Line(std::initializer_list<QWidget*> widgets) {
    // The widgets go in left to right in the order given, and the trailing stretch keeps them
    // packed at the left of the page rather than spread over its width.
    auto* line = new QHBoxLayout;
    for (QWidget* widget : widgets) line->addWidget(widget);
    line->addStretch(1);
    return line;
}

QLabel* Caption(const char* text, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text);
    // With a buddy, a "&" mnemonic in the text moves keyboard focus to that control, as "&Path to
    // MetaStock files" does for the path list below.
    if (buddy) label->setBuddy(buddy);
    return label;
}

}  // namespace

// Builds the data-folder page. A read-only grid of model_'s folder table sits above an editor for
// one folder and its source. The Add, Replace and Delete buttons pass the editor's values on
// through model_'s handlers.
QWidget* TOptionsDialog::BuildSourcesTab() {
    auto* page = new QWidget;
    page->setObjectName("TabSources");
    // The table model only reads model_. The view below has NoEditTriggers, so every change to a
    // folder goes through the connected handlers rather than through in-place editing.
    sources_ = new TSourcesModel(model_, this);
    grd_sources_ = new QTableView(page);
    grd_sources_->setObjectName("GrdSources");
    grd_sources_->setModel(sources_);
    grd_sources_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grd_sources_->setSelectionMode(QAbstractItemView::SingleSelection);
    grd_sources_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd_sources_->verticalHeader()->hide();
    // Directory starts 200 pixels wide, and the last column, Source, takes whatever width is left.
    grd_sources_->setColumnWidth(TSourcesModel::ColDirectory, 200);
    grd_sources_->horizontalHeader()->setStretchLastSection(true);
    platform::KeepSectionTextsWhole(*grd_sources_->horizontalHeader());
    // Moving to another row hands its folder and source to the editor below.
    connect(grd_sources_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Row changes that happen while syncing_ is set are ignored, and so are changes
                // that leave no current row, such as when the selection is cleared.
                if (syncing_ || !current.isValid()) return;
                kiv::TKivMemoryData& sources = model_.Dm.TblSources;
                // RecordPos is compared with the 0-based view row, while SetRecNo is given row +
                // 1. For example, selecting view row 2 moves the table to record 3. Selecting the
                // row that is already current causes no call at all.
                if (current.row() == sources.RecordPos()) return;
                Call([&] { sources.SetRecNo(current.row() + 1); });
            });
    connect(grd_sources_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // Only clicks in the Active column toggle anything; clicks elsewhere just move the current
        // row through the handler above.
        if (index.column() != TSourcesModel::ColActive) return;
        // The new state is the opposite of the check the model reports now. Nothing here changes
        // that check, so the view shows the new state only when the model shows model_'s new data.
        const bool active = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        Call([&] { model_.GrdSourcesActiveClick(index.row(), !active); });
    });

    edt_src_directory_ = new TFolderEdit(page);
    edt_src_directory_->setObjectName("EdtSrcDirectory");
    connect(edt_src_directory_, &TFolderEdit::edited, this,
            [this](const QString& text) { model_.EdtSrcDirectory = text.toStdString(); });
    edt_src_source_ = new QComboBox(page);
    edt_src_source_->setObjectName("EdtSrcSource");
    // These are the only two source names the user can pick. QComboBox::activated fires only on a
    // user's choice, so setting the current item from code does not write back into model_.
    edt_src_source_->addItems({TFrmItemsList::kSourceMorva, TFrmItemsList::kSourceRorUror});
    connect(edt_src_source_, &QComboBox::activated, this,
            [this](int index) { model_.EdtSrcSource = edt_src_source_->itemText(index).toStdString(); });

    auto* add = new QPushButton("Add", page);
    add->setObjectName("BtnAdd");
    auto* replace = new QPushButton("Replace", page);
    replace->setObjectName("BtnReplace");
    auto* remove = new QPushButton("Delete", page);
    remove->setObjectName("BtnDelete");
    connect(add, &QPushButton::clicked, this, [this] { Call([this] { model_.BtnAddClick(); }); });
    connect(replace, &QPushButton::clicked, this, [this] { Call([this] { model_.BtnReplaceClick(); }); });
    connect(remove, &QPushButton::clicked, this, [this] { Call([this] { model_.BtnDeleteClick(); }); });

    auto* editor = new QFormLayout;
    editor->addRow(Caption("Directory:", edt_src_directory_), edt_src_directory_);
    editor->addRow(Caption("Data source:", edt_src_source_), edt_src_source_);
    auto* layout = new QVBoxLayout(page);
    // From top to bottom the page holds the mix check, the grid (the only part that grows, with
    // stretch 1), the editor and the button row.
    layout->addWidget(Check("EdtDataMix", "Enable realtime data mix", model_.EdtDataMix));
    layout->addWidget(grd_sources_, 1);
    layout->addLayout(editor);
    layout->addLayout(Line({add, replace, remove}));
    return page;
}

// Builds the items page. A folder list chooses the MetaStock path, and below it sits the check
// matrix of instruments by periods. A context menu offers date and maintenance actions for the
// matrix.
QWidget* TOptionsDialog::BuildItemsTab() {
    auto* page = new QWidget;
    page->setObjectName("TabItems");
    edt_path_ = new QComboBox(page);
    edt_path_->setObjectName("EdtPath");
    connect(edt_path_, &QComboBox::activated, this, [this](int index) {
        // The folder is taken from the item's data, not from its shown text, so an entry's label
        // may differ from the path passed to EdtPathChange.
        const std::string folder = edt_path_->itemData(index).toString().toStdString();
        Call([&] { model_.EdtPathChange(folder); });
    });

    matrix_ = new TCheckGridModel(model_, this);
    grd_chk_items_ = new QTableView(page);
    grd_chk_items_->setObjectName("GrdChkItems");
    grd_chk_items_->setModel(matrix_);
    grd_chk_items_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd_chk_items_->horizontalHeader()->setMinimumSectionSize(18);
    // Period columns start 30 pixels wide and can be shrunk to 18 at the least.
    grd_chk_items_->horizontalHeader()->setDefaultSectionSize(30);
    grd_chk_items_->verticalHeader()->setMinimumSectionSize(18);
    // Rows are as tall as the font plus 4 pixels, and never less than 18. For example, a 13-pixel
    // font gives 17, which max raises to 18. The Fixed mode below then stops the user resizing
    // rows.
    grd_chk_items_->verticalHeader()->setDefaultSectionSize(std::max(18, grd_chk_items_->fontMetrics().height() + 4));
    grd_chk_items_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // At least 50 wide, and as wide as the longest instrument name.
    grd_chk_items_->verticalHeader()->setMinimumWidth(50);
    platform::KeepSectionTextsWhole(*grd_chk_items_->horizontalHeader());
    // The view's events reach this dialog's eventFilter before the view handles them.
    grd_chk_items_->installEventFilter(this);
    // A single click toggles just the clicked cell, through the same ToggleMatrixCells path that
    // takes a list of indices.
    connect(grd_chk_items_, &QTableView::clicked, this, [this](const QModelIndex& index) { ToggleMatrixCells({index}); });

    items_popup_ = new QMenu(this);
    items_popup_->setObjectName("ItemsPopup");
    QAction* selected = items_popup_->addAction("Set date for &selected items");
    selected->setObjectName("ItmSetDateSelected");
    // The "&s" and "&h" in the texts give the two date actions their menu mnemonics.
    connect(selected, &QAction::triggered, this, [this] { Call([this] { model_.SetDateForSelectedItems(); }); });
    QAction* highlighted = items_popup_->addAction("Set date for &highlighted item");
    highlighted->setObjectName("ItmSetDateHighlighted");
    connect(highlighted, &QAction::triggered, this, [this] {
        const QModelIndex current = grd_chk_items_->currentIndex();
        // With no current cell, the handler gets row 0 and column 0, which is the matrix's header
        // corner. When a cell is current, GridRow and GridCol add 1, so the view's top-left cell
        // becomes matrix cell (1,1).
        const int row = current.isValid() ? TCheckGridModel::GridRow(current) : 0;
        const int col = current.isValid() ? TCheckGridModel::GridCol(current) : 0;
        Call([&] { model_.SetDateForHighlightedItem(row, col); });
    });
    items_popup_->addSeparator();
    QAction* describe = items_popup_->addAction("Update description");
    describe->setObjectName("ItpUpdateDescription");
    connect(describe, &QAction::triggered, this, [this] { Call([this] { model_.ItpUpdateDescriptionClick(); }); });
    QAction* compact = items_popup_->addAction("Compact MetaStock data");
    compact->setObjectName("ItpCompactMetaStockData");
    connect(compact, &QAction::triggered, this, [this] { Call([this] { model_.ItpCompactMetaStockDataClick(); }); });
    // With CustomContextMenu, the view emits the request point in viewport coordinates. Mapping
    // that point through the viewport to global coordinates opens the popup at the mouse.
    grd_chk_items_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grd_chk_items_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        items_popup_->popup(grd_chk_items_->viewport()->mapToGlobal(at));
    });

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Check("EdtBidAskDownload", "Download BID and ASK", model_.EdtBidAskDownload));
    layout->addWidget(Caption("&Path to MetaStock files", edt_path_));
    layout->addWidget(edt_path_);
    layout->addWidget(grd_chk_items_, 1);
    return page;
}

// Builds the connection page. Each control is bound to its model_ setting by the Number, Text,
// Choice and Check helpers, and is then laid out one sentence per line.
QWidget* TOptionsDialog::BuildConnectionTab() {
    auto* page = new QWidget;
    page->setObjectName("TabConnection");
    QDoubleSpinBox* period = Number("EdtPeriod", model_.EdtPeriod, 2, 1000000);
    QLineEdit* fast = Text("EdtFast", model_.EdtFast);
    QComboBox* locked = Choice("EdtSkipLockedSecurities", model_.EdtSkipLockedSecurities);
    QDoubleSpinBox* midnight = Number("EdtMidnightAdj", model_.EdtMidnightAdj, -1440, 1440);
    QComboBox* disconnect = Choice("EdtOnDisconnect", model_.EdtOnDisconnect);
    QComboBox* state = Choice("EdtWindowState", model_.EdtWindowState);
    QCheckBox* permanent = Check("EdtPermanent", "Permanently", model_.EdtPermanent);
    // The Permanently check is built and bound like the others but hidden, so its setting stays in
    // model_ while the user cannot change it.
    permanent->hide();

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(Line({Caption("Download period (min.)", period), period}));
    layout->addWidget(Check("EdtKeepConnection", "Keep connection", model_.EdtKeepConnection));
    layout->addWidget(permanent);
    // Unlike the plain checks, this one also hands its new state to EdtMsClick through the
    // callable passed as Check's last argument.
    layout->addWidget(Check("EdtMs", "Send data to clients", model_.EdtMs, [this](bool on) { model_.EdtMsClick(on); }));
    QDoubleSpinBox* ms_port = Number("EdtMsPort", model_.EdtMsPort, 1, 65535);
    layout->addLayout(Line({Caption("Clients' port:", ms_port), ms_port}));
    layout->addWidget(Check("EdtMsAllAddresses", "Accept clients from other computers", model_.EdtMsAllAddresses));
    // A doubled "&&" shows as one literal ampersand in a Qt label instead of marking a mnemonic.
    layout->addWidget(Check("EdtNotBidAskSend", "Don't send highest ASK && lowerest BID", model_.EdtNotBidAskSend));
    layout->addLayout(Line({Caption("Fast download from:", fast), fast}));
    layout->addWidget(Check("EdtScroll", "Scroll to active item", model_.EdtScroll));
    layout->addWidget(Check("EdtSyncronizeTime", "Synchronize local time", model_.EdtSyncronizeTime));
    layout->addLayout(Line({Caption("Locked items:", locked), locked}));
    // The trailing "min." caption sits after the spin box, so the line reads as one sentence.
    layout->addLayout(Line({Caption("Adjust midnight bar by", midnight), midnight, Caption("min.")}));
    layout->addLayout(Line({Caption("On disconnect:", disconnect), disconnect}));
    layout->addLayout(Line({Caption("Main window state:", state), state}));
    layout->addStretch(1);
    return page;
}

// Builds the servers page. It is a two-column table headed by TFrmCopt::kHeader, plus a button
// that calls BtnListServersClick. Nothing in this function adds rows to the table.
QWidget* TOptionsDialog::BuildServersTab() {
    auto* page = new QWidget;
    page->setObjectName("TabServers");
    grd_servers_ = new QTableWidget(0, 2, page);
    grd_servers_->setObjectName("GrdServers");
    grd_servers_->setHorizontalHeaderLabels({TFrmCopt::kHeader[0], TFrmCopt::kHeader[1]});
    // The table starts with zero rows and cannot be edited in place.
    grd_servers_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    platform::KeepSectionTextsWhole(*grd_servers_->horizontalHeader());
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(grd_servers_, 1);
    auto* list = new QPushButton("List servers", page);
    list->setObjectName("BtnListServers");
    connect(list, &QPushButton::clicked, this, [this] { Call([this] { model_.BtnListServersClick(); }); });
    layout->addLayout(Line({list}));
    return page;
}

// Builds the auto-upgrade page. LAN and FTP each get an enable check with a location box. There is
// also a Check now button with a status label, both driven from model_.
QWidget* TOptionsDialog::BuildAutoUpgradeTab() {
    auto* page = new QWidget;
    page->setObjectName("TabAutoUpgrade");
    QCheckBox* lan = Check("EdtLanUpdate", "Enable LAN update", model_.EdtLanUpdate,
                           [this](bool on) { model_.EdtLanUpdateClick(on); });
    QLineEdit* lan_location = Text("EdtLanLocation", model_.EdtLanLocation);
    // Both location boxes accept at most 255 characters.
    lan_location->setMaxLength(255);
    QCheckBox* ftp = Check("EdtFtpUpdate", "Enable FTP update", model_.EdtFtpUpdate,
                           [this](bool on) { model_.EdtFtpUpdateClick(on); });
    QLineEdit* ftp_location = Text("EdtFtpLocation", model_.EdtFtpLocation);
    ftp_location->setMaxLength(255);
    auto* check_now = new QPushButton("&Check now", page);
    check_now->setObjectName("BtnCheckNow");
    auto* status = new QLabel(page);
    status->setObjectName("LblUpdateStatus");
    connect(check_now, &QPushButton::clicked, this, [this] { Call([this] { model_.BtnCheckNowClick(); }); });
    // This closure is added to shows_ and copies model_ state into the widgets. Each location box
    // is enabled only while its update kind is switched on, Check now follows BtnCheckNowEnabled,
    // and the label shows LblUpdateStatus.
    shows_.push_back([this, lan_location, ftp_location, check_now, status] {
        lan_location->setEnabled(model_.EdtLanUpdate);
        ftp_location->setEnabled(model_.EdtFtpUpdate);
        check_now->setEnabled(model_.BtnCheckNowEnabled);
        status->setText(QString::fromStdString(model_.LblUpdateStatus));
    });

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(lan);
    layout->addLayout(Line({Caption("Location:", lan_location), lan_location}));
    layout->addWidget(ftp);
    layout->addLayout(Line({Caption("Location:", ftp_location), ftp_location}));
    layout->addLayout(Line({check_now, status}));
    layout->addStretch(1);
    return page;
}

// Builds the news page. The enable check calls EdtEnableNewsClick, and the four detail controls
// below it are bound to their settings.
QWidget* TOptionsDialog::BuildNewsTab() {
    auto* page = new QWidget;
    page->setObjectName("TabNews");
    QComboBox* body = Choice("EdtShowNewsBody", model_.EdtShowNewsBody);
    QDoubleSpinBox* days = Number("EdtNewsDays", model_.EdtNewsDays, 0, 9999);
    QDoubleSpinBox* size = Number("EdtNewsWarnSize", model_.EdtNewsWarnSize, 0, 9999);
    QCheckBox* select_new = Check("EdtNewsSelectNew", "Auto select last message", model_.EdtNewsSelectNew);
    // The four detail controls are remembered together in news_controls_. The Enable news check is
    // not part of that group.
    news_controls_ = {body, days, size, select_new};

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Check("EdtEnableNews", "Enable news", model_.EdtEnableNews,
                            [this](bool on) { model_.EdtEnableNewsClick(on); }));
    layout->addLayout(Line({Caption("Download news body:", body), body}));
    layout->addLayout(Line({Caption("Delete news messages", days), days, Caption("days after being downloaded")}));
    layout->addLayout(Line({Caption("Warn when message size is greater than", size), size, Caption("kb")}));
    layout->addWidget(select_new);
    layout->addStretch(1);
    return page;
}

// Builds the Omega page: the export and import checks, the zip folder, the record type, and a
// button that updates the symbol database.
QWidget* TOptionsDialog::BuildOmegaTab() {
    auto* page = new QWidget;
    page->setObjectName("TabOmega");
    TFolderEdit* zip = Folder("EdtOMZPath", model_.EdtOMZPath);
    QComboBox* record = Choice("EdtOmRecType", model_.EdtOmRecType);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Check("EdtEnableOmegaExport", "Automatically export received data", model_.EdtEnableOmegaExport));
    layout->addWidget(Check("EdtEnableOmegaImport", "Enable smart import", model_.EdtEnableOmegaImport));
    layout->addWidget(Caption("Create Omega zip files in:", zip));
    layout->addWidget(zip);
    layout->addLayout(Line({Caption("Send:", record), record}));
    auto* update = new QPushButton("Update symbol database", page);
    update->setObjectName("BtnUpdateSymbols");
    connect(update, &QPushButton::clicked, this, [this] {
        // UpdateOmegaSymbols is a callable that may be empty. When none is set, the button does
        // nothing and the cursor is left alone.
        if (!model_.UpdateOmegaSymbols) return;
        // The wait cursor is shown while the symbol update runs on the GUI thread and is restored
        // once it returns.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        model_.UpdateOmegaSymbols();
        QApplication::restoreOverrideCursor();
    });
    layout->addLayout(Line({update}));
    layout->addStretch(1);
    return page;
}

// Builds the Ensign page: the enable check, folder, time adjustment and file size, a button that
// fetches values through BtnObtainEnsignClick, and the TradingSolutions history check.
QWidget* TOptionsDialog::BuildEnsignTab() {
    auto* page = new QWidget;
    page->setObjectName("TabEnsign");
    TFolderEdit* folder = Folder("EdtEnsignPath", model_.EdtEnsignPath);
    QDoubleSpinBox* adjust = Number("EdtDRTAdj", model_.EdtDRTAdj, -24, 24, 2);
    QDoubleSpinBox* file_size = Number("EdtEnsnFileFize", model_.EdtEnsnFileFize, 0, 100000000);
    auto* layout = new QVBoxLayout(page);
    // The enable check comes first, above the folder and numbers it governs.
    layout->addWidget(Check("EdtEnsignEnabled", "Enable Ensign support", model_.EdtEnsignEnabled));
    layout->addWidget(Caption("Ensign folder:", folder));
    layout->addWidget(folder);
    layout->addLayout(Line({Caption("Adjust data record time (hours):", adjust), adjust}));
    layout->addLayout(Line({Caption("Data file size (bars):", file_size), file_size}));
    auto* obtain = new QPushButton("Obtain values from Ensign", page);
    obtain->setObjectName("BtnObtainEnsign");
    connect(obtain, &QPushButton::clicked, this, [this] { Call([this] { model_.BtnObtainEnsignClick(); }); });
    layout->addLayout(Line({obtain}));
    layout->addWidget(Check("EdtEnaTradingSol", "Save history into TradingSolutions database", model_.EdtEnaTradingSol));
    layout->addStretch(1);
    return page;
}

// Builds the RorUror page. A check and an interval spin box together form one sentence about
// sending by DBC, and a text box below holds the ticker list host.
QWidget* TOptionsDialog::BuildRorUrorTab() {
    auto* page = new QWidget;
    page->setObjectName("TabRorUror");
    QDoubleSpinBox* interval = Number("EdtSendOrSaveInterval", model_.EdtSendOrSaveInterval, 0, 1000, 1, 0.1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Check("EdtSendOrSave", "Send data using DBC protocol if difference between", model_.EdtSendOrSave));
    layout->addLayout(Line({Caption("data time and system time is less than", interval), interval, Caption("x INTERVAL")}));
    // Where the device's ticker list is fetched from: "host" or "host:port".
    QLineEdit* host = Text("EdtDeviceItemsHost", model_.EdtDeviceItemsHost);
    // The caption gets host as its buddy, so its mnemonic, if any, focuses the host box.
    layout->addWidget(Caption("Ticker list host:", host));
    layout->addWidget(host);
    layout->addStretch(1);
    return page;
}
