/*
 * Builds date and time formats from QLocale's short formats and uses the same ones to print and to
 * parse, so each of DateTimeText's outputs fits one of the patterns ParseDateTimeText tries.
 * Conversion between kiv TDateTime and QDateTime goes field by field through decode and encode,
 * with no time zone involved.
 */
#include "platform/date_text.h"

#include <QLocale>
#include <QRegularExpression>

namespace platform {

QString DateFormatText() {
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // A two-digit year would read back in another century.
    if (!format.contains(QLatin1String("yyyy"))) format.replace(QRegularExpression("y+"), QStringLiteral("yyyy"));
    return format;
}

QString TimeFormatText(bool with_seconds) {
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    if (with_seconds && !format.contains(QLatin1Char('s'))) {
        // Seconds go right after the minutes, with the separator the locale put before them.
        const int minutes = format.indexOf(QLatin1String("mm"));
        // With "h:mm AP" the character before "mm" is ":", giving "h:mm:ss AP"; a format that
        // starts with "mm" has no separator to copy and gets no seconds.
        if (minutes > 0) format.insert(minutes + 2, format.mid(minutes - 1, 1) + QStringLiteral("ss"));
    }
    return format;
}

QString DateTimeEditFormat() { return DateFormatText() + QLatin1Char(' ') + TimeFormatText(true); }

QString DateTimeText(kiv::TDateTime value) {
    const QDateTime moment = ToQDateTime(value);
    const QLocale locale;
    const QTime time = moment.time();
    if (time == QTime(0, 0)) return locale.toString(moment.date(), DateFormatText());
    // Non-zero milliseconds also select the format with seconds, even though only whole seconds
    // are printed.
    const bool seconds = time.second() != 0 || time.msec() != 0;
    return locale.toString(moment, DateFormatText() + QLatin1Char(' ') + TimeFormatText(seconds));
}

std::optional<kiv::TDateTime> ParseDateTimeText(const QString& text) {
    const QLocale locale;
    const QString trimmed = text.trimmed();
    // Tries the date and time with seconds, then without, then the date alone below, matching the
    // three forms DateTimeText prints.
    for (bool seconds : {true, false}) {
        const QDateTime moment = locale.toDateTime(trimmed, DateFormatText() + QLatin1Char(' ') + TimeFormatText(seconds));
        if (moment.isValid()) return FromQDateTime(moment);
    }
    const QDate day = locale.toDate(trimmed, DateFormatText());
    if (day.isValid()) return FromQDateTime(QDateTime(day, QTime(0, 0)));
    return std::nullopt;
}

QDateTime ToQDateTime(kiv::TDateTime value) {
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    kiv::DecodeDate(value, year, month, day);
    kiv::DecodeTime(value, hour, min, sec, msec);
    return QDateTime(QDate(year, month, day), QTime(hour, min, sec, msec));
}

kiv::TDateTime FromQDateTime(const QDateTime& value) {
    const QDate date = value.date();
    const QTime time = value.time();
    // Date and time are encoded apart and joined below; for day -1 and 06:00 (0.25 of a day) the
    // result is -1.25.
    const kiv::TDateTime day = kiv::EncodeDate(date.year(), date.month(), date.day());
    const kiv::TDateTime clock = kiv::EncodeTime(time.hour(), time.minute(), time.second(), time.msec());
    // Days before 1899-12-30 keep the time of day as the absolute fraction.
    return day < 0 ? day - clock : day + clock;
}

}  // namespace platform
