// The program without a window: runs the main window's non-visual part on a core
// application, logs to standard error as well, answers every question with its
// unattended default and ends with an exit status a scheduler can act on.
#pragma once

#include <string>
#include <vector>

// Exit statuses of an unattended run.
inline constexpr int kExitPassCompleted = 0;  // every item was stored
inline constexpr int kExitFailed = 1;       // the login or the pass failed
inline constexpr int kExitNothingToDo = 2;  // no download was asked for ("/g" missing)
// 3 (kExitAlreadyRunning, app/single_instance.h): another copy of the program runs.
inline constexpr int kExitSomeItemsFailed = 4;  // the pass ran to its end, but items failed
// Stopped by SIGINT or SIGTERM before a pass completed (or in the middle of a later one):
// this plus the signal's number, as a shell reports a program the signal ended.
inline constexpr int kExitStoppedBySignal = 128;

// arguments: the program's arguments after its path. Needs no application object.
int RunHeadless(int argc, char** argv, const std::vector<std::string>& arguments);

// The text of "vorn --help".
std::string UsageText();
