// The desktop's self-update and help: a newer signed version found at the first show is
// announced by the confirmation window, whose answers reach the settings; Help,
// "Contents" opens the README beside the program through the desktop's URL handler.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QUrl>

#include <sys/stat.h>

#include <fstream>

#include "settings/reg.h"
#include "tests/app/windows/window_fixture.h"
#include "tests/support/test_signer.h"
#include "update/windows/update_windows.h"

// Takes the URLs the desktop would open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // Every URL handed to open, in the order it came.
    QList<QUrl> Opened;

public slots:
    // QDesktopServices::setUrlHandler calls this slot by the name "open" for each file URL the
    // desktop would otherwise open.
    void open(const QUrl& url) { Opened << url; }
};

namespace windows_test {
namespace {

class UpdateDesktopTest : public WindowTest {
protected:
    // Each test starts from a folder whose catalogue holds one EURUSD M5 item.
    void SetUp() override {
        WindowTest::SetUp();
        UseFolder();
        WriteCatalogue({NewItem("EURUSD", "M5", 300)});
    }
    // Writes one value under the updater's default settings entry, asserting that the write took.
    void Reg(const char* name, const std::string& value) {
        ASSERT_TRUE(settings::RegWriteString(settings::HKEY_CURRENT_USER, TUpdateLan::kDefaultRegEntry, name, value));
    }
    std::string RegRead(const char* name) {
        return settings::RegReadString(settings::HKEY_CURRENT_USER, TUpdateLan::kDefaultRegEntry, name);
    }
    // Looks through the top-level widgets and skips hidden ones, so nullptr means no confirmation
    // window is on screen.
    static TFrmUpdateConfirm* ConfirmWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* confirm = qobject_cast<TFrmUpdateConfirm*>(widget); confirm && confirm->isVisible()) return confirm;
        return nullptr;
    }
};

TEST_F(UpdateDesktopTest, ContentsOpensTheReadmeBesideTheProgram) {
    TVornWindow& window = Open();
    UrlRecorder recorder;
    // The recorder takes file URLs in place of the desktop, and the handler is removed before any
    // assertion, so a failed assertion cannot leave it installed.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    auto* contents = window.findChild<QAction*>("ItmContents");
    ASSERT_NE(contents, nullptr);
    ASSERT_TRUE(contents->isEnabled());
    contents->trigger();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(recorder.Opened.size(), 1);
    const QString readme = QCoreApplication::applicationDirPath() + "/README.md";
    EXPECT_EQ(recorder.Opened[0], QUrl::fromLocalFile(readme));
    std::ifstream file(readme.toStdString());
    std::string first_line;
    std::getline(file, first_line);
    EXPECT_EQ(first_line, "# Vorn");
    // The README opens without any question to the user.
    EXPECT_TRUE(prompter_.Asked().empty());
}

TEST_F(UpdateDesktopTest, ANewerSignedVersionIsAnnouncedAtTheFirstShowAndNoCanSwitchTheChecksOff) {
    // A shared folder that offers version 99.0.0, with an archive signed by a test key whose
    // public half is written beside it.
    const std::string offered = home_ / "share";
    ASSERT_EQ(::mkdir(offered.c_str(), 0755), 0);
    vorn_test::TestSigner signer;
    signer.WritePublicKey(home_ / "key.pem");
    std::ofstream(offered + "/vorn.inf") << "99.0.0\n";
    std::ofstream(offered + "/vorn.tar.gz") << "archive";
    std::ofstream(offered + "/vorn.tar.gz").flush();
    signer.SignFile(offered + "/vorn.tar.gz");
    // Turns on the LAN check and points it at the share and the key.
    Reg("UseLan", "1");
    Reg("LanPath", offered);
    Reg("KeyFile", home_ / "key.pem");

    // The check at the first show has already put the confirmation window up by the time Open
    // returns.
    Open();
    TFrmUpdateConfirm* confirm = ConfirmWindow();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), "Confirm");
    EXPECT_EQ(confirm->findChild<QLabel*>("LblMessage")->text().toStdString(),
              "Local version " + wnd_->App.GetAppVersion() + " LAN remote version 99.0.0\n" +
                  "Would you like to upgrade your installation?");
    EXPECT_EQ(confirm->TrayIcon()->toolTip(), "Vorn - newer version available.");
    EXPECT_TRUE(wnd_->UpdateLan1.NewVersionShown());

    // With "don't check" ticked, No turns off both the LAN and the FTP checks in the settings and
    // clears the shown mark.
    confirm->findChild<QCheckBox*>("EdtDontCheck")->setChecked(true);
    QTest::mouseClick(confirm->findChild<QPushButton*>("BtnNo"), Qt::LeftButton);
    EXPECT_FALSE(wnd_->UpdateLan1.NewVersionShown());
    EXPECT_EQ(RegRead("UseLan"), "0");
    EXPECT_EQ(RegRead("UseFtp"), "0");
}

}  // namespace
}  // namespace windows_test

#include "update_desktop_test.moc"
