// The client data server's packet log "wrsock.log": connect, disconnect and error lines
// between rules of 50 characters, and every packet in and out as a count line followed by
// its raw bytes. The file is opened for appending when a client connects and closed when
// the last client has gone; the packet count starts again at every opening.
//
// Used on the main thread only; write errors are swallowed (the log never stops the server).
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>

class TWrSockLog {
public:
    explicit TWrSockLog(std::string path) : path_(std::move(path)) {}

    void ClientConnected(const std::string& time);
    void ClientDisconnected(const std::string& time, bool error, bool last_client);
    // in: a packet from a client; otherwise one to a client.
    void Packet(std::span<const uint8_t> bytes, bool in);
    const std::string& Path() const { return path_; }

private:
    void Open();
    void Event(char rule, const std::string& text);

    std::string path_;
    std::ofstream file_;
    int64_t count_ = 0;
};
