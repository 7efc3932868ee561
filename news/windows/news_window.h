// TFrmNews: the news window ("News"), a thin view of the news store (TNewsStore). It
// shows the store's view cursor as a title list, the selected message's body under a
// banner, and the tree of news groups ("All" and the user's groups from the registry);
// selecting a group sets the store's news filter. It is the store's TNewsPane: the store
// tells it what to show and asks it whether it is visible and whether a double click is
// waiting for a body.
//
// The group commands ("&Group" menu and the tree's popup) keep the registry copy of the
// groups current after every change. The group dialog is run through RunFilterDialog,
// which tests replace; questions go through the prompter.
//
// Main thread only. The store belongs to the main window and outlives this window; the
// window detaches itself from the store when it is destroyed.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <string>

#include "news/news_groups.h"
#include "news/news_store.h"

class QAction;
class QDockWidget;
class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class TMessageWindow;
class TNewsBrowser;
class TNewsListModel;

class TFrmNews : public QMainWindow, public TNewsPane {
    Q_OBJECT

public:
    explicit TFrmNews(TNewsStore& store, QWidget* parent = nullptr);
    ~TFrmNews() override;

    // ---- TNewsPane
    bool IsVisible() const override;
    void SetBannerText(const std::string& text) override;
    void ShowBanner(bool banner, const std::string& body) override;
    bool DetailPending() const override { return show_detail_pending_; }
    void SetDetailPending(bool pending) override { show_detail_pending_ = pending; }
    void OpenMessage(const std::string& caption, const std::string& text) override;
    void ViewChanged() override;

    // ---- groups
    void LoadGroups();
    void SaveGroups();
    // Applies the selected node's filter and sets the group commands' states.
    void SelectGroup();
    void ItmAddClick();
    void ItmDeleteClick();
    void ItmRenameClick();
    void ItmPropertiesClick();
    // The tree's root "All" and the group nodes under it.
    QTreeWidgetItem* RootNode() const;
    // The group node named name, or null.
    QTreeWidgetItem* GroupNode(const QString& name) const;

    // ---- the list and the body
    // The list's row made current (as a click does): the store shows its body.
    void SelectRow(int row);
    void GrdTitlesDblClick(int row);
    // The message window opened last (it frees itself when closed).
    TMessageWindow* LastMessageWindow() const;

    // The group dialog, modal; true on OK. By default a TFilterDialog.
    std::function<bool(TFrmFilter&)> RunFilterDialog;
    // "&Options" under "&Window": the main window shows its options dialog.
    std::function<void()> ShowOptions;
    // The window closed: the main menu's "&News" loses its check mark.
    std::function<void()> Closed;

    QTreeWidget* TreeGroups = nullptr;
    QTableView* GrdTitles = nullptr;
    QPushButton* PnlClick = nullptr;
    TNewsBrowser* EdtBody = nullptr;
    QDockWidget* PnlGroups = nullptr;
    QAction* ItmAdd = nullptr;
    QAction* ItmDelete = nullptr;
    QAction* ItmRename = nullptr;
    QAction* ItmProperties = nullptr;
    QAction* ItmGroups = nullptr;
    QAction* ItmOptions = nullptr;
    QAction* ItmContents = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildMenus();
    void BuildGroups();
    void BuildBody(QWidget* parent);
    // The filter a node carries ("" for the root).
    static QString FilterOf(const QTreeWidgetItem* node);
    QTreeWidgetItem* AddGroupNode(const QString& name, const QString& filter);
    // The list's selection follows the view cursor without moving it again.
    void FollowCursor();

    TNewsStore& store_;
    TNewsListModel* model_ = nullptr;
    QPointer<TMessageWindow> last_message_;
    bool show_detail_pending_ = false;
    bool first_activation_ = true;
    bool following_cursor_ = false;
};
