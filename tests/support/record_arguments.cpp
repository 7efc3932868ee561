// Stands in for a program the system starts (the Omega converter): writes its current
// folder and then its arguments, one a line, to the file RECORD_ARGUMENTS_FILE names. The
// file appears whole (written beside it, then renamed), so a test may wait for it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const char* target = std::getenv("RECORD_ARGUMENTS_FILE");
    if (target == nullptr) return 2;
    char folder[4096];
    if (::getcwd(folder, sizeof folder) == nullptr) return 3;
    const std::string temporary = std::string(target) + ".part";
    {
        std::ofstream out(temporary);
        out << folder << "\n";
        for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
        if (!out) return 4;
    }
    return std::rename(temporary.c_str(), target) == 0 ? 0 : 5;
}
