// The options dialog's lists of fixed choices, as the program reads them. Each choice's
// number is its position in the dialog's list and the number the settings file keeps, so
// neither may change; ChoiceTexts gives each list's captions in that order, for the dialog
// and for reading stored numbers (one past the last is no choice).
//
// Plain values: no state, no threads, no failures.
#pragma once

#include <array>

// "Locked items:": what the bar writer does with a security another program holds.
enum class TLockedItems { Ask = 0, Skip = 1, Ignore = 2 };

// "On disconnect:": what a lost connection does (the session's reconnect countdown and
// its connection-lost action follow it).
enum class TOnDisconnect { ReconnectAutomatically = 0, ManualReconnect = 1, StayDisconnected = 2 };

// "Main window state:": when the program comes to the front by itself.
enum class TWindowState { Normal = 0, FrontOnMessage = 1, FrontOnDataReceived = 2 };

// "Download news body:": when a news message's body is asked for.
enum class TNewsBodyDownload { OnRequest = 0, WhenTitleSelected = 1, WhenNewMessageArrives = 2 };

// "Send:" on the Omega tab: the kind of record an Omega server is sent.
enum class TOmegaRecordType { TradeRecord = 0, BidRecord = 1 };

constexpr std::array<const char*, 3> ChoiceTexts(TLockedItems) { return {"Ask", "Skip", "Ignore"}; }
constexpr std::array<const char*, 3> ChoiceTexts(TOnDisconnect) {
    return {"Reconnect automatically", "Manual reconnect", "Stay disconnected"};
}
constexpr std::array<const char*, 3> ChoiceTexts(TWindowState) {
    return {"Normal", "Bring to front on message", "Bring to front on data received"};
}
constexpr std::array<const char*, 3> ChoiceTexts(TNewsBodyDownload) {
    return {"On request", "When message title selected", "When new message arrives"};
}
constexpr std::array<const char*, 2> ChoiceTexts(TOmegaRecordType) { return {"Trade record", "Bid record"}; }

// How many choices the list of E has.
template <typename E>
constexpr int ChoiceCount() {
    return static_cast<int>(ChoiceTexts(E{}).size());
}
