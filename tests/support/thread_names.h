// The names of this process's threads as the kernel reports them, for tests that check
// a component starts or ends its named threads.
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

namespace vorn_test {

inline std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return names;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(tasks);
    return names;
}

}  // namespace vorn_test
