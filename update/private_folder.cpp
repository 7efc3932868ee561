/*
 * Owns a mkdtemp folder under $TMPDIR, or /tmp when that is unset or empty, and deletes its tree
 * on destruction.
 */
#include "update/private_folder.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace update {

TPrivateFolder::TPrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorn-update-XXXXXX";
    // mkdtemp makes the folder with mode 0700 whatever the umask.
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

TPrivateFolder::~TPrivateFolder() {
    // Nothing to remove when mkdtemp failed; FTW_DEPTH empties each folder before removing it, and
    // FTW_PHYS removes links without following them.
    if (path_.empty()) return;
    ::nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 8,
           FTW_DEPTH | FTW_PHYS);
}

}  // namespace update
