// The switches the program takes on its command line, for a scheduler or a companion
// program: account and server, an unattended download, closing after one pass, and a
// few extras. Matching is separate from acting on it so the rules can be checked alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class TSwitchKind {
    None,         // not a switch, or no switch matches
    Account,      // "u:" prefix character, then the user name
    Password,     // "p:"
    Server,       // "s:"
    Go,           // "g": start a download on its own
    OutputFile,   // "f:"
    BlockSize,    // "b:"
    ClearPeriod,  // "v"
    Dde,          // "d"
    NoTimeCheck,  // "t"
    LogFile,      // "u"
    CloseWhenDone // "x"
};

struct TSwitch {
    TSwitchKind Kind = TSwitchKind::None;
    std::string Rest;  // the text after the switch's letters
};

// An argument is a switch when it starts with "/" or "-". The rest is matched against the
// table from top to bottom, first match wins: two-letter switches compare two
// characters, one-letter switches one, without regard to case ("/Debug" is "d").
TSwitch MatchSwitch(std::string_view argument);

// "u:" splits into the account prefix (the first character, as typed: the account type)
// and the user name.
void SplitAccount(std::string_view rest, std::string& prefix, std::string& user_name);

// The most bars one request can ask for: the request carries the count in 16 bits.
inline constexpr int kMaxBlockSize = 32767;

struct TBlockSize {
    int Size = 512;        // bars per request
    bool Valid = false;    // the text was a whole number above 0
    bool Clamped = false;  // it was above kMaxBlockSize, which Size holds instead
};

// The block size of "b:": the number, cut to kMaxBlockSize, or 512 when the text is not a
// whole number above 0.
TBlockSize ParseBlockSize(std::string_view text);

// "--report FILE" (or "--report=FILE"): where an unattended run writes its account.
inline constexpr const char* kReportSwitch = "--report";
// "--fast-download": an unattended run fills the items' history from the monthly archives
// first.
inline constexpr const char* kFastDownloadSwitch = "--fast-download";

struct TReportFile {
    bool Given = false;  // the switch is on the command line
    std::string Path;    // empty when it has no file after it
};

TReportFile ReportFileOf(const std::vector<std::string>& arguments);
