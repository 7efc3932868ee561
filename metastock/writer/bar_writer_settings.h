// The options the bar writer and its sinks read, as the options dialog holds them. The
// writer reads them once per answer through its context and hands them to every sink.
#pragma once

#include <string>

namespace metastock {

// "Locked items:": what to do with a security another program holds locked.
enum class TLockedSecurities {
    Ask,     // ask whether to try again; unattended runs skip it
    Skip,    // log it and leave the item
    Ignore,  // log it and write all the same
};

// "Main window state:": when the main window comes to the front by itself.
enum class TWindowState {
    Normal,               // never
    FrontOnMessage,       // when the writer has something to say
    FrontOnDataReceived,  // as FrontOnMessage, and whenever bars are stored
};

// The options the writer reads, as the options dialog holds them.
struct TBarWriterSettings {
    TLockedSecurities SkipLockedSecurities = TLockedSecurities::Ask;  // "Locked items:"
    double MidnightAdj = 0;        // "Adjust midnight bar by" minutes
    TWindowState WindowState = TWindowState::Normal;  // "Main window state:"
    bool BidAskDownload = false;   // "Download BID and ASK"
    bool Ms = false;               // "Send data to clients": notify a running MetaStock
    bool EnsignEnabled = false;    // "Enable Ensign support"
    std::string EnsignPath;        // "Ensign folder:"
    double DRTAdj = -2;            // "Adjust data record time (hours):"
    double EnsnFileFize = 5000;    // "Data file size (bars):"
    bool TradingSol = false;       // "Save history into TradingSolutions database"
};

}  // namespace metastock
