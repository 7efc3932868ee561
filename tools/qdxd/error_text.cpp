/*
 * Turns transport error codes into log text. Codes above QDX_SOCKET_ERROR_BASE are errno values
 * offset by the base and get the system's errno name and description; other codes get the
 * protocol's name, number and message.
 */
#include "error_text.h"

#include <cstring>

#include "qdx/wire/packet_names.h"

namespace qdxd {

std::string ErrorText(int code) {
    if (code > QDX_SOCKET_ERROR_BASE) {
        const int number = code - QDX_SOCKET_ERROR_BASE;
        const char* name = strerrorname_np(number);
        const char* text = strerrordesc_np(number);
        if (name != nullptr && text != nullptr) return std::string(name) + ", " + text;
        // An errno number the system cannot name falls back to "socket error" and the number.
        return "socket error " + std::to_string(number);
    }
    return std::string(qdx_error_name(code)) + " " + std::to_string(code) + ", " + qdx_error_message(code);
}

bool IsSocketError(int code, int errno_value) { return code == qdx_socket_error_code(errno_value); }

}  // namespace qdxd
