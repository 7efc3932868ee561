// Running a verified installer. The project ships its releases as "vorn.tar.gz", made by
// scripts/make-release.sh: one folder "vorn-a.b.c" holding bin/, with the program, and
// README.md. Installing unpacks it beside the running installation (into the folder
// that holds the program's own "vorn-…" folder, or its prefix), then starts the new
// program; the old installation stays as it was until the user removes it.
//
// tar runs through QProcess with an argument list, never through a shell. QtCore, main
// thread; blocks until tar ends (bounded).
#pragma once

#include <string>

class TInstaller {
public:
    // Where the release folder goes; empty: the parent of the running program's prefix
    // (the folder above the one that holds bin/).
    std::string TargetParent;
    // Start the new program once unpacked.
    bool StartProgram = true;

    // Unpacks the archive; true when its program is in place (and started when asked).
    bool Run(const std::string& archive);
    // The new program after a successful Run.
    const std::string& Program() const { return program_; }
    const std::string& Error() const { return error_; }

private:
    std::string program_;
    std::string error_;
};
