// qdxd: a QDX data server on the project's packet library and transport, serving a
// generated market or CSV files, with hooks that play the faults the client must survive.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calendar.h"
#include "discovery_responder.h"
#include "history_server.h"
#include "market_csv.h"
#include "market_generate.h"
#include "options.h"
#include "qdx/wire/session_key.h"
#include "qdx/wire/transport_log.h"
#include "server.h"

namespace {

// Exit codes: 0 after a stop on a signal or for --help; 1 when the key or a listening socket
// cannot be made; 2 for bad options, files or data, as Usage returns.
constexpr int kExitStopped = 0;
constexpr int kExitCannotStart = 1;
constexpr int kExitUsage = 2;

int Usage(const std::string& error) {
    std::cerr << "qdxd: " << error << "\nTry 'qdxd --help'.\n";
    return kExitUsage;
}

// ctx is the ServerLog given to qdx_transport_set_log; each transport line goes to it with a
// "transport: " prefix.
void TransportLog(void* ctx, const std::string& line) {
    static_cast<qdxd::ServerLog*>(ctx)->Write("transport: " + line);
}

std::unique_ptr<qdxd::Market> MakeMarket(const qdxd::Options& options, std::string& error) {
    if (!options.generate) return qdxd::CsvMarket::Load(options.data_dir, error);
    qdxd::GeneratorSettings settings;
    settings.seed = options.seed;
    settings.history_days = options.history_days;
    if (options.end_date == "today") {
        // "today" is the server's own date: the current UTC seconds shifted by the offset, then
        // divided into whole days.
        const int64_t now = static_cast<int64_t>(std::time(nullptr)) + int64_t{options.utc_offset_minutes} * 60;
        settings.end = qdxd::CivilFromDays(now / qdxd::kSecondsPerDay);
    } else if (!qdxd::ParseDate(options.end_date, settings.end)) {
        error = "--end " + options.end_date + ": expected YYYY-MM-DD or today";
        return nullptr;
    }
    return qdxd::GeneratedMarket::Create(settings, error);
}

// The tables QDX_GETTABLES announces: every one, or those --tables names, in its order.
bool AnnouncedTables(const qdxd::TableSet& tables, const std::vector<std::string>& names,
                     std::vector<const qdxd::ServedTable*>& announced, std::string& error) {
    // The pointers point into tables, so announced holds only while that TableSet lives; main
    // keeps both until it returns.
    announced.clear();
    if (names.empty()) {
        for (const qdxd::ServedTable& table : tables.Tables()) announced.push_back(&table);
        return true;
    }
    // The names keep their command-line order, and the first unknown name fails the whole list.
    for (const std::string& name : names) {
        const auto& all = tables.Tables();
        const auto found =
            std::find_if(all.begin(), all.end(), [&](const qdxd::ServedTable& table) { return table.name == name; });
        if (found == all.end()) {
            error = "option --tables: no table is named '" + name + "'";
            return false;
        }
        announced.push_back(&*found);
    }
    return true;
}

// A modulus of the given length that no key stands behind (--modulus-bytes): the client
// must refuse it, or be refused when the server cannot decrypt what came with it.
std::vector<uint8_t> UnbackedModulus(int bytes) {
    std::vector<uint8_t> modulus(static_cast<size_t>(bytes), 0xA5);
    modulus.front() = 0xC3;  // no leading zero: every byte counts
    return modulus;
}

}  // namespace

int main(int argc, char** argv) {
    // Signals are taken by sigwait below, never by a handler on some other thread.
    sigset_t stop_signals;
    // The mask is set before any thread starts, so every later thread inherits it and SIGTERM and
    // SIGINT stay pending until sigwait takes them.
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // With SIGPIPE ignored, a write to a closed socket returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    qdxd::Options options;
    std::string error;
    if (!qdxd::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) return Usage(error);
    if (options.help) {
        std::cout << qdxd::HelpText();
        return kExitStopped;
    }

    qdxd::ServerLog log;
    // The log opens before the transport hook is set, since TransportLog writes straight into it.
    if (!log.Open(options.log_path)) return Usage("cannot open the log file " + options.log_path);
    qdx_transport_set_log(&TransportLog, &log);

    qdxd::Accounts accounts;
    // Accounts load only when a path is given; without one, context.accounts stays null and the
    // startup line says every login is refused.
    if (!options.accounts_path.empty() && !accounts.Load(options.accounts_path, error)) return Usage(error);
    std::unique_ptr<qdxd::Market> market = MakeMarket(options, error);
    if (!market) return Usage(error);

    // The key is freed through qdx_server_key_free when main leaves. If it cannot be made, the
    // text in error is printed and qdxd exits with code 1.
    std::unique_ptr<qdx_server_key, void (*)(qdx_server_key*)> key(qdx_server_key_generate(options.key_bits, &error),
                                                                   &qdx_server_key_free);
    if (!key) {
        std::cerr << "qdxd: cannot make the server key: " << error << "\n";
        return kExitCannotStart;
    }

    // Server time is the same clock the bars use: UTC seconds plus the offset, narrowed to the 32
    // bits of the protocol's time values.
    const int32_t start_time = static_cast<int32_t>(std::time(nullptr) + int64_t{options.utc_offset_minutes} * 60);
    qdxd::TableSetSettings table_settings;
    table_settings.messages = options.messages;
    table_settings.start_time = start_time;
    const qdxd::NewsFeed news(*market, {options.news_initial, options.news_every_ms, start_time});
    table_settings.news = news.Served();
    table_settings.client_options = {{"ServerVersion", qdx_version_text(qdxd::kServerVersion)},
                                     {"Data", market->Description()}};
    const qdxd::TableSet tables(*market, table_settings);

    qdxd::ServerContext context;
    context.tables = &tables;
    context.market = market.get();
    context.news = &news;
    context.accounts = options.accounts_path.empty() ? nullptr : &accounts;
    context.key = key.get();
    // With --modulus-bytes the client is sent the unbacked modulus instead of the key's own, while
    // the real key stays in context.key.
    context.modulus = options.hooks.modulus_bytes ? UnbackedModulus(*options.hooks.modulus_bytes)
                                                  : qdx_server_key_modulus(key.get());
    if (!AnnouncedTables(tables, options.hooks.tables, context.announced, error)) return Usage(error);
    context.common_options = "Server=qdxd " + qdx_version_text(qdxd::kServerVersion);
    context.utc_offset_minutes = options.utc_offset_minutes;
    context.quote_rate = options.quote_rate;
    context.user_quotes = options.user_quotes;
    context.quote_seed = options.seed;
    context.refuse_logins = options.hooks.refuse_logins;
    context.verbose = options.verbose;
    context.log = &log;

    qdxd::Server server(context, options);
    if (!server.Listen(error)) {
        std::cerr << "qdxd: " << error << "\n";
        return kExitCannotStart;
    }
    // Answering before "listening on" is printed: whoever waits for that line can query at once.
    std::unique_ptr<qdxd::DiscoveryResponder> discovery;
    if (options.discovery) {
        const std::string& address = server.Address();
        const auto port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
        discovery = std::make_unique<qdxd::DiscoveryResponder>(log, port);
        std::string why;
        // A failed discovery start is only logged; the server runs on without it.
        if (discovery->Start(why))
            log.Write(std::string("discovery: answering queries on ") + QDX_DISCOVERY_GROUP + " port " +
                      std::to_string(QDX_DISCOVERY_PORT));
        else
            log.Write("discovery off: " + why);
    }
    log.Write("qdxd " + qdx_version_text(qdxd::kServerVersion) + " listening on " + server.Address() + "; " +
              market->Description() + "; " +
              (context.accounts ? std::to_string(accounts.size()) + " accounts"
                                : std::string("no accounts file: every login is refused")));
    // Each --history-gap must parse. If one does not, qdxd exits with the usage code even though
    // the main server is already listening.
    std::vector<qdxd::HistoryMonth> gaps(options.history_gaps.size());
    for (size_t i = 0; i < gaps.size(); ++i)
        if (!qdxd::ParseHistoryMonth(options.history_gaps[i], gaps[i]))
            return Usage("--history-gap " + options.history_gaps[i] + ": expected YYYY-MM");
    // The history server is built even without --history-port. It then never listens, and its Stop
    // only sets the flag.
    qdxd::HistoryServer history(*market, log, std::move(gaps));
    if (options.history_port && !history.Listen(options.listen, *options.history_port, error)) {
        std::cerr << "qdxd: " << error << "\n";
        return kExitCannotStart;
    }
    std::printf("listening on %s\n", server.Address().c_str());
    if (options.history_port) {
        log.Write("history archives on " + history.Address());
        std::printf("history on %s\n", history.Address().c_str());
    }
    // Flushed so that a process reading stdout through a pipe sees the "listening on" and "history
    // on" lines at once.
    std::fflush(stdout);

    std::thread accepting([&server] { server.Run(); });
    std::thread history_accepting;
    if (options.history_port) history_accepting = std::thread([&history] { history.Run(); });
    int signal_number = 0;
    // sigwait returns nonzero only on an error; it is then called again until one of the two
    // signals comes.
    while (sigwait(&stop_signals, &signal_number) != 0) {
    }
    log.Write(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
    // Every Stop comes before any join, so both accept loops are woken and end while their threads
    // are joined.
    if (discovery) discovery->Stop();
    server.Stop();
    history.Stop();
    accepting.join();
    if (history_accepting.joinable()) history_accepting.join();
    log.Write("stopped");
    // Unhooked before main returns and log is destroyed, so no transport line can reach a
    // destroyed log.
    qdx_transport_set_log(nullptr, nullptr);
    return kExitStopped;
}
