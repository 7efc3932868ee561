// The accounts a login is checked against: lines "prefixname:password" in a file that is
// read once at start. Nothing of the file is ever logged.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace qdxd {

class Accounts {
public:
    // Reads the file. False with the reason in error, which names line numbers but never
    // quotes the file's content.
    bool Load(const std::string& path, std::string& error);

    // Whether user (the prefix and user name joined, as the client sends them) has this
    // password. The comparison takes the same time wherever the passwords differ.
    bool Check(std::string_view user, std::string_view password) const;

    size_t size() const { return passwords_.size(); }

private:
    std::unordered_map<std::string, std::string> passwords_;
};

}  // namespace qdxd
