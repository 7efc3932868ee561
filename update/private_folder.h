// A private temporary folder (mode 0700, made by mkdtemp under $TMPDIR or /tmp) for
// downloaded installers: no other user can read or swap a file in it between the
// signature check and the installer's run. Removed with its files when the owner ends.
// Plain C++; one owner, any thread.
#pragma once

#include <string>

namespace update {

class TPrivateFolder {
public:
    // Makes the folder; Path() is empty when that failed.
    TPrivateFolder();
    ~TPrivateFolder();
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    bool Made() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace update
