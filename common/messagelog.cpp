/*
 * Implements the message log. Every method holds the mutex for its whole work. InsertLine and
 * Clear release the mutex before calling OnChange, so a handler may read the log again.
 */
#include "common/messagelog.h"

void TMessageLog::InsertLine(const std::string& line) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        while (lines_.size() > static_cast<size_t>(max_lines_)) lines_.pop_back();
        lines_.push_front(line);
    }
    if (OnChange) OnChange();
}

std::vector<std::string> TMessageLog::Lines() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return {lines_.begin(), lines_.end()};
}

size_t TMessageLog::LineCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_.size();
}

void TMessageLog::Clear() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.clear();
    }
    if (OnChange) OnChange();
}

void TMessageLog::SetVisible(bool visible) {
    std::lock_guard<std::mutex> guard(mutex_);
    visible_ = visible;
}

bool TMessageLog::Visible() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return visible_;
}

void TMessageLog::SetMaxLogLines(int lines) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A negative limit counts as 0, which keeps only the newest line after each insert.
    max_lines_ = lines < 0 ? 0 : lines;
}

int TMessageLog::MaxLogLines() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return max_lines_;
}
