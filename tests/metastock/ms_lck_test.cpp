/*
 * Checks the ~MSFL.LCK codecs: 37-byte header and records, with the count byte at 10 taken from
 * the records and holder bits numbered from the top bit down. The decoders refuse a wrong magic or
 * a count that runs past the data, and read only as many records as the count names.
 */
#include "metastock/ms_lck.h"

#include <gtest/gtest.h>

#include "ms_samples.h"
#include "ms_test_util.h"

namespace {

using namespace metastock;
using namespace mstest;

TEST(LockFile, GoldenBytes) {
    const std::vector<LockRecord> records = {{0x20, 0x80}, {0x00, 0x00}, {0x10, 0x41}};
    const MsBytes bytes =
        Encoded([&](MsBytes* out) { return EncodeLockFile(LockHeader{800, 0x01020304, 0}, records, out); });
    // The count byte reads 3 although LockHeader gave 0. Records start at 37, 74 and 111, and the
    // zero record at 74 stays all zero bytes.
    const MsBytes expected = Sparse(4 * 37, {{0, Hex("5D FE 17 4D 20 03 04 03 02 01 03")},
                                             {37, Hex("20 80")},
                                             {111, Hex("10 41")}});
    EXPECT_EQ(Dump(bytes), Dump(expected));
}

TEST(LockRecord, HolderBitsRunFromTheTop) {
    // HolderBit(slot) is 0x80 shifted right by slot: slot 0 gives 0x80 and slot 7 gives 0x01.
    const uint8_t bits[] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ(HolderBit(slot), bits[slot]) << slot;
}

TEST(LockFile, CountByteHoldsAtMost255Entries) {
    std::vector<LockRecord> records(256);
    MsBytes out;
    EXPECT_EQ(EncodeLockFile(SampleLockHeader(), records, &out).code(), MsCode::kOutOfRange);
    EXPECT_TRUE(out.empty());
    records.pop_back();
    ASSERT_TRUE(EncodeLockFile(SampleLockHeader(), records, &out).ok());
    EXPECT_EQ(out[10], 255);
    // 256 records of 37 bytes: the header plus 255 entries.
    EXPECT_EQ(out.size(), 256u * 37);
}

TEST(LockFile, CorruptHeadersAreRefused) {
    const std::vector<LockRecord> records = {SampleLockRecord(0), SampleLockRecord(1)};
    const MsBytes good = Encoded([&](MsBytes* out) { return EncodeLockFile(SampleLockHeader(), records, out); });
    LockFile f;
    MsBytes bad = good;
    bad[10] = 255;
    EXPECT_EQ(DecodeLockFile(bad, &f).code(), MsCode::kTooShort);
    bad = good;
    bad[0] = 0;
    EXPECT_EQ(DecodeLockFile(bad, &f).code(), MsCode::kMalformed);
    EXPECT_TRUE(f.records.empty());
    bad = good;
    // A count smaller than the records present reads only the first of them.
    bad[10] = 1;
    ASSERT_TRUE(DecodeLockFile(bad, &f).ok());
    EXPECT_EQ(f.records, std::vector<LockRecord>{records[0]});
}

}  // namespace
