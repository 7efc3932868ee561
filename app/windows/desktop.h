// The program with its windows: one copy per user (unless a "TAppBuilder" window
// exists), the main window over TVornWnd, questions in message boxes.
#pragma once

#include <string>
#include <vector>

#include "app/single_instance.h"  // kExitAlreadyRunning: another copy runs already

// arguments: the program's arguments after its path.
int RunDesktop(int argc, char** argv, const std::vector<std::string>& arguments);
