// The statistics, about and splash windows: counters formatted and refreshed while the
// window is open, the version from the build shown as a.b.d with the legal notice.
#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QProcess>

#include "app/program_version.h"
#include "app/windows/info_windows.h"
#include "tests/app/windows/window_fixture.h"

namespace windows_test {
namespace {

class InfoWindowsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Counters are formatted with the default locale, so setting US English makes 1234567 read
        // "1,234,567" whatever the machine's own locale is.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        // Resets the default to the C locale so the English grouping does not carry into later
        // tests.
        QLocale::setDefault(QLocale::c());
        WindowTest::TearDown();
    }
    static QString LabelText(QWidget& window, const char* name) {
        auto* label = window.findChild<QLabel*>(name);
        // A missing label gives the text "<no Lbl...>" instead of dereferencing null, so the
        // failing expectation names the label it looked for.
        return label ? label->text() : QString("<no %1>").arg(name);
    }
};

TEST_F(InfoWindowsTest, CountersShowTheirRunningValuesWhileTheWindowIsOpen) {
    TVornWindow& window = Open();
    TVornWnd& wnd = window.Wnd();
    wnd.BarsReceived = 1234567;
    wnd.RealtimeRecordCount = 12;
    wnd.DeviceRecordCount = 1000;
    // Triggering the menu action is what opens the statistics window and starts its refresh timer.
    window.findChild<QAction*>("ItmCounters")->trigger();
    TFrmStat& stat = window.FrmStat();
    EXPECT_TRUE(stat.isVisible());
    EXPECT_TRUE(stat.TmrStat.isActive());
    // The counters refresh once a second while the window is open.
    EXPECT_EQ(stat.TmrStat.interval(), 1000);
    EXPECT_EQ(LabelText(stat, "LblARRecords"), "1,234,567");
    EXPECT_EQ(LabelText(stat, "LblAHRecords"), "12");
    EXPECT_EQ(LabelText(stat, "LblARBytes"), "0");  // offline: nothing since the last connect
    EXPECT_EQ(LabelText(stat, "LblASBytes"), "0");
    EXPECT_EQ(LabelText(stat, "LblSRecords"), "1,000");

    wnd.BarsReceived = 1234999;
    // Runs the timer's handler at once instead of waiting a second, so the new BarsReceived shows
    // without a delay in the test.
    stat.TmrStatTimer();
    EXPECT_EQ(LabelText(stat, "LblARRecords"), "1,234,999");

    stat.reject();  // Esc
    EXPECT_FALSE(stat.isVisible());
    // Closing the window also stops its timer.
    EXPECT_FALSE(stat.TmrStat.isActive());
}

TEST_F(InfoWindowsTest, AboutAndSplashShowTheVersionAsFirstSecondAndLastNumber) {
    TVornWindow& window = Open();
    window.Wnd().App.SetAppVersion("4.2.0.4");
    TFrmAbout about(window.Wnd(), "Vorn");
    EXPECT_EQ(LabelText(about, "Lbl1").toStdString(), std::string("version 4.2.4\n") + kLegalNotice);
    EXPECT_EQ(LabelText(about, "Lbl0"), "Vorn");
    EXPECT_EQ(LabelText(about, "LblWarning").toStdString(), kLegalWarning);
    TFrmSplash splash(window.Wnd());
    EXPECT_EQ(splash.Text().toStdString(), std::string("ver. 4.2.4\n") + kLegalNotice);
}

TEST_F(InfoWindowsTest, TheProgramPrintsTheBuildsVersion) {
    QProcess vorn;
    // Starts the built program from the helper folder and gives it 30 seconds to print and exit.
    vorn.start(QString::fromStdString(std::string(VORN_TEST_HELPER_DIR) + "/vorn"), {"--version"});
    ASSERT_TRUE(vorn.waitForFinished(30000));
    EXPECT_EQ(vorn.exitCode(), 0);
    // The whole standard output is compared, trailing newline included, so any extra text fails
    // the test.
    const std::string printed = vorn.readAllStandardOutput().toStdString();
    // The build's project version, a.b.c shown as it is.
    EXPECT_EQ(printed, std::string("vorn ") + VORN_VERSION + "\n" + kLegalNotice + "\n");
}

}  // namespace
}  // namespace windows_test
