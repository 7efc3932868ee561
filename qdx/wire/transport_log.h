// Where the transport reports what it cannot return as an error code (a refused socket
// time-out, an RC4 that had to fall back to the built-in one). One handler for the whole
// process; without one the lines go to standard error. Lines never carry key bytes or
// packet contents.
#pragma once

#include <string>

using qdx_transport_log_fn = void (*)(void* ctx, const std::string& line);

// Installs the handler; null fn restores standard error. Safe from any thread.
void qdx_transport_set_log(qdx_transport_log_fn fn, void* ctx);

// Hands one line to the handler.
void qdx_transport_log(const std::string& line);
