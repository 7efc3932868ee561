#include "app/headless.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "app/command_line.h"
#include "app/headless_progress.h"
#include "app/pass_report_json.h"
#include "app/single_instance.h"
#include "app/vornwnd.h"
#include "platform/presence.h"
#include "platform/prompter.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

void OnSignal(int signal_number) {
    const char byte = static_cast<char>(signal_number);
    // Nothing else is safe here; the event loop picks the byte up.
    [[maybe_unused]] const ssize_t written = write(g_signal_pipe[1], &byte, 1);
}

// Takes the program's presence, waiting for another copy as long as "--wait-for-other="
// says. 0 once it is this run's; otherwise the status the run ends with, said on
// standard error.
int TakePresenceOrEnd(platform::TPresence& presence, const std::vector<std::string>& arguments) {
    int seconds = 0;
    if (!WaitForOtherSeconds(arguments, seconds)) {
        std::fprintf(stderr, "vorn: --wait-for-other= takes whole seconds from 0 to %d.\n", kMaxWaitForOtherSeconds);
        return kExitNothingToDo;
    }
    const auto waiting = [seconds] {
        std::fprintf(stderr, "vorn: another copy of this program is running; waiting up to %d s for it to end.\n",
                     seconds);
    };
    if (TakeProgramPresence(presence, seconds * 1000, waiting) == TInstance::Alone) return 0;
    std::fprintf(stderr, "vorn: %s Another copy is running; this run ends without downloading%s.\n",
                 kSingleInstanceText, seconds > 0 ? "" : " (--wait-for-other=SECONDS waits for it)");
    return kExitAlreadyRunning;
}

// The status of a run whose pass ended: whether it completed, and stored every item.
int PassStatus(const TVornWnd& wnd) {
    if (!wnd.LastPassCompleted()) return kExitFailed;
    return wnd.Report.ItemsFailed() > 0 ? kExitSomeItemsFailed : kExitPassCompleted;
}

// "--report FILE": the account of the last pass with the run's status, put in place at
// once; a file that cannot be written is said in the log and does not change the status.
void WriteReport(TVornWnd& wnd, const std::string& path, int status) {
    if (path.empty()) return;
    std::string error;
    if (!WriteFileAtomically(path, PassReportJson(wnd.Report, status, TPassReport::TClock::now()), error))
        wnd.App.WriteToLog(nullptr, "Cannot write the report '" + path + "': " + error);
}

}  // namespace

std::string UsageText() {
    return "Usage: vorn [--headless] [switches]\n"
           "\n"
           "Keeps MetaStock data folders up to date from a QDX data server.\n"
           "\n"
           "Switches (\"/\" or \"-\", letters in any case):\n"
           "  /u:<t><name>  account type letter (r real, d demo, c contest) and user name;\n"
           "                both are remembered\n"
           "  /p:<password> password (kept in memory only)\n"
           "  /s:<server>   server as host:port; remembered\n"
           "  /g            start a download ten seconds after start-up (with the account type,\n"
           "                user name and server given or remembered)\n"
           "  /f:<file>     also append every stored bar to this text file\n"
           "  /b:<n>        bars asked for per request, 1 to 32767 (default 512); a larger\n"
           "                number asks for 32767\n"
           "  /x            close the program after the first download pass\n"
           "  /u            also write the log to message.log\n"
           "  /d            publish the items for DDE clients\n"
           "  /t            time checking disabled\n"
           "  /v            (no effect)\n"
           "\n"
           "  --headless    run without a window: the log goes to standard error as well,\n"
           "                questions take their unattended answers (the close question\n"
           "                answers Yes); a line per item as it finishes and, during a long\n"
           "                item, its bars so far every 5 seconds (VORN_PROGRESS_SECONDS);\n"
           "                a summary after every pass. Exit status:\n"
           "                  0  the pass completed and stored every item\n"
           "                  1  the login or the pass failed\n"
           "                  2  no download was asked for\n"
           "                  3  another copy of the program runs\n"
           "                  4  the pass completed but some items failed\n"
           "                  128 + the signal's number (130 SIGINT, 143 SIGTERM) when a\n"
           "                  signal stopped it before a pass completed or during a pass\n"
           "  --report FILE with --headless: at the end of the run write the last pass's\n"
           "                account to FILE as JSON (per item its symbol, period, bars\n"
           "                stored, first and last bar stored and error; the totals and the\n"
           "                exit status), replacing the file in one step\n"
           "  --start-now   with /g: start the download at once instead of after ten seconds\n"
           "  --fast-download\n"
           "                with --headless: first fill the history of every active item\n"
           "                from the monthly archives of \"Fast download from:\" (setting\n"
           "                FAST, \"host\" or \"host:port\"), then run the pass of /g at once;\n"
           "                without /g the run ends after it with status 0 when it reached\n"
           "                the last item, 1 when it failed (server not found, connection\n"
           "                lost, a corrupted archive or month file), 128 + the signal's\n"
           "                number when a signal stopped it\n"
           "  --wait-for-other=SECONDS\n"
           "                with --headless: when another copy of the program runs (the\n"
           "                desktop or another unattended run), wait up to SECONDS (0 to\n"
           "                86400) for it to end; without it, or when it has not ended by\n"
           "                then, the run ends at once with exit status 3. Another value\n"
           "                ends the run with status 2\n"
           "  --version     the program's version and legal notice\n"
           "  --help        this text\n"
           "\n"
           "Settings live in ${XDG_CONFIG_HOME:-~/.config}/vorn/registry.reg (VORN_REGISTRY\n"
           "overrides); logs in ${XDG_STATE_HOME:-~/.local/state}/vorn/ (VORN_HOME overrides).\n";
}

int RunHeadless(int argc, char** argv, const std::vector<std::string>& arguments) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    // One copy at a time: two would write the same folders and catalogue files.
    platform::TPresence presence;
    if (const int refused = TakePresenceOrEnd(presence, arguments); refused != 0) return refused;

    const TReportFile report = ReportFileOf(arguments);
    if (report.Given && report.Path.empty()) {
        std::fprintf(stderr, "vorn: --report takes the file to write the report to.\n");
        return kExitNothingToDo;
    }

    TVornWnd wnd;
    platform::THeadlessPrompter prompter([&wnd](const std::string& line) { wnd.App.WriteToLog(nullptr, line); });
    platform::TScopedPrompter use_prompter(prompter);
    THeadlessProgress progress(wnd.Report, isatty(STDERR_FILENO) == 1);
    QObject::connect(&wnd.App, &TQDXApplication::LogLineWritten, &application,
                     [&progress](const QString& line) { progress.LogLine(line.toStdString()); });
    QTimer progress_timer;
    QObject::connect(&progress_timer, &QTimer::timeout, &application, [&progress] { progress.Tick(); });
    progress_timer.start(ProgressIntervalMs());

    int status = kExitPassCompleted;
    auto finish = [&](int code) {
        status = code;
        application.exit(code);
    };
    // A run of the fast download alone ends with its own status.
    std::optional<int> fast_status;
    QObject::connect(&wnd, &TVornWnd::Closed, &application,
                     [&] { finish(fast_status ? *fast_status : PassStatus(wnd)); });
    QObject::connect(&wnd, &TVornWnd::LoginFailed, &application, [&](int, bool retrying) {
        if (retrying) return;
        wnd.App.WriteToLog(nullptr, "Login failed.");
        wnd.ConfirmClose = false;
        wnd.Close();
        finish(kExitFailed);
    });
    QObject::connect(&wnd, &TVornWnd::SessionTerminated, &application, [&] {
        // With "x" the one pass is over; otherwise the timer tries again later.
        if (!wnd.CloseWhenDone && wnd.Timer2.isActive()) return;
        wnd.ConfirmClose = false;
        wnd.Close();
        finish(kExitFailed);
    });

    // SIGINT and SIGTERM close the program the orderly way: the store closed, the
    // settings saved, logged out.
    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }
    QSocketNotifier signal_notifier(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&signal_notifier, &QSocketNotifier::activated, &application, [&] {
        char byte = 0;
        int signal_number = SIGTERM;
        while (read(g_signal_pipe[0], &byte, 1) == 1) signal_number = static_cast<unsigned char>(byte);
        wnd.App.WriteToLog(nullptr, "Stopped by a signal.");
        // Success only for data that is complete: a run stopped while it logged in or in
        // the middle of a pass did not bring it.
        const bool completed = wnd.LastPassCompleted() && !wnd.PassInProgress();
        if (wnd.PassInProgress()) wnd.FinishDownload(TPassEnd::StoppedBySignal);
        wnd.ConfirmClose = false;
        wnd.Close();
        finish(completed ? PassStatus(wnd) : kExitStoppedBySignal + signal_number);
    });

    wnd.FormShow(arguments);
    wnd.Ms1Activate();
    wnd.NewsActivate();
    // "--start-now": a scheduler that starts the program when it wants the data has no
    // use for the ten seconds "/g" waits.
    const bool start_now = std::find(arguments.begin(), arguments.end(), "--start-now") != arguments.end();
    const bool fast = std::find(arguments.begin(), arguments.end(), kFastDownloadSwitch) != arguments.end();
    const bool go = wnd.Timer2.isActive();
    if (fast) {
        // The fast download first; the pass of "/g", when asked for, once it has ended.
        wnd.StopSchedule();
        QObject::connect(&wnd, &TVornWnd::HistoryRunEnded, &application, [&wnd, &fast_status, go](bool completed) {
            if (go) {
                wnd.Timer2.start(0);
                return;
            }
            fast_status = completed ? kExitPassCompleted : kExitFailed;
            wnd.ConfirmClose = false;
            wnd.Close();
        });
        QTimer::singleShot(0, &wnd, [&wnd] { wnd.ItmFastDownloadClick(); });
    } else if (start_now && go) {
        wnd.Timer2.start(0);
    }
    // A folder the receiving device fills keeps the run going without a download: the
    // device's bars are stored as they come, until a signal ends the run.
    const bool device_in_use = wnd.FrmItemsList.IsSourceActive(TFrmItemsList::kSourceRorUror);
    if (!wnd.Timer2.isActive() && !fast && !device_in_use) {
        wnd.App.WriteToLog(nullptr, "Nothing to do: add /g to start a download.");
        WriteReport(wnd, report.Path, kExitNothingToDo);
        return kExitNothingToDo;
    }
    if (!wnd.Timer2.isActive()) wnd.App.WriteToLog(nullptr, "Storing the receiving device's bars until stopped.");
    application.exec();
    WriteReport(wnd, report.Path, status);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    close(g_signal_pipe[0]);
    close(g_signal_pipe[1]);
    return status;
}
