#include "platform/owner.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string RegisteredOwner() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        std::string full_name = found->pw_gecos ? found->pw_gecos : "";
        full_name = full_name.substr(0, full_name.find(','));
        if (!full_name.empty())
            return full_name;
        if (found->pw_name && *found->pw_name)
            return found->pw_name;
    }
    // No entry for this user (a container with a bare uid): the environment still names it.
    for (const char* name : {"LOGNAME", "USER"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return {};
}

}  // namespace platform
