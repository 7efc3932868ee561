/*
 * Turns the command line into Options and holds the usage text. ParseOptions walks the arguments
 * once: three flags stand alone, and every other option takes the next argument as its value.
 * Numbers go through ReadInt with a range per option and lists go through SplitList, and the first
 * fault stops parsing with a message in error. Fields that no argument names keep the values they
 * came in with. --help only sets a flag, so the caller decides what to print once parsing has
 * succeeded.
 */
#include "options.h"

#include <charconv>
#include <limits>

namespace qdxd {

namespace {

// This is the text HelpText returns. The ranges it states, such as --key-bits 512 to 1024 in steps
// of 8 or --logout-error 0 to 255, are the ones ParseOptions checks below, and the two are kept in
// step by hand.
constexpr char kHelp[] =
    "Usage: qdxd [OPTION]...\n"
    "A QDX data server: serves an item list, bar periods and bars to QDX clients over the\n"
    "enciphered QDX protocol, from a generated market or from CSV files.\n"
    "\n"
    "The first line on standard output is \"listening on ADDRESS:PORT\"; with --history-port\n"
    "the second is \"history on ADDRESS:PORT\"; nothing else is written there. SIGTERM or SIGINT stops the server: it closes every connection and\n"
    "exits with 0.\n"
    "\n"
    "Network:\n"
    "  --listen ADDRESS     address to listen on (default 127.0.0.1, loopback only)\n"
    "  --port N             port to listen on; 0 (the default) picks a free one\n"
    "  --timeout MS         idle time-out per connection: a keepalive after half of it\n"
    "                       without sending, the connection ends after all of it without\n"
    "                       a packet from the client; 0 for none (default 60000)\n"
    "  --max-clients N      connections served at once; more are closed at once\n"
    "                       (default 100)\n"
    "  --key-bits N         size of the server's RSA key, 512 to 1024, a multiple of 8\n"
    "                       (default 1024)\n"
    "\n"
    "Accounts:\n"
    "  --accounts FILE      lines PREFIXNAME:PASSWORD (the account prefix and the user name\n"
    "                       joined, as the client sends them); empty lines and lines\n"
    "                       starting with # are skipped. Without this option every login\n"
    "                       is refused with QDXERR_INVALIDLOGIN. Neither the file nor any\n"
    "                       password is ever logged. A connection gets three login tries;\n"
    "                       later ones are refused unchecked.\n"
    "\n"
    "Data (one of):\n"
    "  --generate SEED      a deterministic market made from SEED (the default, seed 1):\n"
    "                       eight instruments with full names and tick sizes (one of them\n"
    "                       disabled), the periods 1, 5, 15, 60 minutes, 1 day and 1 month,\n"
    "                       seeded random walks rounded to the tick size, intraday bars\n"
    "                       from 08:00 to 22:00 on weekdays, daily bars on weekdays only,\n"
    "                       monthly bars on the first of the month\n"
    "  --data DIR           bars from CSV files in DIR (below)\n"
    "  --history DAYS       days of generated history, ending with the end date\n"
    "                       (default 90)\n"
    "  --end YYYY-MM-DD     last day of the generated history (default 2024-06-28), or\n"
    "                       \"today\" in the server's time zone\n"
    "\n"
    "Quotes:\n"
    "  --quote-rate N       once a client has read \"UserQuotes\", send it N updates of\n"
    "                       that table a second: bids and asks moving a tick or two and\n"
    "                       trades between them, the same walk for the same --generate\n"
    "                       seed; 0 (the default) for none. \"Snap\" answers the newest\n"
    "                       bars of the instruments its key \"Items\" lists (ids,\n"
    "                       comma-separated) at its \"Interval\", \"Count\" of each\n"
    "  --user-quotes NAMES  the instruments \"UserQuotes\" starts with for every client\n"
    "                       (comma-separated; \"\" for none; default every enabled one).\n"
    "                       A client follows another by adding a row with its ID\n"
    "\n"
    "CSV files (--data):\n"
    "  NAME_PERIOD.csv      the bars of instrument NAME at PERIOD: M<n> minutes, H<n>\n"
    "                       hours, D<n> days, N1 a month, Y1 a year (EURUSD_M5.csv,\n"
    "                       EURUSD_D1.csv, EURUSD_N1.csv). NAME is everything before the\n"
    "                       last underscore.\n"
    "  lines                Date,Time,Open,High,Low,Close,Volume and optionally ten more\n"
    "                       columns AskOpen,AskHigh,AskLow,AskClose,AskVolume,BidOpen,\n"
    "                       BidHigh,BidLow,BidClose,BidVolume; the Time column may be left\n"
    "                       out. A first line starting with \"Date\" names the columns\n"
    "                       instead, in any order (other names, such as OpenInterest, are\n"
    "                       ignored), so the files mstool exports can be served as they\n"
    "                       are. Dates are YYYY-MM-DD, times HH:MM or HH:MM:SS (the bar's\n"
    "                       start, server time), prices decimal text. Bars must come in\n"
    "                       rising time order. Without ask and bid columns the ask and bid\n"
    "                       bars repeat the trade bar.\n"
    "  items.csv            optional: Name,FullName,TickSize[,Enabled] per instrument\n"
    "                       (Enabled 1/0 or true/false, default true); a first line\n"
    "                       starting with \"Name\" is skipped. Instruments with bar files\n"
    "                       but no line here get their name as full name and a tick size\n"
    "                       of the smallest decimal step in their prices.\n"
    "  A faulty file stops qdxd at start with its name and line.\n"
    "\n"
    "Tables served: \"Items\" (ID, Name, FullName, Enabled, TickSize), \"StdIntervals\" (Val,\n"
    "Description), \"IntervalsForItem\" (ItemID, Intervals), \"ItemsBars\" (StaTS, Opn, High,\n"
    "Low, Cls, Vol), \"FullItemsBars\" (the same and AskOpn ... BidVol), \"Time\" (Time),\n"
    "\"Messages\" (TS, Level, Subject, Text), \"ClientOptions\" (Name, Value) and\n"
    "\"UserQuotes\" (ID, LAST, BID, ASK: each enabled instrument's newest close). The bar\n"
    "tables have the keys 1 Name, 2 Interval (minutes; 1440 a day, -1 a month) and\n"
    "3 StartTime; QDX_GETITEMS answers with the bars of that instrument and period that\n"
    "start at or after StartTime, at most the asked count, as one QDX_ADDITEMGROUP.\n"
    "\n"
    "History port (monthly archives for the client's fast download):\n"
    "  --history-port N     also serve, on port N of the --listen address (0: a free one),\n"
    "                       one ZIP archive per item, period and month of the same market,\n"
    "                       holding the month file \"data.\" (lines mm/dd/yy,hh:mm,open,high,\n"
    "                       low,close,volume). Requests: the line \"get http://HOST/qhistory/\n"
    "                       ?item=NAME&interval=MINUTES&year=YYYY&month=M\" and a line feed,\n"
    "                       answered with the archive's bytes alone (nothing for a month\n"
    "                       without bars), or an HTTP GET of the same path, answered as\n"
    "                       HTTP (200, 404 for a month without bars, 400)\n"
    "  --history-gap YYYY-MM  answer that month as missing on the history port\n"
    "                       (repeatable)\n"
    "\n"
    "Other:\n"
    "  --utc-offset MIN     the server's time zone for the \"Time\" table, minutes from UTC\n"
    "                       (default 60)\n"
    "  --message TEXT       publish TEXT in the \"Messages\" table (repeatable)\n"
    "  --news N             serve a \"News\" table (ID, TimeStamp, HeadLine, MainKey,\n"
    "                       BodySize) with N items out at start; QDX_ITEMDETAILS answers\n"
    "                       an item's body, plain text or HTML, every fifth over 40 kb\n"
    "  --news-every MS      publish one more news item every MS milliseconds, pushed to\n"
    "                       each client that asked for the table's items (serves \"News\"\n"
    "                       even without --news)\n"
    "  --log FILE           append the log to FILE instead of standard error\n"
    "  --verbose            log every packet (login passwords masked)\n"
    "  --no-discovery       do not answer service discovery queries (multicast group\n"
    "                       239.250.1.40, UDP port 8342), which are answered by default\n"
    "  --help               show this text\n"
    "\n"
    "Test hooks (N counts the packets a connection received from its client, keepalives\n"
    "aside; the hook acts after the N-th has been answered, 0 = as soon as it connects):\n"
    "  --silent-after N       answer nothing more and send no keepalive\n"
    "  --drop-after N         close the connection\n"
    "  --overlong-after N     send a packet header with a length of 524289, which the\n"
    "                         client must refuse, and answer nothing more\n"
    "  --logout-after N       send QDX_LOGOUT unasked and answer nothing but QDX_LOGOUT\n"
    "  --logout-error CODE    the error code that QDX_LOGOUT carries (default 0)\n"
    "  --refuse-logins CODE   answer every login with the error code CODE (1 to 255)\n"
    "  --modulus-bytes BYTES  send a modulus of BYTES bytes (1 to 4096) in the handshake\n"
    "                         answer instead of the server key's; no key stands behind\n"
    "                         it, so a client that uses it is refused at QDX_SETENCRYPTION\n"
    "  --tables LIST          announce only the tables named in LIST (comma-separated),\n"
    "                         in that order, instead of every table in the order above;\n"
    "                         a name that is not served stops qdxd at start\n"
    "\n"
    "Exit codes: 0 stopped by a signal or --help, 1 the server could not start (key,\n"
    "listening socket), 2 wrong arguments, accounts file or data.\n";

// Reads the whole of text as an Int from min to max. On any failure, value keeps what it held, so
// callers leave their defaults in place.
template <typename Int>
bool ReadInt(const std::string& text, Int min, Int max, Int& value) {
    Int v{};
    const char* end = text.data() + text.size();
    // Int is deduced from min, max and value together, so callers must pass bounds of the target's
    // own type.
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // ptr != end refuses trailing text such as "12x". from_chars itself refuses leading spaces, a
    // plus sign, an empty text and values that overflow Int; for an unsigned Int it also refuses a
    // minus sign.
    if (ec != std::errc() || ptr != end || v < min || v > max) return false;
    value = v;
    return true;
}

// "A,B,C" into its names; false for an empty name.
bool SplitList(const std::string& text, std::vector<std::string>& names) {
    // names is emptied first, so a list given twice replaces the earlier one.
    names.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // An empty piece anywhere fails: "", ",A", "A," and "A,,B" all return false, leaving in
        // names the pieces read so far. Spaces are kept, so "A, B" gives "A" and " B".
        if (name.empty()) return false;
        names.push_back(name);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

}  // namespace

const char* HelpText() { return kHelp; }

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    // Set by the first --generate or --data, so a second of either is refused.
    bool data_chosen = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // These three flags take no value and are checked before a value is taken. --help does not
        // end parsing, so later arguments are still checked.
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (name == "--no-discovery") {
            options.discovery = false;
            continue;
        }
        // Every other argument needs a value. A last argument without one is reported as an option
        // missing its value when it starts with --, and otherwise as an unknown argument. A bare
        // word that is not last takes the next argument as its value and is then refused below as
        // an unknown option.
        if (i + 1 >= args.size()) {
            error = name.rfind("--", 0) == 0 ? "option " + name + " needs a value" : "unknown argument: " + name;
            return false;
        }
        // ++i consumes the value, so the loop resumes after it.
        const std::string& value = args[++i];
        // Generic, so one lambda serves int, uint64_t and the types of the optional fields. On
        // failure it writes the range it was given into the message.
        auto number = [&](auto min, auto max, auto& target) {
            if (ReadInt(value, min, max, target)) return true;
            error = "option " + name + ": '" + value + "' is not a number from " + std::to_string(min) + " to " +
                    std::to_string(max);
            return false;
        };
        auto choose_data = [&]() {
            if (data_chosen) {
                error = "give only one of --generate and --data";
                return false;
            }
            data_chosen = true;
            return true;
        };
        constexpr int kIntMax = std::numeric_limits<int>::max();
        bool ok = true;
        if (name == "--listen") {
            options.listen = value;
        } else if (name == "--port") {
            ok = number(0, 65535, options.port);
        } else if (name == "--accounts") {
            options.accounts_path = value;
        } else if (name == "--generate") {
            // choose_data is checked first, so a second data option fails before its value is
            // read. The range is all of uint64_t, so only text that is not a number, or that
            // overflows, fails.
            ok = choose_data() && number(uint64_t{0}, std::numeric_limits<uint64_t>::max(), options.seed);
            options.generate = true;
        } else if (name == "--data") {
            ok = choose_data();
            // --data switches generate off. Since choose_data refuses a second data option, the
            // flag always reflects the single one given.
            options.generate = false;
            options.data_dir = value;
        } else if (name == "--history") {
            ok = number(1, 36600, options.history_days);
        } else if (name == "--end") {
            options.end_date = value;
        } else if (name == "--log") {
            options.log_path = value;
        } else if (name == "--timeout") {
            ok = number(0, kIntMax, options.timeout_ms);
        } else if (name == "--key-bits") {
            ok = number(512, 1024, options.key_bits);
            // The range is checked first. A size in range but not a multiple of 8, such as 1020,
            // gets its own message.
            if (ok && options.key_bits % 8 != 0) {
                error = "option --key-bits: the size must be a multiple of 8";
                ok = false;
            }
        } else if (name == "--utc-offset") {
            ok = number(-24 * 60, 24 * 60, options.utc_offset_minutes);
        } else if (name == "--quote-rate") {
            ok = number(0, 1000000, options.quote_rate);
        } else if (name == "--user-quotes") {
            // emplace engages the optional even for an empty value, so "" means an empty list,
            // while leaving the option out keeps it disengaged. It also drops the names from an
            // earlier --user-quotes.
            options.user_quotes.emplace();
            ok = value.empty() || SplitList(value, *options.user_quotes);
        } else if (name == "--max-clients") {
            ok = number(1, 10000, options.max_clients);
        } else if (name == "--history-port") {
            // emplace turns the history port on before the number is read. 0 is a valid value
            // here, and the help text gives it as asking for a free port.
            ok = number(0, 65535, options.history_port.emplace());
        } else if (name == "--history-gap") {
            // --history-gap and --message append on each use, while other options given twice keep
            // their last value.
            options.history_gaps.push_back(value);
        } else if (name == "--message") {
            options.messages.push_back(value);
        } else if (name == "--news") {
            ok = number(0, 100000, options.news_initial);
        } else if (name == "--news-every") {
            ok = number(0, kIntMax, options.news_every_ms);
        } else if (name == "--silent-after") {
            // For the test hooks, an engaged optional is what turns the hook on. 0 is a valid
            // count and, per the help text, means as soon as the connection starts.
            ok = number(0, kIntMax, options.hooks.silent_after.emplace());
        } else if (name == "--drop-after") {
            ok = number(0, kIntMax, options.hooks.drop_after.emplace());
        } else if (name == "--overlong-after") {
            ok = number(0, kIntMax, options.hooks.overlong_after.emplace());
        } else if (name == "--logout-after") {
            ok = number(0, kIntMax, options.hooks.logout_after.emplace());
        } else if (name == "--logout-error") {
            ok = number(0, 255, options.hooks.logout_error);
        } else if (name == "--refuse-logins") {
            // Code 0 is refused here, so an engaged refuse_logins always carries a code from 1 to
            // 255.
            ok = number(1, 255, options.hooks.refuse_logins.emplace());
        } else if (name == "--modulus-bytes") {
            ok = number(1, 4096, options.hooks.modulus_bytes.emplace());
        } else if (name == "--tables") {
            // Only the form of the list is checked here; SplitList also replaces any list from an
            // earlier --tables.
            ok = SplitList(value, options.hooks.tables);
            if (!ok) error = "option --tables: '" + value + "' is not a comma-separated list of table names";
        } else {
            error = "unknown option: " + name;
            return false;
        }
        // The first failing option ends parsing with its message in error, and any options after
        // it are not read.
        if (!ok) return false;
    }
    return true;
}

}  // namespace qdxd
