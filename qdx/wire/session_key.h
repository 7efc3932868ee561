// The session key exchange. The client makes a random 16-byte key and encrypts it under
// the server's RSA modulus (public exponent 65537, PKCS #1 v1.5 block type 2); the
// server decrypts it with its private key. Both ends then re-key their RC4 streams with
// it. The server side also lives here so that a reference server can take part.
//
// Failures return an error code (QDXERR_ENCRYPTIONINVALID) and, where a message is asked
// for, a readable reason. Key bytes never appear in a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qdx/wire/rc4_cipher.h"

inline constexpr int QDX_RSA_EXPONENT = 65537;
// The modulus travels in a blob of at most 128 bytes; the block must carry the 16 key
// bytes and at least 11 bytes of padding.
inline constexpr int QDX_MODULUS_MAX_BYTES = 128;
inline constexpr int QDX_MODULUS_MIN_BYTES = QDX_KEY_SIZE + 11;

// Fills key with 16 bytes from the crypto library's random generator. 0, or
// QDXERR_ENCRYPTIONINVALID when the generator fails.
int qdx_make_session_key(uint8_t key[QDX_KEY_SIZE]);

// Encrypts key under the big-endian modulus; *block receives as many bytes as the modulus
// has once leading zero bytes are left aside. A modulus blob longer than 128 bytes, one of
// fewer than 27 significant bytes, or one the crypto library refuses gives
// QDXERR_ENCRYPTIONINVALID with the reason in *message (when given) and *block empty.
int qdx_encrypt_session_key(const uint8_t* modulus, size_t modulus_size, const uint8_t key[QDX_KEY_SIZE],
                            std::vector<uint8_t>* block, std::string* message = nullptr);

// The server's RSA key pair.
struct qdx_server_key;

// A new key pair of the given size in bits (512 to 1024, a multiple of 8, so that the
// modulus fits its blob); null with the reason in *message when that fails.
qdx_server_key* qdx_server_key_generate(int bits, std::string* message = nullptr);
void qdx_server_key_free(qdx_server_key* server_key);

// The modulus as the handshake answer carries it: big-endian, bits / 8 bytes.
std::vector<uint8_t> qdx_server_key_modulus(const qdx_server_key* server_key);

// Decrypts a block made by qdx_encrypt_session_key. 0 with the 16 key bytes in key, or
// QDXERR_ENCRYPTIONINVALID (key untouched) when the block does not decrypt to exactly 16
// bytes.
int qdx_decrypt_session_key(const qdx_server_key* server_key, const uint8_t* block, size_t block_size,
                            uint8_t key[QDX_KEY_SIZE], std::string* message = nullptr);
