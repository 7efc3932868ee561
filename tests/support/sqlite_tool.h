// The sqlite3 command-line tool, run on a database file to read back what a test's
// program wrote: one statement, its rows as lines with "|" between the columns.
#pragma once

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_test {

// What the tool prints for the statement; "ERROR " and the exit status when it fails.
inline std::string Sqlite3(const std::string& database, const std::string& sql) {
    int out[2];
    if (::pipe(out) != 0) return "ERROR pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("sqlite3", "sqlite3", "-batch", "-noheader", "-separator", "|", database.c_str(), sql.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "ERROR " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ": " + text;
    return text;
}

}  // namespace vorn_test
