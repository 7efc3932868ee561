/*
 * Reads the device server's port from the machine-wide settings on each call and gives
 * kDefaultDevicePort when the text is empty, has extra characters or lies outside 1 to 65535.
 */
#include "devicelink/device_port.h"

#include <charconv>
#include <string>

#include "settings/reg.h"

namespace devicelink {

int DevicePort() {
    const std::string text = settings::RegReadString(settings::HKEY_LOCAL_MACHINE, kDeviceServerKey, "Port");
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return kDefaultDevicePort;
    return port;
}

}  // namespace devicelink
