// Where the program keeps its own files on this machine.
#pragma once

#include <string>

namespace platform {

// The program's data folder (news file, work files): $VORN_HOME, else
// ${XDG_DATA_HOME:-~/.local/share}/vorn. Always ends with "/".
std::string DataFolder();
// Where the log files go ("message.log", "packet.log", "wrsock.log"): $VORN_HOME, else
// ${XDG_STATE_HOME:-~/.local/state}/vorn. Always ends with "/".
std::string LogFolder();
// Creates the folder and its parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
// The folder text with one "/" at its end (an empty text stays empty).
std::string IncludeTrailingPathDelimiter(std::string path);

}  // namespace platform
