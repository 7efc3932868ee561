/*
 * Packs a NotificationBlock into the fixed-size block layout and reads it back. Encoding
 * range-checks the narrowed fields and the folder path before any byte is written, so a refused
 * block adds nothing to out. Decoding refuses input shorter than a block or without the expected
 * tag value, and assigns to block only on success.
 */
#include "metastock/ms_notify.h"

#include <string_view>

#include "metastock/ms_bytes.h"
#include "metastock/ms_layout.h"

namespace metastock {

namespace L = layout::notify;

namespace {
// The folder as the block names it: no separator at its end, but the root stays itself.
std::string_view WithoutTrailingSeparators(std::string_view path) {
    // Stops at one character, so "/" stays "/" while "data//" becomes "data".
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.remove_suffix(1);
    return path;
}
}  // namespace

MsStatus EncodeNotificationBlock(const NotificationBlock& b, MsBytes* out) {
    if (!FitsI16(b.file_number) || !FitsI16(b.interval))
        return MsStatus::OutOfRange("notification block field");
    // Trailing separators are dropped before the length check, so "data/" counts as "data"; a path
    // still longer than kFolderMax is refused.
    const std::string_view folder = TextPart(WithoutTrailingSeparators(b.folder_path), L::kFolderMax + 1);
    if (folder.size() > L::kFolderMax)
        return MsStatus::OutOfRange("notification block folder path");
    Record<L::kBlockSize> r{};
    PutI32<L::kTag>(r, L::kTagValue);
    PutI16<L::kFileNumber>(r, static_cast<int16_t>(b.file_number));
    // Only the low 8 bits are stored: sequence 257 is written as 1.
    PutU8<L::kSequence>(r, static_cast<uint8_t>(b.sequence & 0xFF));
    PutTerminatedText<L::kFullName, layout::kNameMax>(r, b.full_name);
    PutTerminatedText<L::kSymbol, layout::kSymbolMax>(r, b.symbol);
    PutU8<L::kPeriod>(r, static_cast<uint8_t>(b.period_char));
    PutI16<L::kInterval>(r, static_cast<int16_t>(b.interval));
    PutU8<L::kAuxiliary>(r, b.auxiliary);
    PutI32<L::kFirstDate>(r, b.first_date);
    PutI32<L::kLastDate>(r, b.last_date);
    PutI32<L::kFirstTime>(r, b.first_time);
    PutI32<L::kLastTime>(r, b.last_time);
    PutI32<L::kTradingDayStart>(r, b.trading_day_start);
    PutI32<L::kTradingDayEnd>(r, b.trading_day_end);
    // The first date is written a second time in its own slot; the decoder reads only the first
    // copy.
    PutI32<L::kFirstDateAgain>(r, b.first_date);
    // The 8-bit mask is widened into a 16-bit slot; decoding keeps its low 8 bits.
    PutU16<L::kFieldMask>(r, b.field_mask);
    PutTerminatedText<L::kFolder, L::kFolderMax>(r, folder);
    Append(r, out);
    return MsStatus::Ok();
}

MsStatus DecodeNotificationBlock(std::span<const uint8_t> in, NotificationBlock* block) {
    if (in.size() < L::kBlockSize)
        return MsStatus::TooShort("notification block");
    const RecordView<L::kBlockSize> r = in.first<L::kBlockSize>();
    // A block without the expected tag is refused before any field is read.
    if (GetI32<L::kTag>(r) != L::kTagValue)
        return MsStatus::Malformed("notification block tag");
    NotificationBlock b;
    b.file_number = GetI16<L::kFileNumber>(r);
    b.sequence = GetU8<L::kSequence>(r);
    b.full_name = GetText<L::kFullName, layout::kNameMax>(r);
    b.symbol = GetText<L::kSymbol, layout::kSymbolMax>(r);
    b.period_char = static_cast<char>(GetU8<L::kPeriod>(r));
    b.interval = GetI16<L::kInterval>(r);
    b.auxiliary = GetU8<L::kAuxiliary>(r);
    b.first_date = GetI32<L::kFirstDate>(r);
    b.last_date = GetI32<L::kLastDate>(r);
    b.first_time = GetI32<L::kFirstTime>(r);
    b.last_time = GetI32<L::kLastTime>(r);
    b.trading_day_start = GetI32<L::kTradingDayStart>(r);
    b.trading_day_end = GetI32<L::kTradingDayEnd>(r);
    b.field_mask = static_cast<uint8_t>(GetU16<L::kFieldMask>(r));
    b.folder_path = GetText<L::kFolder, L::kFolderMax>(r);
    *block = std::move(b);
    return MsStatus::Ok();
}

}  // namespace metastock
