// The value encodings the MetaStock files share: Microsoft Binary Format numbers, the
// date and time codes, and the field mask that says which fields a data record carries.
#pragma once

#include <cstdint>
#include <string>

#include "metastock/ms_status.h"

namespace metastock {

// ---- Microsoft Binary Format, single precision -----------------------------------------
//
// As a little-endian 32-bit word: bits 31..24 the exponent, bit 23 the sign, bits 22..0
// the mantissa without its leading 1. The value is 1.mantissa × 2^(exponent − 129); an
// exponent of 0 is zero whatever the other bits hold. For every normal IEEE single the
// MBF exponent is the IEEE exponent plus 2 and sign and mantissa stay as they are, so
// 1.0 is 0x81000000 (bytes 00 00 00 81).
//
// MBF reaches neither as far up nor as far down as IEEE: magnitudes of 2^127 and more
// (and infinities) are stored as the largest MBF number of their sign, magnitudes below
// 2^-128 as zero, NaN as zero. IEEE subnormals that MBF can hold keep their value.
uint32_t MbfFromDouble(double value);
// Exact: every MBF number is a double.
double MbfToDouble(uint32_t bits);
inline constexpr uint32_t kMbfLargest = 0xFF7FFFFF;  // (2^24 − 1) × 2^103
inline constexpr uint32_t kMbfSmallest = 0x01000000; // 2^-128

// ---- Dates and times ---------------------------------------------------------------------
//
// Calendar fields as the files hold them, with no time-zone shift.

struct MsDate {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const MsDate&, const MsDate&) = default;
};

// A time of day; 24:00:00 stands for the end of the day (a trading day may end there).
struct MsTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const MsTime&, const MsTime&) = default;
};

struct MsDateTime {
    MsDate date;
    MsTime time;
    friend bool operator==(const MsDateTime&, const MsDateTime&) = default;
};

// Years 1 to 9999 of the Gregorian calendar.
bool IsValidDate(const MsDate& date);
// 00:00:00 to 23:59:59, or 24:00:00.
bool IsValidTime(const MsTime& time);

// Short date: (year − 1900) × 10000 + month × 100 + day, held as MBF or IEEE.
// 4 March 2005 is 1050304. Arithmetic only: the caller gives a valid date.
int32_t ShortDateCode(const MsDate& date);
// False when the code is not a whole number naming a valid date from 1900 on.
bool DecodeShortDate(double code, MsDate* date);

// Long date: year × 10000 + month × 100 + day, held as I32. 4 March 2005 is 20050304.
int32_t LongDateCode(const MsDate& date);
bool DecodeLongDate(int32_t code, MsDate* date);

// Clock time: hour × 10000 + minute × 100 + second, held as MBF or IEEE. 09:30 is 93000.
int32_t ClockTimeCode(const MsTime& time);
bool DecodeClockTime(double code, MsTime* time);

// Packed time: hour × 100000 + minute × 1000 + a three-digit seconds part, seconds and
// tenths, held as I32. 09:30 is 930000, 23:59:59 is 2359590. Tenths are never written;
// on reading they are dropped.
int32_t PackedTimeCode(const MsTime& time);
bool DecodePackedTime(int32_t code, MsTime* time);

// Seconds after midnight, 0 to 86400, and back (false outside that range).
int SecondsOfDay(const MsTime& time);
bool TimeOfDay(int seconds, MsTime* time);

// The calendar fields of a time in seconds since 1970-01-01 00:00, read as they are
// (no zone); false outside years 1 to 9999.
bool DateTimeFromUnix(int64_t seconds, MsDateTime* out);
// Back to seconds since 1970; false for an invalid date or time.
bool UnixFromDateTime(const MsDateTime& in, int64_t* seconds);

// ---- Field mask ----------------------------------------------------------------------------
//
// Fields of a data record, in this order, each 4 bytes:
//   date (any of 0x0F), time (0x80), open (0x20), high (0x08), low (0x10),
//   close (any of 0x0F), volume (any of 0x0F), open interest (0x40).
// The field count is the number of bits set; that counts the fields the tests select
// only when bits 0x01, 0x02 and 0x04 are all set, as they stand together for date, close
// and volume. Data records are encoded only for such masks.
bool IsValidFieldMask(uint8_t mask);
// The mask with date, close and volume set, so that its bit count and its fields agree.
uint8_t NormalizeFieldMask(uint8_t mask);
int FieldCount(uint8_t mask);
// Bytes of one data record: field count × 4.
int RecordLength(uint8_t mask);

}  // namespace metastock
