// The properties every record and file codec shares, checked over one table of kinds:
// encoded sizes, encode-then-decode equality, every truncation refused, trailing bytes
// ignored, and corrupted bytes that are accepted coming back stable when re-encoded.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "metastock/ms_datafile.h"
#include "ms_samples.h"
#include "ms_test_util.h"

namespace {

using namespace metastock;
using namespace mstest;

// Records what a decode left behind, filled inside the Kind's decode closure, where the concrete
// type is known.
struct Outcome {
    bool equal = false;      // the decoded value equals the sample
    bool untouched = false;  // the output still holds what it held before the call
};

// Holds one codec under test with its type erased into closures, so a single parameterised suite
// runs over headers, records and whole files alike.
struct Kind {
    std::string name;
    size_t size = 0;  // what the layout says the sample takes
    MsBytes bytes;    // the sample, encoded
    std::function<MsStatus(std::span<const uint8_t>, Outcome*)> decode;
    // Decode, then encode what was decoded.
    std::function<MsStatus(std::span<const uint8_t>, MsBytes*)> recode;
};

// Encodes the sample once, up front, and captures sample and decode by value so the closures
// outlive this call. decode starts from a value-initialised T and compares the result with both
// the sample and an untouched blank. recode stops at a failed decode and otherwise appends the
// re-encoding to out.
template <class T, class Encode, class Decode>
Kind MakeKind(std::string name, size_t size, const T& sample, Encode encode, Decode decode) {
    Kind k;
    k.name = std::move(name);
    k.size = size;
    k.bytes = Encoded([&](MsBytes* out) { return encode(sample, out); });
    k.decode = [sample, decode](std::span<const uint8_t> in, Outcome* o) {
        T out{};
        const T blank = out;
        const MsStatus s = decode(in, &out);
        o->equal = out == sample;
        o->untouched = out == blank;
        return s;
    };
    k.recode = [encode, decode](std::span<const uint8_t> in, MsBytes* out) {
        T value{};
        if (MsStatus s = decode(in, &value); !s.ok())
            return s;
        return encode(value, out);
    };
    return k;
}

// Collects samples 0 to n−1 from the given maker, for files that need several distinct records.
template <class T>
std::vector<T> Samples(T (*make)(int), int n) {
    std::vector<T> v;
    for (int i = 0; i < n; ++i)
        v.push_back(make(i));
    return v;
}

// Builds the table in layout order. Each file kind holds a header and three records, so its size
// is four record lengths, for example 53 × 4 = 212 for MASTER.
std::vector<Kind> AllKinds() {
    std::vector<Kind> kinds;

    kinds.push_back(MakeKind("MasterHeader", 53, SampleMasterHeader(), EncodeMasterHeader, DecodeMasterHeader));
    kinds.push_back(MakeKind("MasterRecord", 53, SampleMasterRecord(), EncodeMasterRecord, DecodeMasterRecord));
    {
        MasterFile f{SampleMasterHeader(), Samples(SampleMasterRecord, 3)};
        kinds.push_back(MakeKind(
            "MasterFile", 53 * 4, f,
            [](const MasterFile& v, MsBytes* out) { return EncodeMaster(v.header, v.records, out); }, DecodeMaster));
    }

    // The EMASTER header is built from the master sample header, so both tables share one set of
    // header values.
    EmasterHeader eh = SampleMasterHeader();
    kinds.push_back(MakeKind("EmasterHeader", 192, eh, EncodeEmasterHeader, DecodeEmasterHeader));
    kinds.push_back(MakeKind("EmasterRecord", 192, SampleEmasterRecord(), EncodeEmasterRecord, DecodeEmasterRecord));
    {
        EmasterFile f{eh, Samples(SampleEmasterRecord, 3)};
        kinds.push_back(MakeKind(
            "EmasterFile", 192 * 4, f,
            [](const EmasterFile& v, MsBytes* out) { return EncodeEmaster(v.header, v.records, out); },
            DecodeEmaster));
    }

    // The data file header decodes from its first four bytes; the rest of its record is zero.
    kinds.push_back(MakeKind(
        "DataFileHeader", 4, DataFileHeader{4711},
        [](const DataFileHeader& h, MsBytes* out) {
            MsBytes record;
            // The header is encoded as a full record under mask 0x3F and only its first four bytes
            // are kept, so truncations are tested over those four alone.
            if (MsStatus s = EncodeDataFileHeader(0x3F, h, &record); !s.ok())
                return s;
            out->insert(out->end(), record.begin(), record.begin() + 4);
            return MsStatus::Ok();
        },
        DecodeDataFileHeader));
    for (uint8_t mask : {uint8_t{0x07}, uint8_t{0x3F}, uint8_t{0xBF}, uint8_t{0xFF}}) {
        // Each set bit of the mask stores one four-byte field: 0x07 gives 12 bytes, 0xBF gives 28
        // and 0xFF gives 32. The bar goes through MaskedBar with the same mask before it is
        // encoded and compared.
        const BarRecord bar = MaskedBar(SampleBar(), mask);
        kinds.push_back(MakeKind(
            "BarRecord" + std::to_string(mask), static_cast<size_t>(4 * std::popcount(mask)), bar,
            [mask](const BarRecord& b, MsBytes* out) { return EncodeBarRecord(mask, b, out); },
            [mask](std::span<const uint8_t> in, BarRecord* b) { return DecodeBarRecord(mask, in, b); }));
        std::vector<BarRecord> bars;
        for (int i = 0; i < 3; ++i)
            bars.push_back(MaskedBar(SampleBar(i), mask));
        // Three bars plus one more record of the bar width: for 0x07 that is 4 × 4 × 3 = 48 bytes.
        kinds.push_back(MakeKind(
            "DataFile" + std::to_string(mask), static_cast<size_t>(4 * 4 * std::popcount(mask)), bars,
            [mask](const std::vector<BarRecord>& v, MsBytes* out) { return EncodeDataFile(mask, v, out); },
            [mask](std::span<const uint8_t> in, std::vector<BarRecord>* v) { return DecodeDataFile(mask, in, v); }));
    }

    kinds.push_back(MakeKind("SecurityHeader", 178, SampleSecurityHeader(), EncodeSecurityHeader,
                             DecodeSecurityHeader));
    kinds.push_back(MakeKind("SecurityRecord", 178, SampleSecurityRecord(), EncodeSecurityRecord,
                             DecodeSecurityRecord));
    {
        SecurityFile f{SampleSecurityHeader(), Samples(SampleSecurityRecord, 3)};
        kinds.push_back(MakeKind(
            "SecurityFile", 178 * 4, f,
            [](const SecurityFile& v, MsBytes* out) { return EncodeSecurityFile(v.header, v.records, out); },
            DecodeSecurityFile));
    }

    kinds.push_back(MakeKind("IndexHeader", 38, SampleIndexHeader(), EncodeIndexHeader, DecodeIndexHeader));
    kinds.push_back(MakeKind("IndexRecord", 38, SampleIndexRecord(), EncodeIndexRecord, DecodeIndexRecord));
    {
        // EncodeIndexFile sorts entries by symbol, so out-of-order samples would come back
        // reordered and fail the equality check.
        IndexFile f{SampleIndexHeader(), Samples(SampleIndexRecord, 3)};  // already in symbol order
        kinds.push_back(MakeKind(
            "IndexFile", 38 * 4, f,
            [](const IndexFile& v, MsBytes* out) { return EncodeIndexFile(v.header, v.records, out); },
            DecodeIndexFile));
    }

    kinds.push_back(MakeKind("LockHeader", 37, SampleLockHeader(), EncodeLockHeader, DecodeLockHeader));
    kinds.push_back(MakeKind("LockRecord", 37, SampleLockRecord(), EncodeLockRecord, DecodeLockRecord));
    {
        LockFile f{SampleLockHeader(), Samples(SampleLockRecord, 3)};
        kinds.push_back(MakeKind(
            "LockFile", 37 * 4, f,
            [](const LockFile& v, MsBytes* out) { return EncodeLockFile(v.header, v.records, out); },
            DecodeLockFile));
    }

    kinds.push_back(MakeKind("UserHeader", 71, SampleUserHeader(), EncodeUserHeader, DecodeUserHeader));
    kinds.push_back(MakeKind("UserSlot", 71, SampleUserSlot(), EncodeUserSlot, DecodeUserSlot));
    {
        UserFile f{SampleUserHeader(), Samples(SampleUserSlot, 3)};
        kinds.push_back(MakeKind(
            "UserFile", 71 * 4, f,
            [](const UserFile& v, MsBytes* out) { return EncodeUserFile(v.header, v.user_slots, out); },
            DecodeUserFile));
    }

    // One 4096-byte block; the corruption test samples only its head and tail.
    kinds.push_back(MakeKind("NotificationBlock", 4096, SampleNotificationBlock(), EncodeNotificationBlock,
                             DecodeNotificationBlock));
    return kinds;
}

class EveryKind : public ::testing::TestWithParam<Kind> {};

// The sample's encoded length must match the layout size given in AllKinds.
TEST_P(EveryKind, EncodesToTheLayoutSize) { EXPECT_EQ(GetParam().bytes.size(), GetParam().size); }

TEST_P(EveryKind, DecodesToWhatWasEncoded) {
    Outcome o;
    const MsStatus s = GetParam().decode(GetParam().bytes, &o);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_TRUE(o.equal);
}

// 100 bytes of 0xA5 are appended and must be ignored, so no decoder may require the input to end
// exactly at the layout size.
TEST_P(EveryKind, IgnoresBytesAfterTheEnd) {
    MsBytes longer = GetParam().bytes;
    longer.insert(longer.end(), 100, 0xA5);
    Outcome o;
    const MsStatus s = GetParam().decode(longer, &o);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_TRUE(o.equal);
}

// Each cut is copied into a buffer of exactly its length, so a read past the end is an
// AddressSanitizer failure and not a lucky read of the next byte.
TEST_P(EveryKind, RefusesEveryTruncation) {
    const MsBytes& full = GetParam().bytes;
    // Tries lengths 0 to size−1, which is 4096 decodes for the notification block. Each must give
    // kTooShort, leave the output blank and carry a non-empty message.
    for (size_t len = 0; len < full.size(); ++len) {
        const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(len));
        Outcome o;
        const MsStatus s = GetParam().decode(cut, &o);
        ASSERT_EQ(s.code(), MsCode::kTooShort) << "length " << len << ": " << s.ToString();
        ASSERT_TRUE(o.untouched) << "length " << len;
        ASSERT_STRNE(s.what(), "");
    }
}

// Every byte of the sample flipped in a few ways: the decoder answers without reading
// astray, and whatever it accepts re-encodes to bytes that decode and re-encode the same.
TEST_P(EveryKind, CorruptedBytesDecodeStably) {
    const MsBytes& full = GetParam().bytes;
    int accepted = 0;
    // Each byte is XORed with 0xFF, 0x80 and 0x01. Refused variants are skipped. An accepted
    // variant is re-encoded once, and that encoding must recode without error to identical bytes,
    // so decode followed by encode settles after one pass.
    for (size_t i = 0; i < full.size(); ++i) {
        // Of a large block only the named head and the very end: the rest is one text.
        if (full.size() > 1024 && i >= 256 && i < full.size() - 64)
            continue;
        for (uint8_t pattern : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x01}}) {
            MsBytes bad = full;
            bad[i] ^= pattern;
            MsBytes once;
            if (!GetParam().recode(bad, &once).ok())
                continue;
            ++accepted;
            MsBytes twice;
            const MsStatus s = GetParam().recode(once, &twice);
            ASSERT_TRUE(s.ok()) << "byte " << i << ": " << s.ToString();
            if (once != twice)
                FAIL() << "byte " << i << ":" << Dump(once) << "\nagain:" << Dump(twice);
        }
    }
    // At least one corruption must be accepted, so a decoder that refuses everything cannot pass
    // vacuously.
    EXPECT_GT(accepted, 0);
}

// Each test is named after its kind, for example BarRecord191 for mask 0xBF, since std::to_string
// writes the mask in decimal.
INSTANTIATE_TEST_SUITE_P(Codecs, EveryKind, ::testing::ValuesIn(AllKinds()),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
