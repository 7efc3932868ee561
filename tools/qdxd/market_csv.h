// A market read from CSV files: NAME_PERIOD.csv per series and an optional items.csv
// (the layout is in qdxd --help). Everything is read and checked at start; a faulty file
// stops the server with its name and line.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "market.h"

namespace qdxd {

class CsvMarket : public Market {
public:
    // Null with the reason in error.
    static std::unique_ptr<CsvMarket> Load(const std::string& folder, std::string& error);

    const std::vector<Instrument>& Instruments() const override { return instruments_; }
    const std::vector<int32_t>& Periods() const override { return periods_; }
    std::shared_ptr<const BarSeries> Bars(const std::string& name, int32_t minutes) const override;
    std::string Description() const override;

private:
    CsvMarket() = default;

    std::string folder_;
    std::vector<Instrument> instruments_;
    std::vector<int32_t> periods_;
    std::map<std::pair<std::string, int32_t>, std::shared_ptr<const BarSeries>> series_;
};

// "M5" → 5, "H1" → 60, "D1" → 1440, "N1" → -1, "Y1" → -12 (letters in either case);
// false for anything else.
bool ParsePeriodText(const std::string& text, int32_t& minutes);

}  // namespace qdxd
