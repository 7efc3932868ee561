// The RC4 key stream that enciphers every byte of a QDX connection, one state per
// direction. A state runs one continuous stream over all the bytes it is given, across
// calls, until it is keyed again.
//
// The cipher comes from OpenSSL's legacy provider, loaded together with the default
// provider into a library context of our own, so the rest of the process keeps its
// provider set. Where the legacy provider cannot be loaded a small built-in RC4 takes
// over; both give the same stream.
#pragma once

#include <cstddef>
#include <cstdint>

struct evp_cipher_ctx_st;
struct ossl_lib_ctx_st;

// The connection key is 16 bytes.
inline constexpr int QDX_KEY_SIZE = 16;
// RC4 accepts keys of 1 to 256 bytes.
inline constexpr int QDX_RC4_MAX_KEY = 256;

enum qdx_rc4_engine : uint8_t {
    QDX_RC4_AUTO = 0,      // the crypto library's when it is available, else the built-in one
    QDX_RC4_LIBRARY = 1,   // the crypto library's only
    QDX_RC4_BUILT_IN = 2,  // the built-in one only
};

struct qdx_rc4 {
    evp_cipher_ctx_st* library = nullptr;  // the library's state while it is in use
    // The built-in state: the permutation and its two indices.
    uint8_t permutation[256] = {};
    uint8_t i = 0;
    uint8_t j = 0;
    bool keyed = false;

    qdx_rc4() = default;
    ~qdx_rc4();
    qdx_rc4(const qdx_rc4&) = delete;
    qdx_rc4& operator=(const qdx_rc4&) = delete;
};

// The crypto library's context that the transport's ciphers and the session-key code
// run in: the default and legacy providers, loaded once. Null when it cannot be made.
ossl_lib_ctx_st* qdx_crypto_context();

// Whether the crypto library's RC4 can be used in this process.
bool qdx_rc4_library_available();

// Runs the key schedule; the stream starts again from position 0. False (the state left
// unkeyed) for a key of 0 or more than 256 bytes, a null key, or an engine that is not
// available.
bool qdx_rc4_set_key(qdx_rc4* state, const uint8_t* key, size_t key_size,
                     qdx_rc4_engine engine = QDX_RC4_AUTO);

// XORs the next n bytes of the stream into data, in place. Enciphering and deciphering
// are the same operation. Does nothing on an unkeyed state.
void qdx_rc4_apply(qdx_rc4* state, uint8_t* data, size_t n);
