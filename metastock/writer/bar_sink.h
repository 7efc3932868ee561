// The outputs of the bar writer. The writer checks, rounds and orders one answer's rows
// once into TItemRows and hands them to an ordered list of sinks: the MetaStock security
// first, then the text file of switch "f:", then the outputs the caller adds (the Ensign
// period files, the TradingSolutions database, client programs). A new output is a new
// sink; the writer itself does not change.
//
// A sink reports failure with the line the log shows. Only the MetaStock sink's failure
// stops the item: the later sinks get nothing of that answer (the server sends the same
// rows again, and they would otherwise get them twice) and LoadDate stays where it was.
// Any other sink's failure is logged and the rest go on as if it had not happened.
//
// Sinks run on the thread that owns the writer (the main thread); they must not throw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/datetime.h"
#include "metastock/ms_store.h"
#include "metastock/writer/bar_writer_settings.h"

namespace metastock {

// A bar as the server sent it, beside the stored one of the same index.
struct TSentBar {
    kiv::TDateTime Start = 0;  // the row's start
    kiv::TDateTime End = 0;    // the bar's time, midnight-adjusted, before it is cut to whole minutes
    double Open = 0;           // the prices off the tick grid
    double High = 0;
    double Low = 0;
    double Close = 0;
};

// The row's texts as the server sent them, for outputs that copy them as they are.
struct TSentTexts {
    std::string Id;  // the table's first field
    std::string Open;
    std::string High;
    std::string Low;
    std::string Close;
    std::string Volume;
};

// One answer's rows of one item: the rows without volume and, for daily periods, the
// weekend rows are gone; what is left is in the server's order.
struct TItemRows {
    std::string Symbol;        // the store symbol with the variant: "ABCD-ASK_M5"
    std::string Name;          // the item's name with the variant: "ABCD-ASK"
    std::string Variant;       // "", "ASK", "BID" or a producer's own
    int64_t Period = 0;        // seconds per bar
    std::vector<MsBar> Bars;   // on the tick grid, at their stored times
    std::vector<TSentBar> Sent;  // one per bar
    std::vector<TSentTexts> Texts;  // one per bar when a sink asked for them, else empty
};

class TBarSink {
public:
    virtual ~TBarSink() = default;
    // Whether the rows must carry the server's texts; reading them costs every row.
    virtual bool WantsTexts() const { return false; }
    // Takes one answer's rows (there may be none). False, with failure set to the line
    // for the log, when they could not be kept.
    virtual bool Write(const TItemRows& rows, const TBarWriterSettings& settings, std::string& failure) = 0;
};

}  // namespace metastock
