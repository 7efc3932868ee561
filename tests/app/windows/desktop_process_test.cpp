// The program itself, started as the user starts it (the desktop, offscreen): one copy
// per user, unless a "TAppBuilder" window exists; the running copy closes on the
// companion's messages.
#include <QProcess>

#include <signal.h>

#include "app/windows/desktop.h"
#include "platform/presence.h"
#include "platform/registry.h"
#include "tests/app/windows/window_fixture.h"

namespace windows_test {
namespace {

constexpr int kProcessWaitMs = 30000;

class Vorn {
public:
    Vorn() {
        process_.setProgram(QString(VORN_TEST_HELPER_DIR) + "/vorn");
        process_.setReadChannel(QProcess::StandardError);
        process_.start();
        started_ = process_.waitForStarted(kProcessWaitMs);
    }
    ~Vorn() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(kProcessWaitMs);
    }
    bool started() const { return started_; }
    // Standard error up to and including a line holding the text; false when it ended first.
    bool WaitForError(const std::string& text) {
        for (;;) {
            errors_ += process_.readAllStandardError().toStdString();
            if (errors_.find(text) != std::string::npos) return true;
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(kProcessWaitMs)) {
                errors_ += process_.readAllStandardError().toStdString();
                return errors_.find(text) != std::string::npos;
            }
        }
    }
    // Sends the signal and returns the exit code, or -1 when it did not end normally.
    int Stop(int signal_number = SIGTERM) {
        ::kill(pid_t(process_.processId()), signal_number);
        return WaitExit();
    }
    int WaitExit() {
        if (!process_.waitForFinished(kProcessWaitMs) || process_.exitStatus() != QProcess::NormalExit) return -1;
        errors_ += process_.readAllStandardError().toStdString();
        return process_.exitCode();
    }
    // Whether the program has its SIGTERM handler in place (it is installed first thing).
    bool CatchesTerm() {
        QFile status(QString("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly)) return false;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("SigCgt:")) continue;
            const unsigned long long mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
            return (mask >> (SIGTERM - 1)) & 1;
        }
        return false;
    }
    const std::string& errors() const { return errors_; }

private:
    QProcess process_;
    bool started_ = false;
    std::string errors_;
};

class DesktopProcessTest : public WindowTest {
protected:
    bool WindowStateStored() {
        platform::TRegistry registry;
        return registry.KeyExists(TVornWindow::kFormStorageKey);
    }
};

TEST_F(DesktopProcessTest, ASecondCopyIsRefusedAndTheFirstClosesOnTheCompanionsMessages) {
    Vorn first;
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(WaitFor([] { return platform::WindowExists("TVornWnd"); }, kProcessWaitMs));

    Vorn second;
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.WaitForError("You can run only one instance of this program.")) << second.errors();
    // The message stays until it is answered; the signal ends the program there.
    EXPECT_EQ(second.Stop(), kExitAlreadyRunning);
    EXPECT_TRUE(platform::WindowExists("TVornWnd"));

    // The first copy closes without asking after "VornDisableAutoClose".
    ASSERT_TRUE(platform::SendMessage("TVornWnd", platform::kMsgDisableAutoClose));
    ASSERT_TRUE(platform::SendMessage("TVornWnd", platform::kMsgClose));
    EXPECT_EQ(first.WaitExit(), 0) << first.errors();
    EXPECT_FALSE(platform::WindowExists("TVornWnd"));
    EXPECT_TRUE(WindowStateStored());
}

TEST_F(DesktopProcessTest, WithATAppBuilderWindowAFurtherCopyStarts) {
    platform::TPresence vorn_window, app_builder;
    ASSERT_TRUE(vorn_window.Hold("TVornWnd"));
    ASSERT_TRUE(app_builder.Hold("TAppBuilder"));

    Vorn copy;
    ASSERT_TRUE(copy.started());
    ASSERT_TRUE(WaitFor([&] { return copy.CatchesTerm(); }, kProcessWaitMs));
    // The signal closes the main window the orderly way; a refused copy would end with
    // its own status and without a window to store.
    EXPECT_EQ(copy.Stop(), 0) << copy.errors();
    EXPECT_EQ(copy.errors().find("only one instance"), std::string::npos) << copy.errors();
    EXPECT_TRUE(WindowStateStored());
}

}  // namespace
}  // namespace windows_test
