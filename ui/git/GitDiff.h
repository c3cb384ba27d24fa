#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Unified diff text as the diff viewer shows it: numbered lines, and the long unchanged stretches
// folded away.
namespace GitDiff {

struct Line {
    enum Type { Context, Add, Remove };
    Type type = Context;
    int oldNum = 0; // 0: none (an added line, or a line before any hunk)
    int newNum = 0; // 0: none (a removed line, or a line before any hunk)
    QString text;   // without its marker
    bool operator==(const Line&) const = default;
};

// The lines of a diff. The file headers before the first body line are skipped (git's extended
// headers too: renames, modes, similarity); a hunk header sets the numbers and shows nothing; a
// "\ No newline at end of file" note is not a line; a carriage return ending a line is dropped;
// the empty piece after the final line feed is not a line.
QList<Line> parse(QStringView diff);

// A run of lines: shown, or folded behind a bar until the user opens it.
struct Segment {
    bool collapsed = false;
    int first = 0; // index of its first line
    int count = 0;
    bool operator==(const Segment&) const = default;
};

// Lines within 3 of a change are shown; the other runs fold when they hold 4 lines or more.
QList<Segment> fold(const QList<Line>& lines);

} // namespace GitDiff
