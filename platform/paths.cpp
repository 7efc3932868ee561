/*
 * Resolves the program's data and log folders from environment variables, following the XDG layout
 * with a fallback under the home folder. VORN_HOME, when set, serves as both folders.
 * ForceDirectories creates a folder chain on demand.
 */
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (home.empty()) {
        if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
    }
    // Without HOME or a password entry the files go under /tmp rather than under a relative path.
    return home.empty() ? std::string("/tmp") : home;
}

std::string XdgFolder(const char* variable, const char* fallback) {
    std::string base = Env(variable);
    if (base.empty()) base = HomeFolder() + fallback;
    return IncludeTrailingPathDelimiter(base) + "vorn/";
}

}  // namespace

std::string IncludeTrailingPathDelimiter(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::string DataFolder() {
    const std::string home = Env("VORN_HOME");
    return home.empty() ? XdgFolder("XDG_DATA_HOME", "/.local/share") : IncludeTrailingPathDelimiter(home);
}

std::string LogFolder() {
    const std::string home = Env("VORN_HOME");
    return home.empty() ? XdgFolder("XDG_STATE_HOME", "/.local/state") : IncludeTrailingPathDelimiter(home);
}

bool ForceDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting at pos + 1 skips a leading "/", so "/a/b" tries "/a", then "/a/b"; the last
        // find returns npos and substr takes the whole path.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // mkdir also reports EEXIST for an existing plain file, so the final stat confirms that the
    // path is a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
