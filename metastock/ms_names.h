// Names of the files in a MetaStock data folder. A folder is any directory holding a
// MASTER and an EMASTER file; the names are used exactly as written here.
#pragma once

#include <string>
#include <string_view>

namespace metastock {

inline constexpr char kMasterFileName[] = "MASTER";
inline constexpr char kEmasterFileName[] = "EMASTER";
inline constexpr char kSecurityFileName[] = "~MSFL.SEC";
inline constexpr char kIndexFileName[] = "~MSFL.INX";
inline constexpr char kLockFileName[] = "~MSFL.LCK";
inline constexpr char kUserFileName[] = "~MSFL.USR";

// The data file of a file number: "F%d.DAT" below 256, "F%d.MWD" from 256 on. Empty for
// a number below 1, which names no data file.
std::string DataFileName(int file_number);

// "MS" + the four letters + ".TMP"; empty unless exactly four letters a to z are given.
std::string NotificationFileName(std::string_view letters);
// Whether a name matches "MS????.TMP", the notification files a folder may be left with;
// letters compared without regard to case, as the other programs' file systems do.
bool IsNotificationFileName(std::string_view name);

// A file in a folder: a "/" goes between them unless the folder already ends with one
// ("\" counts as well). An empty folder gives the bare file name, never the root.
std::string FolderFilePath(std::string_view folder, std::string_view file_name);

}  // namespace metastock
