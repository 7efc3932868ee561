// The prompter: scripted answers for tests, the headless defaults, and the countdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/prompter.h"

namespace {

using platform::TPrompt;
using platform::TPromptAnswer;
using platform::TPromptKind;
using platform::TScriptedPrompter;

// Builds a two-button question whose Default is the given fallback. The countdown ticks every
// millisecond so waiting tests stay fast, and its caption for n seconds left reads "in n".
TPrompt Question(const std::string& id, TPromptAnswer fallback, int countdown = 0) {
    TPrompt prompt;
    prompt.Id = id;
    prompt.Kind = TPromptKind::Question;
    prompt.Caption = "Error";
    prompt.Text = "Server gone.";
    prompt.Buttons = {{TPromptAnswer::Yes, "&Close all"}, {TPromptAnswer::Retry, "&Reconnect"}};
    prompt.Default = fallback;
    prompt.Countdown.Seconds = countdown;
    prompt.Countdown.TickMs = 1;
    prompt.Countdown.Caption = [](int n) { return "in " + std::to_string(n); };
    return prompt;
}

// Scripted answers are used in Push order, and every Ask is recorded. Unscripted marks the ones
// that fell back to the prompt's Default, and Unanswered of 0 shows the script was fully used.
TEST(ScriptedPrompter, AnswersInOrderAndRemembersEveryQuestion) {
    TScriptedPrompter prompter;
    prompter.Push(TScriptedPrompter::Answer(TPromptAnswer::Retry));
    prompter.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    EXPECT_EQ(prompter.Ask(Question("a", TPromptAnswer::No)), TPromptAnswer::Retry);
    EXPECT_EQ(prompter.Ask(Question("b", TPromptAnswer::No)), TPromptAnswer::Yes);
    // Run out of script: the question's default, marked as such.
    EXPECT_EQ(prompter.Ask(Question("c", TPromptAnswer::No)), TPromptAnswer::No);
    ASSERT_EQ(prompter.Asked().size(), 3u);
    EXPECT_FALSE(prompter.Asked()[1].Unscripted);
    EXPECT_TRUE(prompter.Asked()[2].Unscripted);
    EXPECT_EQ(prompter.AskedWithId("b").size(), 1u);
    EXPECT_EQ(prompter.Unanswered(), 0u);
}

// Error and Information boxes are recorded with result Ok without touching the script. The queued
// No is then taken by Confirm, which returns false.
TEST(ScriptedPrompter, PlainBoxesTakeNoScript) {
    TScriptedPrompter prompter;
    prompter.Push(TScriptedPrompter::Answer(TPromptAnswer::No));
    prompter.Error("e", "Invalid login name or password.");
    prompter.Information("i", "Done.");
    EXPECT_EQ(prompter.Unanswered(), 1u) << "the script is kept for the next question";
    ASSERT_EQ(prompter.Asked().size(), 2u);
    EXPECT_EQ(prompter.Asked()[0].Prompt.Kind, TPromptKind::Error);
    EXPECT_EQ(prompter.Asked()[0].Prompt.Caption, "Error");
    EXPECT_EQ(prompter.Asked()[0].Result, TPromptAnswer::Ok);
    EXPECT_FALSE(prompter.Confirm("q", "Sure?", true));
}

// WaitCountdown lets the countdown run out. Seconds 3 gives four captions, from "in 3" down to "in
// 0". The answer is then Retry, not the Default Yes. With Seconds 0 nothing runs and the answer is
// None.
TEST(ScriptedPrompter, WaitingRunsTheCountdownToItsAnswer) {
    TScriptedPrompter prompter;
    prompter.Push(TScriptedPrompter::WaitCountdown());
    prompter.Push(TScriptedPrompter::WaitCountdown());
    EXPECT_EQ(prompter.Ask(Question("d", TPromptAnswer::Yes, 3)), TPromptAnswer::Retry);
    EXPECT_EQ(prompter.Asked()[0].Captions, (std::vector<std::string>{"in 3", "in 2", "in 1", "in 0"}));
    // Nothing to wait for: the box is left without an answer.
    EXPECT_EQ(prompter.Ask(Question("d", TPromptAnswer::Yes, 0)), TPromptAnswer::None);
}

// Text supplies what the user typed, and Cancel yields nullopt. An unscripted box returns its
// initial text "old". InputText records that initial text, not the answer.
TEST(ScriptedPrompter, InputBoxesTakeTextsOrAreCancelled) {
    TScriptedPrompter prompter;
    prompter.Push(TScriptedPrompter::Text("new"));
    prompter.Push(TScriptedPrompter::Cancel());
    platform::TInputPrompt input{"name", "Server", "Profile name:", "old", false};
    EXPECT_EQ(prompter.Input(input), std::optional<std::string>("new"));
    EXPECT_EQ(prompter.Input(input), std::nullopt);
    EXPECT_EQ(prompter.Input(input), std::optional<std::string>("old")) << "unscripted keeps the text";
    ASSERT_EQ(prompter.Asked().size(), 3u);
    EXPECT_EQ(prompter.Asked()[0].InputText, "old");
    EXPECT_EQ(prompter.Asked()[0].Prompt.Text, "Profile name:");
    EXPECT_TRUE(prompter.Asked()[2].Unscripted);
}

// One headless case: how the prompt is shaped, what Ask must return, and the first line the
// prompter must log.
struct HeadlessCase {
    TPromptKind kind;
    bool with_buttons;
    TPromptAnswer fallback;
    int countdown;
    TPromptAnswer expected;
    const char* logged;
};

class HeadlessPrompterTest : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(HeadlessPrompterTest, LogsTheTextAndTakesTheDefault) {
    const HeadlessCase c = GetParam();
    std::vector<std::string> lines;
    // Every line the headless prompter writes goes to this callback; only the first is checked.
    platform::THeadlessPrompter prompter([&](const std::string& line) { lines.push_back(line); });
    TPrompt prompt = Question("disconnect", c.fallback, c.countdown);
    prompt.Kind = c.kind;
    if (!c.with_buttons) prompt.Buttons.clear();
    EXPECT_EQ(prompter.Ask(prompt), c.expected);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.logged);
}

// An Error box without buttons answers Ok whatever its Default is. A Question without a countdown
// takes its Default and logs "(answered Yes)". With a countdown of 2 it answers Retry, and the
// first line lacks that suffix.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HeadlessPrompterTest,
    ::testing::Values(HeadlessCase{TPromptKind::Error, false, TPromptAnswer::Yes, 0, TPromptAnswer::Ok,
                                   "Error [disconnect] Error: Server gone."},
                      HeadlessCase{TPromptKind::Question, true, TPromptAnswer::Yes, 0, TPromptAnswer::Yes,
                                   "Question [disconnect] Error: Server gone. (answered Yes)"},
                      HeadlessCase{TPromptKind::Question, true, TPromptAnswer::Yes, 2, TPromptAnswer::Retry,
                                   "Question [disconnect] Error: Server gone."}));

// TScopedPrompter installs its prompter for the scope and restores the previous one when it ends.
// The Information call is recorded by mine, not by the default prompter.
TEST(Prompter, InstalledPrompterIsUsedAndTheDefaultComesBack) {
    TScriptedPrompter mine;
    platform::TPrompter* before = &platform::Prompter();
    {
        platform::TScopedPrompter scope(mine);
        EXPECT_EQ(&platform::Prompter(), &mine);
        platform::Prompter().Information("x", "y");
    }
    EXPECT_EQ(&platform::Prompter(), before);
    EXPECT_EQ(mine.Asked().size(), 1u);
}

}  // namespace
