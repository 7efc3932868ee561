/*
 * Builds and parses F<n>.DAT byte images: a header record padded to the mask's record length, then
 * one record of MBF fields per bar. SelectFields and FieldTargets list the fields in the same
 * record order and must stay in step, since one drives writing and the other reading. Whole-file
 * encoding collects into a local buffer and appends to the caller's bytes only once every record
 * succeeds. Decoding likewise assigns its result only at the end.
 */
#include "metastock/ms_datafile.h"

#include <array>
#include <cmath>

#include "metastock/ms_bytes.h"
#include "metastock/ms_codes.h"
#include "metastock/ms_layout.h"

namespace metastock {

namespace L = layout::datafile;
namespace M = layout::mask;

namespace {

// The widest record there is: all eight fields.
constexpr size_t kMaxRecord = layout::kMaxFields * layout::kFieldSize;

// The bar's fields that the mask selects, in record order.
int SelectFields(uint8_t mask, const BarRecord& bar, std::array<double, layout::kMaxFields>* values) {
    int n = 0;
    // Any date bit turns on date, close and volume together. That gives three fields for the three
    // bits IsValidFieldMask requires, which keeps n equal to the mask's bit count.
    const bool daily = (mask & M::kAnyOfDate) != 0;
    if (daily) (*values)[n++] = bar.date;
    if (mask & M::kTime) (*values)[n++] = bar.time;
    if (mask & M::kOpen) (*values)[n++] = bar.open;
    if (mask & M::kHigh) (*values)[n++] = bar.high;
    if (mask & M::kLow) (*values)[n++] = bar.low;
    if (daily) (*values)[n++] = bar.close;
    // Volume loses its fraction before encoding, so 1234.7 is stored as 1234.
    if (daily) (*values)[n++] = std::trunc(bar.volume);
    if (mask & M::kOpenInterest) (*values)[n++] = bar.open_interest;
    return n;
}

// Where each decoded field goes, in record order.
int FieldTargets(uint8_t mask, BarRecord* bar, std::array<double*, layout::kMaxFields>* targets) {
    int n = 0;
    const bool daily = (mask & M::kAnyOfDate) != 0;
    if (daily) (*targets)[n++] = &bar->date;
    if (mask & M::kTime) (*targets)[n++] = &bar->time;
    if (mask & M::kOpen) (*targets)[n++] = &bar->open;
    if (mask & M::kHigh) (*targets)[n++] = &bar->high;
    if (mask & M::kLow) (*targets)[n++] = &bar->low;
    if (daily) (*targets)[n++] = &bar->close;
    if (daily) (*targets)[n++] = &bar->volume;
    if (mask & M::kOpenInterest) (*targets)[n++] = &bar->open_interest;
    return n;
}

}  // namespace

MsStatus EncodeDataFileHeader(uint8_t mask, const DataFileHeader& header, MsBytes* out) {
    if (!IsValidFieldMask(mask))
        return MsStatus::OutOfRange("data file field mask");
    if (header.bar_count < 0 || header.bar_count > L::kMaxBars)
        return MsStatus::OutOfRange("data file bar count");
    Record<kMaxRecord> r{};
    PutI16<L::kZero>(r, 0);
    PutU16<L::kRecordCount>(r, static_cast<uint16_t>(header.bar_count + 1));
    // Only the first RecordLength(mask) bytes of the zeroed buffer are written, so the header is
    // exactly one record long.
    out->insert(out->end(), r.begin(), r.begin() + RecordLength(mask));
    return MsStatus::Ok();
}

MsStatus DecodeDataFileHeader(std::span<const uint8_t> in, DataFileHeader* header) {
    if (in.size() < L::kHeaderPrefix)
        return MsStatus::TooShort("data file header");
    const RecordView<L::kHeaderPrefix> r = in.first<L::kHeaderPrefix>();
    const int records = GetU16<L::kRecordCount>(r);
    if (records == 0)
        return MsStatus::Malformed("data file record count");
    header->bar_count = records - 1;
    return MsStatus::Ok();
}

MsStatus EncodeBarRecord(uint8_t mask, const BarRecord& bar, MsBytes* out) {
    if (!IsValidFieldMask(mask))
        return MsStatus::OutOfRange("data file field mask");
    std::array<double, layout::kMaxFields> values{};
    const int n = SelectFields(mask, bar, &values);
    Record<kMaxRecord> r{};
    for (int i = 0; i < n; ++i)
        if (!PutMbfAt(r, static_cast<size_t>(i) * layout::kFieldSize, values[i]))
            return MsStatus::OutOfRange("data file field mask");
    // Appends n fields from the zeroed buffer. n equals the mask's bit count here because the mask
    // passed IsValidFieldMask.
    out->insert(out->end(), r.begin(), r.begin() + n * static_cast<int>(layout::kFieldSize));
    return MsStatus::Ok();
}

MsStatus DecodeBarRecord(uint8_t mask, std::span<const uint8_t> in, BarRecord* bar) {
    if (!IsValidFieldMask(mask))
        return MsStatus::Malformed("data file field mask");
    if (in.size() < static_cast<size_t>(RecordLength(mask)))
        return MsStatus::TooShort("data file bar record");
    // b starts all zeros, so fields the mask leaves out read back as 0. *bar is written only after
    // every field has decoded.
    BarRecord b;
    std::array<double*, layout::kMaxFields> targets{};
    const int n = FieldTargets(mask, &b, &targets);
    for (int i = 0; i < n; ++i)
        if (!GetMbfAt(in, static_cast<size_t>(i) * layout::kFieldSize, targets[i]))
            return MsStatus::TooShort("data file bar record");
    *bar = b;
    return MsStatus::Ok();
}

MsStatus EncodeDataFile(uint8_t mask, std::span<const BarRecord> bars, MsBytes* out) {
    // Checked first so that the cast of bars.size() to int below cannot overflow.
    if (bars.size() > static_cast<size_t>(L::kMaxBars))
        return MsStatus::OutOfRange("data file bar count");
    MsBytes bytes;
    if (MsStatus s = EncodeDataFileHeader(mask, DataFileHeader{static_cast<int>(bars.size())}, &bytes); !s.ok())
        return s;
    // The header is one record, so its size times bars + 1 is the size of the whole file.
    bytes.reserve(bytes.size() * (bars.size() + 1));
    for (const BarRecord& bar : bars)
        if (MsStatus s = EncodeBarRecord(mask, bar, &bytes); !s.ok())
            return s;
    out->insert(out->end(), bytes.begin(), bytes.end());
    return MsStatus::Ok();
}

MsStatus DecodeDataFile(uint8_t mask, std::span<const uint8_t> in, std::vector<BarRecord>* bars) {
    if (!IsValidFieldMask(mask))
        return MsStatus::Malformed("data file field mask");
    const size_t length = static_cast<size_t>(RecordLength(mask));
    // Besides rejecting short input, this guarantees in.size() / length is at least 1, so the
    // subtraction below cannot wrap.
    if (in.size() < length)
        return MsStatus::TooShort("data file header");
    DataFileHeader header;
    if (MsStatus s = DecodeDataFileHeader(in, &header); !s.ok())
        return s;
    const size_t count = static_cast<size_t>(header.bar_count);
    // With a record length of 20 and 70 bytes of input, 70 / 20 − 1 = 2 bars fit, so a header
    // counting 3 is too short.
    if (in.size() / length - 1 < count)
        return MsStatus::TooShort("data file bars");
    std::vector<BarRecord> result(count);
    for (size_t i = 0; i < count; ++i)
        if (MsStatus s = DecodeBarRecord(mask, in.subspan((i + 1) * length), &result[i]); !s.ok())
            return s;
    *bars = std::move(result);
    return MsStatus::Ok();
}

// With a record length of 20, bar 0 starts at byte 20 and bar 2 at byte 60.
int64_t BarRecordOffset(uint8_t mask, int64_t bar_index) { return (bar_index + 1) * RecordLength(mask); }

}  // namespace metastock
