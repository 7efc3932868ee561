/*
 * Routes every message box and input request through a replaceable TPrompter. Prompter() returns
 * the one installed with SetPrompter, else a headless instance that logs each prompt and answers
 * with its default. Information, Error and Confirm each build a TPrompt and hand it to the virtual
 * Ask. TScriptedPrompter takes its answers from a queue of replies in order and records every
 * prompt with its result, so tests can check what was asked. Countdown prompts run a Qt event loop
 * until the count reaches zero.
 */
#include "platform/prompter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

THeadlessPrompter& DefaultPrompter() {
    static THeadlessPrompter prompter;
    return prompter;
}

std::atomic<TPrompter*> g_prompter{nullptr};

const char* KindName(TPromptKind kind) {
    switch (kind) {
        case TPromptKind::Information: return "Information";
        case TPromptKind::Error: return "Error";
        case TPromptKind::Question: return "Question";
    }
    return "";
}

}  // namespace

const char* PromptAnswerName(TPromptAnswer answer) {
    switch (answer) {
        case TPromptAnswer::None: return "None";
        case TPromptAnswer::Ok: return "OK";
        case TPromptAnswer::Cancel: return "Cancel";
        case TPromptAnswer::Yes: return "Yes";
        case TPromptAnswer::No: return "No";
        case TPromptAnswer::Retry: return "Retry";
    }
    return "";
}

void TPrompter::Information(const std::string& id, const std::string& text, const std::string& caption) {
    TPrompt prompt;
    prompt.Id = id;
    prompt.Kind = TPromptKind::Information;
    prompt.Caption = caption;
    prompt.Text = text;
    Ask(prompt);
}

void TPrompter::Error(const std::string& id, const std::string& text, const std::string& caption) {
    TPrompt prompt;
    prompt.Id = id;
    prompt.Kind = TPromptKind::Error;
    prompt.Caption = caption;
    prompt.Text = text;
    Ask(prompt);
}

bool TPrompter::Confirm(const std::string& id, const std::string& text, bool headless, const std::string& caption) {
    TPrompt prompt;
    prompt.Id = id;
    prompt.Kind = TPromptKind::Question;
    prompt.Caption = caption;
    prompt.Text = text;
    prompt.Buttons = {{TPromptAnswer::Yes, "&Yes"}, {TPromptAnswer::No, "&No"}};
    // The default is what a prompter answers without a user, and the headless one always answers
    // this way, so headless decides whether an unattended run goes ahead.
    prompt.Default = headless ? TPromptAnswer::Yes : TPromptAnswer::No;
    return Ask(prompt) == TPromptAnswer::Yes;
}

TPrompter& Prompter() {
    TPrompter* prompter = g_prompter.load();
    return prompter ? *prompter : DefaultPrompter();
}

TPrompter* SetPrompter(TPrompter* prompter) { return g_prompter.exchange(prompter); }

TPromptAnswer RunCountdown(const TPromptCountdown& countdown, const std::function<void(int)>& on_tick) {
    // A zero or negative count answers at once, without starting a loop or calling on_tick.
    if (countdown.Seconds <= 0) return countdown.AtZero;
    int remaining = countdown.Seconds;
    if (on_tick) on_tick(remaining);
    QEventLoop loop;
    QTimer timer;
    // A non-positive tick becomes 1 ms. With Seconds 3, on_tick sees 3 at once, then 2, 1 and 0 on
    // later ticks, and the loop quits at 0.
    timer.setInterval(countdown.TickMs > 0 ? countdown.TickMs : 1);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        --remaining;
        if (on_tick) on_tick(remaining);
        if (remaining <= 0) loop.quit();
    });
    timer.start();
    // Without an application object there is no loop to run; the countdown then ends at once.
    if (QCoreApplication::instance() != nullptr) loop.exec();
    timer.stop();
    // The answer is always AtZero; the countdown only delays it.
    return countdown.AtZero;
}

THeadlessPrompter::THeadlessPrompter(TLog log) : log_(std::move(log)) {}

void THeadlessPrompter::Log(const std::string& line) const {
    if (log_)
        log_(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

TPromptAnswer THeadlessPrompter::Ask(const TPrompt& prompt) {
    std::string line = std::string(KindName(prompt.Kind)) + " [" + prompt.Id + "]";
    if (!prompt.Caption.empty()) line += " " + prompt.Caption + ":";
    line += " " + prompt.Text;
    // A countdown prompt logs its line, waits out the countdown and returns AtZero, whatever its
    // buttons or default.
    if (prompt.Countdown.Seconds > 0) {
        Log(line);
        const TPromptAnswer answer = RunCountdown(prompt.Countdown);
        Log(std::string("Answered ") + PromptAnswerName(answer) + " when the countdown ended.");
        return answer;
    }
    if (prompt.Kind == TPromptKind::Question) line += std::string(" (answered ") + PromptAnswerName(prompt.Default) + ")";
    Log(line);
    // A box without buttons is a plain notice and counts as OK; a box with buttons gets its
    // default.
    return prompt.Buttons.empty() ? TPromptAnswer::Ok : prompt.Default;
}

std::optional<std::string> THeadlessPrompter::Input(const TInputPrompt& prompt) {
    Log("Input [" + prompt.Id + "] " + prompt.Caption + ": " + prompt.Label + " (kept as it was)");
    // The text comes back unchanged, so headless input never alters a value.
    return prompt.Text;
}

std::vector<TScriptedPrompter::TAsked> TScriptedPrompter::AskedWithId(const std::string& id) const {
    std::vector<TAsked> found;
    for (const TAsked& asked : asked_)
        if (asked.Prompt.Id == id) found.push_back(asked);
    return found;
}

void TScriptedPrompter::Clear() {
    script_.clear();
    asked_.clear();
}

TPromptAnswer TScriptedPrompter::Ask(const TPrompt& prompt) {
    if (OnAsk) OnAsk(prompt);
    // The record is pushed before the answer is known and is then reached by index, because the
    // countdown's tick callback appends captions to it while it runs.
    asked_.push_back({prompt, {}, TPromptAnswer::None, false, {}, std::nullopt, false});
    const size_t index = asked_.size() - 1;
    TPromptAnswer result;
    // Boxes with only an OK button need no script: they are just shown.
    const bool needs_answer = !prompt.Buttons.empty();
    // OK-only boxes take no reply from the queue. When the queue is empty, a box that needs an
    // answer gets its default and is flagged Unscripted, so a test can see that the script ran
    // short.
    if (script_.empty() || !needs_answer) {
        asked_[index].Unscripted = needs_answer;
        result = needs_answer ? prompt.Default : TPromptAnswer::Ok;
    } else {
        const TReply reply = script_.front();
        script_.erase(script_.begin());
        // A reply marked WaitForCountdown runs the prompt's countdown and records each caption it
        // shows; on a prompt without a countdown it answers None.
        if (reply.WaitForCountdown) {
            result = prompt.Countdown.Seconds > 0
                         ? RunCountdown(prompt.Countdown,
                                        [&](int remaining) {
                                            if (prompt.Countdown.Caption)
                                                asked_[index].Captions.push_back(prompt.Countdown.Caption(remaining));
                                        })
                         : TPromptAnswer::None;
        } else {
            // A reply that carries no answer counts as None.
            result = reply.Answer.value_or(TPromptAnswer::None);
        }
    }
    asked_[index].Result = result;
    return result;
}

std::optional<std::string> TScriptedPrompter::Input(const TInputPrompt& prompt) {
    TPrompt as_prompt;
    as_prompt.Id = prompt.Id;
    as_prompt.Caption = prompt.Caption;
    as_prompt.Text = prompt.Label;
    // Input requests share the reply queue and the record list with Ask, so a script lists its
    // replies in the order that boxes and inputs occur.
    TAsked asked{as_prompt, {}, TPromptAnswer::None, true, prompt.Text, std::nullopt, false};
    std::optional<std::string> result;
    if (script_.empty()) {
        asked.Unscripted = true;
        result = prompt.Text;
    } else {
        const TReply reply = script_.front();
        script_.erase(script_.begin());
        // CancelInput leaves the result empty, as a cancelled dialog would; a reply without text
        // keeps the prompt's text.
        if (!reply.CancelInput) result = reply.Text.value_or(prompt.Text);
    }
    asked.InputResult = result;
    asked_.push_back(std::move(asked));
    return result;
}

}  // namespace platform
