// Where the receiving device listens: always on this computer (127.0.0.1), on the port
// its server keeps in the machine-wide registry key \SOFTWARE\DovudEdov\TCPServer, value
// "Port" (decimal text). A missing value, or one that is no port, means 2003.
#pragma once

namespace devicelink {

inline constexpr const char* kDeviceServerKey = "\\SOFTWARE\\DovudEdov\\TCPServer";
inline constexpr const char* kDeviceHost = "127.0.0.1";
inline constexpr int kDefaultDevicePort = 2003;

// Read from the registry each time: the device's own program may change it.
int DevicePort();

}  // namespace devicelink
