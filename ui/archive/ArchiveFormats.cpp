/*
 * Turns the archive's raw numbers, times and paths into the short texts its cards show, and reads
 * the filter fields' text back into days and dollars. The functions share no state, so they can be
 * called in any order. Calendar work uses the computer's local time zone. The two parsers answer
 * with nothing for text they cannot take, which keeps a field without a usable value apart from a
 * real value such as a cost of 0.
 */
#include "ui/archive/ArchiveFormats.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace ArchiveFormats {

namespace {

// Two-digit hours and minutes, with the locale's AM/PM where it keeps a 12-hour clock (some
// locales' short format also has seconds, which the card does not show).
QString twoDigitHours(const QLocale& locale)
{
    // Qt marks an AM/PM clock with an "a" or "A" in the format, as in "h:mm AP"; "H:mm" has
    // neither.
    const bool twelveHour =
        locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive);
    return twelveHour ? QStringLiteral("hh:mm AP") : QStringLiteral("HH:mm");
}

} // namespace

QString relativeTime(qint64 thenMs, qint64 nowMs, const QLocale& locale)
{
    // Counts whole 24-hour spans, not calendar dates: 23 hours gives 0 and shows the time, 25
    // hours gives 1. A time in the future gives a negative count and also shows as a time of day.
    const qint64 days = qint64(std::floor(double(nowMs - thenMs) / 86'400'000.0));
    const QDateTime then = QDateTime::fromMSecsSinceEpoch(thenMs);
    if (days <= 0)
        return locale.toString(then.time(), twoDigitHours(locale));
    if (days == 1)
        return QStringLiteral("Yesterday");
    if (days < 7)
        return QStringLiteral("%1d ago").arg(days);
    // The day first where the locale writes it first ("5 Dec"), else the month ("Dec 5").
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    // "dd.MM.yy" has its "d" at 0 and its "M" at 3, so the day leads; in "M/d/yy" the month does.
    const bool dayFirst =
        dateFormat.indexOf(QLatin1Char('d')) < dateFormat.indexOf(QLatin1Char('M'));
    return locale.toString(then.date(),
                           dayFirst ? QStringLiteral("d MMM") : QStringLiteral("MMM d"));
}

QString cost(double dollars)
{
    if (dollars == 0)
        return QStringLiteral("$0");
    // Two decimals would hide most of an amount below a cent: 0.004 would read "$0.00", so it gets
    // four and reads "$0.0040".
    return QStringLiteral("$") + QString::number(dollars, 'f', dollars < 0.01 ? 4 : 2);
}

QString tokens(qint64 count)
{
    if (count < 1000)
        return QString::number(count);
    if (count < 1'000'000)
        return QString::number(double(count) / 1000.0, 'f', 1) + QLatin1Char('k');
    return QString::number(double(count) / 1'000'000.0, 'f', 1) + QLatin1Char('M');
}

QString duration(qint64 ms)
{
    // Parts of a second are dropped, and from an hour on the seconds too: 3,725,000 ms is 3,725 s,
    // then 62 m, and reads "1h 2m". A negative duration reads "0s".
    const qint64 s = ms / 1000;
    if (s < 60)
        return QStringLiteral("%1s").arg(std::max<qint64>(s, 0));
    const qint64 m = s / 60;
    if (m < 60)
        return QStringLiteral("%1m %2s").arg(m).arg(s % 60);
    return QStringLiteral("%1h %2m").arg(m / 60).arg(m % 60);
}

QString fileSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(std::max<qint64>(0, bytes));
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    // Indexes `units`; the loop stops at 3, so larger sizes stay in TB.
    int unit = 0;
    // Rounded as shown: 1023.96 KB reads "1.0 MB", not "1024.0 KB".
    while (unit < 3 && value >= 1023.95) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString projectName(const QString& path)
{
    // "/home/me/app" gives "app"; a path ending in "/" has an empty last part and is shown whole.
    const QString last = path.section(QLatin1Char('/'), -1);
    return last.isEmpty() ? path : last;
}

QString exportFileName(const QString& title, const QString& id)
{
    QString name = title.isEmpty() ? QStringLiteral("session") : title;
    for (QChar& c : name) {
        // Control characters and those Windows forbids in names are replaced, in the title only:
        // "a/b: c" with the id "12345678-9abc" gives "a_b_ c-12345678.json".
        if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return name + QLatin1Char('-') + id.left(8) + QStringLiteral(".json");
}

qint64 dayStart(QDate day)
{
    return QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
}

qint64 dayEnd(QDate day)
{
    // Goes back one millisecond from the next midnight instead of adding 24 hours, so a day of 23
    // or 25 hours at a clock change is covered in full.
    return QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch() - 1;
}

QString dayOf(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).date().toString(Qt::ISODate);
}

std::optional<QDate> parseDay(const QString& text)
{
    const QDate day = QDate::fromString(text.trimmed(), Qt::ISODate);
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

std::optional<double> parseCost(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

} // namespace ArchiveFormats
