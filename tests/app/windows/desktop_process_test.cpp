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
    explicit Vorn(const std::vector<std::string>& arguments = {}) {
        process_.setProgram(QString(VORN_TEST_HELPER_DIR) + "/vorn");
        QStringList list;
        for (const std::string& argument : arguments) list << QString::fromStdString(argument);
        process_.setArguments(list);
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
    // The desktop copy, started and holding the program's presence.
    void StartDesktop(std::unique_ptr<Vorn>& desktop) {
        desktop = std::make_unique<Vorn>();
        ASSERT_TRUE(desktop->started());
        ASSERT_TRUE(WaitFor([] { return platform::WindowExists("TVornWnd"); }, kProcessWaitMs));
    }
    // Closes the desktop copy the way a companion program does.
    static void CloseDesktop(Vorn& desktop) {
        ASSERT_TRUE(platform::SendMessage("TVornWnd", platform::kMsgDisableAutoClose));
        ASSERT_TRUE(platform::SendMessage("TVornWnd", platform::kMsgClose));
        EXPECT_EQ(desktop.WaitExit(), 0) << desktop.errors();
    }
    // An unattended pass of the data folder's one item.
    void PrepareDownload() {
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\n");
        bars_ = MinuteBars(2024, 3, 11, 9, 0, 120);
        WriteBars("EURUSD", "M1", bars_);
        UseFolder();
        WriteCatalogue({NewItem("EURUSD", "M1", 60)});
        ASSERT_NO_FATAL_FAILURE(StartServer());
    }
    std::vector<std::string> Unattended(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = Arguments({"/g", "/x"});
        args.insert(args.begin(), "--headless");
        args.push_back("--start-now");
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::vector<CsvBar> bars_;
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

// A scheduled run beside the desktop would make two writers of one folder.
TEST_F(DesktopProcessTest, AnUnattendedRunBesideTheDesktopEndsAtOnceWithItsOwnStatus) {
    ASSERT_NO_FATAL_FAILURE(PrepareDownload());
    std::unique_ptr<Vorn> desktop;
    ASSERT_NO_FATAL_FAILURE(StartDesktop(desktop));

    for (const char* wait : {"", "--wait-for-other=1"}) {
        SCOPED_TRACE(wait);
        std::vector<std::string> args = Unattended();
        if (*wait != '\0') args.push_back(wait);
        Vorn unattended(args);
        ASSERT_TRUE(unattended.started());
        EXPECT_EQ(unattended.WaitExit(), kExitAlreadyRunning) << unattended.errors();
        EXPECT_NE(unattended.errors().find("You can run only one instance of this program."), std::string::npos)
            << unattended.errors();
        EXPECT_EQ(unattended.errors().find("Stop download."), std::string::npos) << unattended.errors();
    }
    EXPECT_TRUE(platform::WindowExists("TVornWnd"));
    EXPECT_FALSE(metastock::FolderFileExists(folder_, "MASTER")) << "a refused run wrote the folder";
    ASSERT_NO_FATAL_FAILURE(CloseDesktop(*desktop));
}

TEST_F(DesktopProcessTest, AnUnattendedRunToldToWaitStartsOnceTheDesktopHasClosed) {
    ASSERT_NO_FATAL_FAILURE(PrepareDownload());
    std::unique_ptr<Vorn> desktop;
    ASSERT_NO_FATAL_FAILURE(StartDesktop(desktop));

    Vorn unattended(Unattended({"--wait-for-other=120"}));
    ASSERT_TRUE(unattended.started());
    ASSERT_TRUE(unattended.WaitForError("waiting")) << unattended.errors();
    ASSERT_NO_FATAL_FAILURE(CloseDesktop(*desktop));
    EXPECT_EQ(unattended.WaitExit(), 0) << unattended.errors();
    EXPECT_NE(unattended.errors().find("Stop download."), std::string::npos) << unattended.errors();
    app_test::ExpectSameBars(Stored("EURUSD_M1"), Expected(bars_, 60, 0.001));
}

TEST_F(DesktopProcessTest, AWaitThatIsNoNumberOfSecondsIsRefused) {
    for (const char* wait : {"--wait-for-other=", "--wait-for-other=soon", "--wait-for-other=-5",
                             "--wait-for-other=86401"}) {
        SCOPED_TRACE(wait);
        Vorn unattended({"--headless", "/g", "/x", wait});
        ASSERT_TRUE(unattended.started());
        EXPECT_EQ(unattended.WaitExit(), 2) << unattended.errors();
        EXPECT_NE(unattended.errors().find("--wait-for-other"), std::string::npos) << unattended.errors();
    }
}

}  // namespace
}  // namespace windows_test
