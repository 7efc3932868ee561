// One connected charting program as the client data server keeps it (defQorClient): the
// name from its hello, its layout and instrument choices, its subscriptions with their
// trends and last prices, and its unread input.
//
// Owned by TMSServerSocket's client list and used on the main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "distribution/wire/dbc_reader.h"

class QTcpSocket;

struct defQorClient {
    std::string Name;  // empty until the hello arrives
    bool AllInstruments = false;
    bool Extended = false;  // "mode 2": data records of the extended layout
    std::string SymbolSuffix;
    QTcpSocket* Socket = nullptr;
    std::string Address;  // the peer, for log lines
    // Instrument names in upper case; per name its four trend characters and last price.
    std::vector<std::string> Subscriptions;
    std::vector<std::array<char, 4>> Trends;
    std::vector<int32_t> LastPrices;
    distribution::DbcInputBuffer Input;
    bool Dropped = false;  // removed once the current walk is over; nothing more is sent

    // The subscription's index, or -1.
    int IndexOf(const std::string& upper_name) const;
    void ClearSubscriptions();
};
