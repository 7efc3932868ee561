#include "qdx/wire/transport_log.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_log_lock;
qdx_transport_log_fn g_log_fn = nullptr;
void* g_log_ctx = nullptr;

}  // namespace

void qdx_transport_set_log(qdx_transport_log_fn fn, void* ctx) {
    std::lock_guard<std::mutex> hold(g_log_lock);
    g_log_fn = fn;
    g_log_ctx = ctx;
}

void qdx_transport_log(const std::string& line) {
    // Held while the handler runs, so a handler replaced by qdx_transport_set_log is not
    // called afterwards.
    std::lock_guard<std::mutex> hold(g_log_lock);
    if (g_log_fn != nullptr) {
        g_log_fn(g_log_ctx, line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}
