/*
 * Checks the qdx_rc4 key stream against published test vectors and against itself, and runs each
 * parameterised test once per engine: the library-backed one and the built-in one. Key streams
 * come from keying a qdx_rc4 state and applying it to zero bytes, because XOR with zero leaves the
 * stream itself. The tests key a state with qdx_rc4_set_key before calling qdx_rc4_apply. They
 * check that the stream carries on across calls, restarts on rekeying and undoes itself when
 * applied twice, and that both engines agree on random keys. Two more tests require the library
 * engine to be available while the process-wide OpenSSL default context still cannot fetch RC4.
 */
#include "qdx/wire/rc4_cipher.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two hex digits per byte. A trailing odd digit is dropped because the loop needs both i and
// i + 1 in range, so "abc" gives the single byte 0xab. A pair that does not begin with a hex digit
// makes std::stoi throw.
Bytes from_hex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The key 0x01 0x02 ... 0x(size).
Bytes counting_key(size_t size) {
    Bytes key(size);
    for (size_t i = 0; i < size; ++i) key[i] = static_cast<uint8_t>(i + 1);
    return key;
}

// Keys a fresh state and applies it to n zero bytes, so the result is the raw key stream.
// EXPECT_TRUE is used because gtest's fatal assertions only work in functions that return void, so
// a failed keying is recorded as a test failure and the bytes are still returned.
Bytes key_stream(const Bytes& key, size_t n, qdx_rc4_engine engine) {
    qdx_rc4 state;
    EXPECT_TRUE(qdx_rc4_set_key(&state, key.data(), key.size(), engine));
    Bytes stream(n, 0);
    qdx_rc4_apply(&state, stream.data(), stream.size());
    return stream;
}

// One 16-byte expected slice of the key stream: offset is the stream position of its first byte
// and hex holds its 32 hex digits.
struct Row {
    size_t offset;
    const char* hex;
};

// RFC 6229, key 0x0102030405060708090a0b0c0d0e0f10: every row it gives.
const Row kRfc6229Key128[] = {
    {0, "9ac7cc9a609d1ef7b2932899cde41b97"},    {16, "5248c4959014126a6e8a84f11d1a9e1c"},
    {240, "065902e4b620f6cc36c8589f66432f2b"},  {256, "d39d566bc6bce3010768151549f3873f"},
    {496, "b6d1e6c4a5e4771cad79538df295fb11"},  {512, "c68c1d5c559a974123df1dbc52a43b89"},
    {752, "c5ecf88de897fd57fed301701b82a259"},  {768, "eccbe13de1fcc91c11a0b26c0bc8fa4d"},
    {1008, "e7a72574f8782ae26aabcf9ebcd66065"}, {1024, "bdf0324e6083dcc6d3cedd3ca8c53c16"},
    {1520, "b40110c4190b5622a96116b0017ed297"}, {1536, "ffa0b514647ec04f6306b892ae661181"},
    {2032, "d03d1bc03cd33d70dff9fa5d71963ebd"}, {2048, "8a44126411eaa78bd51e8d87a8879bf5"},
    {3056, "fabeb76028ade2d0e48722e46c4615a3"}, {3072, "c05d88abd50357f935a63c59ee537623"},
    {4080, "ff38265c1642c1abe8d3c2fe5e572bf8"}, {4096, "a36a4c301ae8ac13610ccbc12256cacc"},
};

// RFC 6229, the other counting keys: the rows at 0, 16, 240 and 4096.
struct KeyRows {
    // Length of the counting key, so 5 means the key 01 02 03 04 05.
    size_t key_size;
    Row rows[4];
};
const KeyRows kRfc6229OtherKeys[] = {
    {5,
     {{0, "b2396305f03dc027ccc3524a0a1118a8"},
      {16, "6982944f18fc82d589c403a47a0d0919"},
      {240, "28cb1132c96ce286421dcaadb8b69eae"},
      {4096, "ff25b58995996707e51fbdf08b34d875"}}},
    {7,
     {{0, "293f02d47f37c9b633f2af5285feb46b"},
      {16, "e620f1390d19bd84e2e0fd752031afc1"},
      {240, "914f02531c9218810df60f67e338154c"},
      {4096, "e74b0b9731227fd37c0ec08a47ddd8b8"}}},
    {8,
     {{0, "97ab8a1bf0afb96132f2f67258da15a8"},
      {16, "8263efdb45c4a18684ef87e6b19e5b09"},
      {240, "9636ebc9841926f4f7d1f362bddf6e18"},
      {4096, "3fb46e2c8f0f068edce8cdcd7dfc5862"}}},
    {10,
     {{0, "ede3b04643e586cc907dc21851709902"},
      {16, "03516ba78f413beb223aa5d4d2df6711"},
      {240, "3cfd6cb58ee0fdde640176ad0000044d"},
      {4096, "08b6be45124a43e2eb77953f84dc8553"}}},
    {24,
     {{0, "0595e57fe5f0bb3c706edac8a4b2db11"},
      {16, "dfde31344a1af769c74f070aee9e2326"},
      {240, "b06b9b1e195d13d8f4a7995c4553ac05"},
      {4096, "3cb0f3b5020a98b82af9fe154484a168"}}},
    {32,
     {{0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
      {16, "cfa45c9f7e714b54bdfa80027cb14380"},
      {240, "114ae344ded71b35f2e60febad727fd8"},
      {4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"}}},
};

// The instantiation at the end runs every TEST_P below once with QDX_RC4_LIBRARY and once with
// QDX_RC4_BUILT_IN.
class Rc4Engine : public ::testing::TestWithParam<qdx_rc4_engine> {};

TEST_P(Rc4Engine, MatchesEveryRowOfTheRfc6229VectorsForThe128BitKey) {
    // 4112 bytes are enough for the last row: offset 4096 plus its 16 bytes.
    const Bytes stream = key_stream(counting_key(16), 4112, GetParam());
    for (const Row& row : kRfc6229Key128) {
        const Bytes expected = from_hex(row.hex);
        // long(row.offset) converts the offset to a signed value for iterator arithmetic before
        // the 16-byte window is cut out.
        EXPECT_EQ(Bytes(stream.begin() + long(row.offset), stream.begin() + long(row.offset) + 16), expected)
            << "offset " << row.offset;
    }
}

TEST_P(Rc4Engine, MatchesTheRfc6229VectorsForOtherKeySizes) {
    for (const KeyRows& key : kRfc6229OtherKeys) {
        const Bytes stream = key_stream(counting_key(key.key_size), 4112, GetParam());
        for (const Row& row : key.rows) {
            EXPECT_EQ(Bytes(stream.begin() + long(row.offset), stream.begin() + long(row.offset) + 16), from_hex(row.hex))
                << key.key_size << "-byte key, offset " << row.offset;
        }
    }
}

TEST_P(Rc4Engine, OneStreamRunsOnAcrossCallsOfAnySize) {
    const Bytes key = counting_key(16);
    // 70000 bytes is more than the largest piece size of 65536, so every piece size splits the
    // stream into at least two calls, and the last call gets what remains, for example 70000 -
    // 65536 = 4464 bytes.
    const Bytes whole = key_stream(key, 70000, GetParam());
    const size_t piece_sizes[] = {1, 11, 12, 13, 255, 256, 4096, 65536};
    for (size_t piece : piece_sizes) {
        qdx_rc4 state;
        ASSERT_TRUE(qdx_rc4_set_key(&state, key.data(), key.size(), GetParam()));
        Bytes pieces(whole.size(), 0);
        for (size_t at = 0; at < pieces.size(); at += piece)
            qdx_rc4_apply(&state, pieces.data() + at, std::min(piece, pieces.size() - at));
        EXPECT_EQ(pieces, whole) << "pieces of " << piece;
    }
}

TEST_P(Rc4Engine, KeyingAgainStartsTheStreamFromTheBeginning) {
    const Bytes key = counting_key(16);
    qdx_rc4 state;
    ASSERT_TRUE(qdx_rc4_set_key(&state, key.data(), key.size(), GetParam()));
    Bytes first(100, 0);
    qdx_rc4_apply(&state, first.data(), first.size());
    // The same state is keyed a second time with nothing else in between, so the earlier stream
    // position must be discarded and the output must again start with the row at offset 0.
    ASSERT_TRUE(qdx_rc4_set_key(&state, key.data(), key.size(), GetParam()));
    Bytes again(100, 0);
    qdx_rc4_apply(&state, again.data(), again.size());
    EXPECT_EQ(again, first);
    EXPECT_EQ(Bytes(again.begin(), again.begin() + 16), from_hex(kRfc6229Key128[0].hex));
}

TEST_P(Rc4Engine, DecipheringWithTheSameKeyGivesThePlainTextBack) {
    const Bytes key = counting_key(16);
    Bytes text(5000);
    // Because 31 is odd, i * 31 taken modulo 256 runs through all 256 byte values before
    // repeating, so the text is not constant.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 31);
    qdx_rc4 sender;
    qdx_rc4 receiver;
    ASSERT_TRUE(qdx_rc4_set_key(&sender, key.data(), key.size(), GetParam()));
    ASSERT_TRUE(qdx_rc4_set_key(&receiver, key.data(), key.size(), GetParam()));
    Bytes wire = text;
    qdx_rc4_apply(&sender, wire.data(), wire.size());
    // The wire can only equal the text if the applied stream was all zero over 5000 bytes, so this
    // shows the stream was really applied.
    EXPECT_NE(wire, text);
    qdx_rc4_apply(&receiver, wire.data(), wire.size());
    EXPECT_EQ(wire, text);
}

TEST_P(Rc4Engine, RefusesKeysRc4CannotTake) {
    const Bytes long_key(QDX_RC4_MAX_KEY + 1, 7);
    const Bytes longest_key(QDX_RC4_MAX_KEY, 7);
    qdx_rc4 state;
    // The pointer here is valid, so only the zero length is at fault. The next two calls test a
    // length one over QDX_RC4_MAX_KEY and a null pointer.
    EXPECT_FALSE(qdx_rc4_set_key(&state, long_key.data(), 0, GetParam()));
    EXPECT_FALSE(qdx_rc4_set_key(&state, long_key.data(), long_key.size(), GetParam()));
    EXPECT_FALSE(qdx_rc4_set_key(&state, nullptr, 16, GetParam()));
    EXPECT_FALSE(state.keyed);
    Bytes data(8, 0x5a);
    qdx_rc4_apply(&state, data.data(), data.size());  // an unkeyed state leaves data alone
    EXPECT_EQ(data, Bytes(8, 0x5a));
    // The longest allowed key is accepted, which pins the limit exactly at QDX_RC4_MAX_KEY.
    EXPECT_TRUE(qdx_rc4_set_key(&state, longest_key.data(), longest_key.size(), GetParam()));
}

INSTANTIATE_TEST_SUITE_P(BothEngines, Rc4Engine, ::testing::Values(QDX_RC4_LIBRARY, QDX_RC4_BUILT_IN),
                         [](const ::testing::TestParamInfo<qdx_rc4_engine>& info) {
                             // Gives the readable suffixes Library and BuiltIn in test names in
                             // place of parameter indices.
                             return info.param == QDX_RC4_LIBRARY ? std::string("Library") : std::string("BuiltIn");
                         });

TEST(Rc4, TheLegacyProviderOfThisMachineIsUsed) {
    EXPECT_TRUE(qdx_rc4_library_available());
    const Bytes key = counting_key(16);
    qdx_rc4 state;
    // No engine is passed here, and a library handle is expected on the state, so the default
    // keying is expected to choose the library engine when it is available.
    ASSERT_TRUE(qdx_rc4_set_key(&state, key.data(), key.size()));
    EXPECT_NE(state.library, nullptr);
}

TEST(Rc4, TheProcessWideProvidersStayAsTheyWere) {
    ASSERT_TRUE(qdx_rc4_library_available());
    // Asserts that the default library context still has no legacy provider and cannot fetch RC4
    // even after the library engine has been used, so that engine must keep its provider out of
    // the process-wide context.
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EXPECT_EQ(rc4, nullptr);
    // EVP_CIPHER_free accepts null, so this is harmless when the fetch failed as expected, and it
    // frees the cipher if the fetch unexpectedly succeeded.
    EVP_CIPHER_free(rc4);
}

TEST(Rc4, BothEnginesGiveTheSameStreamForRandomKeys) {
    // The fixed seed makes the 40 rounds repeat exactly from run to run. Key lengths run from 1 to
    // QDX_RC4_MAX_KEY and stream lengths from 0 to 19999, so an empty stream can occur.
    std::mt19937 random(6229);
    for (int round = 0; round < 40; ++round) {
        Bytes key(1 + random() % QDX_RC4_MAX_KEY);
        for (uint8_t& b : key) b = static_cast<uint8_t>(random());
        const size_t n = random() % 20000;
        EXPECT_EQ(key_stream(key, n, QDX_RC4_LIBRARY), key_stream(key, n, QDX_RC4_BUILT_IN))
            << key.size() << "-byte key, " << n << " bytes";
    }
}

}  // namespace
