/*
 * Enforces the one-copy rule at start-up and reads the option that sets its wait.
 * TakeProgramPresence tries to take the presence in a loop. Between tries it waits for the
 * holder's window to go, until a fixed deadline passes. WaitForOtherSeconds reads the seconds of
 * --wait-for-other= from the arguments.
 */
#include "app/single_instance.h"

#include <chrono>
#include <charconv>
#include <cstdio>

#include "platform/presence.h"

TInstance TakeProgramPresence(platform::TPresence& presence, int wait_ms, const std::function<void()>& waiting) {
    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps repeated wake-ups in the loop from stretching the total wait past
    // wait_ms.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(wait_ms);
    bool said = false;
    // Taking the class is the check: two copies starting at once cannot both get it.
    while (!presence.Hold(kProgramWindowClass)) {
        // If the presence is refused while no window holds it, the failure lies in making the
        // presence, so this copy runs alone rather than refusing itself.
        if (!platform::WindowExists(kProgramWindowClass)) {
            std::fprintf(stderr, "vorn: cannot create %s; other programs will not find this one\n",
                         platform::PresenceSocketPath(kProgramWindowClass).c_str());
            return TInstance::Alone;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // With wait_ms 0 this answers OtherRuns at the first refusal, before waiting is ever
        // called.
        if (left <= 0) return TInstance::OtherRuns;
        // said makes the callback run at most once per call, however many rounds the loop takes.
        if (!said && waiting) waiting();
        said = true;
        // Another copy may get in first once the holder has gone: then the wait goes on.
        platform::WaitForWindowGone(kProgramWindowClass, static_cast<int>(left));
    }
    return TInstance::Alone;
}

bool WaitForOtherSeconds(const std::vector<std::string>& arguments, int& seconds) {
    static const std::string kOption = "--wait-for-other=";
    seconds = 0;
    for (const std::string& argument : arguments) {
        // Arguments without the prefix are skipped. When the option appears more than once the
        // last valid value wins, and any bad one makes the answer false.
        if (argument.compare(0, kOption.size(), kOption) != 0) continue;
        const char* first = argument.data() + kOption.size();
        const char* last = argument.data() + argument.size();
        int value = -1;
        const auto [end, error] = std::from_chars(first, last, value);
        // from_chars must use every character, so "30s" and an empty value fail; so do -5 and
        // 86401, which fall outside the range.
        if (error != std::errc() || end != last || value < 0 || value > kMaxWaitForOtherSeconds)
            return false;
        seconds = value;
    }
    return true;
}
