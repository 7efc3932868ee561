// The text forms that typed values take when a remote table shows them. Numbers, dates
// and times follow the user's form (kiv/format_settings.h) on the calling thread.
#pragma once

#include <cstdint>
#include <string>

#include "qdx/wire/packet_values.h"

// The value as text:
//   null, picture   empty
//   boolean         "True" / "False"
//   integers        decimal
//   double          up to 15 significant digits with the user's decimal separator
//   time32, time64  with QDX_FIELD_DURATION in the flags "h:mm:ss"; otherwise the date and
//                   time 1970-01-01 00:00:00 plus the value (the time alone on day 0)
//   string          the text
//   wide string     the text in UTF-8, the local code page here
//   blob            the bytes
//   fixed64         the exact decimal of value / 10000, without trailing zeros
//   packed decimal  see qdx_packed_text
std::string qdx_value_text(const QDXValue& value, uint8_t field_flags = 0);

// The text of an enumerated field's int16 value: the entry whose code matches, else the
// entry at that position (0 to N − 1). False, with an empty text, when neither exists:
// the value is a data error.
bool qdx_enumeration_text(const QDXEnumeration& enumeration, int code, std::string& text);
