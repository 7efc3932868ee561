// One login memory: the Start login and the session's login window that comes back after
// a failed login open on the same remembered values, and only a login that worked
// changes them, whichever window it came from.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "qdx/windows/session_windows.h"
#include "tests/app/windows/window_fixture.h"

namespace windows_test {
namespace {

// Indexes of the account types, as both windows list them.
constexpr int kReal = 0;  // the test account's type ("r")
constexpr int kDemo = 1;

class LoginMemoryTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        UseFolder();
        ASSERT_NO_FATAL_FAILURE(StartServer());
    }

    std::string Server(const std::string& remark) const {
        return "127.0.0.1:" + std::to_string(server_.port()) + " " + remark;
    }

    // The next Start's login: what it offers is kept, and it logs in with these values
    // (an empty password cancels it instead).
    void NextStartLogin(int acc_type, const std::string& password, const std::string& server) {
        window_->RunLoginDialog = [this, acc_type, password, server](TFrmILogin& login) {
            offered_server_ = login.EdtServer;
            offered_type_ = login.EdtAccType;
            offered_list_ = login.ServerList;
            if (password.empty()) return false;
            login.EdtAccTypeChange(acc_type);
            login.EdtNameChange(session_test::kUser);
            login.EdtPasswordChange(password);
            login.EdtServerChange(server);
            return login.BtnOkClick();
        };
    }

    // The session's login window, once a failed login brought it up.
    TQDXLoginWindow* FailureWindow() {
        auto* views = window_->findChild<TQDXSessionWindows*>();
        if (views == nullptr) {
            ADD_FAILURE() << "no session windows";
            return nullptr;
        }
        if (!WaitFor([&] { return views->LoginWindow() != nullptr && views->LoginWindow()->isVisible(); }, 60000)) {
            ADD_FAILURE() << "no login window after the failed login\n" << LogText();
            return nullptr;
        }
        return views->LoginWindow();
    }

    void LogOut() {
        wnd_->Sck.Logout();
        ASSERT_TRUE(WaitFor([&] { return wnd_->Sck.ConnState() == QDX_STATE_DISCONNECTED; }, 60000));
    }

    // Opens the Start login (and cancels it): it offers this server, first in its list,
    // and this account type.
    void ExpectNextStartOffers(TVornWindow& window, const std::string& server, int acc_type) {
        NextStartLogin(kReal, "", "");
        Click(window.BtnStart);
        EXPECT_EQ(offered_server_, server);
        EXPECT_EQ(offered_type_, acc_type);
        ASSERT_FALSE(offered_list_.empty());
        EXPECT_EQ(offered_list_.front(), server);
    }

    std::string offered_server_;
    int offered_type_ = -2;
    std::vector<std::string> offered_list_;
};

TEST_F(LoginMemoryTest, TheLoginThatWorkedInTheFailureWindowIsWhatTheNextStartOffers) {
    TVornWindow& window = Open();
    NextStartLogin(kDemo, "not-the-password", Server("start"));
    Click(window.BtnStart);
    TQDXLoginWindow* failure = FailureWindow();
    ASSERT_NE(failure, nullptr);

    // The right account type, password and another remark on the same server.
    failure->findChild<QComboBox*>("AccType")->setCurrentIndex(kReal);
    failure->findChild<QLineEdit*>("Password")->setText(session_test::kPassword);
    failure->findChild<QComboBox*>("Server")->setEditText(QString::fromStdString(Server("retry")));
    QTest::mouseClick(failure->findChild<QPushButton*>("BtnOk"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return wnd_->Sck.ConnState() == QDX_STATE_LOGGED_IN; }, 60000)) << LogText();
    ASSERT_NO_FATAL_FAILURE(LogOut());

    ExpectNextStartOffers(window, Server("retry"), kReal);
}

TEST_F(LoginMemoryTest, TheFailureWindowOpensOnWhatTheStartLoginRememberedAndAFailureChangesNothing) {
    TVornWindow& window = Open();
    NextStartLogin(kReal, session_test::kPassword, Server("start"));
    Click(window.BtnStart);
    ASSERT_TRUE(WaitFor([&] { return wnd_->Sck.ConnState() == QDX_STATE_LOGGED_IN; }, 60000)) << LogText();
    ASSERT_NO_FATAL_FAILURE(LogOut());

    // A login that fails, from another server text and account type, given up in the
    // failure window.
    NextStartLogin(kDemo, "not-the-password", Server("wrong"));
    Click(window.BtnStart);
    EXPECT_EQ(offered_server_, Server("start"));
    TQDXLoginWindow* failure = FailureWindow();
    ASSERT_NE(failure, nullptr);
    auto* servers = failure->findChild<QComboBox*>("Server");
    EXPECT_NE(servers->findText(QString::fromStdString(Server("start"))), -1)
        << "the failure window lists the server the Start login remembered";
    QTest::mouseClick(failure->findChild<QPushButton*>("BtnCancel"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !failure->isVisible(); }, 60000));

    ExpectNextStartOffers(window, Server("start"), kReal);
}

}  // namespace
}  // namespace windows_test
