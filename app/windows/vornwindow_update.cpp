// The desktop's part of the self-update and of Help, "Contents": the confirmation window
// announces a newer version, the desktop's URL handler opens the README.
#include <QAction>
#include <QDesktopServices>
#include <QUrl>

#include "app/windows/vornwindow.h"
#include "update/windows/update_windows.h"

void TVornWindow::BuildUpdate() {
    wnd_.UpdateLan1.Announce = [this](const TUpdateAnnouncement& announcement) {
        TFrmUpdateConfirm::Show(wnd_.UpdateLan1, announcement, this);
    };
    wnd_.OpenDocument = [](const std::string& url) {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
    connect(ItmContents, &QAction::triggered, this, [this] { wnd_.ItmContentsClick(); });
}
