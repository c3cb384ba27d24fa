/*
 * Aligns two texts line by line and lists the kept, removed and added lines in order. Lines are
 * first turned into integer ids, then a Differ aligns the two id sequences. Inputs within the cell
 * limit go through one longest-common-subsequence table; larger ones are trimmed at both ends and
 * split at unique lines until the pieces fit. Each step appends to the same output list, so ranges
 * have to be handled from front to back. The Differ only refers to the numbered lines and the
 * output, and both must outlive it.
 */
#include "ui/conversation/LineDiff.h"

#include <QHash>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace LineDiff {
namespace {

// Lines as numbers, equal lines getting equal numbers, so the table compares integers.
struct Numbered {
    QStringList oldLines;
    QStringList newLines;
    // a[i] is the id of oldLines[i] and b[j] that of newLines[j]. Both draw on one numbering, so
    // ids compare across the two sides.
    std::vector<int> a;
    std::vector<int> b;
};

Numbered number(const QString& oldText, const QString& newText)
{
    Numbered n;
    // Splitting yields at least one line: an empty text is one empty line, and a text ending in a
    // line feed has an empty last line.
    n.oldLines = oldText.split(QLatin1Char('\n'));
    n.newLines = newText.split(QLatin1Char('\n'));
    // The keys are views into the strings of the two lists, so those lists must not change while
    // the map is in use.
    QHash<QStringView, int> ids;
    ids.reserve(n.oldLines.size() + n.newLines.size());
    auto idOf = [&](const QString& line) {
        const auto it = ids.constFind(QStringView(line));
        if (it != ids.constEnd())
            return *it;
        // Ids count up in order of first sight: old lines x, y, x become 0, 1, 0, and new lines y,
        // z then become 1, 2.
        const int id = int(ids.size());
        ids.insert(QStringView(line), id);
        return id;
    };
    n.a.reserve(n.oldLines.size());
    for (const QString& line : n.oldLines)
        n.a.push_back(idOf(line));
    n.b.reserve(n.newLines.size());
    for (const QString& line : n.newLines)
        n.b.push_back(idOf(line));
    return n;
}

class Differ {
public:
    Differ(const Numbered& n, QList<Line>& out)
        : m_n(n)
        , m_out(out)
    {
    }

    void context(int i) { m_out.append({Line::Context, m_n.oldLines[i]}); }
    void removed(int i) { m_out.append({Line::Removed, m_n.oldLines[i]}); }
    void added(int j) { m_out.append({Line::Added, m_n.newLines[j]}); }

    // The table walk over a[a0, a1) and b[b0, b1): additions first on ties while walking back.
    void table(int a0, int a1, int b0, int b1)
    {
        const int rows = a1 - a0;
        const int cols = b1 - b0;
        const std::size_t width = std::size_t(cols) + 1;
        // L[i * width + j] is the length of the longest common subsequence of the first i old and
        // first j new lines of the ranges. Row 0 and column 0 stand for an empty side and stay
        // zero. A cell takes four bytes, so the caller has to keep the product of the ranges in
        // bounds.
        std::vector<std::uint32_t> L((std::size_t(rows) + 1) * width, 0);
        const int* a = m_n.a.data() + a0;
        const int* b = m_n.b.data() + b0;
        for (int i = 1; i <= rows; ++i) {
            std::uint32_t* row = &L[std::size_t(i) * width];
            const std::uint32_t* up = row - width;
            for (int j = 1; j <= cols; ++j)
                row[j] = a[i - 1] == b[j - 1] ? up[j - 1] + 1 : std::max(up[j], row[j - 1]);
        }
        QList<Line> walked;
        walked.reserve(rows + cols);
        int i = rows;
        int j = cols;
        // The walk starts at the far corner and collects lines last to first. For old "x" against
        // new "y" the cells tie at 0, so y is added first and x removed next; reversing puts the
        // removal in front.
        while (i > 0 || j > 0) {
            if (i > 0 && j > 0 && a[i - 1] == b[j - 1]) {
                walked.append({Line::Context, m_n.oldLines[a0 + i - 1]});
                --i;
                --j;
            } else if (j > 0 && (i == 0 || L[std::size_t(i) * width + j - 1] >=
                                               L[std::size_t(i - 1) * width + j])) {
                walked.append({Line::Added, m_n.newLines[b0 + j - 1]});
                --j;
            } else {
                walked.append({Line::Removed, m_n.oldLines[a0 + i - 1]});
                --i;
            }
        }
        std::reverse(walked.begin(), walked.end());
        m_out.append(walked);
    }

    // The bounded diff of a[a0, a1) against b[b0, b1): equal ends kept, then the table when it
    // fits, else lines found once on each side as anchors with the gaps between them diffed the
    // same way; what is left over shows as removed, then added.
    void bounded(int a0, int a1, int b0, int b1, std::size_t maxCells, int depth)
    {
        int prefix = 0;
        while (a0 + prefix < a1 && b0 + prefix < b1 && m_n.a[a0 + prefix] == m_n.b[b0 + prefix])
            ++prefix;
        // The prefix is written out now, but the suffix is only counted and has to wait until the
        // middle is done.
        for (int k = 0; k < prefix; ++k)
            context(a0 + k);
        a0 += prefix;
        b0 += prefix;
        // The suffix search stops at the moved start, so no line counts for both ends. Old "a"
        // against new "a", "a" has a prefix of 1 and a suffix of 0, which leaves one added line.
        int suffix = 0;
        while (a1 - suffix > a0 && b1 - suffix > b0 &&
               m_n.a[a1 - suffix - 1] == m_n.b[b1 - suffix - 1])
            ++suffix;
        a1 -= suffix;
        b1 -= suffix;

        const std::size_t cells = (std::size_t(a1 - a0) + 1) * (std::size_t(b1 - b0) + 1);
        if (a0 == a1 || b0 == b1) {
            replace(a0, a1, b0, b1);
        } else if (cells <= maxCells && cells <= m_budget) {
            // The budget is shared by the whole recursion and is not given back, so many gaps that
            // each fit maxCells still cannot add up without limit.
            m_budget -= cells;
            table(a0, a1, b0, b1);
        } else if (depth >= MaxDepth) {
            replace(a0, a1, b0, b1);
        } else {
            const std::vector<std::pair<int, int>> anchors = uniqueAnchors(a0, a1, b0, b1);
            if (anchors.empty()) {
                replace(a0, a1, b0, b1);
            } else {
                int i = a0;
                int j = b0;
                for (const auto& [ai, bj] : anchors) {
                    bounded(i, ai, j, bj, maxCells, depth + 1);
                    context(ai);
                    i = ai + 1;
                    j = bj + 1;
                }
                bounded(i, a1, j, b1, maxCells, depth + 1);
            }
        }
        for (int k = suffix; k > 0; --k)
            context(a1 + suffix - k);
    }

    // Has to be called before bounded(): the budget starts at zero, and no table would fit it.
    void setBudget(std::size_t budget) { m_budget = budget; }

private:
    static constexpr int MaxDepth = 16;

    void replace(int a0, int a1, int b0, int b1)
    {
        for (int i = a0; i < a1; ++i)
            removed(i);
        for (int j = b0; j < b1; ++j)
            added(j);
    }

    // Lines that occur exactly once in each range, paired up, reduced to the longest run that
    // keeps its order on both sides (patience sorting).
    std::vector<std::pair<int, int>> uniqueAnchors(int a0, int a1, int b0, int b1) const
    {
        struct Seen {
            int countA = 0;
            int countB = 0;
            int posA = -1;
            int posB = -1;
        };
        QHash<int, Seen> seen;
        for (int i = a0; i < a1; ++i) {
            Seen& s = seen[m_n.a[i]];
            ++s.countA;
            s.posA = i;
        }
        for (int j = b0; j < b1; ++j) {
            const auto it = seen.find(m_n.b[j]);
            // Lines found only in the new range cannot be anchors and are not entered.
            if (it == seen.end())
                continue;
            ++it->countB;
            it->posB = j;
        }
        std::vector<std::pair<int, int>> pairs;
        // Going through the old range in order leaves the pairs sorted by old position, so only
        // the new positions still need to be put in order.
        for (int i = a0; i < a1; ++i) {
            const Seen& s = seen[m_n.a[i]];
            if (s.countA == 1 && s.countB == 1)
                pairs.emplace_back(i, s.posB);
        }
        // Longest increasing run of new positions, in old order.
        std::vector<int> tails; // index into pairs of the smallest tail per length
        std::vector<int> previous(pairs.size(), -1);
        for (int k = 0; k < int(pairs.size()); ++k) {
            // Finds the shortest run this pair can improve. New positions 4, 1, 2 leave tails at
            // pair 0, then pair 1, then pairs 1 and 2, so the run is 1, 2. `previous` links each
            // pair to the one before it in its run.
            const auto it =
                std::lower_bound(tails.begin(), tails.end(), pairs[k].second,
                                 [&](int index, int value) { return pairs[index].second < value; });
            if (it != tails.begin())
                previous[k] = *(it - 1);
            if (it == tails.end())
                tails.push_back(k);
            else
                *it = k;
        }
        std::vector<std::pair<int, int>> run;
        for (int k = tails.empty() ? -1 : tails.back(); k >= 0; k = previous[k])
            run.push_back(pairs[k]);
        std::reverse(run.begin(), run.end());
        return run;
    }

    const Numbered& m_n;
    QList<Line>& m_out;
    std::size_t m_budget = 0;
};

} // namespace

QList<Line> fullTableDiff(const QString& oldText, const QString& newText)
{
    const Numbered n = number(oldText, newText);
    QList<Line> out;
    Differ(n, out).table(0, int(n.a.size()), 0, int(n.b.size()));
    return out;
}

QList<Line> diff(const QString& oldText, const QString& newText, std::size_t maxTableCells)
{
    const Numbered n = number(oldText, newText);
    QList<Line> out;
    out.reserve(n.a.size() + n.b.size());
    Differ differ(n, out);
    const std::size_t cells = (n.a.size() + 1) * (n.b.size() + 1);
    if (cells <= maxTableCells) {
        // Within the limit the table takes the whole input without trimming, which gives a true
        // longest common subsequence.
        differ.table(0, int(n.a.size()), 0, int(n.b.size()));
        return out;
    }
    // The tables of all gaps together stay within twice the limit.
    differ.setBudget(2 * maxTableCells);
    differ.bounded(0, int(n.a.size()), 0, int(n.b.size()), maxTableCells, 0);
    return out;
}

} // namespace LineDiff
