// The program's entry.
#include <cstdio>
#include <string>
#include <vector>

#include "app/headless.h"
#include "app/program_version.h"
#ifdef VORN_DESKTOP
#include "app/windows/desktop.h"
#endif

int main(int argc, char** argv) {
    // Only the arguments after the program path are kept.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool headless = false;
    // "--help" and "--version" are answered before anything else, wherever they stand, and the
    // first of them found wins; "--headless" anywhere selects the windowless run.
    for (const std::string& argument : arguments) {
        if (argument == "--help") {
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        }
        if (argument == "--version") {
            std::fputs(CommandLineVersionText().c_str(), stdout);
            return 0;
        }
        if (argument == "--headless") headless = true;
    }
    if (!headless) {
#ifdef VORN_DESKTOP
        return RunDesktop(argc, argv, arguments);
#else
        // A build without VORN_DESKTOP ends with status 2 when "--headless" is missing.
        std::fputs("vorn: this build has no desktop window yet; run it with --headless.\n", stderr);
        return kExitNothingToDo;
#endif
    }
    return RunHeadless(argc, argv, arguments);
}
