#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

// The git panel's rules: the status chips, the commit button, the tick-all button, the commit age
// and the discard questions.
namespace GitRules {

struct Chip {
    QString text;
    QColor color; // invalid: the letter has no colour of its own
    bool operator==(const Chip&) const = default;
};
// "M", "A", "D", "R", "?" (shown as N) and "U" have their own colour; any other code shows as it
// is.
Chip statusChip(const QString& status);

// "Commit 1 file", "Commit {n} files".
QString commitButtonText(int ticked);
// A commit needs a ticked file and a message that is not blank; the button also waits for a
// running commit.
bool canCommit(int ticked, const QString& message);

enum class Ticks { None, Some, All };
Ticks ticks(int ticked, int listed);
// "Deselect all" when every listed file is ticked, else "Select all".
QString tickAllTooltip(Ticks ticks);

// How long ago an ISO 8601 date was, from "just now" to "{years}y ago"; a date in the future is
// "just now", an unreadable one gives an empty text.
QString commitAge(const QString& isoDate, const QDateTime& now);

QString discardQuestion(const QString& path);
QString discardAllQuestion(int files);

// The line the panel shows when git refused `action` ("Commit", "Push", ...): "{action} failed:"
// with git's own fatal or error line when it gave one, else its first line.
QString failureLine(const QString& action, const QString& error);

} // namespace GitRules
