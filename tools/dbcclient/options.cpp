// Reading dbcclient's command line.
#include "options.h"

#include <charconv>

namespace dbcclient {

const char kUsage[] =
    "Usage: dbcclient [options] [INSTRUMENT...]\n"
    "Connects to Vorn's client data server, says hello, asks for every INSTRUMENT and\n"
    "prints each packet the server sends, decoded, one line each.\n"
    "\n"
    "  --host ADDRESS   server address (default 127.0.0.1)\n"
    "  --port N         server port (default 2189)\n"
    "  --name NAME      client name sent in the hello (default \"dbcclient\"); the server\n"
    "                   sends the extended layout (mode 2) to names containing \"Ensign\"\n"
    "                   (which also receive every instrument) and to names containing\n"
    "                   \"Omega Server\" when the Omega \"Send:\" option is \"Bid record\"\n"
    "  --hello-size N   length of the hello in bytes (default 300)\n"
    "  --status         ask for the server's status after the instruments\n"
    "  --command        send the command \"QORCOMMAND_OP\"\n"
    "  --count N        exit after N packets\n"
    "  --seconds N      exit after N seconds\n"
    "  --json           print each packet as one JSON object\n"
    "  --help           show this text\n"
    "\n"
    "Exit status: 0 when the server closed or the count or time was reached, 1 when the\n"
    "server cannot be reached, 2 for a wrong command line, 3 for a malformed packet.\n";

namespace {

// Parses the whole text as a base-10 long. It rejects empty text, trailing characters, a leading
// '+' or whitespace, overflow and values below min; callers check the maximum themselves.
bool Number(const std::string& text, long min, long* value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size() && *value >= min;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument even when it starts with '-', so "--name --json" sets the name
        // to "--json".
        const auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                *error = a + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        // For example, "--port 0" passes the parse but fails the range check, giving "--port takes
        // a number from 1 to 65535".
        const auto number = [&](long min, long max, long* out) {
            std::string text;
            if (!value(&text)) return false;
            if (!Number(text, min, out) || *out > max) {
                *error = a + " takes a number from " + std::to_string(min) + " to " + std::to_string(max);
                return false;
            }
            return true;
        };
        long n = 0;
        // A repeated option keeps its last value, and flags may be repeated.
        if (a == "--help" || a == "-h") o->help = true;
        else if (a == "--host") { if (!value(&o->host)) return false; }
        else if (a == "--name") { if (!value(&o->name)) return false; }
        else if (a == "--port") { if (!number(1, 65535, &n)) return false; o->port = static_cast<int>(n); }
        else if (a == "--hello-size") { if (!number(21, 65535, &n)) return false; o->hello_size = static_cast<int>(n); }
        else if (a == "--count") { if (!number(1, 1L << 40, &n)) return false; o->count = n; }
        else if (a == "--seconds") { if (!number(1, 86400, &n)) return false; o->seconds = static_cast<int>(n); }
        else if (a == "--status") o->status = true;
        else if (a == "--command") o->command = true;
        else if (a == "--json") o->json = true;
        else if (a.size() > 1 && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else o->instruments.push_back(a);
    }
    // Checked after the loop, so it applies to the default or the last --name given. The name plus
    // 21 must fit in 65535, so at most 65514 bytes are accepted.
    if (o->name.size() + 21 > static_cast<size_t>(65535)) {
        *error = "--name is too long";
        return false;
    }
    return true;
}

}  // namespace dbcclient
