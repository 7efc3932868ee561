/*
 * Implements both ends of the RSA session-key exchange with OpenSSL's EVP interface, inside the
 * library context from qdx_crypto_context. The client calls qdx_make_session_key and then
 * qdx_encrypt_session_key, which builds a public key from the peer's modulus and the fixed
 * exponent. The server makes a key pair with qdx_server_key_generate and publishes
 * qdx_server_key_modulus. It then recovers the key with qdx_decrypt_session_key and releases the
 * pair with qdx_server_key_free. unique_ptr deleters free the OpenSSL objects on each early
 * return, and each failure passes through fail.
 */
#include "qdx/wire/session_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>
#include <new>

#include "qdx/wire/packet_header.h"

// bytes is the modulus length (bits / 8). It sizes the published modulus and the decryption
// buffer.
struct qdx_server_key {
    EVP_PKEY* pkey = nullptr;
    int bytes = 0;
};

namespace {

// Deleters that let unique_ptr release each OpenSSL object on every return path.
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct ParamBuildFree {
    void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* pkey) const { EVP_PKEY_free(pkey); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using ParamBuild = std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree>;
using Params = std::unique_ptr<OSSL_PARAM, ParamFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// Returns the error code, so callers can write "return fail(...)"; the message is stored only when
// one was asked for.
int fail(std::string* message, std::string text) {
    if (message != nullptr) *message = std::move(text);
    return QDXERR_ENCRYPTIONINVALID;
}

// The public key from the modulus and the fixed exponent.
Pkey public_key(const uint8_t* modulus, size_t size) {
    // The modulus is read as a big-endian unsigned number.
    Bn n(BN_bin2bn(modulus, static_cast<int>(size), nullptr));
    Bn e(BN_new());
    ParamBuild bld(OSSL_PARAM_BLD_new());
    if (!n || !e || !bld || BN_set_word(e.get(), QDX_RSA_EXPONENT) != 1) return nullptr;
    if (OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        return nullptr;
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(qdx_crypto_context(), "RSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
    EVP_PKEY* pkey = nullptr;
    // Only the public half (n and e) is selected, since no private parts are supplied.
    if (EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
    return Pkey(pkey);
}

}  // namespace

int qdx_make_session_key(uint8_t key[QDX_KEY_SIZE]) {
    if (key == nullptr) return QDXERR_ENCRYPTIONINVALID;
    return RAND_bytes(key, QDX_KEY_SIZE) == 1 ? 0 : QDXERR_ENCRYPTIONINVALID;
}

int qdx_encrypt_session_key(const uint8_t* modulus, size_t modulus_size, const uint8_t key[QDX_KEY_SIZE],
                            std::vector<uint8_t>* block, std::string* message) {
    // Cleared up front so that *block is empty on every failure path below.
    if (block != nullptr) block->clear();
    // A null modulus of size 0 passes here and is refused by the minimum-size check, since it has
    // 0 significant bytes.
    if (block == nullptr || key == nullptr || (modulus == nullptr && modulus_size > 0))
        return fail(message, "No session key to encrypt.");
    // The limit applies to the blob as given, leading zeros included: 129 bytes starting with a
    // zero are refused even though 128 are significant.
    if (modulus_size > QDX_MODULUS_MAX_BYTES)
        return fail(message, "Server key too long: " + std::to_string(modulus_size) + " bytes, at most " +
                                 std::to_string(QDX_MODULUS_MAX_BYTES) + " allowed.");
    // Leading zero bytes add nothing to the modulus; the block is as long as what is left.
    size_t skip = 0;
    while (skip < modulus_size && modulus[skip] == 0) ++skip;
    const size_t significant = modulus_size - skip;
    // For example, a 64-byte blob with two leading zero bytes has 62 significant bytes and gives a
    // 62-byte block.
    if (significant < static_cast<size_t>(QDX_MODULUS_MIN_BYTES))
        return fail(message, "Server key too short: " + std::to_string(significant) + " bytes, at least " +
                                 std::to_string(QDX_MODULUS_MIN_BYTES) + " needed.");
    Pkey pkey = public_key(modulus + skip, significant);
    PkeyCtx ctx(pkey ? EVP_PKEY_CTX_new_from_pkey(qdx_crypto_context(), pkey.get(), nullptr) : nullptr);
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return fail(message, "Server key refused by the crypto library.");
    // PKCS #1 v1.5 output is exactly as long as the modulus, so any other length counts as a
    // failure.
    std::vector<uint8_t> out(significant);
    size_t out_size = out.size();
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &out_size, key, QDX_KEY_SIZE) != 1 || out_size != significant)
        return fail(message, "Session key encryption failed.");
    *block = std::move(out);
    return 0;
}

qdx_server_key* qdx_server_key_generate(int bits, std::string* message) {
    // 1000 bits (125 bytes) passes; 1020 bits is refused because it is not whole bytes; 1032 bits
    // is refused because 129 bytes exceed the blob.
    if (bits < 512 || bits > QDX_MODULUS_MAX_BYTES * 8 || bits % 8 != 0) {
        fail(message, "Server key size must be 512 to 1024 bits in whole bytes, not " + std::to_string(bits) + ".");
        return nullptr;
    }
    EVP_PKEY* pkey = EVP_PKEY_Q_keygen(qdx_crypto_context(), nullptr, "RSA", static_cast<size_t>(bits));
    if (pkey == nullptr) {
        fail(message, "Server key generation failed.");
        return nullptr;
    }
    // nothrow new keeps allocation failure on the message path; the fresh key is freed so it is
    // not lost.
    auto* server_key = new (std::nothrow) qdx_server_key;
    if (server_key == nullptr) {
        EVP_PKEY_free(pkey);
        fail(message, "Low memory.");
        return nullptr;
    }
    server_key->pkey = pkey;
    server_key->bytes = bits / 8;
    return server_key;
}

void qdx_server_key_free(qdx_server_key* server_key) {
    if (server_key == nullptr) return;
    EVP_PKEY_free(server_key->pkey);
    delete server_key;
}

std::vector<uint8_t> qdx_server_key_modulus(const qdx_server_key* server_key) {
    if (server_key == nullptr) return {};
    BIGNUM* n = nullptr;
    // The call hands back a newly allocated copy of n, which hold frees.
    if (EVP_PKEY_get_bn_param(server_key->pkey, OSSL_PKEY_PARAM_RSA_N, &n) != 1) return {};
    Bn hold(n);
    std::vector<uint8_t> bytes(static_cast<size_t>(server_key->bytes));
    // Left-pads to exactly bits / 8 bytes; the call returns -1 when n does not fit, which gives an
    // empty result.
    if (BN_bn2binpad(n, bytes.data(), server_key->bytes) != server_key->bytes) return {};
    return bytes;
}

int qdx_decrypt_session_key(const qdx_server_key* server_key, const uint8_t* block, size_t block_size,
                            uint8_t key[QDX_KEY_SIZE], std::string* message) {
    if (server_key == nullptr || key == nullptr || block == nullptr)
        return fail(message, "No session key to decrypt.");
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(qdx_crypto_context(), server_key->pkey, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return fail(message, "Session key decryption could not start.");
    // A buffer of modulus length holds any payload the block can decrypt to.
    std::vector<uint8_t> out(static_cast<size_t>(server_key->bytes));
    size_t out_size = out.size();
    const bool decrypted = EVP_PKEY_decrypt(ctx.get(), out.data(), &out_size, block, block_size) == 1;
    const bool fits = decrypted && out_size == static_cast<size_t>(QDX_KEY_SIZE);
    // Copied only for exactly 16 bytes, so key stays untouched on every failure.
    if (fits) std::copy(out.begin(), out.begin() + QDX_KEY_SIZE, key);
    // Wiped on every path so the decrypted bytes do not remain in freed memory.
    OPENSSL_cleanse(out.data(), out.size());
    if (!decrypted) return fail(message, "Session key block does not decrypt.");
    if (!fits)
        return fail(message, "Session key block holds " + std::to_string(out_size) + " bytes, not " +
                                 std::to_string(QDX_KEY_SIZE) + ".");
    return 0;
}
