/*
 * Checks the ~MSFL.INX codecs: 38-byte header and records, with a one-byte entry count at offset
 * 10. The encoder upper-cases the period and sorts entries by symbol before it writes them. Golden
 * dumps pin the layout, and the file tests cover ordering, the 255-entry limit, and headers with a
 * wrong count or magic.
 */
#include "metastock/ms_inx.h"

#include <gtest/gtest.h>

#include "ms_samples.h"
#include "ms_test_util.h"

namespace {

using namespace metastock;
using namespace mstest;

// Bytes 0–3 are the index magic, whose third byte, 1D, differs from the lock and security files.
// Then come 651 as 8B 02, 0xCAFEBABE little-endian, and 200 as the count byte.
TEST(IndexHeader, GoldenBytes) {
    const MsBytes bytes =
        Encoded([](MsBytes* out) { return EncodeIndexHeader(IndexHeader{651, 0xCAFEBABE, 200}, out); });
    EXPECT_EQ(Dump(bytes), Dump(Sparse(38, {{0, Hex("5D FE 1D 4D 8B 02 BE BA FE CA C8")}})));
}

// The symbol is cut to 14 characters. At 31 come the period, with 'i' written as 'I' (0x49), the
// interval 60 as 3C 00, and record number 255 as FF 00.
TEST(IndexRecord, GoldenBytesPeriodInUpperCase) {
    const MsBytes bytes =
        Encoded([](MsBytes* out) { return EncodeIndexRecord(IndexRecord{"ABCDEFGHIJKLMNOPQ", 'i', 60, 255}, out); });
    EXPECT_EQ(Dump(bytes), Dump(Sparse(38, {{0, Text("ABCDEFGHIJKLMN")}, {31, Hex("49 3C 00 FF 00")}})));
    IndexRecord back;
    ASSERT_TRUE(DecodeIndexRecord(bytes, &back).ok());
    EXPECT_EQ(back, (IndexRecord{"ABCDEFGHIJKLMN", 'I', 60, 255}));
}

// Sorted by symbol as bytes: unsigned, so a byte above 0x7F sorts after the letters; equal
// symbols keep the order they were given in.
TEST(IndexFile, RecordsAreSortedBySymbolBytes) {
    // Traced order: the empty symbol first, then AAPL record 2 before AAPL record 4 because equal
    // symbols stay as given, then the longer AAPL symbol, B, MSFT, and last the symbol starting
    // with byte 0xC4.
    const std::vector<IndexRecord> records = {{"MSFT", 'D', 0, 1},        {"AAPL", 'D', 0, 2},
                                              {"\xC4" "BC", 'D', 0, 3},   {"AAPL", 'I', 5, 4},
                                              {"B", 'W', 0, 5},           {"AAPL0123456789XYZ", 'D', 0, 6},
                                              {"", 'M', 0, 7}};
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeIndexFile(SampleIndexHeader(), records, out); });
    // One header plus seven entries; byte 10 holds the count.
    ASSERT_EQ(bytes.size(), 8u * 38);
    EXPECT_EQ(bytes[10], 7);
    IndexFile f;
    ASSERT_TRUE(DecodeIndexFile(bytes, &f).ok());
    std::vector<int> order;
    for (const IndexRecord& x : f.records)
        order.push_back(x.record_number);
    EXPECT_EQ(order, (std::vector<int>{7, 2, 4, 6, 5, 1, 3}));
    EXPECT_EQ(f.records[3].symbol, "AAPL0123456789");
}

// The count is one byte: 255 entries fit, a 256th would wrap it to 0 and is refused.
TEST(IndexFile, CountByteHoldsAtMost255Entries) {
    // 255 entries give 256 records of 38 bytes, and the count byte reads 255.
    std::vector<IndexRecord> records(255, SampleIndexRecord());
    MsBytes bytes;
    ASSERT_TRUE(EncodeIndexFile(SampleIndexHeader(), records, &bytes).ok());
    EXPECT_EQ(bytes[10], 255);
    IndexFile f;
    ASSERT_TRUE(DecodeIndexFile(bytes, &f).ok());
    EXPECT_EQ(f.records.size(), 255u);
    records.push_back(SampleIndexRecord());
    MsBytes none;
    EXPECT_EQ(EncodeIndexFile(SampleIndexHeader(), records, &none).code(), MsCode::kOutOfRange);
    EXPECT_EQ(EncodeIndexHeader(IndexHeader{800, 0, 256}, &none).code(), MsCode::kOutOfRange);
    // Neither refused call appended anything to none.
    EXPECT_TRUE(none.empty());
}

TEST(IndexFile, CorruptHeadersAreRefused) {
    const std::vector<IndexRecord> records = {SampleIndexRecord(0), SampleIndexRecord(1)};
    const MsBytes good = Encoded([&](MsBytes* out) { return EncodeIndexFile(SampleIndexHeader(), records, out); });
    IndexFile f;
    // A count of 3 with only two entries present runs past the end. A changed magic at byte 2 is
    // refused as malformed, and the refused decode leaves f with no records.
    MsBytes bad = good;
    bad[10] = 3;
    EXPECT_EQ(DecodeIndexFile(bad, &f).code(), MsCode::kTooShort);
    bad = good;
    bad[2] = 0x15;  // ~MSFL.SEC's magic
    EXPECT_EQ(DecodeIndexFile(bad, &f).code(), MsCode::kMalformed);
    EXPECT_TRUE(f.records.empty());
}

// Another program's longer symbol is read to 30 characters, no further.
TEST(IndexRecord, LongSymbolFromAnotherWriterStopsAtThirty) {
    MsBytes bytes = Encoded([](MsBytes* out) { return EncodeIndexRecord(SampleIndexRecord(), out); });
    // Overwrites the 31 bytes before the period at 31, so the symbol has no terminator.
    for (size_t i = 0; i < 31; ++i)
        bytes[i] = 'S';
    IndexRecord x;
    ASSERT_TRUE(DecodeIndexRecord(bytes, &x).ok());
    EXPECT_EQ(x.symbol, std::string(30, 'S'));
}

}  // namespace
