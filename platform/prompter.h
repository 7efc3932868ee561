// The one way the program asks the user something: information and error boxes,
// questions with buttons, and one-line input boxes.
//
// The desktop installs a prompter that shows Qt message boxes; tests install a
// TScriptedPrompter with the answers they want; unattended runs keep the default
// THeadlessPrompter, which logs the text and takes the question's fixed default
// (each question names its default where it is asked).
//
// A question may carry a countdown (the disconnect dialog's automatic reconnect): each
// tick changes the caption, and at zero the question ends with the countdown's answer,
// unless the user answered before. The countdown runs a nested event loop, so the
// caller's timers keep firing while the question is open.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class TPromptKind { Information, Error, Question };

// What a question ends with; None when the box was closed without a button.
enum class TPromptAnswer { None, Ok, Cancel, Yes, No, Retry };

const char* PromptAnswerName(TPromptAnswer answer);

struct TPromptButton {
    TPromptAnswer Answer = TPromptAnswer::Ok;
    std::string Caption;  // "&Reconnect"; "&" marks the access key
};

struct TPromptCountdown {
    int Seconds = 0;   // 0: no countdown
    int TickMs = 1000; // one "second" of the countdown; tests make it short
    TPromptAnswer AtZero = TPromptAnswer::Retry;
    // The caption shown for the seconds left: at the start and after every tick.
    std::function<std::string(int remaining)> Caption;
};

struct TPrompt {
    // A stable name for the question ("disconnect", "confirm-logout", …): scripts and
    // the headless log refer to it.
    std::string Id;
    TPromptKind Kind = TPromptKind::Information;
    std::string Caption;
    std::string Text;
    std::vector<TPromptButton> Buttons;  // empty: one "OK" button
    TPromptAnswer Default = TPromptAnswer::Ok;  // taken by unattended runs
    TPromptCountdown Countdown;
};

struct TInputPrompt {
    std::string Id;
    std::string Caption;
    std::string Label;
    std::string Text;  // the text the box opens with
    bool Masked = false;
};

class TPrompter {
public:
    virtual ~TPrompter() = default;
    virtual TPromptAnswer Ask(const TPrompt& prompt) = 0;
    // The text the user confirmed, or none when the box was cancelled.
    virtual std::optional<std::string> Input(const TInputPrompt& prompt) = 0;

    // Shorthands for the common boxes.
    void Information(const std::string& id, const std::string& text, const std::string& caption = {});
    void Error(const std::string& id, const std::string& text, const std::string& caption = "Error");
    // Yes and No; unattended runs answer `headless`.
    bool Confirm(const std::string& id, const std::string& text, bool headless,
                 const std::string& caption = "Confirm");
};

// The prompter in force; a process-wide THeadlessPrompter until another is installed.
TPrompter& Prompter();
// Installs a prompter (null restores the headless one) and returns the previous one, or
// null when that was the default. The caller keeps ownership.
TPrompter* SetPrompter(TPrompter* prompter);

// Runs a question's countdown on a nested event loop (a QCoreApplication must exist):
// calls on_tick with the full count at once and with the seconds left after every tick,
// and returns AtZero at zero.
TPromptAnswer RunCountdown(const TPromptCountdown& countdown,
                           const std::function<void(int remaining)>& on_tick = {});

// Logs each text (caption and text on one line) and takes the question's default; a
// question with a countdown waits it out first, as an unattended program would. Input
// boxes keep the text they open with.
class THeadlessPrompter : public TPrompter {
public:
    using TLog = std::function<void(const std::string& line)>;
    explicit THeadlessPrompter(TLog log = {});
    void SetLog(TLog log) { log_ = std::move(log); }

    TPromptAnswer Ask(const TPrompt& prompt) override;
    std::optional<std::string> Input(const TInputPrompt& prompt) override;

private:
    void Log(const std::string& line) const;
    TLog log_;
};

// The user of a test: answers from a script, in order, and remembers every question.
class TScriptedPrompter : public TPrompter {
public:
    // One scripted reply. For a question: a button, or "wait" to let its countdown run
    // out (a question without a countdown then ends with None). For an input box: a
    // text, or none to cancel.
    struct TReply {
        std::optional<TPromptAnswer> Answer;
        bool WaitForCountdown = false;
        std::optional<std::string> Text;
        bool CancelInput = false;
    };
    static TReply Answer(TPromptAnswer answer) { return {answer, false, std::nullopt, false}; }
    static TReply WaitCountdown() { return {std::nullopt, true, std::nullopt, false}; }
    static TReply Text(std::string text) { return {std::nullopt, false, std::move(text), false}; }
    static TReply Cancel() { return {std::nullopt, false, std::nullopt, true}; }

    struct TAsked {
        TPrompt Prompt;                    // as asked (captions of a countdown not included)
        std::vector<std::string> Captions; // every caption the countdown showed, in order
        TPromptAnswer Result = TPromptAnswer::None;
        bool Input = false;
        std::string InputText;  // the text an input box opened with
        std::optional<std::string> InputResult;
        bool Unscripted = false;  // nothing was scripted: the default was taken
    };

    void Push(TReply reply) { script_.push_back(std::move(reply)); }
    // Every question and input box so far, oldest first.
    const std::vector<TAsked>& Asked() const { return asked_; }
    std::vector<TAsked> AskedWithId(const std::string& id) const;
    size_t Unanswered() const { return script_.size(); }
    void Clear();

    // Called with every question as it opens, before the scripted reply is taken.
    std::function<void(const TPrompt&)> OnAsk;

    TPromptAnswer Ask(const TPrompt& prompt) override;
    std::optional<std::string> Input(const TInputPrompt& prompt) override;

private:
    std::vector<TReply> script_;
    std::vector<TAsked> asked_;
};

// Installs a prompter for the lifetime of the guard.
class TScopedPrompter {
public:
    explicit TScopedPrompter(TPrompter& prompter) : previous_(SetPrompter(&prompter)) {}
    ~TScopedPrompter() { SetPrompter(previous_); }
    TScopedPrompter(const TScopedPrompter&) = delete;
    TScopedPrompter& operator=(const TScopedPrompter&) = delete;

private:
    TPrompter* previous_;
};

}  // namespace platform
