// The desktop's prompter: Qt message boxes for information, errors and questions, and
// input boxes. A question's countdown changes the box's caption every tick and ends the
// box with the countdown's answer at zero. A box raised while a modal dialog is open is
// that dialog's child, so it shows above it; otherwise the prompter's parent owns it.
//
// An input box with a particular Id may be shown by a dialog of its own (the options
// dialog's "Input date"); windows above this layer register those with SetInputDialog.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/prompter.h"

namespace platform {

class TWidgetPrompter : public TPrompter {
public:
    // Shows an input box itself: the confirmed text, or none when cancelled.
    using TInputDialog = std::function<std::optional<std::string>(const TInputPrompt& prompt, QWidget* parent)>;

    explicit TWidgetPrompter(QWidget* parent = nullptr);

    TPromptAnswer Ask(const TPrompt& prompt) override;
    std::optional<std::string> Input(const TInputPrompt& prompt) override;

    // Input boxes with this Id are shown by `dialog` (an empty one restores the plain box).
    void SetInputDialog(const std::string& id, TInputDialog dialog);

private:
    QWidget* Parent() const;

    QPointer<QWidget> parent_;
    std::map<std::string, TInputDialog> input_dialogs_;
};

}  // namespace platform
