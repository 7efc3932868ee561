// The on-screen message log: the newest line on top, at most MaxLogLines kept before a
// new line goes in. Shared between threads; views hear of changes through OnChange.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TMessageLog {
public:
    // Trims the log from the bottom to MaxLogLines lines, then puts the line on top.
    void InsertLine(const std::string& line);
    std::vector<std::string> Lines() const;  // newest first
    size_t LineCount() const;
    void Clear();

    // The log is written only while its view is showing (as a hidden control is not).
    void SetVisible(bool visible);
    bool Visible() const;

    void SetMaxLogLines(int lines);
    int MaxLogLines() const;

    // Called after every change, outside the log's lock.
    std::function<void()> OnChange;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    int max_lines_ = 100;
    bool visible_ = true;
};
