/*
 * Checks the functions that turn git's output and the panel's counts into what is shown: diff text
 * into numbered lines, lines into shown and folded runs, and statuses, dates and error output into
 * short labels. Where a slot has a partner ending in _data, Qt Test runs it once for each row the
 * partner adds. Parsed lines and fold segments are first written as short strings, so the expected
 * values read like the view and a mismatch prints as text. Folding gets lines built by hand, not
 * by the parser, so a fault in one does not show up in the other.
 */
#include "ui/common/Theme.h"
#include "ui/git/GitDiff.h"
#include "ui/git/GitRules.h"

#include <QTest>

using GitDiff::Line;

namespace {

// Lines written "+3 text" (added, new number), "-2 text" (removed, old number) or "4/5 text"
// (context, both numbers), so that a row reads like the viewer.
QStringList describe(const QList<Line>& lines)
{
    // An added line shows only its new number and a removed one only its old number, so the number
    // on the other side is not checked.
    QStringList out;
    for (const Line& l : lines) {
        switch (l.type) {
        case Line::Add:
            // The text is put in last, so a "%1" inside a diff line is not taken for a
            // placeholder.
            out << QStringLiteral("+%1 %2").arg(l.newNum).arg(l.text);
            break;
        case Line::Remove:
            out << QStringLiteral("-%1 %2").arg(l.oldNum).arg(l.text);
            break;
        case Line::Context:
            out << QStringLiteral("%1/%2 %3").arg(l.oldNum).arg(l.newNum).arg(l.text);
            break;
        }
    }
    return out;
}

// Segments written "v3" (3 shown lines) and "c46" (46 folded).
QString describe(const QList<GitDiff::Segment>& segments)
{
    QStringList out;
    int next = 0;
    for (const GitDiff::Segment& s : segments) {
        // Each segment must start where the one before ended, beginning at 0. For "c46 v7 c47" the
        // starts are 0, 46 and 53. A gap or an overlap returns a message that matches no expected
        // value, so it cannot hide behind correct counts.
        if (s.first != next)
            return QStringLiteral("gap before %1").arg(s.first);
        next = s.first + s.count;
        out << (s.collapsed ? QStringLiteral("c%1") : QStringLiteral("v%1")).arg(s.count);
    }
    return out.join(' ');
}

// `count` context lines with added lines at the given positions (1-based).
QList<Line> linesWithChangesAt(int count, const QList<int>& changes)
{
    // The position serves as both line numbers and as the text.
    QList<Line> lines;
    for (int i = 1; i <= count; ++i)
        lines.append({changes.contains(i) ? Line::Add : Line::Context, i, i, QString::number(i)});
    return lines;
}

} // namespace

class TestGitRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("diff");
        QTest::addColumn<QStringList>("lines");

        // Both columns start at 10 and "keep" moves both to 11. The added line uses up new number
        // 11 and the removed one old number 11, so "same" is 12 on both sides.
        QTest::newRow("hunk numbers both columns")
            << "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n@@ -10,3 +10,4 @@\n"
               " keep\n+added\n-gone\n same\n"
            << QStringList{"10/10 keep", "+11 added", "-11 gone", "12/12 same"};
        // Git leaves out a count of 1, so a start without a comma must be read too; the text after
        // the second @@ is ignored.
        QTest::newRow("header with function name and no counts") << "@@ -5 +7 @@ int main()\n a\n"
                                                                 << QStringList{"5/7 a"};
        // The broken header gives no line of its own and does not reset the numbers: "y" goes on
        // at 4/5 after 3/4.
        QTest::newRow("an @@ line that is no header changes nothing")
            << "@@ -3,1 +4,1 @@\n x\n@@ nonsense\n y\n"
            << QStringList{"3/4 x", "4/5 y"};
        // The lines before the first hunk header, "+++" among them, produce nothing.
        QTest::newRow("a new file")
            << "diff --git a/n b/n\nnew file mode 100644\nindex 0000000..e69de29\n--- /dev/null\n"
               "+++ b/n\n@@ -0,0 +1,2 @@\n+one\n+two\n"
            << QStringList{"+1 one", "+2 two"};
        QTest::newRow("a file deleted in the working tree")
            << "diff --git a/d b/d\ndeleted file mode 100644\nindex e69..000\n--- a/d\n+++ "
               "/dev/null\n"
               "@@ -1 +0,0 @@\n-only\n"
            << QStringList{"-1 only"};
        // Lines "y" and "z" are both number 2, each in its own column, since a removal does not
        // advance the new side.
        QTest::newRow("a rename shows only its changes")
            << "diff --git a/a b/b\nsimilarity index 90%\nrename from a\nrename to b\nindex 1..2\n"
               "--- a/a\n+++ b/b\n@@ -1,2 +1,2 @@\n x\n-y\n+z\n"
            << QStringList{"1/1 x", "-2 y", "+2 z"};
        // There is no hunk header, so neither column has started and both numbers are 0. The
        // header lines before the message are still dropped.
        QTest::newRow("a binary file is one unnumbered line")
            << "diff --git a/i.png b/i.png\nindex 1..2 100644\nBinary files a/i.png and b/i.png "
               "differ\n"
            << QStringList{"0/0 Binary files a/i.png and b/i.png differ"};
        QTest::newRow("no newline at the end is no line")
            << "@@ -1 +1 @@\n-old\n\\ No newline at end of file\n+new\n\\ No newline at end of "
               "file\n"
            << QStringList{"-1 old", "+1 new"};
        QTest::newRow("CRLF endings leave no carriage return")
            << "@@ -1,2 +1,2 @@\r\n a\r\n-b\r\n+c\r\n"
            << QStringList{"1/1 a", "-2 b", "+2 c"};
        // Inside a hunk only the first character counts: "--- a comment" is the removed line "-- a
        // comment". Matching file headers here would lose real content.
        QTest::newRow("lines that look like headers inside the body stay")
            << "@@ -1,2 +1,2 @@\n--- a comment\n+++ twice\n"
            << QStringList{"-1 -- a comment", "+1 ++ twice"};
        // An empty line in the body counts as an empty context line and advances both columns, so
        // "x" is 2/2.
        QTest::newRow("a context line without its space keeps all of it")
            << "@@ -1,2 +1,2 @@\n\n x\n"
            << QStringList{"1/1 ", "2/2 x"};
        // Text that is no diff at all comes through as it is, which lets a failure message be
        // shown by the same viewer.
        QTest::newRow("the failure text is one context line")
            << "Failed to load diff" << QStringList{"0/0 Failed to load diff"};
        QTest::newRow("empty") << "" << QStringList{};
        // The old start does not fit into 32 bits. The line is expected as 0/0, so the readable 1
        // on the new side is not used either.
        QTest::newRow("a huge start number is read, not overflowed")
            << "@@ -99999999999 +1 @@\n x\n"
            << QStringList{"0/0 x"};
    }

    void parse()
    {
        QFETCH(QString, diff);
        QFETCH(QStringList, lines);
        QCOMPARE(describe(GitDiff::parse(diff)), lines);
    }

    void fold_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("changes");
        // Shown runs next to each other make one segment: the view draws them alike.
        QTest::addColumn<QString>("segments");
        QTest::newRow("one change in a hundred lines") << 100 << QList<int>{50} << "c46 v7 c47";
        QTest::newRow("three unchanged lines between changes are shown")
            << 30 << QList<int>{10, 20} << "c6 v17 c7";
        // One line more between the changes leaves 14 to 17, and four lines are enough for a bar.
        QTest::newRow("four unchanged lines between changes fold")
            << 31 << QList<int>{10, 21} << "c6 v7 c4 v7 c7";
        QTest::newRow("a short unchanged run at the edge is shown")
            << 8 << QList<int>{1} << "v4 c4";
        QTest::newRow("three lines at the edge are shown") << 7 << QList<int>{1} << "v7";
        // Without a change there is no context to keep, so the whole run is judged by its length
        // alone: four lines fold, three do not.
        QTest::newRow("no change and four lines: one bar") << 4 << QList<int>{} << "c4";
        QTest::newRow("no change and three lines: shown") << 3 << QList<int>{} << "v3";
        QTest::newRow("nothing") << 0 << QList<int>{} << "";
    }

    void fold()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, changes);
        QFETCH(QString, segments);
        QCOMPARE(describe(GitDiff::fold(linesWithChangesAt(count, changes))), segments);
    }

    void statusChips_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hue"); // empty: no colour of its own
        QTest::newRow("modified") << "M"
                                  << "M"
                                  << "amber-400";
        QTest::newRow("added") << "A"
                               << "A"
                               << "green-400";
        QTest::newRow("deleted") << "D"
                                 << "D"
                                 << "red-400";
        QTest::newRow("renamed") << "R"
                                 << "R"
                                 << "blue-400";
        // Git's "?" is the one status here whose chip shows a different letter; it shares the
        // green of an added file.
        QTest::newRow("untracked shows N") << "?"
                                           << "N"
                                           << "green-400";
        QTest::newRow("conflict") << "U"
                                  << "U"
                                  << "red-400";
        // A status without a rule of its own keeps its letter and gets no colour, so it still
        // appears in the list.
        QTest::newRow("another letter") << "T"
                                        << "T"
                                        << "";
        QTest::newRow("lower case is another letter") << "m"
                                                      << "m"
                                                      << "";
    }

    void statusChips()
    {
        QFETCH(QString, status);
        QFETCH(QString, text);
        QFETCH(QString, hue);
        const GitRules::Chip chip = GitRules::statusChip(status);
        QCOMPARE(chip.text, text);
        // An empty hue stands for a default QColor, which is invalid and so differs from every
        // real colour.
        QCOMPARE(chip.color, hue.isEmpty() ? QColor() : Theme::hue(hue));
    }

    void commitControls_data()
    {
        QTest::addColumn<int>("ticked");
        QTest::addColumn<int>("listed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("canCommit");
        QTest::addColumn<QString>("tickAll");
        QTest::newRow("one ticked") << 1 << 3 << "Fix"
                                    << "Commit 1 file" << true << "Select all";
        // Zero takes the plural, and a good message alone does not allow a commit.
        QTest::newRow("none ticked") << 0 << 3 << "Fix"
                                     << "Commit 0 files" << false << "Select all";
        QTest::newRow("all ticked") << 3 << 3 << "Fix"
                                    << "Commit 3 files" << true << "Deselect all";
        // A message of spaces, newlines and tabs counts as empty, although two files are ticked.
        QTest::newRow("blank message") << 2 << 3 << " \n\t"
                                       << "Commit 2 files" << false << "Select all";
        // Nothing is ticked and nothing is listed, so the counts are equal, yet the tooltip must
        // not offer to deselect.
        QTest::newRow("nothing listed") << 0 << 0 << "Fix"
                                        << "Commit 0 files" << false << "Select all";
    }

    void commitControls()
    {
        QFETCH(int, ticked);
        QFETCH(int, listed);
        QFETCH(QString, message);
        QTEST(GitRules::commitButtonText(ticked), "button");
        QTEST(GitRules::canCommit(ticked, message), "canCommit");
        // The tooltip comes from the tick state and not from the counts, so this covers both
        // functions together.
        QTEST(GitRules::tickAllTooltip(GitRules::ticks(ticked, listed)), "tickAll");
    }

    void tickStates()
    {
        using GitRules::Ticks;
        QCOMPARE(GitRules::ticks(0, 4), Ticks::None);
        QCOMPARE(GitRules::ticks(2, 4), Ticks::Some);
        QCOMPARE(GitRules::ticks(4, 4), Ticks::All);
        // Zero of zero must be None, so a plain test for equal counts is not enough to mean All.
        QCOMPARE(GitRules::ticks(0, 0), Ticks::None);
    }

    void commitAge_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("age");
        // Now is 2026-12-16T12:00:00Z.
        QTest::newRow("59 s") << "2026-12-16T11:59:01Z"
                              << "just now";
        // Ages are rounded down: 90 seconds are one minute, not two.
        QTest::newRow("90 s") << "2026-12-16T11:58:30Z"
                              << "1m ago";
        QTest::newRow("59 min") << "2026-12-16T11:01:00Z"
                                << "59m ago";
        // 10:00 at one hour behind UTC is 11:00Z, one hour before now. Ignoring the offset would
        // give two hours.
        QTest::newRow("other time zone") << "2026-12-16T10:00:00-01:00"
                                         << "1h ago";
        QTest::newRow("23 h") << "2026-12-15T13:00:00Z"
                              << "23h ago";
        QTest::newRow("29 days") << "2026-11-17T12:00:00Z"
                                 << "29d ago";
        // A month counts as 30 days, so 45 days are one month.
        QTest::newRow("45 days") << "2026-11-01T12:00:00Z"
                                 << "1mo ago";
        // 359 / 30 gives 11 whole months; the next row, one day older, makes twelve of them and
        // turns into a year, before 365 days are reached.
        QTest::newRow("359 days") << "2025-12-22T12:00:00Z"
                                  << "11mo ago";
        QTest::newRow("360 days") << "2025-12-21T12:00:00Z"
                                  << "1y ago";
        // A commit from a clock that runs ahead must not show a negative age.
        QTest::newRow("in the future") << "2027-01-01T00:00:00Z"
                                       << "just now";
        // A date that cannot be parsed gives an empty age, so the row shows nothing in its place.
        QTest::newRow("unreadable") << "yesterday"
                                    << "";
    }

    void commitAge()
    {
        QFETCH(QString, date);
        // The current time is passed in, so the results do not depend on when the test runs.
        const QDateTime now = QDateTime::fromString("2026-12-16T12:00:00Z", Qt::ISODate);
        QTEST(GitRules::commitAge(date, now), "age");
    }

    void discardQuestions()
    {
        // Quotes inside the path are kept as they are, without escaping, since the question is
        // only read by a person.
        QCOMPARE(GitRules::discardQuestion("src/a \"b\".cpp"),
                 QString("Discard changes to \"src/a \"b\".cpp\"? This cannot be undone."));
        QCOMPARE(GitRules::discardAllQuestion(3),
                 QString("Discard ALL changes (3 files)? This cannot be undone."));
    }

    void failureLines_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("line");
        // The "error:" line is chosen over the rejection above it and the hint below, and its
        // prefix is cut off.
        QTest::newRow("rejected push")
            << "To /r.git\n ! [rejected]        main -> main (fetch first)\n"
               "error: failed to push some refs to '/r.git'\n"
               "hint: Updates were rejected"
            << "Push failed: failed to push some refs to '/r.git'";
        QTest::newRow("fatal wins over what came before")
            << "warning: x\nfatal: no upstream configured"
            << "Push failed: no upstream configured";
        // The conflict line keeps its own first word and is preferred to the closing line about
        // the failed merge.
        QTest::newRow("a conflict told after the progress")
            << "From /r\n   4356d09..90e1b2a  main -> origin/main\nAuto-merging a.txt\n"
               "CONFLICT (content): Merge conflict in a.txt\nAutomatic merge failed"
            << "Push failed: CONFLICT (content): Merge conflict in a.txt";
        // With no known prefix the text itself is used, without the blank line and the indentation
        // around it.
        QTest::newRow("plain text") << "\n  No remote to push to\n"
                                    << "Push failed: No remote to push to";
        // Output of white space alone leaves just the operation, without a colon that nothing
        // follows.
        QTest::newRow("nothing said") << " \n"
                                      << "Push failed";
    }

    void failureLines()
    {
        QFETCH(QString, error);
        // The operation is fixed to "Push" here, so each expected line starts with it, even where
        // the error comes from a merge.
        QTEST(GitRules::failureLine("Push", error), "line");
    }
};

// No window is opened, so an application without a GUI is enough; colours are plain values and
// need none.
QTEST_GUILESS_MAIN(TestGitRules)
#include "tst_gitrules.moc"
