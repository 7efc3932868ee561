/*
 * Implements TPrompter with Qt dialogs. Ask builds a modal message box from the prompt's buttons,
 * may run a countdown timer on it, and maps the clicked button back to its answer. Input runs the
 * dialog registered for the prompt's Id, or else a plain text input box. Both get their parent
 * from Parent(), which prefers an open modal widget, then the prompter's parent, then the active
 * window.
 */
#include "platform/widgets/widget_prompter.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace platform {
namespace {

QMessageBox::Icon IconOf(TPromptKind kind) {
    switch (kind) {
        case TPromptKind::Information: return QMessageBox::Information;
        case TPromptKind::Error: return QMessageBox::Critical;
        case TPromptKind::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::ButtonRole RoleOf(TPromptAnswer answer) {
    switch (answer) {
        case TPromptAnswer::Yes: return QMessageBox::YesRole;
        case TPromptAnswer::No: return QMessageBox::NoRole;
        case TPromptAnswer::Cancel: return QMessageBox::RejectRole;
        // Ok, Retry and None all get the accept role; only the answer stored beside each button
        // tells them apart.
        case TPromptAnswer::Ok:
        case TPromptAnswer::Retry:
        case TPromptAnswer::None: return QMessageBox::AcceptRole;
    }
    return QMessageBox::AcceptRole;
}

QString CaptionOf(const std::string& caption) {
    return caption.empty() ? QApplication::applicationName() : QString::fromStdString(caption);
}

}  // namespace

TWidgetPrompter::TWidgetPrompter(QWidget* parent) : parent_(parent) {}

QWidget* TWidgetPrompter::Parent() const {
    // A box under an open modal dialog could be neither seen nor answered: it goes above
    // that dialog, whoever raised it.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    // parent_ is a QPointer, so a destroyed parent reads as null and the active window is used
    // instead.
    if (parent_) return parent_;
    return QApplication::activeWindow();
}

void TWidgetPrompter::SetInputDialog(const std::string& id, TInputDialog dialog) {
    if (dialog)
        input_dialogs_[id] = std::move(dialog);
    else
        input_dialogs_.erase(id);
}

TPromptAnswer TWidgetPrompter::Ask(const TPrompt& prompt) {
    QMessageBox box(IconOf(prompt.Kind), CaptionOf(prompt.Caption), QString::fromStdString(prompt.Text),
                    QMessageBox::NoButton, Parent());
    box.setObjectName(QString::fromStdString("prompt-" + prompt.Id));
    std::vector<TPromptButton> buttons = prompt.Buttons;
    // A prompt with no buttons gets a single OK button, so the one-button rules below apply to it.
    if (buttons.empty()) buttons.push_back({TPromptAnswer::Ok, "OK"});
    std::vector<std::pair<QAbstractButton*, TPromptAnswer>> answers;
    for (const TPromptButton& button : buttons) {
        // QMessageBox takes "&" as the access key mark, as the captions are written.
        QPushButton* widget = box.addButton(QString::fromStdString(button.Caption), RoleOf(button.Answer));
        answers.emplace_back(widget, button.Answer);
        if (button.Answer == TPromptAnswer::Cancel) box.setEscapeButton(widget);
    }
    // One button: Escape and the close box mean that button.
    if (answers.size() == 1) box.setEscapeButton(answers.front().first);
    // The first button listed becomes the default, the one that Enter presses.
    box.setDefaultButton(static_cast<QPushButton*>(answers.front().first));

    bool at_zero = false;
    QTimer countdown;
    int remaining = prompt.Countdown.Seconds;
    if (remaining > 0) {
        if (prompt.Countdown.Caption) box.setWindowTitle(QString::fromStdString(prompt.Countdown.Caption(remaining)));
        // The tick length comes from the prompt, 1 ms when it is not positive. Each tick lowers
        // remaining by one and retitles the box; with Seconds 3 and TickMs 1000, the box closes
        // after three ticks.
        countdown.setInterval(prompt.Countdown.TickMs > 0 ? prompt.Countdown.TickMs : 1);
        QObject::connect(&countdown, &QTimer::timeout, &box, [&] {
            --remaining;
            if (prompt.Countdown.Caption)
                box.setWindowTitle(QString::fromStdString(prompt.Countdown.Caption(remaining)));
            if (remaining <= 0) {
                countdown.stop();
                at_zero = true;
                // The flag lets the code after exec tell the timeout apart from a click.
                box.done(QMessageBox::Accepted);
            }
        });
        countdown.start();
    }
    box.exec();
    // A click can end exec while the timer is still running. Stopping it here keeps the lambda
    // from touching the captured locals after they are gone.
    countdown.stop();
    if (at_zero) return prompt.Countdown.AtZero;
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [widget, answer] : answers)
        if (widget == clicked) return answer;
    return TPromptAnswer::None;
}

std::optional<std::string> TWidgetPrompter::Input(const TInputPrompt& prompt) {
    const auto custom = input_dialogs_.find(prompt.Id);
    // A registered dialog gets the same parent choice, and its result is returned unchanged.
    if (custom != input_dialogs_.end()) return custom->second(prompt, Parent());

    QInputDialog box(Parent());
    box.setObjectName(QString::fromStdString("input-" + prompt.Id));
    box.setInputMode(QInputDialog::TextInput);
    box.setWindowTitle(CaptionOf(prompt.Caption));
    box.setLabelText(QString::fromStdString(prompt.Label));
    box.setTextValue(QString::fromStdString(prompt.Text));
    box.setTextEchoMode(prompt.Masked ? QLineEdit::Password : QLineEdit::Normal);
    // Cancel or close gives no value; an accepted empty field gives an empty string.
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return box.textValue().toStdString();
}

}  // namespace platform
