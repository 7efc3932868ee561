// The commands of mstool. Each writes its results to out and its complaints to err and
// returns the process's exit code.
#pragma once

#include <iosfwd>
#include <string>

namespace mstool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a missing folder or symbol, bad input, a damaged folder
inline constexpr int kExitUsage = 2;

int ListCommand(const std::string& folder, std::ostream& out, std::ostream& err);
int ExportCommand(const std::string& folder, const std::string& symbol, std::ostream& out, std::ostream& err);
int ImportCommand(const std::string& folder, const std::string& symbol, const std::string& name,
                  const std::string& period, std::istream& in, std::ostream& out, std::ostream& err);
int CheckCommand(const std::string& folder, std::ostream& out, std::ostream& err);
int CompactCommand(const std::string& folder, bool bid_ask, std::ostream& out, std::ostream& err);
int RebuildCommand(const std::string& folder, bool force, std::ostream& out, std::ostream& err);

}  // namespace mstool

namespace metastock {
struct MsFolder;
struct MsFolderSnapshot;
}

namespace mstool {

// Reads the folder's table for list, export and import; says on err why it cannot.
// kExitOk, or the exit code to end with.
int LoadFolder(const std::string& folder, metastock::MsFolderSnapshot* snapshot, std::ostream& err);

// mstool shows up among a folder's users under this text and the login name.
inline constexpr char kStoreUserText[] = "mstool";
std::string StoreOwnerText();
// The entries the store put right on opening, one line each on err.
void ReportRepairs(metastock::MsFolder* folder, std::ostream& err);

}  // namespace mstool
