/*
 * Turns unified diff text into numbered lines and then decides which of them to fold. parse()
 * walks the text once, carrying the old and new line numbers from one hunk header to the next.
 * fold() works on its result: it marks the lines near a change, then cuts the list into segments
 * that cover each line once, in order. Both are plain functions that keep no state between calls.
 */
#include "ui/git/GitDiff.h"

#include <algorithm>

namespace GitDiff {

namespace {

constexpr int Context = 3;   // shown lines on each side of a change
constexpr int MinFolded = 4; // shorter unchanged runs are shown

bool isFileHeader(QStringView line)
{
    static const char* const prefixes[] = {
        "diff ",
        "index ",
        "--- ",
        "+++ ",
        "new file",
        "old file",
        "deleted file",
        "old mode",
        "new mode",
        "similarity index",
        "dissimilarity index",
        "rename from",
        "rename to",
        "copy from",
        "copy to",
    };
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const char* p) { return line.startsWith(QLatin1String(p)); });
}

// Reads digits at `at`; false when there are none.
bool readNumber(QStringView text, qsizetype& at, int& value)
{
    const qsizetype start = at;
    qint64 n = 0;
    // Stopping after nine digits keeps the value within an int. A tenth digit is left unread and
    // makes the return test fail, so a longer number is rejected rather than cut short.
    while (at < text.size() && text[at].isDigit() && at - start < 9) {
        n = n * 10 + text[at].digitValue();
        ++at;
    }
    value = int(n);
    return at > start && (at >= text.size() || !text[at].isDigit());
}

// "@@ -a[,b] +c[,d] @@", anything after it allowed (git puts the function's name there).
bool readHunkHeader(QStringView line, int& oldStart, int& newStart)
{
    // For "@@ -12,5 +14,7 @@" this gives 12 and 14; the counts are checked for form and discarded.
    // The start values may already be written when a later part fails, so use them only when the
    // result is true.
    if (!line.startsWith(QLatin1String("@@ -")))
        return false;
    qsizetype at = 4;
    int count = 0;
    if (!readNumber(line, at, oldStart))
        return false;
    if (at < line.size() && line[at] == QLatin1Char(',')) {
        ++at;
        if (!readNumber(line, at, count))
            return false;
    }
    if (!line.mid(at).startsWith(QLatin1String(" +")))
        return false;
    at += 2;
    if (!readNumber(line, at, newStart))
        return false;
    if (at < line.size() && line[at] == QLatin1Char(',')) {
        ++at;
        if (!readNumber(line, at, count))
            return false;
    }
    return line.mid(at).startsWith(QLatin1String(" @@"));
}

} // namespace

QList<Line> parse(QStringView diff)
{
    QList<Line> lines;
    int oldNum = 0;
    int newNum = 0;
    bool inBody = false;
    qsizetype from = 0;
    while (from < diff.size()) {
        qsizetype end = diff.indexOf(QLatin1Char('\n'), from);
        const bool last = end < 0;
        if (last)
            end = diff.size();
        QStringView line = diff.mid(from, end - from);
        // Steps past the line feed. On the last piece this lands beyond the size and ends the
        // loop.
        from = end + 1;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Header prefixes count only until the first body line. Later, a removed line whose text
        // is "-- x" arrives as "--- x" and has to stay a removal.
        if (!inBody && isFileHeader(line))
            continue;
        inBody = true;
        if (line.startsWith(QLatin1String("@@"))) {
            int oldStart = 0;
            int newStart = 0;
            // The numbers are taken over only from a well-formed header; otherwise counting goes
            // on from where it was.
            if (readHunkHeader(line, oldStart, newStart)) {
                oldNum = oldStart;
                newNum = newStart;
            }
            continue;
        }
        if (line.startsWith(QLatin1Char('\\')))
            continue; // "\ No newline at end of file" belongs to the line before it
        // An added line advances only the new number, a removed line only the old one, and a
        // context line both. After "@@ -12 +14 @@", a removal is old 12, and a context line
        // following it is old 13, new 14.
        if (line.startsWith(QLatin1Char('+'))) {
            lines.append({Line::Add, 0, newNum++, line.mid(1).toString()});
        } else if (line.startsWith(QLatin1Char('-'))) {
            lines.append({Line::Remove, oldNum++, 0, line.mid(1).toString()});
        } else {
            // A context line may come without its leading space, for example when it is empty, and
            // is then kept as it stands.
            const QStringView text = line.startsWith(QLatin1Char(' ')) ? line.mid(1) : line;
            lines.append({Line::Context, oldNum++, newNum++, text.toString()});
        }
    }
    return lines;
}

QList<Segment> fold(const QList<Line>& lines)
{
    const int count = int(lines.size());
    std::vector<bool> shown(size_t(count), false);
    for (int i = 0; i < count; ++i) {
        if (lines[i].type == Line::Context)
            continue;
        // Clamped to the list, since a change may lie closer than three lines to either end.
        const int from = std::max(0, i - Context);
        const int to = std::min(count - 1, i + Context);
        for (int j = from; j <= to; ++j)
            shown[size_t(j)] = true;
    }
    QList<Segment> segments;
    int i = 0;
    while (i < count) {
        const bool marked = shown[size_t(i)];
        int j = i;
        while (j < count && shown[size_t(j)] == marked)
            ++j;
        const bool collapsed = !marked && j - i >= MinFolded;
        // A short unchanged run is shown: it joins the shown lines around it.
        if (!collapsed && !segments.isEmpty() && !segments.last().collapsed)
            segments.last().count += j - i;
        else
            segments.append({collapsed, i, j - i});
        i = j;
    }
    return segments;
}

} // namespace GitDiff
