// The program's one-copy rule. A copy runs while it holds the presence of its main
// window class, "TVornWnd" (platform/presence.h); the desktop and the unattended program
// take it the same way, and each decides what a refused copy does. Holding it is what
// keeps two copies from writing the same data folders and catalogue files.
//
// Runs on the main thread before the main window exists; needs a QCoreApplication.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {
class TPresence;
}

inline constexpr const char* kProgramWindowClass = "TVornWnd";
inline constexpr const char* kSingleInstanceText = "You can run only one instance of this program.";
// The exit status of a copy that another copy kept from running.
inline constexpr int kExitAlreadyRunning = 3;

enum class TInstance {
    Alone,      // the presence is this copy's (or cannot be made at all: said on standard error)
    OtherRuns,  // another copy holds it, and did not end within the wait
};

// Takes the program's presence into `presence`. While another copy holds it, waits up to
// wait_ms for that copy to end (0: not at all), calling waiting once when it starts to.
TInstance TakeProgramPresence(platform::TPresence& presence, int wait_ms, const std::function<void()>& waiting = {});

// The longest wait "--wait-for-other=SECONDS" accepts: a day.
inline constexpr int kMaxWaitForOtherSeconds = 86400;
// The seconds of "--wait-for-other=SECONDS" among the arguments; 0 without it. False when
// its value is no whole number from 0 to kMaxWaitForOtherSeconds.
bool WaitForOtherSeconds(const std::vector<std::string>& arguments, int& seconds);
