/*
 * Tests the qdx_buffer packet writer, a growable byte block with a write cursor, a byte order
 * chosen at creation, and put functions that write each wire field type at the cursor. Each test
 * holds the writer in a unique_ptr whose deleter calls qdx_buffer_destroy, and reads the block
 * back through its data, capacity and cursor fields and qdx_buffer_size. The encoding cases run
 * every put in both byte orders behind a marker byte. The other tests pin down how
 * qdx_buffer_ensure grows the block, how seeks work from each origin and with extension, how a
 * header is overwritten, which blob lengths are allowed, and how qdx_buffer_detach hands the block
 * over, after which every write is refused.
 */
#include "qdx/wire/buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Lets every test free its writer through qdx_buffer_destroy, even when an assertion returns
// early.
struct BufferDeleter {
    void operator()(qdx_buffer* b) const { qdx_buffer_destroy(b); }
};
using Buffer = std::unique_ptr<qdx_buffer, BufferDeleter>;

// Uses EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
// void; a null writer still fails the test.
Buffer make_buffer(qdx_byte_order order = QDX_LITTLE_ENDIAN) {
    Buffer b(qdx_buffer_create(order));
    EXPECT_NE(b, nullptr);
    return b;
}

// Copies only the used bytes, up to qdx_buffer_size, not the spare capacity beyond them.
Bytes written(const qdx_buffer* b) { return Bytes(b->data, b->data + qdx_buffer_size(b)); }

// The cursor as an offset from the start of the block.
int cursor_of(const qdx_buffer* b) { return int(b->cursor - b->data); }

// Both byte orders start with 128 bytes of capacity, no state flags, nothing written and the
// cursor at the start.
TEST(PacketWriter, StartsEmptyWith128Bytes) {
    for (qdx_byte_order order : {QDX_LITTLE_ENDIAN, QDX_BIG_ENDIAN}) {
        Buffer b = make_buffer(order);
        EXPECT_EQ(b->capacity, 128);
        EXPECT_EQ(b->state, 0u);
        EXPECT_EQ(b->order, order);
        EXPECT_EQ(qdx_buffer_size(b.get()), 0);
        EXPECT_EQ(b->cursor, b->data);
    }
}

// One field type: put writes it and reports success, little and big hold the expected bytes for
// each order, and name becomes the test name.
struct EncodingCase {
    const char* name;
    std::function<bool(qdx_buffer*)> put;
    Bytes little;
    Bytes big;
};

// UTF-16 code units with a terminating zero; the wide string goes out as 16-bit units in the
// buffer's order, ending in a 16-bit zero with no length prefix.
const char16_t kWide[] = {u'A', 0x00E9, 0x20AC, 0};  // "Aé€"
// Three bytes, the last one above 0x7F.
const uint8_t kBlob[] = {1, 2, 0xFE};

// A string is its bytes plus a zero terminator, and a null pointer is written like the empty
// string; a blob carries a 16-bit length before its bytes. Negative integers are two's complement,
// so -512 is 0xFFFFFE00. Doubles are IEEE 754 bits, so 1.0 is 0x3FF0000000000000 and -2.5 is
// 0xC004000000000000.
const EncodingCase kEncodings[] = {
    {"byte", [](qdx_buffer* b) { return qdx_buffer_put_byte(b, 0xA5); }, {0xA5}, {0xA5}},
    {"int16", [](qdx_buffer* b) { return qdx_buffer_put_int16(b, 0x1234); }, {0x34, 0x12},
     {0x12, 0x34}},
    {"negative int16", [](qdx_buffer* b) { return qdx_buffer_put_int16(b, -2); }, {0xFE, 0xFF},
     {0xFF, 0xFE}},
    {"int32", [](qdx_buffer* b) { return qdx_buffer_put_int32(b, 0x01020304); },
     {0x04, 0x03, 0x02, 0x01}, {0x01, 0x02, 0x03, 0x04}},
    {"negative int32", [](qdx_buffer* b) { return qdx_buffer_put_int32(b, -512); },
     {0x00, 0xFE, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFE, 0x00}},
    {"int64", [](qdx_buffer* b) { return qdx_buffer_put_int64(b, 0x0102030405060708); },
     {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
     {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
    {"negative int64", [](qdx_buffer* b) { return qdx_buffer_put_int64(b, -2); },
     {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
    {"double 1.0", [](qdx_buffer* b) { return qdx_buffer_put_double(b, 1.0); },
     {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
    {"double -2.5", [](qdx_buffer* b) { return qdx_buffer_put_double(b, -2.5); },
     {0, 0, 0, 0, 0, 0, 0x04, 0xC0}, {0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
    {"string", [](qdx_buffer* b) { return qdx_buffer_put_string(b, "AB"); }, {'A', 'B', 0},
     {'A', 'B', 0}},
    {"empty string", [](qdx_buffer* b) { return qdx_buffer_put_string(b, ""); }, {0}, {0}},
    {"absent string", [](qdx_buffer* b) { return qdx_buffer_put_string(b, nullptr); }, {0},
     {0}},
    {"blob", [](qdx_buffer* b) { return qdx_buffer_put_blob(b, kBlob, 3); },
     {0x03, 0x00, 1, 2, 0xFE}, {0x00, 0x03, 1, 2, 0xFE}},
    {"empty blob", [](qdx_buffer* b) { return qdx_buffer_put_blob(b, nullptr, 0); },
     {0x00, 0x00}, {0x00, 0x00}},
    {"wide string", [](qdx_buffer* b) { return qdx_buffer_put_wide_string(b, kWide); },
     {0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20, 0x00, 0x00},
     {0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC, 0x00, 0x00}},
    {"absent wide string", [](qdx_buffer* b) { return qdx_buffer_put_wide_string(b, nullptr); },
     {0x00, 0x00}, {0x00, 0x00}},
};

class PacketWriterEncoding : public testing::TestWithParam<EncodingCase> {};

// Each put is checked in both orders, and the cursor must end right after the last byte written.
TEST_P(PacketWriterEncoding, WritesTheWireBytesInEitherOrder) {
    const EncodingCase& c = GetParam();
    for (qdx_byte_order order : {QDX_LITTLE_ENDIAN, QDX_BIG_ENDIAN}) {
        SCOPED_TRACE(order == QDX_LITTLE_ENDIAN ? "little-endian" : "big-endian");
        Buffer b = make_buffer(order);
        // Behind a marker byte, so no value is written at the start by luck.
        ASSERT_TRUE(qdx_buffer_put_byte(b.get(), 0x99));
        ASSERT_TRUE(c.put(b.get()));
        Bytes expected = order == QDX_LITTLE_ENDIAN ? c.little : c.big;
        expected.insert(expected.begin(), 0x99);
        EXPECT_EQ(written(b.get()), expected);
        EXPECT_EQ(cursor_of(b.get()), int(expected.size()));
    }
}

// Test names may hold only letters, digits and underscores, so spaces, dots and minus signs become
// underscores: "double -2.5" becomes "double__2_5".
INSTANTIATE_TEST_SUITE_P(Fields, PacketWriterEncoding, testing::ValuesIn(kEncodings),
                         [](const testing::TestParamInfo<EncodingCase>& param_info) {
                             std::string name = param_info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ' || ch == '.' || ch == '-') ch = '_';
                             return name;
                         });

// Host order copies each value's bytes unchanged, so the expected bytes are built with memcpy: 4 +
// 8 + 8 = 20 bytes.
TEST(PacketWriter, HostOrderWritesValuesAsTheMachineStoresThem) {
    Buffer b = make_buffer(QDX_HOST_ORDER);
    const int32_t i32 = -123456789;
    const int64_t i64 = 0x0123456789ABCDEF;
    const double d = 3.141592653589793;
    qdx_buffer_put_int32(b.get(), i32);
    qdx_buffer_put_int64(b.get(), i64);
    qdx_buffer_put_double(b.get(), d);
    Bytes expected(20);
    std::memcpy(&expected[0], &i32, 4);
    std::memcpy(&expected[4], &i64, 8);
    std::memcpy(&expected[12], &d, 8);
    EXPECT_EQ(written(b.get()), expected);
}

// The cases show the rule. The block grows when used + n reaches the capacity, so one byte always
// stays spare. It grows in one step, by 128 bytes when n is at most 128 and by n + 64 otherwise.
// For example, 100 used and 300 needed gives 128 + 300 + 64 = 492, while 127 used and 1 needed
// reaches 128 and grows to 256. Growing keeps the written bytes and the size.
TEST(PacketWriter, EnsureGrowsBy128OrByTheNeedPlus64) {
    struct Case {
        int used;  // bytes written first
        int n;
        int capacity;
    };
    const Case cases[] = {
        {0, 0, 128},   {0, 127, 128}, {0, 128, 256}, {126, 1, 128},
        {127, 1, 256}, {128, 1, 256}, {0, 129, 321}, {0, 200, 392},
        {100, 128, 256}, {100, 300, 492},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.used << " + " << c.n);
        Buffer b = make_buffer();
        for (int i = 0; i < c.used; ++i) ASSERT_TRUE(qdx_buffer_put_byte(b.get(), uint8_t(i)));
        ASSERT_TRUE(qdx_buffer_ensure(b.get(), c.n));
        EXPECT_EQ(b->capacity, c.capacity);
        EXPECT_EQ(qdx_buffer_size(b.get()), c.used);
        for (int i = 0; i < c.used; ++i) ASSERT_EQ(b->data[i], uint8_t(i));
    }
    Buffer b = make_buffer();
    // A negative need is refused without changing the capacity.
    EXPECT_FALSE(qdx_buffer_ensure(b.get(), -1));
    EXPECT_EQ(b->capacity, 128);
}

TEST(PacketWriter, ManySmallFieldsKeepTheirBytesAcrossGrowth) {
    Buffer b = make_buffer(QDX_BIG_ENDIAN);
    int growths = 0;
    for (int i = 0; i < 1000; ++i) {
        const int before = b->capacity;
        ASSERT_TRUE(qdx_buffer_put_int32(b.get(), i));
        // Counts each put after which the capacity changed.
        growths += b->capacity != before;
    }
    EXPECT_EQ(qdx_buffer_size(b.get()), 4000);
    EXPECT_EQ(growths, 31);  // 128 bytes at a time: 128 → 4096
    for (int i = 0; i < 1000; ++i) {
        const uint8_t* p = b->data + 4 * i;
        // Rebuilds each value from its four big-endian bytes to show that every value written
        // survived the growth.
        ASSERT_EQ((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3], i);
    }
}

// Seeking past the end fails unless extend is set. With extend, the gap is filled with zero bytes
// and the next write lands after it, which is how a packet header is reserved.
TEST(PacketWriter, SeekTo12WithExtendReservesTheHeader) {
    Buffer b = make_buffer();
    EXPECT_EQ(qdx_buffer_seek(b.get(), 12, 0, false), -1);
    EXPECT_EQ(qdx_buffer_size(b.get()), 0);
    EXPECT_EQ(qdx_buffer_seek(b.get(), 12, 0, true), 12);
    EXPECT_EQ(written(b.get()), Bytes(12, 0));
    ASSERT_TRUE(qdx_buffer_put_int16(b.get(), 7));
    EXPECT_EQ(qdx_buffer_size(b.get()), 14);
    EXPECT_EQ(b->data[12], 7);
}

// Origin 0 counts from the start, 1 from the cursor (at 20 after the writes) and 2 backwards from
// the end: 4 from the end is 20 - 4 = 16, and -2 from the end is 22, which needs extend. A result
// beyond the size needs extend. A negative result, or an origin other than 0 to 2, is refused, and
// a refusal leaves the cursor and size as they were.
TEST(PacketWriter, SeekFromEachOrigin) {
    struct Case {
        int position, origin;
        bool extend;
        int result;  // -1: refused, cursor left at 20
        int size;
    };
    const Case cases[] = {
        {0, 0, false, 0, 20},    {12, 0, false, 12, 20}, {20, 0, false, 20, 20},
        {21, 0, false, -1, 20},  {25, 0, true, 25, 25},  {-1, 0, true, -1, 20},
        {-5, 1, false, 15, 20},  {3, 1, false, -1, 20},  {3, 1, true, 23, 23},
        {-21, 1, true, -1, 20},  {4, 2, false, 16, 20},  {0, 2, false, 20, 20},
        {20, 2, false, 0, 20},   {21, 2, true, -1, 20},  {-2, 2, false, -1, 20},
        {-2, 2, true, 22, 22},   {0, 3, false, -1, 20},  {0, -1, true, -1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seek " << c.position << " from " << c.origin
                                        << (c.extend ? " extending" : ""));
        Buffer b = make_buffer();
        for (int i = 1; i <= 20; ++i) qdx_buffer_put_byte(b.get(), uint8_t(i));
        EXPECT_EQ(qdx_buffer_seek(b.get(), c.position, c.origin, c.extend), c.result);
        EXPECT_EQ(cursor_of(b.get()), c.result >= 0 ? c.result : 20);
        EXPECT_EQ(qdx_buffer_size(b.get()), c.size);
        Bytes expected;
        for (int i = 1; i <= 20; ++i) expected.push_back(uint8_t(i));
        expected.resize(size_t(c.size), 0);  // an extension is zero bytes
        EXPECT_EQ(written(b.get()), expected);
    }
}

// Extending far past the capacity grows the block in a single seek and zero-fills everything
// between the first byte and the new cursor.
TEST(PacketWriter, SeekingFarWithExtendGrowsTheBlock) {
    Buffer b = make_buffer();
    qdx_buffer_put_byte(b.get(), 0xAA);
    EXPECT_EQ(qdx_buffer_seek(b.get(), 1000, 0, true), 1000);
    EXPECT_GE(b->capacity, 1000);
    Bytes expected(1000, 0);
    expected[0] = 0xAA;
    EXPECT_EQ(written(b.get()), expected);
}

TEST(PacketWriter, OverwritingAnEarlierFieldKeepsWhatFollows) {
    // The way a header is completed once the body is known.
    Buffer b = make_buffer();
    ASSERT_EQ(qdx_buffer_seek(b.get(), 12, 0, true), 12);
    for (int i = 0; i < 3; ++i) qdx_buffer_put_int32(b.get(), 0x11111111 * (i + 1));
    const int size = qdx_buffer_size(b.get());
    ASSERT_EQ(size, 24);
    // Seeking back and writing over the reserved header does not shorten the data: the size stays
    // 24, and the cursor stops right after the four bytes written.
    ASSERT_EQ(qdx_buffer_seek(b.get(), 4, 0, false), 4);
    ASSERT_TRUE(qdx_buffer_put_int32(b.get(), size));
    EXPECT_EQ(qdx_buffer_size(b.get()), 24);
    EXPECT_EQ(cursor_of(b.get()), 8);
    const Bytes expected = {0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0,
                            0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22,
                            0x33, 0x33, 0x33, 0x33};
    EXPECT_EQ(written(b.get()), expected);

    // Writing on past the old end lengthens the data from there.
    ASSERT_EQ(qdx_buffer_seek(b.get(), 2, 2, false), 22);
    ASSERT_TRUE(qdx_buffer_put_int32(b.get(), 0x44444444));
    EXPECT_EQ(qdx_buffer_size(b.get()), 26);
}

// The length goes into a signed 16-bit field, so only 0 to 32767 is accepted. A longer or negative
// length, or a null pointer with a nonzero length, is refused before anything is written.
TEST(PacketWriter, BlobLengthMustFitItsInt16Field) {
    std::vector<uint8_t> bytes(40000, 0x5A);
    Buffer b = make_buffer();
    EXPECT_FALSE(qdx_buffer_put_blob(b.get(), bytes.data(), 32768));
    EXPECT_FALSE(qdx_buffer_put_blob(b.get(), bytes.data(), -1));
    EXPECT_FALSE(qdx_buffer_put_blob(b.get(), nullptr, 1));
    EXPECT_EQ(qdx_buffer_size(b.get()), 0);

    ASSERT_TRUE(qdx_buffer_put_blob(b.get(), bytes.data(), 32767));
    ASSERT_EQ(qdx_buffer_size(b.get()), 2 + 32767);
    // 32767 written little-endian is 0xFF 0x7F.
    EXPECT_EQ(b->data[0], 0xFF);
    EXPECT_EQ(b->data[1], 0x7F);
    EXPECT_EQ(b->data[2 + 32766], 0x5A);
}

// The 5001 bytes include the terminator; 5001 is over 128, so by the growth rule the block grows
// once, by 5001 + 64.
TEST(PacketWriter, LongTextsGrowTheBlockOnce) {
    const std::string text(5000, 'x');
    Buffer b = make_buffer();
    ASSERT_TRUE(qdx_buffer_put_string(b.get(), text.c_str()));
    EXPECT_EQ(qdx_buffer_size(b.get()), 5001);
    EXPECT_EQ(b->capacity, 128 + 5001 + 64);
    EXPECT_EQ(b->data[5000], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data)), text);
}

TEST(PacketWriter, DetachHandsTheBlockOverOnce) {
    qdx_buffer* b = qdx_buffer_create(QDX_LITTLE_ENDIAN);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(qdx_buffer_put_int32(b, 0x0A0B0C0D));
    // Detach returns the data block itself and marks the writer as detached; the size stays
    // readable, and a second detach returns null.
    uint8_t* block = qdx_buffer_detach(b);
    ASSERT_EQ(block, b->data);
    EXPECT_EQ(b->state & QDX_BUFFER_DETACHED, QDX_BUFFER_DETACHED);
    EXPECT_EQ(qdx_buffer_size(b), 4);
    EXPECT_EQ(qdx_buffer_detach(b), nullptr);

    // The block is no longer the writer's to change.
    EXPECT_FALSE(qdx_buffer_put_byte(b, 1));
    EXPECT_FALSE(qdx_buffer_put_string(b, "x"));
    EXPECT_FALSE(qdx_buffer_put_blob(b, nullptr, 0));
    EXPECT_FALSE(qdx_buffer_put_wide_string(b, nullptr));
    EXPECT_FALSE(qdx_buffer_ensure(b, 1));
    EXPECT_EQ(qdx_buffer_seek(b, 0, 0, false), -1);
    EXPECT_EQ(qdx_buffer_size(b), 4);

    // Destroying the writer leaves the block alive; freeing it is the caller's part (the
    // sanitizer build reports a double free or a read after free otherwise).
    qdx_buffer_destroy(b);
    // The block still holds 0x0A0B0C0D in little-endian order after the writer is gone.
    EXPECT_EQ(block[0], 0x0D);
    EXPECT_EQ(block[3], 0x0A);
    std::free(block);
}

TEST(PacketWriter, AnAbsentWriterRefusesEverything) {
    // A null writer makes each call return its failure value (false, -1, 0 or null), and
    // destroying null has no visible effect.
    EXPECT_FALSE(qdx_buffer_put_byte(nullptr, 1));
    EXPECT_FALSE(qdx_buffer_put_int64(nullptr, 1));
    EXPECT_FALSE(qdx_buffer_put_string(nullptr, "x"));
    EXPECT_FALSE(qdx_buffer_ensure(nullptr, 1));
    EXPECT_EQ(qdx_buffer_seek(nullptr, 0, 0, true), -1);
    EXPECT_EQ(qdx_buffer_size(nullptr), 0);
    EXPECT_EQ(qdx_buffer_detach(nullptr), nullptr);
    qdx_buffer_destroy(nullptr);
}

}  // namespace
