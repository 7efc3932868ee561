/*
 * Builds the news main window and acts as the store's pane: a title table over the store's view
 * cursor, a body pane with a clickable banner, a dock of groups that each carry a filter, and the
 * menus. The store calls back through the TNewsPane methods once the constructor sets store_.Pane.
 * The list moves the cursor through SelectRow, and ViewChanged brings the table back in line after
 * the cursor changes. following_cursor_ marks selection changes made by this code, so they do not
 * loop back into SelectRow. Each group edit is saved at once through SaveGroups.
 */
#include "news/windows/news_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QDate>
#include <QDockWidget>
#include <QEvent>
#include <QFontDialog>
#include <QHeaderView>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "news/windows/filter_dialog.h"
#include "news/windows/message_windows.h"
#include "news/windows/news_browser.h"
#include "news/windows/news_list_model.h"
#include "platform/prompter.h"
#include "platform/widgets/widget_placement.h"

namespace {

// Each tree node keeps its filter text under this role; the root's is empty.
constexpr int kFilterRole = Qt::UserRole;
// Where the window's placement is kept between runs.
constexpr char kFormStorageKey[] = "\\Software\\Morva\\Vorn 3.0\\FrmNews";
constexpr char kRootText[] = "All";

// Only creates the action; the callers add it to menus or widgets themselves.
QAction* MenuAction(QWidget* owner, const char* name, const char* text, const QKeySequence& shortcut = {}) {
    auto* action = new QAction(text, owner);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

// The default year handed to the filter dialog.
int CurrentYear() { return QDate::currentDate().year(); }

}  // namespace

TFrmNews::TFrmNews(TNewsStore& store, QWidget* parent) : QMainWindow(parent, Qt::Window), store_(store) {
    setObjectName("FrmNews");
    setWindowTitle("News");
    resize(640, 480);
    // Replaceable: by default a modal TFilterDialog, which returns true only on OK.
    RunFilterDialog = [this](TFrmFilter& model) {
        TFilterDialog dialog(model, this);
        return dialog.exec() == QDialog::Accepted;
    };

    model_ = new TNewsListModel(store_.TblNewsDbfView, this);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName("Splitter");
    GrdTitles = new QTableView(splitter);
    GrdTitles->setObjectName("GrdTitles");
    GrdTitles->setModel(model_);
    GrdTitles->setSelectionBehavior(QAbstractItemView::SelectRows);
    GrdTitles->setSelectionMode(QAbstractItemView::SingleSelection);
    GrdTitles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GrdTitles->verticalHeader()->hide();
    for (int column = 0; column < TNewsListModel::kColumnCount; ++column)
        GrdTitles->setColumnWidth(column, TNewsListModel::ColumnWidth(column));
    connect(GrdTitles->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Selection changes made by FollowCursor are ignored here, so they do not move the
                // cursor again.
                if (!following_cursor_ && current.isValid()) SelectRow(current.row());
            });
    connect(GrdTitles, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { GrdTitlesDblClick(index.row()); });
    BuildBody(splitter);
    splitter->setStretchFactor(0, 1);
    // The body pane starts at about two fifths of the height.
    splitter->setSizes({300, 200});
    setCentralWidget(splitter);

    BuildGroups();
    BuildMenus();
    // Set only once PnlClick and EdtBody exist, because the pane methods the store calls use them.
    store_.Pane = this;
    SetBannerText(kNewsBannerNoMessage);
    ShowBanner(true, "");
    // Kept when the user closes the window, never on the way out of the program: by
    // then another copy waiting for this one may already hold the settings.
    platform::RestoreWidgetPlacement(*this, kFormStorageKey);
}

TFrmNews::~TFrmNews() {
    // Cleared only if the store still points at this window.
    if (store_.Pane == this) store_.Pane = nullptr;
}

void TFrmNews::BuildBody(QWidget* parent) {
    auto* pane = new QWidget(parent);
    pane->setObjectName("PnlBody");
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PnlClick = new QPushButton(pane);
    PnlClick->setObjectName("PnlClick");
    PnlClick->setFlat(true);
    connect(PnlClick, &QPushButton::clicked, this, [this] { store_.PnlClickClick(); });
    EdtBody = new TNewsBrowser(pane);
    EdtBody->setObjectName("EdtBody");
    EdtBody->setFont(QFont("Courier New"));
    EdtBody->setLineWrapMode(QTextEdit::NoWrap);
    EdtBody->setContextMenuPolicy(Qt::ActionsContextMenu);
    QAction* copy = MenuAction(EdtBody, "ItpCopy", "Copy");
    QAction* select_all = MenuAction(EdtBody, "ItpSelectAll", "Select all");
    QAction* word_wrap = MenuAction(EdtBody, "ItpWordWrap", "Word wrap");
    QAction* font = MenuAction(EdtBody, "ItpFont", "Font");
    word_wrap->setCheckable(true);
    // The actions are added in this order, so the popup shows them in this order.
    EdtBody->addActions({copy, select_all, word_wrap, font});
    connect(copy, &QAction::triggered, EdtBody, &QTextEdit::copy);
    connect(select_all, &QAction::triggered, EdtBody, &QTextEdit::selectAll);
    connect(word_wrap, &QAction::toggled, this,
            [this](bool wrap) { EdtBody->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap); });
    connect(font, &QAction::triggered, this, [this] {
        bool ok = false;
        // On Cancel ok stays false and the font is kept; the chosen font is also the one
        // OpenMessage passes to message windows.
        const QFont chosen = QFontDialog::getFont(&ok, EdtBody->font(), this);
        if (ok) EdtBody->setFont(chosen);
    });
    layout->addWidget(PnlClick);
    layout->addWidget(EdtBody, 1);
}

void TFrmNews::BuildGroups() {
    PnlGroups = new QDockWidget("   Groups", this);
    PnlGroups->setObjectName("PnlGroups");
    PnlGroups->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    TreeGroups = new QTreeWidget(PnlGroups);
    TreeGroups->setObjectName("TreeGroups");
    TreeGroups->setHeaderHidden(true);
    TreeGroups->setSortingEnabled(true);
    TreeGroups->sortByColumn(0, Qt::AscendingOrder);
    TreeGroups->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The single top-level item is the root, so sorting only orders the groups under it, by name.
    auto* root = new QTreeWidgetItem(TreeGroups, {kRootText});
    root->setData(0, kFilterRole, QString());
    PnlGroups->setWidget(TreeGroups);
    addDockWidget(Qt::LeftDockWidgetArea, PnlGroups);
    connect(TreeGroups, &QTreeWidget::currentItemChanged, this, [this] { SelectGroup(); });
    // Renames made in the editor arrive here; programmatic changes use QSignalBlocker and do not.
    connect(TreeGroups, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node) {
        // TreeGroupsEdited: a group's new name is kept at once.
        if (node != RootNode()) SaveGroups();
    });
}

void TFrmNews::BuildMenus() {
    ItmAdd = MenuAction(this, "ItmAdd", "Add");
    ItmDelete = MenuAction(this, "ItmDelete", "Delete");
    ItmRename = MenuAction(this, "ItmRename", "Rename");
    ItmProperties = MenuAction(this, "ItmProperties", "Properties");
    connect(ItmAdd, &QAction::triggered, this, &TFrmNews::ItmAddClick);
    connect(ItmDelete, &QAction::triggered, this, &TFrmNews::ItmDeleteClick);
    connect(ItmRename, &QAction::triggered, this, &TFrmNews::ItmRenameClick);
    connect(ItmProperties, &QAction::triggered, this, &TFrmNews::ItmPropertiesClick);
    QMenu* group = menuBar()->addMenu("&Group");
    group->setObjectName("ItmGroup");
    group->addActions({ItmAdd, ItmDelete, ItmRename, ItmProperties});
    // The same actions serve the menu and the tree's popup, so SelectGroup's enabling applies to
    // both.
    TreeGroups->addActions({ItmAdd, ItmDelete, ItmRename, ItmProperties});

    QMenu* window = menuBar()->addMenu("&Window");
    window->setObjectName("ItmWindow");
    QMenu* toolbars = window->addMenu("Tool&bars");
    toolbars->setObjectName("ItmToolbars");
    // The dock's own toggle action, so its check mark follows the dock's visibility.
    ItmGroups = PnlGroups->toggleViewAction();
    ItmGroups->setObjectName("ItmGroups");
    ItmGroups->setText("&Groups");
    toolbars->addAction(ItmGroups);
    ItmOptions = MenuAction(this, "ItmOptions", "&Options");
    connect(ItmOptions, &QAction::triggered, this, [this] {
        if (ShowOptions) ShowOptions();
    });
    window->addAction(ItmOptions);

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("ItmHelp");
    ItmContents = MenuAction(this, "ItmContents", "&Contents", QKeySequence("F1"));
    connect(ItmContents, &QAction::triggered, this, [] {
        // Calls OpenLink directly rather than going through the clicked-link path, so MayOpen's
        // web-and-mail rule does not apply to this local file.
        TNewsBrowser::OpenLink()(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/revadur.html"));
    });
    help->addAction(ItmContents);
}

// ---- TNewsPane

bool TFrmNews::IsVisible() const { return isVisible(); }

void TFrmNews::SetBannerText(const std::string& text) { PnlClick->setText(QString::fromStdString(text)); }

void TFrmNews::ShowBanner(bool banner, const std::string& body) {
    // The banner and the body are shown one at a time; the body text is set even while it is
    // hidden.
    PnlClick->setVisible(banner);
    EdtBody->setVisible(!banner);
    EdtBody->setPlainText(QString::fromStdString(body));
}

void TFrmNews::OpenMessage(const std::string& caption, const std::string& text) {
    last_message_ = OpenMessageWindow(caption, EdtBody->font(), text, this);
}

TMessageWindow* TFrmNews::LastMessageWindow() const { return last_message_; }

void TFrmNews::ViewChanged() {
    // Marks the reset and the reselection as coming from the cursor, so currentRowChanged does not
    // call SelectRow.
    following_cursor_ = true;
    model_->Reset();
    FollowCursor();
    following_cursor_ = false;
}

void TFrmNews::FollowCursor() {
    const int row = store_.TblNewsDbfView.RecNo();
    // A negative record number means there is no current row, so nothing is selected.
    if (row < 0) return;
    GrdTitles->selectionModel()->setCurrentIndex(model_->index(row, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    GrdTitles->scrollTo(model_->index(row, 0));
}

// ---- the list

void TFrmNews::SelectRow(int row) {
    // A row the cursor cannot move to is ignored.
    if (!store_.TblNewsDbfView.MoveTo(row)) return;
    store_.TblNewsDbfViewAfterScroll();
    // FollowCursor selects the cursor's row after the store's handler, which need not be the
    // clicked row.
    if (!following_cursor_) {
        following_cursor_ = true;
        FollowCursor();
        following_cursor_ = false;
    }
}

void TFrmNews::GrdTitlesDblClick(int row) {
    TNewsCursor& view = store_.TblNewsDbfView;
    if (!view.MoveTo(row)) return;
    const std::string body = view.Body();
    // An empty body has not been fetched: the flag is set and the store is asked through the same
    // path as a banner click.
    if (body.empty()) {
        show_detail_pending_ = true;
        store_.PnlClickClick();
        return;
    }
    show_detail_pending_ = false;
    OpenMessage(view.Current()->head, body);
}

// ---- groups

QTreeWidgetItem* TFrmNews::RootNode() const { return TreeGroups->topLevelItem(0); }

QTreeWidgetItem* TFrmNews::GroupNode(const QString& name) const {
    QTreeWidgetItem* root = RootNode();
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == name) return root->child(i);
    return nullptr;
}

QString TFrmNews::FilterOf(const QTreeWidgetItem* node) { return node->data(0, kFilterRole).toString(); }

QTreeWidgetItem* TFrmNews::AddGroupNode(const QString& name, const QString& filter) {
    // Blocked so that building nodes does not fire itemChanged and save.
    const QSignalBlocker quiet(TreeGroups);
    auto* node = new QTreeWidgetItem(RootNode(), {name});
    node->setData(0, kFilterRole, filter);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    return node;
}

void TFrmNews::LoadGroups() {
    for (const TNewsGroup& group : LoadNewsGroups())
        AddGroupNode(QString::fromStdString(group.Name), QString::fromStdString(group.Filter));
    TreeGroups->expandAll();
}

void TFrmNews::SaveGroups() {
    std::vector<TNewsGroup> groups;
    QTreeWidgetItem* root = RootNode();
    for (int i = 0; i < root->childCount(); ++i)
        groups.push_back({root->child(i)->text(0).toStdString(), FilterOf(root->child(i)).toStdString()});
    // Writes the groups in tree order, which is sorted by name; a failure is only logged, and only
    // if WriteToLog is set.
    if (!SaveNewsGroups(groups) && store_.WriteToLog) store_.WriteToLog("The news groups cannot be saved.");
}

void TFrmNews::SelectGroup() {
    QTreeWidgetItem* node = TreeGroups->currentItem();
    const bool on_root = node == RootNode();
    // Add is enabled only on the root, the other commands only on a group; with no current item
    // all four are disabled.
    ItmAdd->setEnabled(node && on_root);
    for (QAction* group_command : {ItmDelete, ItmRename, ItmProperties}) group_command->setEnabled(node && !on_root);
    const std::string filter = node ? FilterOf(node).toStdString() : std::string();
    TNewsCursor& view = store_.TblNewsDbfView;
    // The view is refiltered only if the filter text or the filtered state differs, then goes to
    // the last record; the root gives an empty filter and no filtering.
    if (filter != store_.NewsFilter() || view.Filtered() != (node && !on_root)) {
        store_.SetNewsFilter(filter);
        view.SetFiltered(node && !on_root);
        view.Last();
        ViewChanged();
    }
    // Runs in every case, so the body pane matches the current record.
    store_.TblNewsDbfViewAfterScroll();
}

void TFrmNews::ItmAddClick() {
    TFrmFilter dialog;
    // A new group starts from a dialog reset to the current year.
    dialog.Reset(CurrentYear());
    if (!RunFilterDialog(dialog)) return;
    QTreeWidgetItem* node = AddGroupNode(QString::fromStdString(BuildGroupName(dialog)),
                                         QString::fromStdString(BuildFilter(dialog)));
    // Expanded so the new child is visible before it is edited.
    TreeGroups->expandAll();
    {
        // The filter takes effect when the user next selects the group.
        const QSignalBlocker quiet(TreeGroups);
        TreeGroups->setCurrentItem(node);
    }
    SaveGroups();
    // Saved before the in-place edit; a rename made there is saved again through itemChanged.
    TreeGroups->editItem(node);
}

void TFrmNews::ItmDeleteClick() {
    QTreeWidgetItem* node = TreeGroups->currentItem();
    if (!node || node == RootNode()) return;
    if (!platform::Prompter().Confirm("news-delete-group",
                                      "Are you sure you want to delete \"" + node->text(0).toStdString() + "\" group?",
                                      false))
        return;
    {
        const QSignalBlocker quiet(TreeGroups);
        // Deleted with signals blocked; the SelectGroup call below then updates the filter and the
        // commands for whatever item is now current.
        delete node;
    }
    SaveGroups();
    SelectGroup();
}

void TFrmNews::ItmRenameClick() {
    QTreeWidgetItem* node = TreeGroups->currentItem();
    if (node && node != RootNode()) TreeGroups->editItem(node);
}

void TFrmNews::ItmPropertiesClick() {
    QTreeWidgetItem* node = TreeGroups->currentItem();
    if (!node || node == RootNode()) return;
    TFrmFilter dialog;
    // The dialog is filled by parsing the group's stored filter.
    LoadFilterDialog(dialog, FilterOf(node).toStdString(), CurrentYear());
    if (!RunFilterDialog(dialog)) return;
    {
        const QSignalBlocker quiet(TreeGroups);
        // Blocked so the filter change does not count as a rename; SelectGroup then applies the
        // new filter at once.
        node->setData(0, kFilterRole, QString::fromStdString(BuildFilter(dialog)));
    }
    SaveGroups();
    SelectGroup();
}

// ---- the window

void TFrmNews::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Only the first activation selects the root; currentItemChanged then runs SelectGroup and
    // shows the unfiltered view.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && first_activation_) {
        first_activation_ = false;
        TreeGroups->setCurrentItem(RootNode());
    }
}

void TFrmNews::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // The base class runs first; then the placement is stored and the Closed callback, if set, is
    // called.
    platform::StoreWidgetPlacement(*this, kFormStorageKey);
    if (Closed) Closed();
}
