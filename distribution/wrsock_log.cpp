// Writing "wrsock.log".
#include "distribution/wrsock_log.h"

void TWrSockLog::Open() {
    if (file_.is_open()) return;
    // Binary append mode keeps the packets' raw bytes unchanged, and earlier sessions stay in the
    // file.
    file_.open(path_, std::ios::binary | std::ios::app);
    count_ = 0;
}

void TWrSockLog::Event(char rule, const std::string& text) {
    const std::string line(50, rule);
    // The rule is 50 copies of the given character.
    file_ << line << '\n' << text << '\n' << line << '\n';
    file_.flush();
}

void TWrSockLog::ClientConnected(const std::string& time) {
    Open();
    Event('=', "Client connected at " + time);
}

void TWrSockLog::ClientDisconnected(const std::string& time, bool error, bool last_client) {
    Open();
    Event('-', (error ? "Client error at " : "Client disconnected at ") + time);
    // Only the last client's departure closes the file; the next connection reopens it and
    // restarts the count.
    if (last_client) file_.close();
}

void TWrSockLog::Packet(std::span<const uint8_t> bytes, bool in) {
    Open();
    ++count_;
    // The raw bytes may themselves contain newlines, so a reader has to use the byte count to find
    // where the packet ends.
    file_ << bytes.size() << (in ? " bytes IN (" : " bytes OUT (") << count_ << ")\n";
    file_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file_ << '\n';
    file_.flush();
}
