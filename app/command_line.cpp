/*
 * Matches command-line arguments against a table of switch letters, splits the account switch's
 * value, reads the block size and finds the report file. MatchSwitch drops the leading "/" or "-"
 * and returns the first table entry whose letters begin the rest, ignoring case, together with the
 * remaining text. Because the first match wins, "u:" must stay above "u". ParseBlockSize and
 * ReportFileOf do not depend on MatchSwitch.
 */
#include "app/command_line.h"

#include <cctype>
#include <charconv>

namespace {

struct TSwitchName {
    const char* Letters;
    TSwitchKind Kind;
};

// In the order they are tried.
constexpr TSwitchName kSwitches[] = {
    {"u:", TSwitchKind::Account},    {"p:", TSwitchKind::Password},   {"s:", TSwitchKind::Server},
    {"g", TSwitchKind::Go},          {"f:", TSwitchKind::OutputFile}, {"b:", TSwitchKind::BlockSize},
    {"v", TSwitchKind::ClearPeriod}, {"d", TSwitchKind::Dde},         {"t", TSwitchKind::NoTimeCheck},
    {"u", TSwitchKind::LogFile},     {"x", TSwitchKind::CloseWhenDone},
};

// Folds only the characters of text to lower case, so the table's letters must already be lower
// case.
bool StartsWithNoCase(std::string_view text, std::string_view letters) {
    if (text.size() < letters.size()) return false;
    for (size_t i = 0; i < letters.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != letters[i]) return false;
    return true;
}

}  // namespace

TSwitch MatchSwitch(std::string_view argument) {
    if (argument.empty() || (argument.front() != '/' && argument.front() != '-')) return {};
    const std::string_view text = argument.substr(1);
    for (const TSwitchName& name : kSwitches) {
        const std::string_view letters = name.Letters;
        // "/U:rJohn" gives Account with Rest "rJohn"; "/user" fails "u:" (':' is not 's') and
        // becomes LogFile with Rest "ser".
        if (StartsWithNoCase(text, letters)) return {name.Kind, std::string(text.substr(letters.size()))};
    }
    return {};
}

void SplitAccount(std::string_view rest, std::string& prefix, std::string& user_name) {
    // On empty input both parts come out empty, while "rJohn" gives the prefix "r" and the user
    // name "John".
    prefix = std::string(rest.substr(0, 1));
    user_name = std::string(rest.empty() ? rest : rest.substr(1));
}

TBlockSize ParseBlockSize(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters such as "12x" or " 12" leave end short of the text's end, and the result
    // is the default 512, not valid.
    if (end != text.data() + text.size() || text.empty()) return {};
    // Digits beyond what the number type holds are a very large block, not a wrong one.
    const bool huge = error == std::errc::result_out_of_range && text.front() != '-';
    if (error != std::errc() && !huge) return {};
    // "0" and "-5" fall back to the default.
    if (!huge && value <= 0) return {};
    // "40000", or "99999999999999999999" through huge, gives 32767 with Valid and Clamped set.
    if (huge || value > kMaxBlockSize) return {kMaxBlockSize, true, true};
    return {static_cast<int>(value), true, false};
}

TReportFile ReportFileOf(const std::vector<std::string>& arguments) {
    const std::string_view with_value = "--report=";
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Only the first occurrence counts, and the bare switch takes the next argument as its
        // path; as the last argument it gives Given with an empty Path.
        if (argument == kReportSwitch) return {true, i + 1 < arguments.size() ? arguments[i + 1] : std::string()};
        // rfind at position 0 is a prefix test: "--report=out.json" gives "out.json", and
        // "--report=" gives an empty Path.
        if (argument.rfind(with_value, 0) == 0) return {true, argument.substr(with_value.size())};
    }
    return {};
}
