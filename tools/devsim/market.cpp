/*
 * Generates the bars devsim streams. Each symbol has its own random walk, seeded from the options
 * seed and the symbol's index. Extend draws one 64-bit value per bar, turns it into a close and
 * keeps both, and Line rebuilds open, high, low and volume from the kept values, so the same bar
 * asked for twice, by any connection, gives the same text. Stamp turns a bar index into its wall
 * time, and WallOfText and WallNow give the first bar's time in the same local-clock-read-as-UTC
 * seconds.
 */
#include "market.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace devsim {

namespace {

// Adds a fixed odd increment to state and scrambles the sum with shifts and multiplications; each
// call moves the state, so a walk's values depend only on its seed and how many draws came before.
uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, which a double holds exactly, and divides by 2 to the 53rd, so the result
// can reach but never equal 1.
double Unit(uint64_t bits) { return static_cast<double>(bits >> 11) / 9007199254740992.0; }  // [0, 1)

std::string Price(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

}  // namespace

Market::Market(const Options& options, int64_t first_wall)
    : symbols_(options.symbols), period_minutes_(options.period_minutes), first_wall_(first_wall) {
    for (size_t s = 0; s < symbols_.size(); ++s) {
        Walk walk{options.seed * 1000003u + s, {}, {}};
        // Prices with a few significant digits whatever the decimals: 1.25, 100, 10000.
        const int digits = symbols_[s].digits;
        // Two decimals give 100, zero decimals 10000, three or more 1.25; the first close is then
        // 0.8 to 1.2 times this.
        const double base = digits >= 3 ? 1.25 : std::pow(10.0, 4 - digits);
        walk.closes.push_back(base * (0.8 + 0.4 * Unit(SplitMix(walk.state))));
        walks_.push_back(std::move(walk));
    }
}

void Market::Extend(int s, int64_t i) {
    Walk& walk = walks_[static_cast<size_t>(s)];
    // closes[0] is the close before the first bar; bar i closes at closes[i + 1].
    while (static_cast<int64_t>(walk.draws.size()) <= i) {
        const uint64_t draw = SplitMix(walk.state);
        // Each bar moves the close by less than 0.2 percent either way, and the floor of 0.01
        // keeps it positive.
        const double step = (Unit(draw) - 0.5) * 0.004;
        walk.closes.push_back(std::max(walk.closes.back() * (1 + step), 0.01));
        walk.draws.push_back(draw);
    }
}

std::string Market::Stamp(int64_t i) const {
    // gmtime_r rather than localtime_r, because first_wall already holds the local wall clock read
    // as UTC: first bar 200503040930, period 5 and bar 2 give "20050304,094000".
    const std::time_t wall = static_cast<std::time_t>(first_wall_ + i * period_minutes_ * 60);
    std::tm parts{};
    gmtime_r(&wall, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d,%H%M%S", &parts);
    return text;
}

std::string Market::Line(int s, int64_t i) {
    Extend(s, i);
    const Walk& walk = walks_[static_cast<size_t>(s)];
    const int digits = symbols_[static_cast<size_t>(s)].digits;
    const double open = walk.closes[static_cast<size_t>(i)];
    const double close = walk.closes[static_cast<size_t>(i + 1)];
    const uint64_t draw = walk.draws[static_cast<size_t>(i)];
    // Different shifts of one draw give separate fractions, so high is up to 0.1 percent above the
    // larger of open and close, low up to 0.1 percent below the smaller, and volume runs from 1 to
    // 20.
    const double high = std::max(open, close) * (1 + Unit(draw << 13) * 0.001);
    const double low = std::min(open, close) * (1 - Unit(draw << 29) * 0.001);
    const int volume = 1 + static_cast<int>((draw >> 7) % 20);
    return symbols_[static_cast<size_t>(s)].ticker + "," + std::to_string(period_minutes_) + "," + Stamp(i) + "," +
           Price(open, digits) + "," + Price(high, digits) + "," + Price(low, digits) + "," + Price(close, digits) +
           "," + std::to_string(volume) + "\r\n";
}

std::string Market::MalformedLine(int64_t n) const {
    const std::string& ticker = symbols_.front().ticker;
    switch (n % 4) {
    case 0: return ticker + ",1," + Stamp(0) + ",1.5,1.6,1.4,1.55\r\n";          // a field missing
    case 1: return ticker + ",1,20051332,103000,1.5,1.6,1.4,1.55,10\r\n";       // no such date
    case 2: return ticker + ",1," + Stamp(0) + ",1.5,high,1.4,1.55,10\r\n";     // no number
    default: return ticker + ",0," + Stamp(0) + ",1.5,1.6,1.4,1.55,10\r\n";     // period 0
    }
}

std::string Market::TickerList() const {
    std::string text;
    for (const Symbol& symbol : symbols_) text += symbol.ticker + ";" + std::to_string(symbol.digits) + "\r\n";
    return text;
}

int64_t WallOfText(const std::string& text) {
    std::tm parts{};
    parts.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    parts.tm_mon = std::stoi(text.substr(4, 2)) - 1;
    parts.tm_mday = std::stoi(text.substr(6, 2));
    parts.tm_hour = std::stoi(text.substr(8, 2));
    parts.tm_min = std::stoi(text.substr(10, 2));
    return static_cast<int64_t>(timegm(&parts));
}

int64_t WallNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    // The local fields read back as UTC give the local wall time as plain seconds, cut to the
    // whole minute.
    parts.tm_sec = 0;
    return static_cast<int64_t>(timegm(&parts));
}

}  // namespace devsim
