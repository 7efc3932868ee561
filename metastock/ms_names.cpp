/*
 * Builds and checks the file names of a MetaStock data folder and joins them to folder paths; it
 * is all string work with no file access.
 */
#include "metastock/ms_names.h"

namespace metastock {

namespace {
char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string DataFileName(int file_number) {
    if (file_number < 1)
        return {};
    std::string name = "F";
    name += std::to_string(file_number);
    // E.g. 5 gives "F5.DAT" and 300 gives "F300.MWD".
    name += file_number < 256 ? ".DAT" : ".MWD";
    return name;
}

std::string NotificationFileName(std::string_view letters) {
    if (letters.size() != 4)
        return {};
    for (char c : letters)
        if (c < 'a' || c > 'z')
            return {};
    return "MS" + std::string(letters) + ".TMP";
}

bool IsNotificationFileName(std::string_view name) {
    constexpr std::string_view kPattern = "MS????.TMP";
    if (name.size() != kPattern.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (kPattern[i] != '?' && UpperCase(name[i]) != kPattern[i])
            return false;
    return true;
}

std::string FolderFilePath(std::string_view folder, std::string_view file_name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    path += file_name;
    return path;
}

}  // namespace metastock
