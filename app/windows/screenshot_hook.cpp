/*
 * Runs the documentation screenshots as a small state machine that a 20 ms timer polls. step_ 0
 * waits for the main window to be visible. Step 2 waits for a running pass with an active item, an
 * item text and at least 20 percent. Step 4 waits for the first pass to end. In steps 1, 3 and 5 a
 * delayed shot is already scheduled, so Check does nothing. Each shot waits on a single-shot timer
 * so the window can paint first. After the last main-window picture the polling stops, and
 * TakeDialogs chains the two dialog pictures before closing.
 */
#include "app/windows/screenshot_hook.h"

#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>

#include <cstdio>

#include "app/windows/item_grid.h"
#include "app/windows/status_bar.h"
#include "app/windows/vornwindow.h"
#include "catalogue/windows/login_dialog.h"
#include "catalogue/windows/options_dialog.h"

namespace {

// Time for a window to be laid out and painted before it is photographed.
constexpr int kSettleMs = 400;
// How far the pass has come when it is photographed.
constexpr int kDownloadShotPercent = 20;

}  // namespace

TScreenshotHook::TScreenshotHook(TVornWindow& window, QString folder)
    : QObject(&window), window_(window), folder_(std::move(folder)), poll_(new QTimer(this)) {
    // mkpath also creates missing parent folders. Its result is not checked, so a failure shows up
    // only as "NOT saved" lines from Save.
    QDir().mkpath(folder_);
    poll_->setInterval(20);
    connect(poll_, &QTimer::timeout, this, &TScreenshotHook::Check);
    poll_->start();
}

void TScreenshotHook::Save(QWidget& widget, const QString& name) {
    const QString path = QDir(folder_).filePath(name);
    // grab renders the widget into a pixmap, and save picks the image format from the name's .png
    // suffix.
    const bool saved = widget.grab().save(path);
    std::fprintf(stderr, "vorn: screenshot %s %s\n", saved ? "saved" : "NOT saved", path.toLocal8Bit().constData());
}

void TScreenshotHook::Check() {
    TVornWnd& wnd = window_.Wnd();
    switch (step_) {
        case 0:
            if (!window_.isVisible()) return;
            // Step 1 keeps later polls out of this case while the settle timer runs.
            step_ = 1;
            QTimer::singleShot(kSettleMs, this, [this] {
                // A first start without a data folder has nothing to download: its
                // hint is the picture.
                if (window_.Grid().NoFolderHint().isVisible()) {
                    poll_->stop();
                    Save(window_, "first-start.png");
                    CloseWindow();
                    return;
                }
                Save(window_, "main-start.png");
                step_ = 2;
            });
            return;
        case 2:
            // Part way into the pass, so the status bar has something to show.
            if (wnd.PassesEnded() >= 1) {
                std::fprintf(stderr, "vorn: screenshot main-download.png NOT taken: the pass ended first\n");
                // Jumping to step 4 still lets the after-pass and dialog pictures be taken.
                step_ = 4;
                return;
            }
            if (!window_.Gif1Animating() || wnd.ActiveItemKey.empty() || window_.Status().Item().text().isEmpty() ||
                window_.Status().Progress().value() < kDownloadShotPercent)
                return;
            step_ = 3;
            QTimer::singleShot(kSettleMs / 2, this, [this] {
                Save(window_, "main-download.png");
                step_ = 4;
            });
            return;
        case 4:
            if (wnd.PassesEnded() < 1) return;
            step_ = 5;
            // Nothing after step 5 needs polling; the rest runs from chained single-shot timers.
            poll_->stop();
            QTimer::singleShot(kSettleMs, this, [this] {
                Save(window_, "main-after.png");
                TakeDialogs();
            });
            return;
        default:
            return;
    }
}

void TScreenshotHook::CloseWindow() {
    // Clearing ConfirmClose before close() lets an unattended run end without a question.
    window_.Wnd().ConfirmClose = false;
    window_.close();
}

void TScreenshotHook::TakeDialogs() {
    TVornWnd& wnd = window_.Wnd();
    auto* options = new TOptionsDialog(wnd.FrmItemsList, &window_);
    options->show();
    // The options dialog is hidden and deleted only after its picture, and the login dialog opens
    // only then, so each picture shows one dialog.
    QTimer::singleShot(kSettleMs, this, [this, options, &wnd] {
        Save(*options, "options.png");
        options->hide();
        options->deleteLater();
        // The login model is loaded before the dialog is built on it.
        wnd.FrmILogin.LoadFromRegistry();
        auto* login = new TLoginDialog(wnd.FrmILogin, &window_);
        login->show();
        QTimer::singleShot(kSettleMs, this, [this, login] {
            Save(*login, "login.png");
            login->hide();
            login->deleteLater();
            CloseWindow();
        });
    });
}
