/*
 * Serves the News items from their id alone: topic, headline, time, body and body size all follow
 * from the id and the settings. The number of items published grows with the time since the feed
 * was constructed.
 */
#include "news_feed.h"

#include <algorithm>

namespace qdxd {

namespace {

// The topics cycle with the id: id 1 is OIL, 5 is SPORT and 6 is OIL again. kTopicCount has to
// match the array's length.
const char* const kTopics[] = {"OIL", "GAS", "FX", "METALS", "SPORT"};
constexpr int kTopicCount = 5;

bool IsHtml(int32_t id) { return id % 3 == 0; }
bool IsLarge(int32_t id) { return id % 5 == 0; }

}  // namespace

NewsFeed::NewsFeed(const Market& market, const NewsFeedSettings& settings) : settings_(settings) {
    for (const Instrument& instrument : market.Instruments()) instruments_.push_back(instrument.name);
    // A market with no instruments still gets one name, so the modulo in HeadLine never divides by
    // zero.
    if (instruments_.empty()) instruments_.push_back("MARKET");
}

std::chrono::milliseconds NewsFeed::Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
}

int32_t NewsFeed::PublishedAfter(std::chrono::milliseconds elapsed) const {
    int64_t count = settings_.initial;
    // For example, with 10 items at start and one more each 500 ms, 1.2 s in gives 10 + 2 = 12
    // items.
    if (settings_.every_ms > 0) count += elapsed.count() / settings_.every_ms;
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

std::string NewsFeed::MainKey(int32_t id) const { return kTopics[(id - 1) % kTopicCount]; }

std::string NewsFeed::HeadLine(int32_t id) const {
    const std::string& instrument = instruments_[static_cast<size_t>(id - 1) % instruments_.size()];
    std::string head = MainKey(id) + ": " + instrument + " moves on report " + std::to_string(id);
    // Every seventh headline is padded with whole phrases until it reaches at least 300
    // characters.
    if (id % 7 == 0) {
        head += " -";
        while (head.size() < 300) head += " with details on supply, demand and the outlook";
    }
    return head;
}

QDXRecord NewsFeed::Record(int32_t id) const {
    // The items out at start are a minute apart up to the start; later ones are dated
    // when they appear.
    const int64_t offset = id <= settings_.initial
                               ? -int64_t{60} * (settings_.initial - id)
                               : int64_t{id - settings_.initial} * settings_.every_ms / 1000;
    // With 10 initial items, id 7 is dated 180 s before the start. With every_ms 2000, id 12 is 4
    // s after it. The result is clamped to 0 through INT32_MAX.
    const auto time = static_cast<int32_t>(std::clamp<int64_t>(settings_.start_time + offset, 0, INT32_MAX));
    return {id,
            {QDXValue::Int32(id), QDXValue::Time32(time), QDXValue::String(HeadLine(id)), QDXValue::String(MainKey(id)),
             QDXValue::Int32(static_cast<int32_t>(Body(id).size()))}};
}

std::vector<QDXRecord> NewsFeed::Records(int32_t count) const {
    std::vector<QDXRecord> records;
    records.reserve(static_cast<size_t>(std::max(count, 0)));
    // Ids run from 1 to count, so a count of zero or less gives no records.
    for (int32_t id = 1; id <= count; ++id) records.push_back(Record(id));
    return records;
}

std::string NewsFeed::Body(int32_t id) const {
    const std::string line = "Report " + std::to_string(id) + " on " + MainKey(id) + ": prices, volumes and comments.";
    // Every fifth body has 800 lines and the rest have 4; every third body is HTML, with its
    // heading cut to 80 characters.
    const int lines = IsLarge(id) ? 800 : 4;
    std::string body;
    if (IsHtml(id)) {
        body = "<html><body><h1>" + HeadLine(id).substr(0, 80) + "</h1>\n";
        for (int i = 0; i < lines; ++i) body += "<p>" + line + " <b>" + std::to_string(i) + "</b></p>\n";
        body += "<p><a href=\"https://example.com/news/" + std::to_string(id) + "\">More</a></p></body></html>";
    } else {
        for (int i = 0; i < lines; ++i) body += line + " Line " + std::to_string(i) + ".\r\n";
    }
    return body;
}

}  // namespace qdxd
