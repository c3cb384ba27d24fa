#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <cstddef>

// The line diff the edit prompt shows: old and new text split at line feeds, lines compared
// whole, a replaced block showing its removed lines before its added ones.
namespace LineDiff {

struct Line {
    enum Kind { Context, Removed, Added };
    Kind kind = Context;
    QString text;
    bool operator==(const Line&) const = default;
};

// The longest-common-subsequence table is used as long as it holds at most this many cells;
// past it the diff is still correct (every old line removed or kept, every new line added or
// kept, in order) but may keep fewer lines than the longest common subsequence would.
inline constexpr std::size_t MaxTableCells = 4'000'000;

QList<Line> diff(const QString& oldText, const QString& newText,
                 std::size_t maxTableCells = MaxTableCells);

// The table walk alone, whatever its size (for comparison in benchmarks and tests).
QList<Line> fullTableDiff(const QString& oldText, const QString& newText);

} // namespace LineDiff
