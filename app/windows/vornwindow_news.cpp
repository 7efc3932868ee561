// The main window's news window: "&News" shows it while checked and closes it when
// unchecked (closing the window clears the check); the window's "&Options" opens the
// options dialog; it hides with the main window into the tray and comes back with it.
#include "app/windows/vornwindow.h"
#include "news/windows/news_window.h"

void TVornWindow::BuildNews() {
    FrmNews = new TFrmNews(wnd_.News, this);
    FrmNews->Closed = [this] { ItmNews->setChecked(false); };
    FrmNews->ShowOptions = [this] { ItmOptionsClick(); };
    connect(ItmNews, &QAction::triggered, this, &TVornWindow::ItmNewsClick);
}

void TVornWindow::ItmNewsClick() {
    if (ItmNews->isChecked()) {
        FrmNews->show();
        FrmNews->raise();
    } else {
        FrmNews->hide();
    }
}

void TVornWindow::NewsFollowMainWindow(bool shown) {
    if (!ItmNews->isChecked()) return;
    FrmNews->setVisible(shown);
}
