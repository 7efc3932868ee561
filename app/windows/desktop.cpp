#include "app/windows/desktop.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "app/windows/info_windows.h"
#include "app/windows/screenshot_hook.h"
#include "app/windows/vornwindow.h"
#include "catalogue/windows/input_date_dialog.h"
#include "platform/presence.h"
#include "platform/widgets/widget_prompter.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    // Nothing else is safe here; the event loop picks the byte up.
    [[maybe_unused]] const ssize_t written = write(g_signal_pipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the program the orderly way, without the close question: the
// store closed, the settings saved, logged out. on_signal runs on the event loop.
class TSignalWatch {
public:
    template <typename Handler>
    explicit TSignalWatch(Handler on_signal) {
        if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [on_signal] {
            char byte = 0;
            while (read(g_signal_pipe[0], &byte, 1) == 1) {
            }
            on_signal();
        });
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }
    ~TSignalWatch() {
        if (!notifier_) return;
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        notifier_.reset();
        close(g_signal_pipe[0]);
        close(g_signal_pipe[1]);
    }
    TSignalWatch(const TSignalWatch&) = delete;
    TSignalWatch& operator=(const TSignalWatch&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

int RunDesktop(int argc, char** argv, const std::vector<std::string>& arguments) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Vorn");
    QApplication::setApplicationDisplayName("Vorn");
    // The program ends when its main window has closed, not when a dialog does while
    // the main window sits in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    TVornWindow* window = nullptr;
    // A signal while the program still starts: the refusal box of a further copy ends at
    // once, and a starting copy closes the orderly way as soon as its window exists.
    bool stop_requested = false;
    TSignalWatch signals_watch([&] {
        if (window == nullptr) {
            stop_requested = true;
            QApplication::exit(kExitAlreadyRunning);
            return;
        }
        window->Wnd().ConfirmClose = false;
        window->close();
    });

    platform::TPresence presence;
    // A running "TAppBuilder" lets a further copy start, without the class.
    if (TakeProgramPresence(presence, 0) == TInstance::OtherRuns && !platform::WindowExists("TAppBuilder")) {
        std::fprintf(stderr, "vorn: %s\n", kSingleInstanceText);
        std::fflush(stderr);
        platform::TWidgetPrompter prompter;
        prompter.Information("single-instance", kSingleInstanceText, "Vorn");
        return kExitAlreadyRunning;
    }

    TVornWnd wnd;
    TFrmSplash splash(wnd);
    splash.show();
    QApplication::processEvents();
    TVornWindow main_window(wnd, arguments);
    window = &main_window;
    platform::TWidgetPrompter prompter(&main_window);
    // Dates are asked for in the "Input date" dialog rather than as plain text.
    InstallInputDateDialog(prompter);
    platform::TScopedPrompter use_prompter(prompter);
    QObject::connect(&presence, &platform::TPresence::MessageReceived, &main_window, &TVornWindow::PresenceMessage);
    QObject::connect(&wnd, &TVornWnd::Closed, &application, [] { QApplication::exit(0); }, Qt::QueuedConnection);

    std::unique_ptr<TScreenshotHook> screenshots;
    if (const char* folder = std::getenv("VORN_SCREENSHOT_DIR"); folder != nullptr && *folder != '\0')
        screenshots = std::make_unique<TScreenshotHook>(main_window, QString::fromLocal8Bit(folder));

    main_window.show();
    splash.finish(&main_window);
    if (stop_requested) {
        wnd.ConfirmClose = false;
        QTimer::singleShot(0, &main_window, [&main_window] { main_window.close(); });
    }
    const int status = QApplication::exec();
    window = nullptr;
    return status;
}
