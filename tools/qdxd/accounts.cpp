/*
 * Loads the login accounts file into a map from user to password and checks login attempts against
 * that map. A failed Load leaves the map empty. An empty map makes Check refuse every user.
 */
#include "accounts.h"

#include <fstream>

namespace qdxd {

namespace {

bool SameText(std::string_view a, std::string_view b) {
    // Every byte of the longer text is looked at, so the time tells nothing about where
    // a guess goes wrong.
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    // Texts of unequal length start out marked as different, because padding the shorter one with
    // zero bytes would otherwise make "ab" match "ab" followed by a zero byte.
    unsigned difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0;
}

}  // namespace

bool Accounts::Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the accounts file";
        return false;
    }
    passwords_.clear();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Drops a trailing carriage return, so a file with CRLF line ends reads the same as one
        // with LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Splits at the first colon, so a password may itself contain colons; a line that starts
        // with a colon has no user and fails the whole load.
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            error = "accounts file, line " + std::to_string(number) + ": expected PREFIXNAME:PASSWORD";
            passwords_.clear();
            return false;
        }
        std::string user = line.substr(0, colon);
        // A user listed a second time fails the whole load instead of replacing or keeping the
        // first password.
        if (!passwords_.emplace(std::move(user), line.substr(colon + 1)).second) {
            error = "accounts file, line " + std::to_string(number) + ": the account is listed twice";
            passwords_.clear();
            return false;
        }
    }
    return true;
}

bool Accounts::Check(std::string_view user, std::string_view password) const {
    const auto found = passwords_.find(std::string(user));
    return found != passwords_.end() && SameText(found->second, password);
}

}  // namespace qdxd
