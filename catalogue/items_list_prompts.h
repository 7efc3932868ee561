// The question the options dialog asks with Yes, No and Cancel.
#pragma once

#include <string>

#include "platform/prompter.h"

namespace items_list {

// A box closed without a button counts as Cancel.
inline platform::TPromptAnswer AskYesNoCancel(const std::string& id, const std::string& text,
                                              platform::TPromptAnswer headless) {
    platform::TPrompt prompt;
    prompt.Id = id;
    prompt.Kind = platform::TPromptKind::Question;
    prompt.Caption = "Confirm";
    prompt.Text = text;
    prompt.Buttons = {{platform::TPromptAnswer::Yes, "&Yes"},
                      {platform::TPromptAnswer::No, "&No"},
                      {platform::TPromptAnswer::Cancel, "Cancel"}};
    prompt.Default = headless;
    const platform::TPromptAnswer answer = platform::Prompter().Ask(prompt);
    return answer == platform::TPromptAnswer::None ? platform::TPromptAnswer::Cancel : answer;
}

}  // namespace items_list
