/*
 * Turns git's codes, counts, dates and error text into what the panel shows, and says when a
 * commit may start. The functions keep no state and don't know the store: GitPanelController
 * passes in the numbers, the texts and the current time.
 */
#include "ui/git/GitRules.h"

#include "ui/common/Theme.h"

namespace GitRules {

Chip statusChip(const QString& status)
{
    struct Known {
        const char* code;
        const char* text;
        Theme::Hue hue;
    };
    static const Known known[] = {
        {"M", "M", Theme::Hue::Amber400}, {"A", "A", Theme::Hue::Green400},
        {"D", "D", Theme::Hue::Red400},   {"R", "R", Theme::Hue::Blue400},
        {"?", "N", Theme::Hue::Green400}, {"U", "U", Theme::Hue::Red400},
    };
    for (const Known& k : known) {
        if (status == QLatin1String(k.code))
            return {QString::fromLatin1(k.text), Theme::hue(k.hue)};
    }
    // Codes must match whole, so one that is not in the table, such as a two-letter code, is shown
    // as it came. Its colour is invalid, which GitListModel serves as transparent.
    return {status, QColor()};
}

QString commitButtonText(int ticked)
{
    return ticked == 1 ? QStringLiteral("Commit 1 file")
                       : QStringLiteral("Commit %1 files").arg(ticked);
}

bool canCommit(int ticked, const QString& message)
{
    return ticked > 0 && !message.trimmed().isEmpty();
}

Ticks ticks(int ticked, int listed)
{
    // An empty list is not All, so its tooltip still offers to select. With 3 files listed, 0
    // ticks give None, 2 give Some and 3 give All.
    if (listed > 0 && ticked >= listed)
        return Ticks::All;
    return ticked > 0 ? Ticks::Some : Ticks::None;
}

QString tickAllTooltip(Ticks ticks)
{
    return ticks == Ticks::All ? QStringLiteral("Deselect all") : QStringLiteral("Select all");
}

QString commitAge(const QString& isoDate, const QDateTime& now)
{
    const QDateTime date = QDateTime::fromString(isoDate, Qt::ISODateWithMs);
    if (!date.isValid())
        return {};
    // Each step divides the whole units of the one before and drops the rest: 5400 seconds are 90
    // minutes, which reads "1h ago". A month is 30 days and a year 12 of those, so 360 days
    // already read "1y ago". A date ahead of `now` gives negative seconds and reads "just now".
    const qint64 s = date.secsTo(now);
    if (s < 60)
        return QStringLiteral("just now");
    const qint64 m = s / 60;
    if (m < 60)
        return QStringLiteral("%1m ago").arg(m);
    const qint64 h = m / 60;
    if (h < 24)
        return QStringLiteral("%1h ago").arg(h);
    const qint64 d = h / 24;
    if (d < 30)
        return QStringLiteral("%1d ago").arg(d);
    const qint64 months = d / 30;
    if (months < 12)
        return QStringLiteral("%1mo ago").arg(months);
    return QStringLiteral("%1y ago").arg(months / 12);
}

QString discardQuestion(const QString& path)
{
    return QStringLiteral("Discard changes to \"%1\"? This cannot be undone.").arg(path);
}

QString discardAllQuestion(int files)
{
    return QStringLiteral("Discard ALL changes (%1 files)? This cannot be undone.").arg(files);
}

QString failureLine(const QString& action, const QString& error)
{
    // git says what went wrong on its "fatal:" or "error:" line, or a merge on its "CONFLICT" line;
    // the rest is hints and progress.
    QString first;
    QString conflict;
    for (QStringView line : QStringView(error).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // The first such line wins, even over a conflict found before it. For Push, "hint: x"
        // followed by "fatal: no upstream" gives "Push failed: no upstream".
        for (QStringView prefix : {u"fatal:", u"error:"}) {
            if (line.startsWith(prefix))
                return QStringLiteral("%1 failed: %2")
                    .arg(action, line.mid(prefix.size()).trimmed());
        }
        if (conflict.isEmpty() && line.startsWith(u"CONFLICT"))
            conflict = line.toString();
        if (first.isEmpty())
            first = line.toString();
    }
    // Decided only after the loop, as a "fatal:" or "error:" line could still follow. The word
    // CONFLICT stays in the text.
    if (!conflict.isEmpty())
        return QStringLiteral("%1 failed: %2").arg(action, conflict);
    return first.isEmpty() ? QStringLiteral("%1 failed").arg(action)
                           : QStringLiteral("%1 failed: %2").arg(action, first);
}

} // namespace GitRules
