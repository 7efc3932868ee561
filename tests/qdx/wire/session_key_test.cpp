/*
 * Checks session-key handling: making a random key, wrapping it under a server's RSA modulus with
 * PKCS #1 type 2 padding, and the server unwrapping it. TestKeyPair builds raw RSA keys of any
 * byte length from OpenSSL bignums and opens blocks with textbook c^d mod n, so the padding can be
 * checked byte by byte. The round-trip tests use qdx_server_key_generate, qdx_server_key_modulus
 * and qdx_decrypt_session_key. Decryption must refuse short, damaged or foreign blocks, and
 * encryption must refuse moduli outside the accepted sizes. Generated server keys are released
 * through the ServerKey unique_ptr.
 */
#include "qdx/wire/session_key.h"

#include <openssl/bn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qdx/wire/packet_header.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed key, so tests can compare an opened block's tail against known bytes.
const uint8_t kKey[QDX_KEY_SIZE] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                    0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

// Each deleter lets unique_ptr call the matching free function, so an early return after a failed
// ASSERT still releases the key, bignum or context.
struct ServerKeyFree {
    void operator()(qdx_server_key* key) const { qdx_server_key_free(key); }
};
using ServerKey = std::unique_ptr<qdx_server_key, ServerKeyFree>;

struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct BnCtxFree {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};

// An RSA key pair of any size, made from two primes here, so that the padding can be
// looked at after a textbook decryption, also for moduli too small for the library's own
// key generation.
struct TestKeyPair {
    Bytes modulus;
    Bn n;
    Bn d;

    // Each prime gets bytes * 4 bits, so 27 bytes means two 108-bit primes. Their product can fall
    // one bit short, and e has no inverse mod phi when it shares a factor with p - 1 or q - 1. The
    // loop therefore retries until d exists and n has exactly bytes * 8 bits.
    explicit TestKeyPair(int bytes) {
        std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
        for (;;) {
            Bn p(BN_new()), q(BN_new()), e(BN_new()), phi(BN_new()), p1(BN_new()), q1(BN_new());
            n.reset(BN_new());
            BN_set_word(e.get(), QDX_RSA_EXPONENT);
            const int half = bytes * 4;
            BN_generate_prime_ex2(p.get(), half, 0, nullptr, nullptr, nullptr, ctx.get());
            BN_generate_prime_ex2(q.get(), bytes * 8 - half, 0, nullptr, nullptr, nullptr, ctx.get());
            BN_mul(n.get(), p.get(), q.get(), ctx.get());
            BN_sub(p1.get(), p.get(), BN_value_one());
            BN_sub(q1.get(), q.get(), BN_value_one());
            BN_mul(phi.get(), p1.get(), q1.get(), ctx.get());
            d.reset(BN_mod_inverse(nullptr, e.get(), phi.get(), ctx.get()));
            if (d && BN_num_bits(n.get()) == bytes * 8) break;
        }
        modulus.resize(static_cast<size_t>(bytes));
        // BN_bn2binpad writes n big-endian and left-padded to exactly bytes bytes. Since n has the
        // full bit length, its first byte is non-zero.
        BN_bn2binpad(n.get(), modulus.data(), bytes);
    }

    // The padded block before encryption: c^d mod n.
    Bytes open(const Bytes& block) const {
        std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
        Bn c(BN_bin2bn(block.data(), int(block.size()), nullptr));
        Bn m(BN_new());
        BN_mod_exp(m.get(), c.get(), d.get(), n.get(), ctx.get());
        Bytes out(modulus.size());
        // Padding back to the modulus length restores the leading 00 byte that the integer form
        // drops, so plain[0] can be checked.
        BN_bn2binpad(m.get(), out.data(), int(out.size()));
        return out;
    }
};

TEST(SessionKey, MakesSixteenRandomBytes) {
    uint8_t first[QDX_KEY_SIZE] = {};
    uint8_t second[QDX_KEY_SIZE] = {};
    // The key must differ between two calls, must not be all zero, and a null output is refused
    // with QDXERR_ENCRYPTIONINVALID.
    ASSERT_EQ(qdx_make_session_key(first), 0);
    ASSERT_EQ(qdx_make_session_key(second), 0);
    EXPECT_FALSE(std::equal(first, first + QDX_KEY_SIZE, second));
    EXPECT_FALSE(std::all_of(first, first + QDX_KEY_SIZE, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(qdx_make_session_key(nullptr), QDXERR_ENCRYPTIONINVALID);
}

class PaddingBySize : public ::testing::TestWithParam<int> {};

// The block is 00 02, non-zero padding, 00, the key, exactly as long as the modulus.
TEST_P(PaddingBySize, TheBlockIsPkcs1Type2PaddingAroundTheKey) {
    const int bytes = GetParam();
    const TestKeyPair pair(bytes);
    Bytes block;
    std::string message;
    ASSERT_EQ(qdx_encrypt_session_key(pair.modulus.data(), pair.modulus.size(), kKey, &block, &message), 0) << message;
    ASSERT_EQ(block.size(), size_t(bytes));
    const Bytes plain = pair.open(block);
    // The padding is the modulus size less the 00, 02 and 00 marker bytes and the 16-byte key: for
    // 27 bytes, 27 - 3 - 16 = 8 non-zero bytes.
    const size_t padding = size_t(bytes) - 3 - QDX_KEY_SIZE;
    EXPECT_EQ(plain[0], 0x00);
    EXPECT_EQ(plain[1], 0x02);
    for (size_t i = 0; i < padding; ++i) EXPECT_NE(plain[2 + i], 0x00) << "padding byte " << i;
    EXPECT_EQ(plain[2 + padding], 0x00);
    EXPECT_EQ(Bytes(plain.end() - QDX_KEY_SIZE, plain.end()), Bytes(kKey, kKey + QDX_KEY_SIZE));
}

// 27 and 128 are the smallest and largest modulus sizes that ModulusSizeLimits accepts, with 28,
// 64 and 100 in between.
INSTANTIATE_TEST_SUITE_P(ModulusBytes, PaddingBySize, ::testing::Values(27, 28, 64, 100, 128));

TEST(SessionKey, EachEncryptionIsPaddedAfresh) {
    const TestKeyPair pair(64);
    Bytes first;
    Bytes second;
    ASSERT_EQ(qdx_encrypt_session_key(pair.modulus.data(), pair.modulus.size(), kKey, &first), 0);
    ASSERT_EQ(qdx_encrypt_session_key(pair.modulus.data(), pair.modulus.size(), kKey, &second), 0);
    // Random padding makes two encryptions of the same key differ, yet both open to a block that
    // ends in the key's last byte.
    EXPECT_NE(first, second);
    EXPECT_EQ(pair.open(first).back(), kKey[QDX_KEY_SIZE - 1]);
}

// Leading zero bytes in the modulus blob do not count towards the 27-byte minimum but do count
// against the 128-byte maximum. So 27 significant bytes after one zero are accepted and give a
// 27-byte block, while 128 after one zero make a 129-byte blob, which is refused.
TEST(SessionKey, ModulusSizeLimits) {
    struct Case {
        int significant;  // bytes of the modulus itself
        int leading_zeros;
        bool accepted;
        const char* reason;
    };
    const Case cases[] = {
        {26, 0, false, "too short"}, {27, 0, true, ""},           {128, 0, true, ""},
        {129, 0, false, "too long"}, {26, 1, false, "too short"}, {27, 1, true, ""},
        {128, 1, false, "too long"},  // the blob itself may not exceed 128 bytes
    };
    for (const Case& c : cases) {
        Bytes modulus(size_t(c.leading_zeros), 0);
        if (c.significant <= 128) {
            const TestKeyPair pair(c.significant);
            modulus.insert(modulus.end(), pair.modulus.begin(), pair.modulus.end());
        } else {
            Bytes odd(size_t(c.significant), 0xC5);  // no key pair needed: refused on size alone
            modulus.insert(modulus.end(), odd.begin(), odd.end());
        }
        // The block starts non-empty, so a refusal can be seen to clear it and an acceptance to
        // resize it to the significant length.
        Bytes block(5, 1);
        std::string message;
        const int result = qdx_encrypt_session_key(modulus.data(), modulus.size(), kKey, &block, &message);
        const std::string where = std::to_string(c.significant) + " bytes after " + std::to_string(c.leading_zeros) + " zeros";
        if (c.accepted) {
            EXPECT_EQ(result, 0) << where << ": " << message;
            EXPECT_EQ(block.size(), size_t(c.significant)) << where;
        } else {
            EXPECT_EQ(result, QDXERR_ENCRYPTIONINVALID) << where;
            EXPECT_TRUE(block.empty()) << where;
            EXPECT_NE(message.find(c.reason), std::string::npos) << where << ": " << message;
        }
    }
}

TEST(SessionKey, ClientEncryptsUnderTheServersModulusAndTheServerDecrypts) {
    for (int bits : {512, 1024}) {
        std::string message;
        // The client side is given only the modulus bytes returned for the handle. The server side
        // decrypts through the handle itself.
        ServerKey server(qdx_server_key_generate(bits, &message));
        ASSERT_NE(server, nullptr) << message;
        const Bytes modulus = qdx_server_key_modulus(server.get());
        ASSERT_EQ(modulus.size(), size_t(bits / 8));
        // A first byte of at least 0x80 means the top bit is set, so the modulus has exactly bits
        // bits and no leading zero byte.
        EXPECT_GE(modulus[0], 0x80) << "a full-length modulus";

        uint8_t key[QDX_KEY_SIZE];
        ASSERT_EQ(qdx_make_session_key(key), 0);
        Bytes block;
        ASSERT_EQ(qdx_encrypt_session_key(modulus.data(), modulus.size(), key, &block, &message), 0) << message;
        EXPECT_EQ(block.size(), modulus.size());
        uint8_t received[QDX_KEY_SIZE] = {};
        ASSERT_EQ(qdx_decrypt_session_key(server.get(), block.data(), block.size(), received, &message), 0) << message;
        EXPECT_TRUE(std::equal(key, key + QDX_KEY_SIZE, received)) << bits << " bits";
    }
}

TEST(SessionKey, TheServerRefusesBlocksThatAreNotAKeyForIt) {
    ServerKey server(qdx_server_key_generate(1024));
    ServerKey other(qdx_server_key_generate(1024));
    ASSERT_NE(server, nullptr);
    ASSERT_NE(other, nullptr);
    const Bytes modulus = qdx_server_key_modulus(server.get());
    const Bytes other_modulus = qdx_server_key_modulus(other.get());
    Bytes good;
    Bytes for_other;
    ASSERT_EQ(qdx_encrypt_session_key(modulus.data(), modulus.size(), kKey, &good), 0);
    ASSERT_EQ(qdx_encrypt_session_key(other_modulus.data(), other_modulus.size(), kKey, &for_other), 0);
    Bytes flipped = good;
    // A single flipped bit at byte 40 of the block should make it fail to decrypt to valid
    // padding.
    flipped[40] ^= 0x01;

    const Bytes cases[] = {
        Bytes(good.begin(), good.end() - 1),  // one byte short
        Bytes(),                              // nothing
        flipped,                              // damaged
        for_other,                            // made for another server
    };
    // In each case decryption returns QDXERR_ENCRYPTIONINVALID with a message and leaves the
    // zeroed output key unchanged, so no partial key comes back.
    for (const Bytes& block : cases) {
        uint8_t key[QDX_KEY_SIZE] = {};
        std::string message;
        EXPECT_EQ(qdx_decrypt_session_key(server.get(), block.data(), block.size(), key, &message),
                  QDXERR_ENCRYPTIONINVALID)
            << block.size() << " bytes";
        EXPECT_FALSE(message.empty());
        EXPECT_TRUE(std::all_of(key, key + QDX_KEY_SIZE, [](uint8_t b) { return b == 0; })) << "key left alone";
    }
}

TEST(SessionKey, ServerKeySizesOutsideTheBlobAreRefused) {
    // The refused sizes include bit counts below 512 and above 1024, such as 1032 (129 bytes, one
    // more than the 128-byte blob), and 524, which lies between 512 and 1024 but is not a whole
    // number of bytes.
    for (int bits : {0, 256, 511, 520 + 4, 1032, 2048}) {
        std::string message;
        ServerKey server(qdx_server_key_generate(bits, &message));
        EXPECT_EQ(server, nullptr) << bits;
        EXPECT_FALSE(message.empty()) << bits;
    }
    // A null handle gives an empty modulus.
    EXPECT_TRUE(qdx_server_key_modulus(nullptr).empty());
}

}  // namespace
