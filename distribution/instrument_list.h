// The client data server's instrument list: per base name (the requested name before its
// first "_", trimmed, in upper case) the clients that asked for it with the full names they
// used, kept sorted by full name.
//
// Plain C++ over client pointers it does not own; used on the main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct defQorClient;

struct defInstrByClient {
    defQorClient* Client = nullptr;
    std::string FullName;
};

struct defReqInstrument {
    std::string BaseName;
    std::vector<defInstrByClient> Clients;
};

// The base name of a requested name: before the first "_", trimmed.
std::string InstrumentBaseName(std::string_view name);

class TInstrumentList {
public:
    // Records the pair under its base name unless it is there already.
    void Add(defQorClient* client, const std::string& full_name);
    // Removes every pair of the client; entries left without clients go.
    void RemoveClient(const defQorClient* client);
    // The first entry whose base name is the name, or null.
    const defReqInstrument* Find(std::string_view base_name) const;
    const std::vector<defReqInstrument>& Entries() const { return entries_; }

private:
    std::vector<defReqInstrument> entries_;
};
