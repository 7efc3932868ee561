// Writing one answer of a producer: rows of the bar table become the item's rows,
// checked and rounded once, which every sink gets in turn; the item's LoadDate moves to
// the end of the answer once the MetaStock security holds them.
#include <algorithm>
#include <cmath>
#include <exception>

#include "kiv/format_settings.h"
#include "metastock/writer/bar_writer.h"
#include "platform/prompter.h"

namespace metastock {

namespace {

constexpr double kDefaultTickSize = 0.0001;

struct TColumns {
    const char* Open;
    const char* High;
    const char* Low;
    const char* Close;
    const char* Volume;
};

TColumns ColumnsOf(const std::string& variant) {
    if (variant == "ASK")
        return {"AskOpn", "AskHigh", "AskLow", "AskCls", "AskVol"};
    if (variant == "BID")
        return {"BidOpn", "BidHigh", "BidLow", "BidCls", "BidVol"};
    return {"Opn", "High", "Low", "Cls", "Vol"};
}

// The field's text read as a number; false when it is none.
bool ReadNumber(const kiv::TField& field, double& value) {
    return kiv::TryStrToFloat(field.AsString(), value) && std::isfinite(value);
}

// The numbers of the current row: the producer's where it gives them, else the texts read.
class TRowValues {
public:
    TRowValues(kiv::TKivMemoryData& table, const TRowNumbers* numbers)
        : table_(table), numbers_(numbers && numbers->Columns == table.FieldCount() ? numbers : nullptr) {}

    // Finds the current row among the producer's numbers.
    void Seek() {
        row_ = nullptr;
        if (!numbers_)
            return;
        const kiv::TBookmark id = table_.GetBookmark();
        const int64_t row = id ? int64_t{*id} - numbers_->FirstId : -1;
        if (row >= 0 && row < numbers_->Rows)
            row_ = numbers_->Values + row * numbers_->Columns;
    }
    // False when the field holds no number.
    bool Read(const kiv::TField& field, double& value) const {
        const int column = field.Index();
        if (row_ && column >= 0 && column < numbers_->Columns && numbers_->Carried[column]) {
            value = row_[column];
            return std::isfinite(value);
        }
        return ReadNumber(field, value);
    }
    double Or0(const kiv::TField& field) const {
        double value = 0;
        return Read(field, value) ? value : 0;
    }

private:
    kiv::TKivMemoryData& table_;
    const TRowNumbers* numbers_;
    const double* row_ = nullptr;
};

bool IsWeekend(kiv::TDateTime time) {
    const int day = kiv::DayOfWeek(time);
    return day == 1 || day == 7;
}

}  // namespace

int TBarWriter::WriteBars(kiv::TKivMemoryData& table, const std::string& variant, double tick_size,
                          const TRowNumbers* numbers) {
    try {
        return WriteBarsUnguarded(table, variant, tick_size, numbers);
    } catch (const std::exception& error) {
        Log(error.what());
        return 0;
    }
}

double TBarWriter::TickSizeOf(const std::string& name, double given) const {
    if (given > 0 && std::isfinite(given))
        return given;
    double tick = 0;
    kiv::TKivMemoryData* items = context_.Items;
    if (items && items->Active()) {
        const kiv::TBookmark position = items->GetBookmark();
        if (items->Locate("Name", {name})) {
            const kiv::TField* field = items->FindField("TickSize");
            if (!field || !ReadNumber(*field, tick))
                tick = 0;
        }
        items->GotoBookmark(position);
    }
    // A tick of zero or below would put every price off the grid (or divide by zero).
    return tick > 0 ? tick : kDefaultTickSize;
}

bool TBarWriter::AdvanceLoadDate(kiv::TDateTime load_date) {
    kiv::TKivMemoryData& item = *context_.Options;
    kiv::TKivMemoryData& rows = *context_.OptionsDir;
    const std::string symbol = item.FieldByName("Symbol").AsString();
    item.Edit();
    item.FieldByName("LoadDate").SetAsDateTime(load_date);
    item.Post();
    // PrepareItem left the item's row current; a reload in between would have moved it.
    if (rows.FieldByName("Symbol").AsString() == symbol || rows.Locate("Symbol", {symbol})) {
        rows.Edit();
        rows.FieldByName("LoadDate").SetAsDateTime(load_date);
        rows.Post();
    }
    if (load_date > LatestLoadDate)
        LatestLoadDate = load_date;
    load_date_moved_ = true;
    const bool committed = FileSystem()->TickCount() - last_commit_ms_ < kCommitIntervalMs || Commit();
    if (context_.RefreshGrid)
        context_.RefreshGrid();
    return committed;
}

std::optional<kiv::TDateTime> TBarWriter::AnswerLoadDate(kiv::TKivMemoryData& table, int64_t period) {
    table.Last();
    if (table.Eof() && table.Bof())
        return std::nullopt;
    return BarEndTime(table.FieldByName("StaTS").AsDateTime(), period);
}

void TBarWriter::ReadRows(kiv::TKivMemoryData& table, const std::string& variant, double tick,
                          const TBarWriterSettings& settings, const TRowNumbers* numbers) {
    const int64_t period = rows_.Period;
    const TColumns columns = ColumnsOf(variant);
    const kiv::TField& first = table.Fields(0);
    const kiv::TField& start = table.FieldByName("StaTS");
    const kiv::TField& open = table.FieldByName(columns.Open);
    const kiv::TField& high = table.FieldByName(columns.High);
    const kiv::TField& low = table.FieldByName(columns.Low);
    const kiv::TField& close = table.FieldByName(columns.Close);
    const kiv::TField& volume = table.FieldByName(columns.Volume);
    const bool texts = std::any_of(sinks_.begin(), sinks_.end(), [](const TBarSink* s) { return s->WantsTexts(); });

    rows_.Bars.clear();
    rows_.Sent.clear();
    rows_.Texts.clear();
    rows_.Bars.reserve(static_cast<size_t>(table.RecordCount()) + 1);
    rows_.Sent.reserve(static_cast<size_t>(table.RecordCount()) + 1);
    TRowValues values(table, numbers);
    for (table.First(); !table.Eof(); table.Next()) {
        const kiv::TDateTime last_start = start.AsDateTime();
        values.Seek();
        double shares = 0;
        // A volume that is no number is a damaged row: it is left out like an empty one.
        if (!values.Read(volume, shares) || !(shares > 0))
            continue;
        if (period >= 86400 && IsWeekend(last_start))
            continue;
        TSentBar sent;
        sent.Start = last_start;
        sent.End = MidnightAdjusted(BarEndTime(last_start, period), period, settings.MidnightAdj);
        sent.Open = values.Or0(open);
        sent.High = values.Or0(high);
        sent.Low = values.Or0(low);
        sent.Close = values.Or0(close);
        MsBar bar;
        bar.open = RoundToTick(sent.Open, tick);
        bar.high = RoundToTick(sent.High, tick);
        bar.low = RoundToTick(sent.Low, tick);
        bar.close = RoundToTick(sent.Close, tick);
        bar.volume = shares;
        bar.open_interest = 0;
        bar.time = BarSeconds(sent.End);
        rows_.Bars.push_back(bar);
        rows_.Sent.push_back(sent);
        if (texts)
            rows_.Texts.push_back({first.AsString(), open.AsString(), high.AsString(), low.AsString(),
                                   close.AsString(), volume.AsString()});
    }
}

bool TBarWriter::DeliverRows(const TBarWriterSettings& settings) {
    for (TBarSink* sink : sinks_) {
        std::string failure;
        const bool written = sink->Write(rows_, settings, failure);
        if (sink == &metastock_sink_)
            LogRepairs(Store.get());
        if (written)
            continue;
        Log(failure);
        if (sink == &metastock_sink_)
            return false;
    }
    return true;
}

int TBarWriter::WriteBarsUnguarded(kiv::TKivMemoryData& table, const std::string& variant, double tick_size,
                                   const TRowNumbers* numbers) {
    const TBarWriterSettings settings = ReadSettings();
    kiv::TKivMemoryData& item = *context_.Options;
    const std::string symbol = VariantSymbol(item.FieldByName("Symbol").AsString(), variant);
    const std::string item_name = item.FieldByName("Name").AsString();
    const int64_t period = item.FieldByName("Period").AsLargeInt();

    // An ASK or BID symbol too long for the store has no security (PrepareItem logged it).
    if ((variant == "ASK" || variant == "BID") && !FitsStore(symbol))
        return 1;
    MsSecurity* security = Store ? ms_find_security(Store.get(), symbol) : nullptr;
    if (!security) {
        platform::Prompter().Error("item-not-found", "Item '" + symbol + "' not found.");
        return 0;
    }
    if (!LockCheck(security, symbol, settings))
        return 0;

    rows_.Symbol = symbol;
    rows_.Name = VariantSymbol(item_name, variant);
    rows_.Variant = variant;
    rows_.Period = period;
    ReadRows(table, variant, TickSizeOf(item_name, tick_size), settings, numbers);
    const std::optional<kiv::TDateTime> load_date = AnswerLoadDate(table, period);
    // The item's LoadDate as of its first answer since the last commit: should bars that
    // wait for the next commit fail to be stored then, it goes back to here.
    const std::string item_symbol = item.FieldByName("Symbol").AsString();
    if (std::none_of(stored_load_dates_.begin(), stored_load_dates_.end(),
                     [&](const auto& stored) { return stored.first == item_symbol; }))
        stored_load_dates_.emplace_back(item_symbol, item.FieldByName("LoadDate").AsDateTime());
    // LoadDate stays where it was: the next PrepareItem cuts whatever part did get stored,
    // and the server sends these bars again.
    if (!DeliverRows(settings)) {
        if (variant.empty())
            table.EmptyTable();
        return 0;
    }

    if (variant.empty()) {
        if (!rows_.Bars.empty()) {
            if (settings.WindowState == TWindowState::FrontOnDataReceived)
                BringToFront();
            if (!AdvanceLoadDate(*load_date)) {
                table.EmptyTable();
                return 0;
            }
        } else if (load_date) {
            // Nothing here can be stored; asking for the same rows again would bring the
            // same answer forever, so the item ends past them.
            AdvanceLoadDate(*load_date);
            Commit();
            Log("No bars to store for " + symbol + "; item ended.");
            table.EmptyTable();
            return 0;
        }
        table.EmptyTable();
    }
    return 1;
}

}  // namespace metastock
