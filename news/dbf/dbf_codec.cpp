/*
 * Converts the news table and memo file between their byte layout and DbfHeader, NewsRecord and
 * memo values, without any file access. Encoders fill fixed-size records through the ms_bytes Put
 * helpers; decoders read them back through the Get helpers, and assign their output only on
 * success. Every text going in passes through CleanUtf8 via FitText, and every text coming out
 * passes through it again via TextFromBytes. Numbers are stored as right-aligned decimal digits
 * and read back by ParseNumber. Memo bodies take whole blocks, counted by MemoBlockCount, which
 * EncodeMemo also uses for its zero padding.
 */
#include "news/dbf/dbf_codec.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace newsdbf {

using namespace metastock;
namespace L = layout;

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at the start of s, or 0 when it is not one.
size_t Utf8SequenceLength(std::string_view s) {
    // s must not be empty, since b(0) reads s[0]; CleanUtf8 calls it only while text is non-empty.
    // min rejects overlong forms. For example, C0 80 decodes to 0, which is below 0x80, so it
    // gives 0. E0 A0 80 decodes to 0x800, which is accepted with length 3.
    const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t lead = b(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint32_t min = 0;
    uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of s is invalid.
    if (s.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b(i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Valid UTF-8 of text, each broken sequence one U+FFFD, NUL and the memo end as blanks;
// at most width bytes, cut before a character that would not fit whole.
std::string CleanUtf8(std::string_view text, size_t width) {
    // A byte that starts no valid sequence becomes one U+FFFD, and only that byte is consumed. So
    // the truncated pair E2 82 gives two replacements. The width check stops at the first piece
    // that does not fit and drops the rest. For example, "ab" followed by a 3-byte character at
    // width 4 gives "ab", since 2+3 > 4.
    std::string out;
    out.reserve(std::min(text.size(), width));
    while (!text.empty()) {
        const size_t length = Utf8SequenceLength(text);
        std::string_view piece = length ? text.substr(0, length) : std::string_view(kReplacement, 3);
        // NUL and kMemoEnd are below 0x80, so they only ever arrive as one-byte pieces.
        if (length == 1 && (piece[0] == '\0' || static_cast<uint8_t>(piece[0]) == L::memo::kMemoEnd))
            piece = " ";
        if (out.size() + piece.size() > width)
            break;
        out.append(piece);
        text.remove_prefix(length ? length : 1);
    }
    return out;
}

template <size_t At, size_t Width, size_t N>
void PutNumber(Record<N>& r, int64_t value) {
    const std::string digits = std::to_string(value);
    PutText<At, Width>(r, std::string(Width - digits.size(), ' ') + digits, ' ');
}

// The minus sign counts as a digit, so -123456789 (10 characters) fits width 10 but -1234567890
// does not.
bool FitsDigits(int64_t value, size_t width) {
    return std::to_string(value).size() <= width;
}

// A numeric field: blanks are 0; anything but an optionally signed integer is malformed.
bool ParseNumber(std::span<const uint8_t> bytes, int64_t* value) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.remove_suffix(1);
    *value = 0;
    if (text.empty())
        return true;
    bool negative = false;
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Some writers give numeric fields a decimal point even with no decimals.
    if (const size_t point = text.find('.'); point != std::string_view::npos) {
        if (text.find_first_not_of('0', point + 1) != std::string_view::npos)
            return false;
        text = text.substr(0, point);
    }
    if (text.empty() || text.size() > 18)
        return false;
    int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = negative ? -v : v;
    return true;
}

template <size_t At, size_t Width, size_t N>
std::string FieldText(RecordView<N> r) {
    std::span<const uint8_t> bytes = r.subspan(At, Width);
    size_t length = bytes.size();
    while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == 0))
        --length;
    return TextFromBytes(bytes.first(length));
}

}  // namespace

// The year is stored as year - 1900 clamped to 0..255, so 2024 becomes 124 and years before 1900
// become 0. The sizes are always the news table's, whatever record_count is, and all bytes not set
// here stay zero.
Record<L::header::kSize> EncodeTableHeader(uint32_t record_count, DbfDate changed) {
    Record<L::header::kSize> r{};
    PutU8<L::header::kVersion>(r, L::kVersionWithMemo);
    PutU8<L::header::kYear>(r, static_cast<uint8_t>(std::clamp(changed.year - 1900, 0, 255)));
    PutU8<L::header::kMonth>(r, static_cast<uint8_t>(changed.month));
    PutU8<L::header::kDay>(r, static_cast<uint8_t>(changed.day));
    PutU32<L::header::kRecordCount>(r, record_count);
    PutU16<L::header::kHeaderSize>(r, L::news::kHeaderSize);
    PutU16<L::header::kRecordSize>(r, L::news::kRecordSize);
    return r;
}

// The result is one descriptor per kNewsFields entry in order, names NUL-padded to 11 bytes, then
// kHeaderEnd: 32 + 7 * 32 + 1 = 257 bytes in all.
DbfBytes EncodeNewsHeader(uint32_t record_count, DbfDate changed) {
    DbfBytes out;
    Append(EncodeTableHeader(record_count, changed), &out);
    for (const L::NewsField& field : L::kNewsFields) {
        Record<L::field::kSize> f{};
        PutText<L::field::kName, L::field::kNameWidth>(f, field.name, 0);
        PutU8<L::field::kType>(f, static_cast<uint8_t>(field.type));
        PutU8<L::field::kWidth>(f, field.width);
        PutU8<L::field::kDecimals>(f, field.decimals);
        Append(f, &out);
    }
    out.push_back(L::kHeaderEnd);
    return out;
}

// Descriptors are read until kHeaderEnd and are not compared with the news layout here;
// CheckNewsLayout does that. A declared header_size below 33 cannot hold even the end byte.
DbfStatus DecodeHeader(std::span<const uint8_t> bytes, DbfHeader* out) {
    if (bytes.size() < L::header::kSize)
        return DbfStatus::TooShort("news table header");
    const RecordView<L::header::kSize> h = bytes.first<L::header::kSize>();
    DbfHeader header;
    header.version = GetU8<L::header::kVersion>(h);
    header.changed = {1900 + GetU8<L::header::kYear>(h), GetU8<L::header::kMonth>(h), GetU8<L::header::kDay>(h)};
    header.record_count = GetU32<L::header::kRecordCount>(h);
    header.header_size = GetU16<L::header::kHeaderSize>(h);
    header.record_size = GetU16<L::header::kRecordSize>(h);
    if (header.header_size < L::header::kSize + 1)
        return DbfStatus::Malformed("news table header size");
    size_t at = L::header::kSize;
    for (;;) {
        if (at >= bytes.size())
            return DbfStatus::TooShort("news table field descriptors");
        if (bytes[at] == L::kHeaderEnd)
            break;
        // A descriptor reaching past the declared header_size is malformed. Bytes that simply run
        // out are reported as too short instead.
        if (at + L::field::kSize > header.header_size)
            return DbfStatus::Malformed("news table field descriptors");
        if (bytes.size() - at < L::field::kSize)
            return DbfStatus::TooShort("news table field descriptors");
        const RecordView<L::field::kSize> f = bytes.subspan(at).first<L::field::kSize>();
        DbfField field;
        field.name = GetText<L::field::kName, L::field::kNameWidth>(f);
        field.type = static_cast<char>(GetU8<L::field::kType>(f));
        field.width = GetU8<L::field::kWidth>(f);
        field.decimals = GetU8<L::field::kDecimals>(f);
        header.fields.push_back(std::move(field));
        at += L::field::kSize;
    }
    *out = std::move(header);
    return DbfStatus::Ok();
}

// The plain version is accepted too. Names are compared ignoring case and types are upper-cased,
// so a table created with lower-case "id;N;10;0" passes. The order must match kNewsFields exactly.
DbfStatus CheckNewsLayout(const DbfHeader& header) {
    if (header.version != L::kVersionWithMemo && header.version != L::kVersionPlain)
        return DbfStatus::Malformed("news table version");
    if (header.fields.size() != L::kNewsFieldCount)
        return DbfStatus::Malformed("news table field count");
    for (size_t i = 0; i < L::kNewsFieldCount; ++i) {
        const L::NewsField& wanted = L::kNewsFields[i];
        const DbfField& f = header.fields[i];
        if (::strcasecmp(f.name.c_str(), wanted.name) != 0 || std::toupper(f.type) != wanted.type ||
            f.width != wanted.width || f.decimals != wanted.decimals)
            return DbfStatus::Malformed("news table field layout");
    }
    if (header.header_size != L::news::kHeaderSize || header.record_size != L::news::kRecordSize)
        return DbfStatus::Malformed("news table sizes");
    return DbfStatus::Ok();
}

// All three numbers are range-checked before anything is written, so out is untouched on refusal.
// body_block is checked against kBodyWidth, the memo field's width.
DbfStatus EncodeNewsRecord(const NewsRecord& record, NewsRecordBytes* out) {
    namespace F = L::news;
    if (!FitsDigits(record.id, F::kIdWidth) || !FitsDigits(record.body_len, F::kBodyLenWidth) ||
        !FitsDigits(record.body_block, F::kBodyWidth))
        return DbfStatus::OutOfRange("news record number");
    NewsRecordBytes& r = *out;
    PutU8<F::kFlag>(r, record.deleted ? L::kDeleted : L::kLive);
    PutNumber<F::kId, F::kIdWidth>(r, record.id);
    PutText<F::kDate, F::kDateWidth>(r, FitText(record.date, F::kDateWidth), ' ');
    PutText<F::kMainKey, F::kMainKeyWidth>(r, FitText(record.mainkey, F::kMainKeyWidth), ' ');
    PutText<F::kHead, F::kHeadWidth>(r, FitText(record.head, F::kHeadWidth), ' ');
    const auto pointer = EncodeMemoPointer(record.body_block);
    std::copy(pointer.begin(), pointer.end(), r.begin() + F::kBody);
    PutNumber<F::kBodyLen, F::kBodyLenWidth>(r, record.body_len);
    PutText<F::kKeys, F::kKeysWidth>(r, FitText(record.keys, F::kKeysWidth), ' ');
    return DbfStatus::Ok();
}

// A flag other than blank or '*' makes the record malformed. A blank memo field parses as block 0,
// meaning no body. A negative value, or one above UINT32_MAX, cannot be a block number.
DbfStatus DecodeNewsRecord(std::span<const uint8_t, L::news::kRecordSize> bytes, NewsRecord* out) {
    namespace F = L::news;
    const RecordView<F::kRecordSize> r = bytes;
    const uint8_t flag = GetU8<F::kFlag>(r);
    if (flag != L::kLive && flag != L::kDeleted)
        return DbfStatus::Malformed("news record deletion flag");
    NewsRecord record;
    record.deleted = flag == L::kDeleted;
    int64_t block = 0;
    if (!ParseNumber(bytes.subspan(F::kId, F::kIdWidth), &record.id) ||
        !ParseNumber(bytes.subspan(F::kBodyLen, F::kBodyLenWidth), &record.body_len))
        return DbfStatus::Malformed("news record number");
    if (!ParseNumber(bytes.subspan(F::kBody, F::kBodyWidth), &block) || block < 0 || block > UINT32_MAX)
        return DbfStatus::Malformed("news record memo pointer");
    record.body_block = static_cast<uint32_t>(block);
    record.date = FieldText<F::kDate, F::kDateWidth>(r);
    record.mainkey = FieldText<F::kMainKey, F::kMainKeyWidth>(r);
    record.head = FieldText<F::kHead, F::kHeadWidth>(r);
    record.keys = FieldText<F::kKeys, F::kKeysWidth>(r);
    *out = std::move(record);
    return DbfStatus::Ok();
}

// For example, block 7 becomes nine blanks then "7". A uint32_t has at most 10 digits, so every
// block fits kBodyWidth.
std::array<uint8_t, L::news::kBodyWidth> EncodeMemoPointer(uint32_t block) {
    std::array<uint8_t, L::news::kBodyWidth> out;
    out.fill(' ');
    if (block == 0)
        return out;
    const std::string digits = std::to_string(block);
    std::copy(digits.begin(), digits.end(), out.end() - static_cast<std::ptrdiff_t>(digits.size()));
    return out;
}

Record<L::memo::kBlockSize> EncodeMemoHeader(uint32_t next_free_block) {
    Record<L::memo::kBlockSize> r{};
    PutU32<L::memo::kNextFree>(r, next_free_block);
    return r;
}

// 0 is refused because block 0 is the header itself and can never be free.
DbfStatus DecodeMemoHeader(std::span<const uint8_t> bytes, uint32_t* next_free_block) {
    if (bytes.size() < 4)
        return DbfStatus::TooShort("news memo header");
    *next_free_block = GetU32<L::memo::kNextFree>(bytes.first<4>());
    if (*next_free_block == 0)
        return DbfStatus::Malformed("news memo header");
    return DbfStatus::Ok();
}

// The body plus its two end bytes, rounded up to whole blocks. For example, 510 bytes make 512 and
// take 1 block, 511 bytes make 513 and take 2, and an empty body takes 1.
uint32_t MemoBlockCount(std::string_view body) {
    const size_t stored = body.size() + L::memo::kMemoEndCount;
    return static_cast<uint32_t>((stored + L::memo::kBlockSize - 1) / L::memo::kBlockSize);
}

DbfBytes EncodeMemo(std::string_view body) {
    // A width of three times the size never cuts, since each replaced byte grows to at most 3. The
    // blocks are counted from the cleaned text, whose length can differ from body's when body has
    // invalid bytes.
    const std::string text = FitText(body, body.size() * 3);
    DbfBytes out(text.begin(), text.end());
    out.insert(out.end(), L::memo::kMemoEndCount, L::memo::kMemoEnd);
    out.resize(size_t{MemoBlockCount(text)} * L::memo::kBlockSize, 0);
    return out;
}

// Everything after the first end byte is ignored.
DbfStatus DecodeMemo(std::span<const uint8_t> bytes, std::string* body) {
    // A body never holds the end byte (FitText blanks it), so its first one is the end;
    // some writers put only one of the two there.
    const auto end = std::find(bytes.begin(), bytes.end(), L::memo::kMemoEnd);
    if (end == bytes.end())
        return DbfStatus::TooShort("news memo without its end");
    *body = TextFromBytes(bytes.first(static_cast<size_t>(end - bytes.begin())));
    return DbfStatus::Ok();
}

std::string FitText(std::string_view text, size_t width) { return CleanUtf8(text, width); }

std::string TextFromBytes(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A width of three times the byte count never cuts, since one bad byte becomes at most a
    // 3-byte U+FFFD.
    return CleanUtf8(text, text.size() * 3);
}

}  // namespace newsdbf
