// Dates and times as the user reads and types them on the desktop: one format everywhere,
// the locale's short date (always with the whole year, so a typed date reads back as the
// same day) and its time of day. Whatever this prints, ParseDateTimeText reads back; text
// that is no date in that format is refused, never read as some other day.
//
// The locale is QLocale() (the system's unless the program set another default). Any
// thread; no state of its own.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include "kiv/datetime.h"

namespace platform {

// The locale's short date format with a four-digit year ("dd/MM/yyyy", "M/d/yyyy", …).
QString DateFormatText();
// The locale's short time format, with seconds when asked for.
QString TimeFormatText(bool with_seconds);
// The format of date edits: the date, then the time with seconds.
QString DateTimeEditFormat();

// The date alone at midnight, else the date and the time (seconds only when there are any).
QString DateTimeText(kiv::TDateTime value);
// Reads what DateTimeText prints (date alone, date and time with or without seconds);
// none for anything else.
std::optional<kiv::TDateTime> ParseDateTimeText(const QString& text);

// The same moment as the other kind of value (no time zone: both are the wall clock).
QDateTime ToQDateTime(kiv::TDateTime value);
kiv::TDateTime FromQDateTime(const QDateTime& value);

}  // namespace platform
