// The session's windows on a session without a server: the login window follows its
// model and refuses a bad port, the profiles window lists and closes, the details
// window shows text and takes its page file with it.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "qdx/session/qdxsck.h"
#include "qdx/windows/session_windows.h"
#include "tests/support/temp_folder.h"

namespace {

// Redirects the registry and home folder into a temporary folder and installs a scripted prompter,
// so message boxes are recorded for inspection instead of waiting for a user.
class SessionWindowsTest : public ::testing::Test {
protected:
    // Members start in declaration order: temp_ before the environment overrides that use its
    // path, prompter_ before the guard that installs it, and the session before the windows built
    // on it.
    SessionWindowsTest()
        : registry_env_("VORN_REGISTRY", temp_ / "registry.reg"),
          home_env_("VORN_HOME", temp_ / "home"),
          guard_(prompter_) {
        sck_.Settings.Caption = "QDX Vorn";
        sck_.Settings.ShowAccType = atRDC;
    }

    template <typename T>
    T* Find(QWidget* window, const char* name) {
        // A missing widget fails the test and names the widget.
        T* widget = window->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    vorn_test::TempFolder temp_;
    vorn_test::ScopedEnv registry_env_;
    vorn_test::ScopedEnv home_env_;
    platform::TScriptedPrompter prompter_;
    platform::TScopedPrompter guard_;
    TQDXSck sck_;
    // Building the windows registers them as the session's Views; holding them in a unique_ptr
    // lets a test destroy them before the session.
    std::unique_ptr<TQDXSessionWindows> windows_ = std::make_unique<TQDXSessionWindows>(sck_);
};

TEST_F(SessionWindowsTest, TheLoginWindowShowsItsModelAndRefusesABadPort) {
    EXPECT_EQ(sck_.Views, windows_.get());
    sck_.Settings.UserName = "tester";
    // Creating the form through the session shows its window through Views, filled in from
    // Settings.
    TQDXLoginForm* form = sck_.CreateLoginForm();
    TQDXLoginWindow* window = windows_->LoginWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "QDX Vorn");
    EXPECT_EQ(Find<QLineEdit>(window, "UserName")->text(), "tester");
    EXPECT_EQ(Find<QLineEdit>(window, "Password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Find<QComboBox>(window, "AccType")->count(), 3);

    QLineEdit* server = Find<QComboBox>(window, "Server")->lineEdit();
    server->clear();
    // Each keystroke updates the form's Server field as it is typed.
    QTest::keyClicks(server, "127.0.0.1:http backup");
    EXPECT_EQ(form->Server, "127.0.0.1:http backup");
    // The port after the first address is not a number, so OK raises one prompt with this id,
    // naming only that address, and the window stays open with OK usable again.
    QTest::mouseClick(Find<QPushButton>(window, "BtnOk"), Qt::LeftButton);
    const auto boxes = prompter_.AskedWithId("login-invalid-port");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Prompt.Text, "Invalid port in address '127.0.0.1:http'.");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Find<QPushButton>(window, "BtnOk")->isEnabled());

    // Disabled by the session, the fields follow.
    form->EnableFields(false);
    // The fields and buttons follow the form's enabled state.
    EXPECT_FALSE(Find<QLineEdit>(window, "UserName")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(window, "BtnOk")->isEnabled());
    form->EnableFields(true);

    // Cancel hides both the model and its window.
    QTest::mouseClick(Find<QPushButton>(window, "BtnCancel"), Qt::LeftButton);
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SessionWindowsTest, TheProfilesWindowListsAndClosesThroughItsModel) {
    // The list starts with a "<not listed>" entry, so the checked-in profile sits at row 1 and
    // Selected takes that row number unchanged.
    sck_.CheckInProfiles("morning");
    int closed = 0;
    // Counts calls to the session's after-dialog hook; closing the window must fire it once.
    sck_.AfterProfilesDialog = [&](QObject*) { ++closed; };
    TQDXProfilesForm* form = sck_.ProfilesForm();
    form->Open(false);
    TQDXProfilesWindow* window = windows_->ProfilesWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto* names = Find<QListWidget>(window, "Names");
    ASSERT_EQ(names->count(), 2);
    EXPECT_EQ(names->item(0)->text(), "<not listed>");
    EXPECT_EQ(names->item(1)->text(), "morning");
    names->setCurrentRow(1);
    EXPECT_EQ(form->Selected, 1);

    QTest::mouseClick(Find<QPushButton>(window, "BtnClose"), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SessionWindowsTest, DetailsShowTheTextOrThePageAndThePageGoesWithTheWindow) {
    windows_->ShowDetails("Record 7", "plain body", false);
    // A QPointer turns null once its window is deleted, which the checks at the end of the test
    // rely on.
    QPointer<TFrmDetail> plain = windows_->LastDetails();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->windowTitle(), "Record 7");
    EXPECT_EQ(plain->Browser()->toPlainText(), "plain body");

    const std::string page = temp_ / "details.html";
    std::ofstream(page) << "<html><body><p>html body</p></body></html>";
    // With true, the second argument is read as a page address rather than as text.
    windows_->ShowDetails("Record 8", "file://" + page, true);
    QPointer<TFrmDetail> html = windows_->LastDetails();
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->Browser()->toPlainText(), "html body");

    html->close();
    // The plain window must be active before Escape reaches it; Escape then closes it, as close()
    // did for the other window.
    plain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(plain.data()));
    QTest::keyClick(plain->Browser(), Qt::Key_Escape);
    // Closed windows free themselves on the event loop's next deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(html.isNull());
    EXPECT_TRUE(plain.isNull());
    // The page file is removed along with the window that showed it.
    EXPECT_FALSE(vorn_test::ReadFile(page).has_value());
}

TEST_F(SessionWindowsTest, TheSessionForgetsTheWindowsWhenTheyGo) {
    // Destroying the windows clears the session's Views, and creating a login form afterwards
    // still returns a form with nothing to show it.
    windows_.reset();
    EXPECT_EQ(sck_.Views, nullptr);
    // Nothing is shown any more, and nothing breaks.
    EXPECT_NE(sck_.CreateLoginForm(), nullptr);
}

}  // namespace
