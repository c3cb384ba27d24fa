/*
 * Checks the functions that turn times, costs, token counts, durations, sizes, paths and titles
 * into the text shown in the archive, and those that read the filter fields back. The current time
 * is passed in as an argument, so no result depends on the clock. Rows of the numbers table call
 * the functions while the table is built, which leaves its test a plain string compare. The day
 * bounds test changes the TZ variable of the whole process and puts it back at its end.
 */
#include "ui/archive/ArchiveFormats.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using namespace ArchiveFormats;

class TestArchiveFormats : public QObject {
    Q_OBJECT

    static qint64 at(const char* local)
    {
        // Text without an offset is read as local time, so "then" and "now" shift together and the
        // table holds in whatever zone it runs.
        return QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate).toMSecsSinceEpoch();
    }

private Q_SLOTS:
    void relativeTimes_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("shown");
        // "now" is 2026-12-16 15:30 local.
        QTest::newRow("same day, two-digit hours") << "2026-12-16T09:05:00"
                                                   << "de_DE"
                                                   << "09:05";
        // The hour keeps two digits even where the locale's own short time would give "9:05 AM".
        QTest::newRow("same day, 12-hour locale") << "2026-12-16T09:05:00"
                                                  << "en_US"
                                                  << "09:05 AM";
        QTest::newRow("a locale whose short time has seconds") << "2026-12-16T09:05:00"
                                                               << "C"
                                                               << "09:05";
        // 19.5 hours back: age decides, not the calendar date, so this is still shown as a time.
        QTest::newRow("under a day, across midnight") << "2026-12-15T20:00:00"
                                                      << "de_DE"
                                                      << "20:00";
        // Exactly 24 hours back, the first moment that is no longer shown as a time.
        QTest::newRow("one whole day") << "2026-12-15T15:30:00"
                                       << "en_US"
                                       << "Yesterday";
        // 6 days and 3.5 hours; the part of a day is dropped.
        QTest::newRow("six days") << "2026-12-10T12:00:00"
                                  << "en_US"
                                  << "6d ago";
        QTest::newRow("a week: month and day") << "2026-12-09T12:00:00"
                                               << "en_US"
                                               << "Dec 9";
        QTest::newRow("day first where the locale puts it first") << "2026-11-05T12:00:00"
                                                                  << "en_GB"
                                                                  << "5 Nov";
        // Half an hour ahead of "now": a negative age is shown as a time, like the same day.
        QTest::newRow("in the future") << "2026-12-16T16:00:00"
                                       << "de_DE"
                                       << "16:00";
    }

    void relativeTimes()
    {
        QFETCH(QString, then);
        QFETCH(QString, locale);
        const qint64 now = at("2026-12-16T15:30:00");
        QTEST(relativeTime(at(then.toLatin1().constData()), now, QLocale(locale)), "shown");
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no cost") << cost(0) << "$0";
        QTest::newRow("under a cent") << cost(0.004) << "$0.0040";
        QTest::newRow("a cent") << cost(0.01) << "$0.01";
        QTest::newRow("dollars") << cost(12.345) << "$12.35";
        QTest::newRow("no tokens") << tokens(0) << "0";
        QTest::newRow("hundreds") << tokens(999) << "999";
        QTest::newRow("thousands") << tokens(1500) << "1.5k";
        QTest::newRow("millions") << tokens(2'000'000) << "2.0M";
        QTest::newRow("no time") << duration(0) << "0s";
        QTest::newRow("seconds, rounded down") << duration(59'999) << "59s";
        QTest::newRow("minutes") << duration(61'000) << "1m 1s";
        // 3,723,000 ms are 1h 2m 3s; from an hour up the seconds are left out.
        QTest::newRow("hours") << duration(3'723'000) << "1h 2m";
        QTest::newRow("bytes") << fileSize(1023) << "1023 B";
        QTest::newRow("a kilobyte") << fileSize(1024) << "1.0 KB";
        // 1,048,566 bytes are 1023.99 KB, which would round to "1024.0 KB", so the next unit is
        // used.
        QTest::newRow("almost a megabyte") << fileSize(1024 * 1024 - 10) << "1.0 MB";
        QTest::newRow("a large transcript") << fileSize(150LL << 20) << "150.0 MB";
        // The LL suffix is needed: 3 << 30 doesn't fit in a 32-bit int.
        QTest::newRow("gigabytes") << fileSize(3LL << 30) << "3.0 GB";
        QTest::newRow("project") << projectName("/home/me/proj") << "proj";
        // Nothing follows the last slash, so the whole path is shown rather than an empty name.
        QTest::newRow("project with a trailing slash") << projectName("/home/me/") << "/home/me/";
        QTest::newRow("untitled export")
            << exportFileName("", "0123456789ab") << "session-01234567.json";
        // Slash, colon, quotes and question mark each become an underscore while spaces stay. An
        // id shorter than eight characters is used whole.
        QTest::newRow("title with a slash")
            << exportFileName("a/b: \"c\"?", "xyz") << "a_b_ _c__-xyz.json";
    }

    void numbers()
    {
        QFETCH(QString, shown);
        QTEST(shown, "expected");
    }

    // A day's bounds are its first and last local millisecond, and the field shows that same day,
    // in every time zone.
    void dayBounds_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("behind") << QByteArray("America/Los_Angeles");
        QTest::newRow("ahead") << QByteArray("Asia/Tokyo");
        QTest::newRow("DST change day") << QByteArray("Europe/Berlin");
    }

    void dayBounds()
    {
        QFETCH(QByteArray, zone);
        const QByteArray was = qgetenv("TZ");
        qputenv("TZ", zone);
        // The C library reads TZ again only when told to, so each change of the variable is
        // followed by this call.
        tzset();
        // In Berlin this day has 23 hours. An end computed as the start plus 24 hours less a
        // millisecond would fall on 30 March at 00:59:59.999.
        const QDate day(2026, 3, 29); // Europe changes to summer time that night
        const qint64 from = dayStart(day), to = dayEnd(day);
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(from).date(), day);
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(from).time(), QTime(0, 0));
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(to).date(), day);
        // One millisecond past the end must already be the next day, so no gap is left between two
        // days.
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(to + 1).date(), day.addDays(1));
        QCOMPARE(dayOf(from), QString("2026-03-29"));
        QCOMPARE(dayOf(to), QString("2026-03-29"));
        QCOMPARE(parseDay(" 2026-03-29 "), std::optional<QDate>(day));
        QCOMPARE(parseDay(""), std::nullopt);
        QCOMPARE(parseDay("29/03/2026"), std::nullopt);
        // An empty value stands for a variable that was not set, so it is removed rather than set
        // to nothing.
        if (was.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", was);
        tzset();
    }

    void costFields()
    {
        QCOMPARE(parseCost("0.5"), std::optional<double>(0.5));
        // Zero is a real bound, unlike an empty field, which gives no value; spaces around the
        // number are ignored.
        QCOMPARE(parseCost(" 0 "), std::optional<double>(0));
        QCOMPARE(parseCost(""), std::nullopt);
        QCOMPARE(parseCost("-1"), std::nullopt);
        QCOMPARE(parseCost("abc"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestArchiveFormats)
#include "tst_archiveformats.moc"
