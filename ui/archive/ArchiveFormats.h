#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <optional>

// How the archive browser writes what its cards show and reads what its filters take.
namespace ArchiveFormats {

// The time of day (two-digit hours and minutes) on the day itself, "Yesterday", "{d}d ago" within
// a week, else the short month and the day, in `locale`.
QString relativeTime(qint64 thenMs, qint64 nowMs, const QLocale& locale = QLocale());
// "$0", "$0.0040" below a cent, else two decimals.
QString cost(double dollars);
// "0", "999", "1.5k", "2.0M".
QString tokens(qint64 count);
// "0s", "59s", "1m 1s", "1h 2m".
QString duration(qint64 ms);
// "512 B", "12.3 KB", "4.5 MB", "1.2 GB" (1,024 bytes to a kilobyte).
QString fileSize(qint64 bytes);
// The part of the path after its last "/", or the whole path when that part is empty.
QString projectName(const QString& path);
// "{title or session}-{first 8 of id}.json", with what a file name cannot hold made "_".
QString exportFileName(const QString& title, const QString& id);

// The first and the last millisecond of a local calendar day.
qint64 dayStart(QDate day);
qint64 dayEnd(QDate day);
// The local day of a bound, as the date fields show it ("yyyy-MM-dd").
QString dayOf(qint64 ms);
// A date field's text as a day; nothing when it is empty or not a date.
std::optional<QDate> parseDay(const QString& text);
// A cost field's text as dollars; nothing when it is empty, negative or not a number.
std::optional<double> parseCost(const QString& text);

} // namespace ArchiveFormats
