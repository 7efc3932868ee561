// The news filter: the rules of one news group over a row's MAINKEY, DATE and HEAD.
// A filter text is a list of rules separated by ";" (empty pieces ignored); each rule is
// one operator character and its operand, the rest of the rule, not trimmed:
//   "+*" accept; "+key" accept when already accepted or MAINKEY is key;
//   "-*" reject; "-key" stay accepted only when MAINKEY is not key;
//   "<n" / ">n" stay accepted only when DATE is at most / at least the day number n;
//   "~text" stay accepted only when HEAD contains text; any other character: no effect.
// The verdict starts as reject and the rules apply left to right. Texts compare without
// regard to case (Unicode case folding). DATE is read in the user's date and time form;
// an empty filter accepts every row, and so does a DATE that does not read or an operand
// of "<" or ">" that is no number, when a date rule is reached with the row accepted. The text is parsed once; Accepts is safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QString>

class TNewsFilter {
public:
    TNewsFilter() = default;
    explicit TNewsFilter(std::string_view text);

    bool Empty() const { return empty_; }
    bool Accepts(std::string_view mainkey, std::string_view date, std::string_view head) const;

private:
    enum class Op { kAcceptAll, kAcceptKey, kRejectAll, kRejectKey, kAtMost, kAtLeast, kHeadHas };
    struct Rule {
        Op op;
        QString folded;       // key or title text, case-folded
        std::string folded_utf8;  // the same, for rows written in ASCII (most are)
        bool number_ok = false;
        double number = 0;    // "<" and ">"
    };
    std::vector<Rule> rules_;
    bool empty_ = true;  // only the empty text accepts every row; ";" alone rejects all
};
