/*
 * Checks how DiffLinesModel folds long unchanged runs of a diff into bars, opens a bar in place,
 * and remembers opened runs when the diff is set again. The helpers generate a diff with one
 * changed line and flatten the model's rows into short strings, so a whole view can be compared at
 * once.
 */
#include "ui/git/DiffLinesModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// A diff of `count` unchanged lines with the line `changed` (1-based) replaced.
QString diffWithChangeAt(int count, int changed, const QString& tag = QString())
{
    // One arg() fills every %1. Both counts are equal because the changed line is removed once and
    // added once.
    QString diff = QStringLiteral("--- a/f\n+++ b/f\n@@ -1,%1 +1,%1 @@\n").arg(count);
    for (int i = 1; i <= count; ++i) {
        if (i == changed)
            diff += QStringLiteral("-old %1\n+new %1%2\n").arg(i).arg(tag);
        else
            diff += QStringLiteral(" line %1\n").arg(i);
    }
    return diff;
}

// Rows written "bar 46", "5/5 line 5", "-50 old 50" and "+50 new 50".
QStringList rows(const DiffLinesModel& model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex row = model.index(i);
        const auto get = [&](int role) {
            return row.data(role).toString();
        };
        // A bar has only its text to show, so the line roles are not asked for.
        if (get(DiffLinesModel::KindRole) == "bar") {
            out << get(DiffLinesModel::BarTextRole);
            continue;
        }
        const QString type = get(DiffLinesModel::TypeRole);
        // A removed line has only its old number and an added one only its new number. Any other
        // row shows both, and a row without numbers leaves just the slash.
        const QString numbers = type == "add"      ? "+" + get(DiffLinesModel::NewNumRole)
                                : type == "remove" ? "-" + get(DiffLinesModel::OldNumRole)
                                                   : get(DiffLinesModel::OldNumRole) + "/" +
                                                         get(DiffLinesModel::NewNumRole);
        out << numbers + " " + get(DiffLinesModel::TextRole);
    }
    return out;
}

} // namespace

class TestDiffLinesModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void foldedRunsOpenInPlace()
    {
        DiffLinesModel model;
        // The tester follows the model's signals through the whole slot and reports broken row
        // bookkeeping as a test failure.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setDiff("f", diffWithChangeAt(100, 50));
        QStringList expected{"Show 46 hidden lines", "47/47 line 47", "48/48 line 48",
                             "49/49 line 49",        "-50 old 50",    "+50 new 50",
                             "51/51 line 51",        "52/52 line 52", "53/53 line 53",
                             "Show 47 hidden lines"};
        QCOMPARE(rows(model), expected);

        // Created after the first setDiff(), so that only later resets are counted.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.open(9);
        const QStringList opened = rows(model);
        // The ten rows lose the bar at row 9 and gain the 47 lines it hid, which makes 56.
        QCOMPARE(opened.size(), 9 + 47);
        QCOMPARE(opened.at(9), "54/54 line 54");
        QCOMPARE(opened.last(), "100/100 line 100");
        QCOMPARE(reset.size(), 0); // the rows around stay as they are
        // A line's row is no bar: nothing happens.
        model.open(1);
        QCOMPARE(model.rowCount(), 56);

        // The same text again changes nothing; a new text of the same file keeps what was opened.
        model.setDiff("f", diffWithChangeAt(100, 50));
        QCOMPARE(reset.size(), 0);
        // Only the text of the added line differs, so the count of 56 below shows that the opened
        // run survived the reset.
        model.setDiff("f", diffWithChangeAt(100, 50, " again"));
        QCOMPARE(reset.size(), 1);
        QCOMPARE(rows(model).at(5), "+50 new 50 again");
        QCOMPARE(model.rowCount(), 56);

        // Another file folds again.
        model.setDiff("g", diffWithChangeAt(100, 50));
        QCOMPARE(rows(model), expected);
    }

    void failureTextIsOneUnnumberedLine()
    {
        DiffLinesModel model;
        model.setDiff("f", "Failed to load diff");
        // Text without a hunk header is kept as a line with neither number, so rows() prints a
        // bare slash before it.
        QCOMPARE(rows(model), QStringList{"/ Failed to load diff"});
    }
};

QTEST_GUILESS_MAIN(TestDiffLinesModel)
#include "tst_difflinesmodel.moc"
