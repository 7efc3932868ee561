// The registered owner is what the password database says of this user, read here
// through a separate program (getent) rather than the library the code uses.
#include <cstdio>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/owner.h"

namespace {

std::string PasswordEntry() {
    const std::string command = "getent passwd " + std::to_string(::getuid());
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Field index (from 0) of a "name:x:uid:gid:gecos:home:shell" line.
std::string Field(const std::string& line, int index) {
    size_t from = 0;
    for (int i = 0; i < index; ++i) {
        from = line.find(':', from);
        if (from == std::string::npos)
            return {};
        ++from;
    }
    return line.substr(from, line.find(':', from) - from);
}

TEST(RegisteredOwner, IsTheFullNameElseTheLoginName) {
    const std::string entry = PasswordEntry();
    if (entry.empty())
        GTEST_SKIP() << "this user has no password entry";
    const std::string gecos = Field(entry, 4);
    const std::string full_name = gecos.substr(0, gecos.find(','));
    const std::string expected = full_name.empty() ? Field(entry, 0) : full_name;
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(platform::RegisteredOwner(), expected);
}

}  // namespace
