/*
 * Converts securities between the in-memory MsSecurity and the records of MASTER, EMASTER,
 * ~MSFL.SEC and ~MSFL.INX, together with the date and time codes those records use.
 * BuildDirectoryTable and BuildSharedTable decode whole files and check file numbers: active
 * securities must use distinct numbers from 1 to kMsMaxSecurities. They also number records by
 * position and raise the highest file number to cover every record. The *RecordOf functions go the
 * other way, and EncodeDirectoryFiles writes MASTER and EMASTER together from one list under one
 * shared header. Dates and times that do not convert become 0 or a default value instead of
 * failing.
 */
#include "metastock/ms_store_table.h"

#include <algorithm>
#include <bitset>

namespace metastock {

namespace {

// The trading day is clamped to this many seconds.
constexpr int kSecondsPerDay = 86400;
// The largest interval kept for intraday securities.
constexpr int kMaxInterval = 60;
// An auxiliary value outside 0..128 is reset to 0.
constexpr int kMaxAuxiliary = 128;

// Strips spaces at both ends, then cuts to max characters: "  ABC  " with max 2 gives "AB". Text
// that is all spaces gives an empty string.
std::string Trimmed(std::string_view text, size_t max) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
    return std::string(text.substr(0, max));
}

// Seconds that TimeOfDay rejects give a default MsTime.
MsTime TimeOfSeconds(int seconds) {
    MsTime t;
    if (!TimeOfDay(seconds, &t))
        return MsTime{};
    return t;
}

// An invalid time gives 0 seconds.
int SecondsOf(const MsTime& t) { return IsValidTime(t) ? SecondsOfDay(t) : 0; }

bool IsIntraday(int period_char) { return period_char == 'I' || period_char == 'i'; }

}  // namespace

int32_t ShortDateOf(const MsDateTime& dt) {
    // Past the year 3577 the code no longer fits the 24 bits of an MBF or IEEE single.
    constexpr int32_t kLargestExact = 1 << 24;
    // Years before 1900 and codes above 2^24 both give 0, the same as an invalid date.
    if (!IsValidDate(dt.date) || dt.date.year < 1900 || ShortDateCode(dt.date) > kLargestExact)
        return 0;
    return ShortDateCode(dt.date);
}

int32_t ClockTimeOf(const MsDateTime& dt) { return IsValidTime(dt.time) ? ClockTimeCode(dt.time) : 0; }

int32_t LongDateOf(const MsDateTime& dt) { return IsValidDate(dt.date) ? LongDateCode(dt.date) : 0; }

int32_t PackedTimeOf(const MsDateTime& dt) { return IsValidTime(dt.time) ? PackedTimeCode(dt.time) : 0; }

MsDate DateOfShortCode(double code) {
    MsDate d;
    // Each decoder below falls back to a default-constructed value when decoding fails.
    return DecodeShortDate(code, &d) ? d : MsDate{};
}

MsTime TimeOfClockCode(double code) {
    MsTime t;
    return DecodeClockTime(code, &t) ? t : MsTime{};
}

MsDate DateOfLongCode(int32_t code) {
    MsDate d;
    return DecodeLongDate(code, &d) ? d : MsDate{};
}

MsTime TimeOfPackedCode(int32_t code) {
    MsTime t;
    return DecodePackedTime(code, &t) ? t : MsTime{};
}

void NormalizeSecurity(MsSecurity* s) {
    // The data handle, the bar count and the locks are reset, and the entry is marked active.
    s->data_file = -1;
    s->active = 1;
    s->bar_count = -1;
    // The field count is always derived from the normalized mask.
    s->field_mask = NormalizeFieldMask(static_cast<uint8_t>(s->field_mask));
    s->field_count = FieldCount(static_cast<uint8_t>(s->field_mask));
    if (s->auxiliary < 0 || s->auxiliary > kMaxAuxiliary)
        s->auxiliary = 0;
    s->lock_flags = 0;
    s->holder_mask = 0;
    // The interval is kept only for intraday period characters, clamped to 0..60; every other
    // period gets 0.
    s->interval = IsIntraday(s->period_char) ? std::clamp(s->interval, 0, kMaxInterval) : 0;
    for (MsDateTime* bar : {&s->first_bar, &s->last_bar})
        if (bar->date.year < 1900)
            bar->date.year += 1900;
    // For example, a start of 90000 becomes 86399, and an end of 0 then becomes 86400, first as
    // start plus one and then capped at 86400.
    s->trading_day_start = std::clamp(s->trading_day_start, 0, kSecondsPerDay - 1);
    if (s->trading_day_end < s->trading_day_start)
        s->trading_day_end = s->trading_day_start + 1;
    s->trading_day_end = std::min(s->trading_day_end, kSecondsPerDay);
    s->symbol = Trimmed(s->symbol, layout::kSymbolMax);
    s->name = Trimmed(s->name, layout::kNameMax);
}

namespace {

MsSecurity SecurityFromEmaster(const EmasterRecord& e) {
    MsSecurity s;
    // The field count comes from the normalized mask, not from the record's own count.
    const uint8_t mask = NormalizeFieldMask(e.field_mask);
    s.file_number = e.file_number;
    s.field_mask = mask;
    s.field_count = FieldCount(mask);
    s.period_char = static_cast<uint8_t>(e.period_char);
    s.interval = e.interval;
    s.first_bar = MsDateTime{DateOfShortCode(e.first_date), TimeOfClockCode(e.first_time)};
    s.last_bar = MsDateTime{DateOfShortCode(e.last_date), TimeOfClockCode(e.last_time)};
    s.trading_day_start = SecondsOf(TimeOfClockCode(e.trading_day_start));
    s.trading_day_end = SecondsOf(TimeOfClockCode(e.trading_day_end));
    s.symbol = EmasterSecuritySymbol(e);
    s.name = EmasterSecurityName(e);
    s.auxiliary = e.auxiliary;
    return s;
}

// MASTER carries no mask, no times and no trading day: the mask its field count stands
// for, the dates alone.
MsSecurity SecurityFromMaster(const MasterRecord& m) {
    MsSecurity s;
    s.file_number = m.file_number;
    // MasterFieldMask gives 0 for a record no field layout fits, and BuildDirectoryTable skips
    // such records.
    s.field_mask = MasterFieldMask(m);
    s.field_count = FieldCount(static_cast<uint8_t>(s.field_mask));
    s.period_char = static_cast<uint8_t>(m.period_char);
    s.interval = m.interval;
    s.first_bar = MsDateTime{DateOfShortCode(m.first_date), MsTime{}};
    s.last_bar = MsDateTime{DateOfShortCode(m.last_date), MsTime{}};
    s.symbol = Trimmed(m.symbol, layout::kSymbolMax);
    s.name = Trimmed(m.name, layout::kNameMax);
    return s;
}

bool IsFreeFileNumber(int file_number, const std::bitset<256>& used) {
    // Also refuses any number already set in used, so a second record with the same data file is
    // caught.
    return file_number >= 1 && file_number <= kMsMaxSecurities && !used.test(static_cast<size_t>(file_number));
}

}  // namespace

MsStatus BuildDirectoryTable(std::span<const uint8_t> master_bytes, std::span<const uint8_t> emaster_bytes,
                             DirectoryTable* table) {
    MasterFile master;
    if (MsStatus s = DecodeMaster(master_bytes, &master); !s.ok())
        return s;
    EmasterFile emaster;
    if (MsStatus s = DecodeEmaster(emaster_bytes, &emaster); !s.ok())
        return s;
    // Records both files count must be sound; past that, each file may list securities
    // the other lacks (a program that keeps only one of them added or dropped them), and
    // every one of those that reads as a security is kept, so that writing the folder
    // back loses none of them.
    const size_t both = std::min(master.records.size(), emaster.records.size());
    DirectoryTable t;
    // Starts from the lower of the two headers' values and is raised below to the highest number
    // actually used.
    t.highest_file_number = std::min(master.header.highest_file_number, emaster.header.highest_file_number);
    t.serial = emaster.header.serial;
    std::bitset<256> used;
    // EMASTER is read first, so when both files name a file number, EMASTER's record wins and
    // MASTER's is skipped as already used.
    for (size_t k = 0; k < emaster.records.size(); ++k) {
        const EmasterRecord& e = emaster.records[k];
        const bool sound = e.field_count == FieldCount(NormalizeFieldMask(e.field_mask));
        // Within the records both files count, a bad record fails the whole load. Past that point
        // it is only dropped: with 5 MASTER and 7 EMASTER records, EMASTER records 6 and 7 are
        // kept only if sound and unique.
        if (!sound && k < both)
            return MsStatus::Malformed("EMASTER field count");
        if (!IsFreeFileNumber(e.file_number, used) && k < both)
            return MsStatus::Malformed("EMASTER file number");
        if (!sound || !IsFreeFileNumber(e.file_number, used))
            continue;
        used.set(static_cast<size_t>(e.file_number));
        t.securities.push_back(SecurityFromEmaster(e));
    }
    for (const MasterRecord& m : master.records) {
        if (!IsFreeFileNumber(m.file_number, used) || MasterFieldMask(m) == 0)
            continue;  // EMASTER's already, or not a security anybody can read
        used.set(static_cast<size_t>(m.file_number));
        // Keeps the table positions of securities that came from MASTER alone.
        t.master_only.push_back(t.securities.size());
        t.securities.push_back(SecurityFromMaster(m));
    }
    for (size_t k = 0; k < t.securities.size(); ++k) {
        // Record numbers are 1-based positions, with EMASTER's securities first.
        t.securities[k].record_number = static_cast<int>(k) + 1;
        // A header that names a lower highest file number than a record uses would hand
        // that number out again and overwrite the record's bars.
        t.highest_file_number = std::max(t.highest_file_number, t.securities[k].file_number);
    }
    *table = std::move(t);
    return MsStatus::Ok();
}

MsStatus SecurityFromRecord(const SecurityRecord& r, MsSecurity* security) {
    MsSecurity s;
    s.record_number = r.record_number;
    s.active = r.deleted ? 0 : 1;
    s.file_number = r.file_number;
    s.field_mask = NormalizeFieldMask(r.field_mask);
    s.field_count = FieldCount(static_cast<uint8_t>(s.field_mask));
    s.auxiliary = r.auxiliary;
    s.period_char = static_cast<uint8_t>(r.period_char);
    s.interval = r.interval;
    s.first_bar = MsDateTime{DateOfLongCode(r.first_date), TimeOfPackedCode(r.first_time)};
    s.last_bar = MsDateTime{DateOfLongCode(r.last_date), TimeOfPackedCode(r.last_time)};
    s.trading_day_start = SecondsOf(TimeOfPackedCode(r.trading_day_start));
    s.trading_day_end = SecondsOf(TimeOfPackedCode(r.trading_day_end));
    s.symbol = Trimmed(r.symbol, layout::kSymbolMax);
    s.name = Trimmed(r.name, layout::kNameMax);
    // Deleted records are not checked here. Any file number is accepted for them.
    if (s.active && (s.file_number < 1 || s.file_number > kMsMaxSecurities))
        return MsStatus::Malformed("~MSFL.SEC file number");
    *security = std::move(s);
    return MsStatus::Ok();
}

MsStatus BuildSharedTable(std::span<const uint8_t> bytes, SharedTable* table) {
    SecurityFile file;
    if (MsStatus s = DecodeSecurityFile(bytes, &file); !s.ok())
        return s;
    SharedTable t;
    t.header = file.header;
    t.securities.resize(file.records.size());
    std::bitset<256> used;
    for (size_t k = 0; k < file.records.size(); ++k) {
        // Records must be numbered 1, 2, 3 and so on in file order; one out of place fails the
        // whole table.
        if (file.records[k].record_number != static_cast<int>(k) + 1)
            return MsStatus::Malformed("~MSFL.SEC record number");
        if (MsStatus s = SecurityFromRecord(file.records[k], &t.securities[k]); !s.ok())
            return s;
        // Only active securities claim a file number, so deleted records may repeat one.
        if (t.securities[k].active) {
            // Two securities writing one data file would spoil each other's bars.
            if (used.test(static_cast<size_t>(t.securities[k].file_number)))
                return MsStatus::Malformed("~MSFL.SEC file number");
            used.set(static_cast<size_t>(t.securities[k].file_number));
        }
        // Raised by every record, deleted ones included.
        t.header.highest_file_number = std::max(t.header.highest_file_number, t.securities[k].file_number);
    }
    *table = std::move(t);
    return MsStatus::Ok();
}

MasterRecord MasterRecordOf(const MsSecurity& s) {
    MasterRecord m;
    m.file_number = s.file_number;
    // The record length is the field count times the size of one field.
    m.record_length = s.field_count * static_cast<int>(layout::kFieldSize);
    m.field_count = s.field_count;
    m.name = s.name;
    // Dates outside the short code's range are written as 0.
    m.first_date = ShortDateOf(s.first_bar);
    m.last_date = ShortDateOf(s.last_bar);
    m.period_char = static_cast<char>(s.period_char);
    m.interval = s.interval;
    m.symbol = s.symbol;
    return m;
}

EmasterRecord EmasterRecordOf(const MsSecurity& s) {
    EmasterRecord e;
    e.file_number = s.file_number;
    e.field_count = s.field_count;
    e.field_mask = static_cast<uint8_t>(s.field_mask);
    e.symbol = s.symbol;
    e.name = s.name;
    e.period_char = static_cast<char>(s.period_char);
    e.interval = s.interval;
    e.first_date = static_cast<float>(ShortDateOf(s.first_bar));
    e.first_time = static_cast<float>(ClockTimeOf(s.first_bar));
    e.last_date = static_cast<float>(ShortDateOf(s.last_bar));
    e.last_time = static_cast<float>(ClockTimeOf(s.last_bar));
    // Trading-day seconds go through MsTime, so a value TimeOfDay rejects is written as the code
    // of a default MsTime.
    e.trading_day_start = static_cast<float>(ClockTimeCode(TimeOfSeconds(s.trading_day_start)));
    e.trading_day_end = static_cast<float>(ClockTimeCode(TimeOfSeconds(s.trading_day_end)));
    e.first_date_long = LongDateOf(s.first_bar);
    e.auxiliary = static_cast<uint8_t>(s.auxiliary);
    // The full name field repeats the name.
    e.full_name = s.name;
    return e;
}

SecurityRecord SecurityRecordOf(const MsSecurity& s, int previous_record, int next_record) {
    SecurityRecord r;
    r.record_number = s.record_number;
    r.symbol = s.symbol;
    r.name = s.name;
    r.period_char = static_cast<char>(s.period_char);
    r.interval = s.interval;
    r.file_number = s.file_number;
    r.auxiliary = static_cast<uint8_t>(s.auxiliary);
    r.field_mask = static_cast<uint8_t>(s.field_mask);
    r.first_date = LongDateOf(s.first_bar);
    r.first_time = PackedTimeOf(s.first_bar);
    r.last_date = LongDateOf(s.last_bar);
    r.last_time = PackedTimeOf(s.last_bar);
    r.trading_day_start = PackedTimeCode(TimeOfSeconds(s.trading_day_start));
    r.trading_day_end = PackedTimeCode(TimeOfSeconds(s.trading_day_end));
    // The previous and next links come from the caller, which takes them from the table's
    // neighbours.
    r.deleted = s.active == 0;
    r.previous_record = previous_record;
    r.next_record = next_record;
    return r;
}

IndexRecord IndexRecordOf(const MsSecurity& s) {
    IndexRecord x;
    x.symbol = s.symbol;
    x.period_char = static_cast<char>(s.period_char);
    x.interval = s.interval;
    x.record_number = s.record_number;
    return x;
}

MsStatus EncodeDirectoryFiles(std::span<const MsSecurity* const> active, int highest_file_number, uint32_t serial,
                              MsBytes* master, MsBytes* emaster) {
    std::vector<MasterRecord> m;
    std::vector<EmasterRecord> e;
    m.reserve(active.size());
    e.reserve(active.size());
    for (const MsSecurity* s : active) {
        m.push_back(MasterRecordOf(*s));
        e.push_back(EmasterRecordOf(*s));
    }
    // Both files share one header whose count is the number of active securities.
    const DirectoryHeader header{static_cast<int>(active.size()), highest_file_number, serial};
    MsBytes master_bytes;
    MsBytes emaster_bytes;
    if (MsStatus s = EncodeMaster(header, m, &master_bytes); !s.ok())
        return s;
    // master and emaster are set only after both encodings succeed, so a failure leaves both
    // outputs untouched.
    if (MsStatus s = EncodeEmaster(header, e, &emaster_bytes); !s.ok())
        return s;
    *master = std::move(master_bytes);
    *emaster = std::move(emaster_bytes);
    return MsStatus::Ok();
}

}  // namespace metastock
