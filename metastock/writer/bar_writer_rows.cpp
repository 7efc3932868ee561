// Writing one answer of a producer: rows of the bar table become bars of the item's
// security (and records of the Ensign file, lines of the output file), and the item's
// LoadDate moves to the end of the answer once its bars are stored.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>

#include "kiv/format_settings.h"
#include "metastock/writer/bar_writer.h"
#include "platform/prompter.h"

namespace metastock {

namespace {

constexpr double kDefaultTickSize = 0.0001;
// Ensign files hold prices in units of this size.
constexpr double kEnsignUnit = 0.0001;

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

double NumberOr0(const kiv::TField& field) {
    double value = 0;
    return ReadNumber(field, value) ? value : 0;
}

// Whole units, kept inside what the target types hold.
int64_t WholeVolume(double volume) { return static_cast<int64_t>(std::clamp(std::trunc(volume), -9e18, 9e18)); }
float EnsignPrice(double price) {
    return static_cast<float>(std::clamp(price / kEnsignUnit, -3.0e38, 3.0e38));
}

// "dd.mm.yyyy hh:nn:ss"
std::string OutputTime(kiv::TDateTime time) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    kiv::DecodeDate(time, year, month, day);
    kiv::DecodeTime(time, hour, minute, second, ms);
    char text[40];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", day, month, year, hour, minute, second);
    return text;
}

// The item's Ensign file while an answer is written: closed once, however the write ends.
class TEnsignFile {
public:
    TEnsignFile(TBarOutlets* outlets, bool open) : outlets_(open ? outlets : nullptr) {}
    ~TEnsignFile() { Close(); }
    TEnsignFile(const TEnsignFile&) = delete;
    TEnsignFile& operator=(const TEnsignFile&) = delete;
    bool IsOpen() const { return outlets_ != nullptr; }
    void Write(const std::vector<TEnsignRecord>& records, double size_limit) {
        if (outlets_)
            outlets_->EnsignWrite(records, size_limit);
    }
    void Close() {
        if (outlets_)
            outlets_->EnsignClose();
        outlets_ = nullptr;
    }

private:
    TBarOutlets* outlets_;
};

bool IsWeekend(kiv::TDateTime time) {
    const int day = kiv::DayOfWeek(time);
    return day == 1 || day == 7;
}

}  // namespace

int TBarWriter::WriteBars(kiv::TKivMemoryData& table, const std::string& variant, double tick_size) {
    try {
        return WriteBarsUnguarded(table, variant, tick_size);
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

bool TBarWriter::AppendAll(MsSecurity* security, const std::vector<MsBar>& bars, const std::string& symbol) {
    size_t done = 0;
    while (done < bars.size()) {
        const int count = static_cast<int>(std::min<size_t>(bars.size() - done, kMsMaxBarsPerAppend));
        const int stored = ms_append_bars(Store, security, bars.data() + done, count);
        if (stored <= 0) {
            Log("Can't write bars of " + symbol + ": " + ms_last_error());
            return false;
        }
        done += static_cast<size_t>(stored);
    }
    return true;
}

void TBarWriter::AdvanceLoadDate(kiv::TDateTime load_date) {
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
    if (context_.SaveFolder)
        context_.SaveFolder(StoreFolder);
    if (context_.RefreshGrid)
        context_.RefreshGrid();
}

int TBarWriter::WriteBarsUnguarded(kiv::TKivMemoryData& table, const std::string& variant, double tick_size) {
    const TBarWriterSettings settings = ReadSettings();
    kiv::TKivMemoryData& item = *context_.Options;
    const std::string symbol = VariantSymbol(item.FieldByName("Symbol").AsString(), variant);
    const std::string item_name = item.FieldByName("Name").AsString();
    const int64_t period = item.FieldByName("Period").AsLargeInt();

    MsSecurity* security = Store ? ms_find_security(Store, symbol) : nullptr;
    if (!security) {
        platform::Prompter().Error("item-not-found", "Item '" + symbol + "' not found.");
        return 0;
    }
    if (!LockCheck(security, symbol, settings))
        return 0;
    const double tick = TickSizeOf(item_name, tick_size);

    TBarOutlets* outlets = context_.Outlets;
    const std::string output_name = VariantSymbol(item_name, variant);
    TEnsignFile ensign_file(outlets, settings.EnsignEnabled && outlets &&
                                         outlets->EnsignOpen(settings.EnsignPath, output_name, period));
    const bool ensign = ensign_file.IsOpen();

    const TColumns columns = ColumnsOf(variant);
    const kiv::TField& first = table.Fields(0);
    const kiv::TField& start = table.FieldByName("StaTS");
    const kiv::TField& open = table.FieldByName(columns.Open);
    const kiv::TField& high = table.FieldByName(columns.High);
    const kiv::TField& low = table.FieldByName(columns.Low);
    const kiv::TField& close = table.FieldByName(columns.Close);
    const kiv::TField& volume = table.FieldByName(columns.Volume);

    std::vector<MsBar> bars;
    bars.reserve(static_cast<size_t>(table.RecordCount()) + 1);
    std::vector<TEnsignRecord> records;
    if (ensign)
        records.reserve(static_cast<size_t>(table.RecordCount()) + 1);
    std::string lines;
    bool any_row = false;
    kiv::TDateTime last_start = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        any_row = true;
        last_start = start.AsDateTime();
        double shares = 0;
        // A volume that is no number is a damaged row: it is left out like an empty one.
        if (!ReadNumber(volume, shares) || !(shares > 0))
            continue;
        if (period >= 86400 && IsWeekend(last_start))
            continue;
        MsBar bar;
        bar.open = RoundToTick(NumberOr0(open), tick);
        bar.high = RoundToTick(NumberOr0(high), tick);
        bar.low = RoundToTick(NumberOr0(low), tick);
        bar.close = RoundToTick(NumberOr0(close), tick);
        bar.volume = shares;
        bar.open_interest = 0;
        const kiv::TDateTime at = MidnightAdjusted(BarEndTime(last_start, period), period, settings.MidnightAdj);
        bar.time = BarSeconds(at);
        bars.push_back(bar);
        if (ensign) {
            TEnsignRecord record;
            record.Open = EnsignPrice(NumberOr0(open));
            record.High = EnsignPrice(NumberOr0(high));
            record.Low = EnsignPrice(NumberOr0(low));
            record.Close = EnsignPrice(NumberOr0(close));
            record.Volume = WholeVolume(shares);
            record.Time = at - settings.DRTAdj / kiv::HoursPerDay;
            records.push_back(record);
        }
        if (!OutputFile.empty())
            lines += first.AsString() + ";" + output_name + ";" + std::to_string(period) + ";" +
                     OutputTime(last_start) + ";" + open.AsString() + ";" + high.AsString() + ";" + low.AsString() +
                     ";" + close.AsString() + ";" + volume.AsString() + "\n";
    }

    bool stored = false;
    if (!bars.empty()) {
        // LoadDate stays where it was: the next PrepareItem cuts whatever part did get
        // stored, and the server sends these bars again.
        if (!AppendAll(security, bars, symbol)) {
            if (variant.empty())
                table.EmptyTable();
            return 0;
        }
        stored = true;
        if (!lines.empty()) {
            std::ofstream out(OutputFile, std::ios::app);
            out << lines;
            out.flush();
            if (!out)
                Log("Can't write to the output file " + OutputFile);
        }
        if (settings.TradingSol && outlets)
            outlets->TradingSolutionsSave(bars.data(), static_cast<int>(bars.size()), symbol);
        if (ensign) {
            TEnsignRecord closing = records.back();
            closing.Open = closing.High = closing.Low = closing.Close = records.back().Close;
            closing.Volume = 0;
            closing.Time = records.back().Time + static_cast<double>(period) / kiv::SecsPerDay;
            records.push_back(closing);
            ensign_file.Write(records, settings.EnsnFileFize);
        }
    }
    if (settings.Ms)
        ms_notify_metastock(Store, security);
    ensign_file.Close();

    if (variant.empty()) {
        if (stored) {
            if (settings.WindowState == 2)
                BringToFront();
            AdvanceLoadDate(BarEndTime(last_start, period));
        } else if (any_row) {
            // Nothing here can be stored; asking for the same rows again would bring the
            // same answer forever, so the item ends past them.
            AdvanceLoadDate(BarEndTime(last_start, period));
            Log("No bars to store for " + symbol + "; item ended.");
            table.EmptyTable();
            return 0;
        }
        table.EmptyTable();
    }
    return 1;
}

}  // namespace metastock
