// The desktop prompter: real message boxes and input boxes, answered by clicking.
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/widgets/widget_prompter.h"
#include "tests/support/dialog_test_support.h"

namespace {

using dialog_test::ButtonWithText;
using dialog_test::ClickOnNextModal;
using dialog_test::OnNextModal;
using platform::TPrompt;
using platform::TPromptAnswer;
using platform::TPromptKind;

// Builds the three-button question that the button tests and the Escape test share. Each button
// pairs an answer with a caption that keeps its "&" access key.
TPrompt Question() {
    TPrompt prompt;
    prompt.Id = "save-before-exit";
    prompt.Kind = TPromptKind::Question;
    prompt.Caption = "Confirm";
    prompt.Text = "Do you want to save changes before exit?";
    prompt.Buttons = {{TPromptAnswer::Yes, "&Yes"}, {TPromptAnswer::No, "&No"}, {TPromptAnswer::Cancel, "Cancel"}};
    return prompt;
}

struct ButtonCase {
    const char* caption;
    TPromptAnswer answer;
};

// The test is parameterised over ButtonCase, so the body runs once for each button of Question().
class WidgetPrompterButtons : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(WidgetPrompterButtons, TheClickedButtonIsTheAnswer) {
    platform::TWidgetPrompter prompter;
    QString title, text;
    std::vector<QString> captions;
    // The handler runs on the box that Ask opens. It records the title, text and captions before
    // clicking, because the click is what ends the modal box that Ask is waiting on.
    OnNextModal([&](QWidget* modal) {
        title = modal->windowTitle();
        text = static_cast<QMessageBox*>(modal)->text();
        // The captions are collected in the box's own button order and sorted further down, so the
        // check does not depend on how the platform lays out its buttons.
        for (QAbstractButton* button : static_cast<QMessageBox*>(modal)->buttons()) captions.push_back(button->text());
        ButtonWithText(modal, GetParam().caption)->click();
    });
    // Ask must map the clicked caption back to the answer paired with it in Question().
    EXPECT_EQ(prompter.Ask(Question()), GetParam().answer);
    EXPECT_EQ(title, "Confirm");
    EXPECT_EQ(text, "Do you want to save changes before exit?");
    // The captions keep their "&" access keys.
    std::sort(captions.begin(), captions.end());
    EXPECT_EQ(captions, (std::vector<QString>{"&No", "&Yes", "Cancel"}));
}

INSTANTIATE_TEST_SUITE_P(Buttons, WidgetPrompterButtons,
                         ::testing::Values(ButtonCase{"&Yes", TPromptAnswer::Yes}, ButtonCase{"&No", TPromptAnswer::No},
                                           ButtonCase{"Cancel", TPromptAnswer::Cancel}));

// Question() has a Cancel answer, so pressing Escape with no button clicked must give Cancel.
TEST(WidgetPrompter, EscapeOnAQuestionIsItsCancelButton) {
    platform::TWidgetPrompter prompter;
    OnNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(prompter.Ask(Question()), TPromptAnswer::Cancel);
}

// Error takes an id and a text. Reading the button count and the icon inside the handler shows
// that the box offers exactly one OK button and a critical icon.
TEST(WidgetPrompter, AnErrorBoxHasOneOkButton) {
    platform::TWidgetPrompter prompter;
    int buttons = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    OnNextModal([&](QWidget* modal) {
        auto* box = static_cast<QMessageBox*>(modal);
        buttons = static_cast<int>(box->buttons().size());
        icon = box->icon();
        ButtonWithText(modal, "OK")->click();
    });
    prompter.Error("invalid-port", "Invalid port in address 'quotes'.");
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(icon, QMessageBox::Critical);
}

// The prompter gets the main widget as its owner. The loop runs once with the modal dialog hidden
// and once with it shown, and the box's parent must be the main widget in the first run and the
// dialog in the second.
TEST(WidgetPrompter, ABoxRaisedWhileADialogIsOpenShowsAboveThatDialog) {
    QWidget main;
    main.show();
    platform::TWidgetPrompter prompter(&main);
    QDialog dialog(&main);
    for (const bool dialog_open : {false, true}) {
        SCOPED_TRACE(dialog_open);
        dialog.setModal(true);
        dialog.setVisible(dialog_open);
        QWidget* owner = nullptr;
        OnNextModal([&](QWidget* modal) {
            owner = modal->parentWidget();
            ButtonWithText(modal, "OK")->click();
        }, &dialog);
        prompter.Error("qdx-error", "Connection refused: 127.0.0.1:1");
        // The cast gives both branches of the conditional the same pointer type.
        EXPECT_EQ(owner, dialog_open ? static_cast<QWidget*>(&dialog) : &main);
    }
}

// Builds a disconnect error whose countdown answers Retry at zero. The caption is rebuilt from the
// seconds remaining, and a one-millisecond tick keeps even several seconds of countdown short.
TPrompt Disconnect(int seconds) {
    TPrompt prompt;
    prompt.Id = "disconnect";
    prompt.Kind = TPromptKind::Error;
    prompt.Caption = "Error";
    prompt.Text = "Server 'x' not responding.";
    prompt.Buttons = {{TPromptAnswer::Yes, "&Close all"}, {TPromptAnswer::Retry, "&Reconnect"}};
    prompt.Countdown.Seconds = seconds;
    prompt.Countdown.TickMs = 1;
    prompt.Countdown.AtZero = TPromptAnswer::Retry;
    prompt.Countdown.Caption = [](int remaining) { return "Recoonecting in " + std::to_string(remaining) + " sec."; };
    return prompt;
}

// With Seconds set to 3, the titles recorded are the captions for 3, 2 and 1. The answer is then
// Retry, and afterwards no modal widget is left.
TEST(WidgetPrompter, TheCountdownCountsInTheCaptionAndAnswersAtZero) {
    platform::TWidgetPrompter prompter;
    std::vector<QString> titles;
    TPrompt prompt = Disconnect(3);
    // The original caption function is kept so the wrapper below can hand each call on to it.
    const auto caption = prompt.Countdown.Caption;
    // Before each new caption, the caption the open box shows is recorded.
    prompt.Countdown.Caption = [&](int remaining) {
        // The null check skips any call made while no modal box is open.
        if (QWidget* box = QApplication::activeModalWidget()) titles.push_back(box->windowTitle());
        return caption(remaining);
    };
    EXPECT_EQ(prompter.Ask(prompt), TPromptAnswer::Retry);
    EXPECT_EQ(titles, (std::vector<QString>{"Recoonecting in 3 sec.", "Recoonecting in 2 sec.", "Recoonecting in 1 sec."}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A million one-second ticks cannot reach zero during the test, so the answer can only come from
// the click on the first button. The recorded title shows that the countdown's first caption was
// in place when the box opened.
TEST(WidgetPrompter, AButtonClickedBeforeZeroEndsTheCountdown) {
    platform::TWidgetPrompter prompter;
    TPrompt prompt = Disconnect(1000000);
    prompt.Countdown.TickMs = 1000;
    QString title;
    ClickOnNextModal("&Close all", &title);
    EXPECT_EQ(prompter.Ask(prompt), TPromptAnswer::Yes);
    EXPECT_EQ(title, "Recoonecting in 1000000 sec.");
}

// Each case says whether typing is hidden, whether the box is confirmed, and what Input must
// return; nullopt stands for a cancelled box.
struct InputCase {
    bool masked;
    bool confirm;
    std::optional<std::string> expected;
};

class WidgetPrompterInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(WidgetPrompterInput, TypedTextComesBackOnOkAndNothingOnCancel) {
    const InputCase c = GetParam();
    platform::TWidgetPrompter prompter;
    platform::TInputPrompt prompt;
    prompt.Id = "profile-name";
    prompt.Caption = "srv";
    prompt.Label = "Profile name:";
    prompt.Text = "old";
    prompt.Masked = c.masked;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString label, opened_with;
    // The handler records the echo mode, the label and the starting text. selectAll comes first so
    // that typing replaces "old" completely; then the handler accepts or rejects the box.
    OnNextModal([&](QWidget* modal) {
        auto* box = static_cast<QInputDialog*>(modal);
        auto* edit = box->findChild<QLineEdit*>();
        echo = edit->echoMode();
        label = box->labelText();
        opened_with = edit->text();
        edit->selectAll();
        QTest::keyClicks(edit, "typed");
        if (c.confirm)
            box->accept();
        else
            box->reject();
    });
    // Only an accepted box returns text. Masking changes only the echo mode, not what comes back.
    EXPECT_EQ(prompter.Input(prompt), c.expected);
    EXPECT_EQ(echo, c.masked ? QLineEdit::Password : QLineEdit::Normal);
    EXPECT_EQ(label, "Profile name:");
    EXPECT_EQ(opened_with, "old");
}

INSTANTIATE_TEST_SUITE_P(Inputs, WidgetPrompterInput,
                         ::testing::Values(InputCase{false, true, "typed"}, InputCase{true, true, "typed"},
                                           InputCase{false, false, std::nullopt}));

// A dialog registered under an input id answers every prompt with that id. It receives the prompt,
// and Input returns its answer.
TEST(WidgetPrompter, AnInputBoxWithItsOwnDialogIsShownByIt) {
    platform::TWidgetPrompter prompter;
    std::string asked_with;
    prompter.SetInputDialog("input-date", [&](const platform::TInputPrompt& prompt, QWidget*) {
        asked_with = prompt.Text;
        return std::optional<std::string>("01.02.2024");
    });
    platform::TInputPrompt prompt;
    prompt.Id = "input-date";
    prompt.Text = "31.12.2023";
    EXPECT_EQ(prompter.Input(prompt), "01.02.2024");
    EXPECT_EQ(asked_with, "31.12.2023");

    // Without it the plain box answers again.
    prompter.SetInputDialog("input-date", {});
    // Rejecting the plain box makes Input return nullopt, which shows that the cleared dialog,
    // which would have answered with its date, is no longer used.
    OnNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    EXPECT_EQ(prompter.Input(prompt), std::nullopt);
}

}  // namespace
