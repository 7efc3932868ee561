/*
 * Applies RC4 in place with one of two engines: an OpenSSL EVP context built from a process-wide
 * library context that loads the legacy provider, or a built-in permutation kept in the qdx_rc4
 * state. qdx_rc4_set_key picks the engine and must succeed before qdx_rc4_apply does anything.
 * apply uses the library when state->library is set, and otherwise the built-in i, j and
 * permutation. Both engines continue the keystream across calls, and the same call encrypts and
 * decrypts.
 */
#include "qdx/wire/rc4_cipher.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace {

// Loads the legacy provider, which holds RC4, next to the default one.
OSSL_LIB_CTX* make_context() {
    OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    if (context == nullptr) return nullptr;
    // Without the default provider the context is dropped; qdx_crypto_context then returns null
    // and no library cipher is fetched.
    if (OSSL_PROVIDER_load(context, "default") == nullptr) {
        OSSL_LIB_CTX_free(context);
        return nullptr;
    }
    OSSL_PROVIDER_load(context, "legacy");  // may be missing: RC4 then runs built in
    return context;
}

// Fetched once and kept for the life of the process.
EVP_CIPHER* library_rc4() {
    static EVP_CIPHER* cipher = nullptr;
    static std::once_flag once;
    // A failed fetch is not retried, so the library engine stays unavailable for the rest of the
    // process.
    std::call_once(once, [] {
        OSSL_LIB_CTX* context = qdx_crypto_context();
        if (context != nullptr) cipher = EVP_CIPHER_fetch(context, "RC4", nullptr);
    });
    return cipher;
}

void release_library(qdx_rc4* state) {
    EVP_CIPHER_CTX_free(state->library);
    state->library = nullptr;
}

bool key_library(qdx_rc4* state, const uint8_t* key, size_t key_size) {
    EVP_CIPHER* cipher = library_rc4();
    if (cipher == nullptr) return false;
    // The EVP context is created once and reused when the state is keyed again.
    if (state->library == nullptr) state->library = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* ctx = state->library;
    // The key length must be set before the key itself goes in.
    const bool ok = ctx != nullptr && EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key_size)) == 1 &&
                    EVP_EncryptInit_ex2(ctx, nullptr, key, nullptr, nullptr) == 1;
    // Freeing on failure leaves library null, which qdx_rc4_apply reads as the built-in engine.
    if (!ok) release_library(state);
    return ok;
}

void key_built_in(qdx_rc4* state, const uint8_t* key, size_t key_size) {
    for (int n = 0; n < 256; ++n) state->permutation[n] = static_cast<uint8_t>(n);
    uint8_t j = 0;
    for (int n = 0; n < 256; ++n) {
        // The key repeats over the 256 steps: a 5-byte key is used 51 full times, then key[0] once
        // more.
        j = static_cast<uint8_t>(j + state->permutation[n] + key[n % key_size]);
        std::swap(state->permutation[n], state->permutation[j]);
    }
    state->i = 0;
    state->j = 0;
}

void apply_built_in(qdx_rc4* state, uint8_t* data, size_t n) {
    uint8_t* s = state->permutation;
    uint8_t i = state->i;
    uint8_t j = state->j;
    for (size_t k = 0; k < n; ++k) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        // XOR with the keystream byte, so encrypting and decrypting are the same step.
        data[k] ^= s[static_cast<uint8_t>(s[i] + s[j])];
    }
    // Saving i and j makes calls of 10 bytes then 5 bytes give the same output as one call of 15.
    state->i = i;
    state->j = j;
}

}  // namespace

OSSL_LIB_CTX* qdx_crypto_context() {
    static OSSL_LIB_CTX* const context = make_context();
    return context;
}

qdx_rc4::~qdx_rc4() { release_library(this); }

bool qdx_rc4_library_available() { return library_rc4() != nullptr; }

bool qdx_rc4_set_key(qdx_rc4* state, const uint8_t* key, size_t key_size, qdx_rc4_engine engine) {
    if (state == nullptr) return false;
    // Cleared first, so after a failed rekey qdx_rc4_apply leaves data untouched.
    state->keyed = false;
    if (key == nullptr || key_size == 0 || key_size > QDX_RC4_MAX_KEY) return false;
    if (engine != QDX_RC4_BUILT_IN && key_library(state, key, key_size)) {
        state->keyed = true;
        return true;
    }
    // Releasing the context here keeps apply from continuing with a library context that holds an
    // earlier key.
    release_library(state);
    // QDX_RC4_LIBRARY never falls back to the built-in engine.
    if (engine == QDX_RC4_LIBRARY) return false;
    key_built_in(state, key, key_size);
    state->keyed = true;
    return true;
}

void qdx_rc4_apply(qdx_rc4* state, uint8_t* data, size_t n) {
    if (state == nullptr || !state->keyed || data == nullptr) return;
    if (state->library == nullptr) {
        apply_built_in(state, data, n);
        return;
    }
    while (n > 0) {
        // The library counts in int.
        const int chunk = static_cast<int>(std::min<size_t>(n, INT_MAX / 2));
        int written = 0;
        EVP_EncryptUpdate(state->library, data, &written, data, chunk);
        data += chunk;
        n -= static_cast<size_t>(chunk);
    }
}
