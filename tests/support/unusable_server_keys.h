// Handshake answers whose modulus the session key cannot be enciphered with, as qdxd
// serves them with --modulus-bytes, and the line the client logs for each. Header-only.
#pragma once

namespace vorn_test {

struct UnusableServerKey {
    const char* modulus_bytes;  // the value of qdxd's --modulus-bytes
    const char* reason;         // the client's log line
};

inline constexpr UnusableServerKey kUnusableServerKeys[] = {
    {"256", "Server key too long: 256 bytes, at most 128 allowed."},
    {"20", "Server key too short: 20 bytes, at least 27 needed."},
};

}  // namespace vorn_test
