/*
 * Runs the line diff against small tables of expected output and against rules that hold for any
 * input. show() turns a result into marked strings for exact comparison, while checkSound()
 * rebuilds both texts from it, so a lost, doubled or reordered line is caught even where the exact
 * shape is not known. The tables cover the default limit and a limit of a few cells; the random
 * and large cases rely on checkSound() and on counts of lines.
 */
#include "ui/conversation/LineDiff.h"

#include <QRandomGenerator>
#include <QTest>

using LineDiff::Line;

namespace {

// Lines written as "-text", "+text" or " text".
QStringList show(const QList<Line>& lines)
{
    QStringList out;
    for (const Line& line : lines) {
        const QChar mark = line.kind == Line::Removed ? u'-'
                           : line.kind == Line::Added ? u'+'
                                                      : u' ';
        out << mark + line.text;
    }
    return out;
}

// What a diff must be whatever its shape: the old text from its context and removed lines, the
// new text from its context and added lines.
void checkSound(const QList<Line>& lines, const QString& oldText, const QString& newText)
{
    QStringList a;
    QStringList b;
    for (const Line& line : lines) {
        if (line.kind != Line::Added)
            a << line.text;
        if (line.kind != Line::Removed)
            b << line.text;
    }
    // A failed QCOMPARE returns from this helper only: the failure is recorded, but the calling
    // test goes on to its next line.
    QCOMPARE(a.join(u'\n'), oldText);
    QCOMPARE(b.join(u'\n'), newText);
}

int kept(const QList<Line>& lines)
{
    // Context lines are those the diff paired up in both texts, so this count measures how close a
    // diff is, where checkSound() only says that it adds up.
    return int(std::count_if(lines.begin(), lines.end(),
                             [](const Line& l) { return l.kind == Line::Context; }));
}

QString numberedLines(int count, int changeEvery, const QString& tag)
{
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        if (changeEvery > 0 && i % changeEvery == 0)
            lines << QStringLiteral("    changed %1 %2;").arg(tag).arg(i);
        else
            lines << QStringLiteral("    value_%1 = compute(%1);").arg(i);
    }
    return lines.join(u'\n');
}

} // namespace

class TestLineDiff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void table_data()
    {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("one line replaced") << "A\nB\nC"
                                           << "A\nX\nC" << QStringList{" A", "-B", "+X", " C"};
        QTest::newRow("empty old text is one empty line")
            << ""
            << "one\ntwo" << QStringList{"-", "+one", "+two"};
        QTest::newRow("both empty") << ""
                                    << "" << QStringList{" "};
        QTest::newRow("removed lines before added ones in a block")
            << "a\nb\nc\nd"
            << "a\nx\ny\nd" << QStringList{" a", "-b", "-c", "+x", "+y", " d"};
        QTest::newRow("white space counts")
            << "x = 1\n  y"
            << "x = 1\n\ty" << QStringList{" x = 1", "-  y", "+\ty"};
        QTest::newRow("trailing line feed is an empty last line") << "a\n"
                                                                  << "a" << QStringList{" a", "-"};
        QTest::newRow("lines added at the end") << "a"
                                                << "a\nb\nc" << QStringList{" a", "+b", "+c"};
        QTest::newRow("everything new") << "a\nb"
                                        << "c\nd" << QStringList{"-a", "-b", "+c", "+d"};
        QTest::newRow("ties walk additions first from the end") << "x\nx"
                                                                << "x" << QStringList{"-x", " x"};
        QTest::newRow("moved line") << "a\nb\nc"
                                    << "b\nc\na" << QStringList{"-a", " b", " c", "+a"};
    }

    void table()
    {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QStringList, expected);
        QCOMPARE(show(LineDiff::diff(oldText, newText)), expected);
        QCOMPARE(show(LineDiff::fullTableDiff(oldText, newText)), expected);
    }

    // Past the table's limit the diff keeps its shape where the ends agree and stays sound.
    void bounded_data()
    {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<int>("maxCells");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("equal ends, the middle in a small table")
            << "a\nb\nc\nd\ne"
            << "a\nb\nX\nd\ne" << 4 << QStringList{" a", " b", "-c", "+X", " d", " e"};
        // 1 and 2 each occur once on both sides and split the texts, so each of the three gaps is
        // diffed by itself and shows its removed line before its added one.
        QTest::newRow("unique lines anchor the middle")
            << "p\n1\nq\n2\nr"
            << "s\n1\nt\n2\nu" << 4 << QStringList{"-p", "+s", " 1", "-q", "+t", " 2", "-r", "+u"};
        // Keeping both x lines would save more, but x is not unique. Only y is, so the result has
        // one context line where a full table could have two.
        QTest::newRow("a line found once on each side anchors, even against longer runs")
            << "x\nx\ny"
            << "y\nx\nx\nz" << 4 << QStringList{"-x", "-x", " y", "+x", "+x", "+z"};
        QTest::newRow("no anchors: all removed, then all added")
            << "x\nx\ny\ny"
            << "y\ny\nx\nx\nz" << 4
            << QStringList{"-x", "-x", "-y", "-y", "+y", "+y", "+x", "+x", "+z"};
        QTest::newRow("anchors that cross keep the longest ordered run")
            << "1\n2\n3\n4"
            << "2\n3\n4\n1" << 4 << QStringList{"-1", " 2", " 3", " 4", "+1"};
    }

    void bounded()
    {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(int, maxCells);
        QFETCH(QStringList, expected);
        const QList<Line> lines = LineDiff::diff(oldText, newText, std::size_t(maxCells));
        QCOMPARE(show(lines), expected);
        checkSound(lines, oldText, newText);
    }

    // Random edits of random files: both ways are sound, and below the limit they agree.
    void randomEditsStaySound()
    {
        // A fixed seed gives the same 200 rounds on each run, so a failure can be repeated.
        QRandomGenerator random(20261215);
        for (int round = 0; round < 200; ++round) {
            QStringList a;
            const int n = int(random.bounded(0, 30));
            for (int i = 0; i < n; ++i)
                a << QString::number(random.bounded(0, 6));
            QStringList b = a;
            const int edits = int(random.bounded(0, 6));
            for (int e = 0; e < edits; ++e) {
                // The position can equal the size, which is right for an insert at the end but not
                // for removeAt(), hence the test below.
                const int at = int(random.bounded(0, int(b.size()) + 1));
                if (random.bounded(2) == 0 && at < b.size())
                    b.removeAt(at);
                else
                    b.insert(at, QString::number(random.bounded(0, 8)));
            }
            const QString oldText = a.join(u'\n');
            const QString newText = b.join(u'\n');
            const QList<Line> full = LineDiff::diff(oldText, newText);
            checkSound(full, oldText, newText);
            const QList<Line> small = LineDiff::diff(oldText, newText, 6);
            checkSound(small, oldText, newText);
            // The full table finds the longest common sequence of lines, so a diff held to 6 cells
            // may keep as many lines but not more.
            QVERIFY(kept(small) <= kept(full));
        }
    }

    // A 5,000-line file with every tenth line changed: far past the table, yet every unchanged
    // line shows as context.
    void largeEditKeepsUnchangedLines()
    {
        const QString oldText = numberedLines(5000, 10, QStringLiteral("old"));
        const QString newText = numberedLines(5000, 10, QStringLiteral("new"));
        const QList<Line> lines = LineDiff::diff(oldText, newText);
        checkSound(lines, oldText, newText);
        // 500 of the 5,000 lines differ. Each of those shows as one removed and one added line:
        // 4,500 + 2 × 500 = 5,500.
        QCOMPARE(kept(lines), 4500);
        QCOMPARE(lines.size(), 5500);
    }

    void largeUnrelatedTexts()
    {
        const QString oldText = numberedLines(6000, 1, QStringLiteral("old"));
        const QString newText = numberedLines(6000, 1, QStringLiteral("new"));
        const QList<Line> lines = LineDiff::diff(oldText, newText);
        checkSound(lines, oldText, newText);
        // Every line carries its tag, so the texts share none: 6,000 removed plus 6,000 added. The
        // size check also returns before first() and last() could meet an empty list.
        QCOMPARE(lines.size(), 12000);
        QCOMPARE(lines.first().kind, Line::Removed);
        QCOMPARE(lines.last().kind, Line::Added);
    }
};

// No application object is made, so the diff must work without one. The moc include below is
// needed because the Q_OBJECT class lives in a .cpp file.
QTEST_APPLESS_MAIN(TestLineDiff)
#include "tst_linediff.moc"
