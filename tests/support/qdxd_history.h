// qdxd with its history port: starts the server with "--history-port 0" and the given
// arguments and reads the port from its second line ("history on 127.0.0.1:PORT").
// Header-only, on QdxdProcess, which stops the server.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "qdxd_process.h"

namespace vorn_test {

class QdxdHistory {
public:
    bool Start(std::vector<std::string> args, const std::string& stderr_path = {}) {
        args.insert(args.begin(), {"--history-port", "0"});
        if (!server_.Start(args, stderr_path)) return false;
        std::string line;
        static const std::string prefix = "history on 127.0.0.1:";
        if (!server_.NextLine(line) || line.rfind(prefix, 0) != 0) return false;
        history_port_ = static_cast<uint16_t>(std::strtol(line.c_str() + prefix.size(), nullptr, 10));
        return history_port_ != 0;
    }
    QdxdProcess& Server() { return server_; }
    uint16_t HistoryPort() const { return history_port_; }
    // The "Fast download from:" text that points at it.
    std::string Endpoint() const { return "127.0.0.1:" + std::to_string(history_port_); }

private:
    QdxdProcess server_;
    uint16_t history_port_ = 0;
};

}  // namespace vorn_test
