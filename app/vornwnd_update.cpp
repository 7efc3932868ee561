// The main window's part of the self-update and the Help menu's "Contents": UpdateLan1
// wired to the log, the options page and the close sequence; the first show's check.
#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include "app/vornwnd.h"
#include "platform/prompter.h"

void TVornWnd::ConnectUpdate() {
    UpdateLan1.LocalVersion = App.GetAppVersion();
    UpdateLan1.ApplicationTitle = "Vorn";
    UpdateLan1.Log = [this](const std::string& line) { Log(line); };
    UpdateLan1.BusyCursor = [this](bool busy) { BusyCursor(busy); };
    UpdateLan1.StatusLabel = [this](const std::string& text) { FrmItemsList.LblUpdateStatus = text; };
    // The installer has started: this copy closes without asking.
    UpdateLan1.Terminate = [this] {
        ConfirmClose = false;
        Close();
    };
    FrmItemsList.LoadUpdateSettings = [this] {
        UpdateLan1.LoadSettings();
        return TAutoUpgradeSettings{UpdateLan1.UseLan, UpdateLan1.LanPath, UpdateLan1.UseFtp, UpdateLan1.FtpPath};
    };
    FrmItemsList.SaveUpdateSettings = [this](const TAutoUpgradeSettings& settings) {
        UpdateLan1.UseLan = settings.UseLan;
        UpdateLan1.LanPath = settings.LanPath;
        UpdateLan1.UseFtp = settings.UseFtp;
        UpdateLan1.FtpPath = settings.FtpPath;
        UpdateLan1.SaveSettings();
    };
    FrmItemsList.CheckForUpdates = [this] { return UpdateLan1.Execute(true); };
}

void TVornWnd::CheckForUpdatesAtStart() { UpdateLan1.Execute(false); }

std::string TVornWnd::ContentsPath() {
    const QString folder = QCoreApplication::applicationDirPath();
    // Installed, README.md sits beside bin/; in a build it is copied beside the program.
    for (const QString& path : {folder + "/README.md", folder + "/../README.md"})
        if (QFileInfo(path).isFile()) return QFileInfo(path).absoluteFilePath().toStdString();
    return (folder + "/README.md").toStdString();
}

void TVornWnd::ItmContentsClick() {
    const std::string path = ContentsPath();
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
        platform::Prompter().Information("contents-missing", "The help file '" + path + "' is missing.");
        return;
    }
    const std::string url = QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
    if (!OpenDocument || !OpenDocument(url)) Log("Help: open " + url + " to read the program's documentation.");
}
