/*
 * Turns devsim's arguments into an Options value and supplies the help text. ParseOptions walks
 * the arguments as pairs of name and value, except --help, which stands alone. Numeric options are
 * matched against a table of field pointers with their ranges and converted by ToInt; the others
 * are handled one by one, --symbols through ParseSymbols and --start through ValidStart. The first
 * bad argument stops parsing with a message in error, and an option given twice keeps its later
 * value.
 */
#include "options.h"

#include <charconv>
#include <limits>

namespace devsim {

namespace {

constexpr char kHelp[] =
    "Usage: devsim [OPTION]...\n"
    "A receiving device: streams the bars of a generated market as device lines to every\n"
    "client that connects, one line per symbol per bar period,\n"
    "  TICKER,PERIOD,YYYYMMDD,hhmmss,OPEN,HIGH,LOW,CLOSE,VOLUME\n"
    "stamped in the computer's local time, and serves the ticker list over HTTP at\n"
    "/bm-upi/tickers.txt (lines TICKER;DIGITS). Every client gets the same bars.\n"
    "\n"
    "The first line on standard output is \"listening on ADDRESS:PORT\", followed by\n"
    "\" tickers on ADDRESS:PORT\" when the ticker list is served; nothing else is written\n"
    "there. SIGTERM or SIGINT stops it with exit status 0.\n"
    "\n"
    "Network:\n"
    "  --listen ADDRESS       address to listen on (default 127.0.0.1, loopback only)\n"
    "  --port N               device port (default 2003); 0 picks a free one\n"
    "  --http-port N          serve the ticker list on this port; 0 picks a free one\n"
    "                         (default: not served)\n"
    "\n"
    "Market:\n"
    "  --symbols LIST         tickers with their price decimals, TICKER:DIGITS joined by\n"
    "                         commas (default ABC:2,XYZ:4,QRS:0)\n"
    "  --seed N               seed of the generated prices (default 1)\n"
    "  --period MINUTES       bar period (default 1)\n"
    "  --start YYYYMMDDhhmm   local time of the first bar (default: now less the history)\n"
    "  --history N            bars per symbol a new connection gets at once (default 0)\n"
    "  --interval-ms N        time between one bar period and the next (default 60000,\n"
    "                         one bar per period of the clock; smaller is faster)\n"
    "  --minutes N            bars per symbol in all, the history included; then the\n"
    "                         stream stays open without more bars (default: no end)\n"
    "\n"
    "Faults, for tests:\n"
    "  --split N              write each line in pieces of N bytes, --split-pause-ms apart\n"
    "                         (default 20), so the client reads it in parts\n"
    "  --malformed-every N    after every N good lines one malformed line (missing field,\n"
    "                         impossible date, a price that is no number, period 0, in turn)\n"
    "  --drop-after N         close a connection after N lines (malformed ones included)\n"
    "  --ticker-status N      answer the ticker list with this HTTP status (default 200)\n"
    "\n"
    "  --help                 this text\n"
    "\n"
    "Exit status: 0 stopped by a signal, 1 cannot listen, 2 wrong arguments.\n";

// from_chars takes no leading space or plus sign, and the end check refuses trailing text: with
// range 0 to 6, "12" is refused as out of range and "3x" as not whole, and value stays as it was
// on any failure.
bool ToInt(const std::string& text, int low, int high, int& value) {
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// Items are split at commas and each is TICKER or TICKER:DIGITS, a missing digits part keeping the
// default 2, so "ABC:2,XYZ" gives ABC and XYZ both with 2. An empty item, from an empty list or a
// doubled or trailing comma, has an empty ticker and fails the whole list.
bool ParseSymbols(const std::string& text, std::vector<Symbol>& symbols) {
    std::vector<Symbol> parsed;
    size_t pos = 0;
    // The <= lets the text after the last comma, even an empty one, be read as an item; pos then
    // passes the end and the loop stops.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(pos, comma - pos);
        pos = comma + 1;
        const size_t colon = item.find(':');
        Symbol symbol;
        symbol.ticker = item.substr(0, colon);
        // A ticker may not hold a space, comma, CR or LF, the characters that separate fields and
        // lines in the device and ticker-list output.
        if (symbol.ticker.empty() || symbol.ticker.find_first_of(" ,\r\n") != std::string::npos) return false;
        if (colon != std::string::npos && !ToInt(item.substr(colon + 1), 0, 6, symbol.digits)) return false;
        parsed.push_back(symbol);
    }
    // symbols is replaced only when every item passed, so a rejected list leaves the previous
    // symbols in place.
    symbols = std::move(parsed);
    return !symbols.empty();
}

bool ValidStart(const std::string& text) {
    // Only the shape is checked here: exactly twelve digits.
    return text.size() == 12 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

const char* HelpText() { return kHelp; }

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    constexpr int kMax = std::numeric_limits<int>::max();
    struct IntOption {
        const char* name;
        int* value;
        int low;
        int high;
    };
    // Each entry pairs an option with the field it sets and its inclusive range; --port 70000, for
    // example, is refused with "expected a number from 0 to 65535".
    const IntOption ints[] = {
        {"--port", &options.port, 0, 65535},
        {"--http-port", &options.http_port, 0, 65535},
        {"--period", &options.period_minutes, 1, 1440},
        {"--history", &options.history, 0, 1000000},
        {"--interval-ms", &options.interval_ms, 1, 86400000},
        {"--minutes", &options.minutes, 0, kMax},
        {"--split", &options.split, 1, 4096},
        {"--split-pause-ms", &options.split_pause_ms, 0, 10000},
        {"--malformed-every", &options.malformed_every, 1, kMax},
        {"--drop-after", &options.drop_after, 1, kMax},
        {"--ticker-status", &options.ticker_status, 100, 599},
    };
    // --help may come anywhere and does not stop the parse, so the arguments after it are still
    // checked.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            options.help = true;
            continue;
        }
        // Every other argument takes the next one as its value; when none is left, a name starting
        // with "--" is said to need a value and anything else to be unknown.
        if (i + 1 >= args.size()) {
            error = "option " + arg + (arg.rfind("--", 0) == 0 ? " needs a value" : " is not known");
            return false;
        }
        // The value is taken before the name is looked up, so an unknown option also consumes the
        // argument after it before it is reported.
        const std::string& value = args[++i];
        bool known = false;
        for (const IntOption& o : ints) {
            if (arg != o.name) continue;
            known = true;
            if (!ToInt(value, o.low, o.high, *o.value)) {
                error = "option " + arg + ": expected a number from " + std::to_string(o.low) + " to " +
                        std::to_string(o.high) + ", not '" + value + "'";
                return false;
            }
        }
        if (known) continue;
        if (arg == "--listen") {
            options.listen = value;
        } else if (arg == "--symbols") {
            if (!ParseSymbols(value, options.symbols)) {
                error = "option --symbols: expected TICKER:DIGITS joined by commas, not '" + value + "'";
                return false;
            }
        } else if (arg == "--seed") {
            // Read as a full 64-bit unsigned number, without the range table the int options use.
            uint64_t seed = 0;
            const auto [end, e] = std::from_chars(value.data(), value.data() + value.size(), seed);
            if (e != std::errc() || end != value.data() + value.size()) {
                error = "option --seed: expected a number, not '" + value + "'";
                return false;
            }
            options.seed = seed;
        } else if (arg == "--start") {
            if (!ValidStart(value)) {
                error = "option --start: expected YYYYMMDDhhmm, not '" + value + "'";
                return false;
            }
            options.start = value;
        } else {
            error = "option " + arg + " is not known";
            return false;
        }
    }
    return true;
}

}  // namespace devsim
