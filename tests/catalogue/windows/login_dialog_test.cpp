// The login dialog on its model: the server text parsed by OK, a bad port keeping the
// dialog open, and what the dialog shows when it opens.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "catalogue/windows/login_dialog.h"
#include "catalogue/login_settings.h"
#include "platform/prompter.h"
#include "tests/support/dialog_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

// Member order matters. prompter_ exists before guard_ takes it, and model_ exists before dialog_
// is built on it. The model lists its two servers unsorted, "b.example:2" first.
class LoginDialogTest : public ::testing::Test {
protected:
    LoginDialogTest() : guard_(prompter_) {
        model_.ServerList = {"b.example:2", "a.example:1"};
        model_.EdtServer = "b.example:2";
        model_.EdtName = "user";
        // Picks the second account type, which the dialog later shows as "Demo".
        model_.EdtAccTypeChange(1);
    }

    // Uses EXPECT, not ASSERT, so a missing widget is reported and null is returned; a caller that
    // goes on to use that null will crash.
    template <typename T>
    T* Find(const char* name) {
        T* widget = dialog_.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Selects the combo's whole edit text first, so the typed text replaces it instead of adding
    // to it.
    void TypeServer(const char* text) {
        QLineEdit* edit = Find<QComboBox>("EdtServer")->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    platform::TScriptedPrompter prompter_;
    platform::TScopedPrompter guard_;
    TFrmILogin model_;
    TLoginDialog dialog_{model_};
};

// Equal minimum and maximum sizes mean the dialog cannot be resized. The password has the focus
// because the name is already filled.
TEST_F(LoginDialogTest, OpensOnTheModelWithThePasswordFocused) {
    dialog_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
    dialog_.activateWindow();
    EXPECT_EQ(dialog_.windowTitle(), "Login");
    EXPECT_FALSE(dialog_.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(dialog_.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog_.minimumSize(), dialog_.maximumSize());
    auto* type = Find<QComboBox>("EdtAccType");
    EXPECT_EQ(type->count(), 3);
    EXPECT_EQ(type->currentText(), "Demo");
    EXPECT_EQ(Find<QLineEdit>("EdtName")->text(), "user");
    auto* password = Find<QLineEdit>("EdtPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->maxLength(), 80);
    EXPECT_EQ(dialog_.focusWidget(), password);
    auto* server = Find<QComboBox>("EdtServer");
    EXPECT_EQ(server->currentText(), "b.example:2");
    ASSERT_EQ(server->count(), 2);
    // The combo is sorted even though the model's list has "b.example:2" first.
    EXPECT_EQ(server->itemText(0), "a.example:1");  // sorted for the eye
}

// "quotes:2000 main office" parses to host "quotes" and port 2000; the words after the space are
// not parsed, yet the whole text goes to the top of ServerList.
TEST_F(LoginDialogTest, OkParsesTheServerAndAccepts) {
    dialog_.show();
    TypeServer("quotes:2000 main office");
    QTest::keyClicks(Find<QLineEdit>("EdtPassword"), "pw");
    QTest::mouseClick(Find<QPushButton>("BtnOk"), Qt::LeftButton);
    EXPECT_EQ(dialog_.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_EQ(model_.ServerHost, "quotes");
    EXPECT_EQ(model_.ServerPort, 2000);
    EXPECT_EQ(model_.EdtPassword, "pw");
    EXPECT_EQ(model_.ServerList.front(), "quotes:2000 main office");
    EXPECT_EQ(model_.ModalResult, TModalResult::mrOk);
    // However it closed, the controls are usable for the next time.
    EXPECT_TRUE(model_.ControlsEnabled);
    EXPECT_TRUE(Find<QLineEdit>("EdtName")->isEnabled());
    EXPECT_TRUE(prompter_.Asked().empty());
}

// The handler must be queued before exec(), which blocks until OK is clicked on it. The model's
// current server "b.example:2" is then parsed.
TEST_F(LoginDialogTest, ExecReturnsAcceptedAfterOk) {
    dialog_test::ClickOnNextModal("OK");
    EXPECT_EQ(dialog_.exec(), QDialog::Accepted);
    EXPECT_EQ(model_.ServerHost, "b.example");
    EXPECT_EQ(model_.ServerPort, 2);
}

// The server text typed and the exact error message it must raise.
struct BadServer {
    const char* typed;
    const char* message;
};

class LoginBadServerTest : public LoginDialogTest, public ::testing::WithParamInterface<BadServer> {};

TEST_P(LoginBadServerTest, ABadPortKeepsTheDialogOpen) {
    dialog_.show();
    TypeServer(GetParam().typed);
    QTest::mouseClick(Find<QPushButton>("BtnOk"), Qt::LeftButton);
    const auto boxes = prompter_.AskedWithId("invalid-port");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Prompt.Text, GetParam().message);
    EXPECT_EQ(boxes[0].Prompt.Kind, platform::TPromptKind::Error);
    EXPECT_TRUE(dialog_.isVisible());
    EXPECT_TRUE(Find<QPushButton>("BtnOk")->isEnabled());
    EXPECT_EQ(model_.ModalResult, TModalResult::mrNone);
}

// The address is the text before the first space. A missing colon, a port that is not a number and
// an empty port each raise the same error, quoting that address.
INSTANTIATE_TEST_SUITE_P(Servers, LoginBadServerTest,
                         ::testing::Values(BadServer{"quotes main office", "Invalid port in address 'quotes'."},
                                           BadServer{"quotes:http x", "Invalid port in address 'quotes:http'."},
                                           BadServer{"quotes:", "Invalid port in address 'quotes:'."}));

// Cancel still writes the edited name and account type back to the model. Key_Down moves the
// account type from index 1 to 2, whose prefix is "c".
TEST_F(LoginDialogTest, CancelRejectsAndKeepsWhatWasTyped) {
    dialog_.show();
    auto* name = Find<QLineEdit>("EdtName");
    name->selectAll();
    QTest::keyClicks(name, "other");
    auto* type = Find<QComboBox>("EdtAccType");
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down);
    QTest::mouseClick(Find<QPushButton>("BtnCancel"), Qt::LeftButton);
    EXPECT_EQ(dialog_.result(), QDialog::Rejected);
    EXPECT_EQ(model_.ModalResult, TModalResult::mrCancel);
    EXPECT_EQ(model_.EdtName, "other");
    EXPECT_EQ(model_.AccountPrefix, "c");
}

// Leaving the field puts the typed server at the front of the list and keeps the older entries in
// their order.
TEST_F(LoginDialogTest, LeavingTheServerFieldPutsItOnTopOfTheList) {
    dialog_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
    dialog_.activateWindow();
    auto* server = Find<QComboBox>("EdtServer");
    server->setFocus();
    TypeServer("new.example:3");
    Find<QLineEdit>("EdtName")->setFocus();
    EXPECT_EQ(model_.ServerList, (std::vector<std::string>{"new.example:3", "b.example:2", "a.example:1"}));
    EXPECT_EQ(server->count(), 3);
    EXPECT_EQ(server->currentText(), "new.example:3");
}

}  // namespace
