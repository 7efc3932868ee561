// mstool: MetaStock folders from the command line, through the same store the program
// writes them with.
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

namespace {

// Shown on standard output for help with exit 0, and on standard error with exit 2 otherwise.
constexpr char kUsage[] =
    "Usage:\n"
    "  mstool list FOLDER                          one line per security: symbol, name, period,\n"
    "                                              interval, bars, first bar, last bar\n"
    "  mstool export FOLDER SYMBOL                 the security's bars as CSV on standard output\n"
    "  mstool import FOLDER SYMBOL NAME PERIOD     appends the CSV bars on standard input, creating\n"
    "                                              the folder and the security when missing\n"
    "  mstool check FOLDER                         lists every fault of the folder\n"
    "  mstool compact [--bid-ask] FOLDER           removes the securities the folder's catalogue\n"
    "                                              (IMASTER) no longer uses, with their data files,\n"
    "                                              and numbers the other data files 1, 2, ...;\n"
    "                                              --bid-ask keeps the ASK and BID securities of\n"
    "                                              active items; refused while another program has\n"
    "                                              the folder open\n"
    "  mstool rebuild [--force] FOLDER             writes the folder's catalogue (IMASTER) from the\n"
    "                                              securities stored in it; --force replaces one\n"
    "                                              that is there\n"
    "  mstool --help\n"
    "\n"
    "PERIOD is a bar period as the catalogue writes it: M5 (minutes), H1 (hours), D1 (days),\n"
    "D7 (weeks), N1 (a month), Y1 (a year).\n"
    "CSV columns, as the security's fields have them: Date (YYYY-MM-DD), Time (HH:MM, intraday\n"
    "only), Open, High, Low, Close, Volume, OpenInterest. A first line naming the columns is\n"
    "written by export and accepted by import. Bars must come in time order, after the bars\n"
    "already stored; a faulty line stops the import before anything is written.\n"
    "\n"
    "Exit codes: 0 done, 1 failed (missing folder or symbol, faulty input, faults found),\n"
    "2 wrong arguments.\n";

// Returns the code it is given, so callers can return Usage(...) directly.
int Usage(std::ostream& stream, int code) {
    stream << kUsage;
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is left out, so args[0] is the command.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage(std::cerr, mstool::kExitUsage);
    const std::string& command = args[0];
    // Help is recognised only as the first argument.
    if (command == "--help" || command == "-h" || command == "help")
        return Usage(std::cout, mstool::kExitOk);
    // Each command is taken only with its exact argument count; every other combination falls
    // through to the message at the end.
    if (command == "list" && args.size() == 2)
        return mstool::ListCommand(args[1], std::cout, std::cerr);
    if (command == "export" && args.size() == 3)
        return mstool::ExportCommand(args[1], args[2], std::cout, std::cerr);
    if (command == "import" && args.size() == 5)
        return mstool::ImportCommand(args[1], args[2], args[3], args[4], std::cin, std::cout, std::cerr);
    if (command == "check" && args.size() == 2)
        return mstool::CheckCommand(args[1], std::cout, std::cerr);
    // --bid-ask is accepted only before the folder. The folder is always the last argument, hence
    // args.back(), and three arguments mean the flag was given. "compact FOLDER --bid-ask" is
    // rejected.
    if (command == "compact" && (args.size() == 2 || (args.size() == 3 && args[1] == "--bid-ask")))
        return mstool::CompactCommand(args.back(), args.size() == 3, std::cout, std::cerr);
    // --force follows the same rule as --bid-ask: only before the folder.
    if (command == "rebuild" && (args.size() == 2 || (args.size() == 3 && args[1] == "--force")))
        return mstool::RebuildCommand(args.back(), args.size() == 3, std::cout, std::cerr);
    // The complaint is followed by a blank line and the full usage, with exit code 2.
    std::cerr << "mstool: unknown command or wrong number of arguments: " << command << "\n\n";
    return Usage(std::cerr, mstool::kExitUsage);
}
