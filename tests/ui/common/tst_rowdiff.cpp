/*
 * Drives RowDiffModel from one list of rows to another and checks the signals it sends as well as
 * the rows it ends with. A table row gives both lists as short text; parse() turns them into rows,
 * and Model::setRows() hands them to applyRows() with a key function and a function that names the
 * changed roles. View follows the signals to keep its own copy, so one that is missing, wrong or
 * sent at the wrong time leaves the copy unlike the model. apply() then compares the signal log,
 * the model, the copy and the persistent indexes taken beforehand.
 */
#include "ui/common/RowDiff.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QTest>

namespace {

// There is no operator==, so lists of rows are compared through write(). The key says which row it
// is; text and number are what may change about it.
struct Row {
    QString key;
    QString text;
    int number = 0;
};

// Rows written as "key", "key:text" or "key:text:number", apart by spaces.
QList<Row> parse(const QString& rows)
{
    QList<Row> out;
    for (const QString& word : rows.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(':');
        // Only parts[0] is sure to exist, since empty words are skipped. value() gives an empty
        // string past the end, and toInt() makes 0 of that. "b:x" is thus key b, text x, number 0,
        // and the 1 in "a:1" is text, not the number.
        out.append({parts[0], parts.value(1), parts.value(2).toInt()});
    }
    return out;
}

// Writes all three fields, so "b" comes back as "b::0", and a failed comparison shows two readable
// lines.
QString write(const QList<Row>& rows)
{
    QStringList out;
    for (const Row& row : rows)
        out << QStringLiteral("%1:%2:%3").arg(row.key, row.text).arg(row.number);
    return out.join(' ');
}

class Model : public RowDiffModel {
public:
    enum Role { KeyRole = Qt::UserRole + 1, TextRole, NumberRole };

    // The new rows replace what stands at `from` and after, and do not include the rows before it:
    // with "a:1 b c" in the model, setRows("x c", 1) ends as a:1, x, c.
    void setRows(const QString& rows, qsizetype from = 0)
    {
        applyRows(
            m_rows, parse(rows), [](const Row& row) { return row.key; },
            [](const Row& a, const Row& b) {
                // Names the roles in which two versions of a row differ. An empty list means there
                // is nothing to announce; text goes before number, the order the expected logs
                // use.
                QList<int> roles;
                if (a.text != b.text)
                    roles << TextRole;
                if (a.number != b.number)
                    roles << NumberRole;
                return roles;
            },
            from);
    }
    const QList<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list: rows have no children.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Turns away an invalid index, one of another model and one past the end before m_rows is
        // read with it.
        if (!checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        const Row& row = m_rows[index.row()];
        switch (role) {
        case KeyRole:
            return row.key;
        case TextRole:
            return row.text;
        case NumberRole:
            return row.number;
        // Views and the model tester ask for standard roles too; an invalid QVariant says there is
        // nothing for them.
        default:
            return {};
        }
    }

private:
    QList<Row> m_rows;
};

// What a view keeps of the model, learnt from its signals only: it reads a row when it is
// inserted and then only the roles a change names.
class View : public QObject {
public:
    explicit View(Model* model)
    {
        // Copied into the insert handler, which outlives this constructor, so it captures the
        // model pointer by value.
        auto read = [model](int i) {
            const QModelIndex at = model->index(i);
            return Row{at.data(Model::KeyRole).toString(), at.data(Model::TextRole).toString(),
                       at.data(Model::NumberRole).toInt()};
        };
        // The only time the whole model is read; after this the signals have to be enough.
        for (int i = 0; i < model->rowCount(); ++i)
            rows.append(read(i));
        // Reads the rows while the signal is being handled, so the model must already hold them at
        // these positions, with no later change applied yet that would shift them.
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this, read](const QModelIndex&, int first, int last) {
                    log << QStringLiteral("insert %1-%2").arg(first).arg(last);
                    for (int i = first; i <= last; ++i)
                        rows.insert(i, read(i));
                });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    log << QStringLiteral("remove %1-%2").arg(first).arg(last);
                    // `last` is included: "remove 1-2" takes 2 - 1 + 1 = 2 rows.
                    rows.remove(first, last - first + 1);
                });
        connect(model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                    log << QStringLiteral("move %1-%2 to %3").arg(first).arg(last).arg(to);
                    for (int i = 0; i <= last - first; ++i)
                        rows.move(first + i, to > first ? to - 1 : to + i);
                });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this, model](const QModelIndex& first, const QModelIndex& last,
                              const QList<int>& roles) {
                    QStringList names;
                    // Reads only what `roles` names. If a change leaves out a role that differs,
                    // the old value stays here and the comparison with the model fails.
                    for (int i = first.row(); i <= last.row(); ++i) {
                        const QModelIndex at = model->index(i);
                        if (roles.contains(Model::TextRole))
                            rows[i].text = at.data(Model::TextRole).toString();
                        if (roles.contains(Model::NumberRole))
                            rows[i].number = at.data(Model::NumberRole).toInt();
                    }
                    for (int role : roles)
                        names << (role == Model::TextRole     ? QStringLiteral("text")
                                  : role == Model::NumberRole ? QStringLiteral("number")
                                                              : QString::number(role));
                    log << QStringLiteral("change %1-%2 [%3]")
                               .arg(first.row())
                               .arg(last.row())
                               .arg(names.join(','));
                });
        // Nothing is read again after a reset, and no case expects one, so falling back to a reset
        // shows up in the log.
        connect(model, &QAbstractItemModel::modelReset, this, [this] { log << "reset"; });
    }

    QList<Row> rows;
    QStringList log;
};

} // namespace

class TestRowDiff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void apply_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("from"); // the rows before it stay as they are
        QTest::addColumn<QStringList>("signals");

        QTest::newRow("nothing changed") << "a b:x c"
                                         << "a b:x c" << 0 << QStringList{};
        QTest::newRow("empty to full") << ""
                                       << "a b c" << 0 << QStringList{"insert 0-2"};
        QTest::newRow("full to empty") << "a b c"
                                       << "" << 0 << QStringList{"remove 0-2"};
        QTest::newRow("appended, as a stream grows")
            << "a b:x"
            << "a b:xy c" << 0 << QStringList{"change 1-1 [text]", "insert 2-2"};
        QTest::newRow("inserted in runs between kept rows")
            << "a c f"
            << "a b c d e f" << 0 << QStringList{"insert 1-1", "insert 3-4"};
        // Positions count in the rows as the earlier signals left them: without b and c the list
        // is a d e f, so e is removed at 2, not at 4.
        QTest::newRow("removed in runs") << "a b c d e f"
                                         << "a d f" << 0 << QStringList{"remove 1-2", "remove 2-2"};
        QTest::newRow("removed at both ends")
            << "a b c d"
            << "b c" << 0 << QStringList{"remove 0-0", "remove 2-2"};
        QTest::newRow("only the roles that changed")
            << "a:x:1 b:y:2 c:z:3"
            << "a:x:5 b:w:2 c:v:4" << 0
            << QStringList{"change 0-0 [number]", "change 1-1 [text]", "change 2-2 [text,number]"};
        // c and d are replaced one place at a time, each removal followed by its insertion, not as
        // one run of two.
        QTest::newRow("head and tail kept, the middle replaced one for one")
            << "a:1 b c d e:1"
            << "a:2 b x y e:2" << 0
            << QStringList{"change 0-0 [text]", "remove 2-2", "insert 2-2",
                           "remove 3-3",        "insert 3-3", "change 4-4 [text]"};
        QTest::newRow("a row moved up") << "a b c"
                                        << "c a b" << 0 << QStringList{"move 2-2 to 0"};
        // a b c becomes b a c, then b c a. A single move of a to the end would give the same rows
        // but not the expected log.
        QTest::newRow("a row moved down is the others moved up")
            << "a b c"
            << "b c a" << 0 << QStringList{"move 1-1 to 0", "move 2-2 to 1"};
        QTest::newRow("a moved row changes too")
            << "a b c:x"
            << "c:y a b" << 0 << QStringList{"move 2-2 to 0", "change 0-0 [text]"};
        // a3 moves up to 1, giving h1 a3 a1 a2 h2 b1; a2, now at 3, is removed; b2 is then added
        // at 5.
        QTest::newRow("moves, removals and insertions at once")
            << "h1 a1 a2 a3 h2 b1"
            << "h1 a3 a1 h2 b1 b2" << 0 << QStringList{"move 3-3 to 1", "remove 3-3", "insert 5-5"};
        QTest::newRow("rows before the start stay")
            << "a:1 b c"
            << "x c" << 1 << QStringList{"remove 1-1", "insert 1-1"};
        // Row 0 takes no part in the comparison, so its key a matches nothing: the new a is
        // inserted at 1 and the model ends as a a b.
        QTest::newRow("rows before the start may have the keys of new ones")
            << "a b"
            << "a b" << 1 << QStringList{"insert 1-1"};
        QTest::newRow("a key given twice, then once") << "a b a"
                                                      << "a b" << 0 << QStringList{"remove 2-2"};
        QTest::newRow("a key given once, then twice") << "a b"
                                                      << "a b a" << 0 << QStringList{"insert 2-2"};
        QTest::newRow("a key given twice, reordered")
            << "a b a"
            << "a a b" << 0 << QStringList{"move 2-2 to 1"};
    }

    void apply()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, from);
        // `signals` can be a variable name only with Qt's keyword macros switched off
        // (QT_NO_KEYWORDS), which is also when a class has to say Q_SLOTS.
        QFETCH(QStringList, signals);
        Model model;
        // Checks the model's consistency as its signals arrive and fails the running test by
        // itself.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(before);
        // Taken before the second setRows(), which is given only the rows that follow these.
        const QList<Row> kept = model.rows().mid(0, from);
        QList<QPersistentModelIndex> held;
        for (int i = 0; i < model.rowCount(); ++i)
            held.append(model.index(i));
        // Made after the first setRows(), so the log holds the signals of the second one alone.
        View view(&model);

        model.setRows(after, from);

        QCOMPARE(view.log, signals);
        QCOMPARE(write(model.rows()), write(kept + parse(after)));
        // A view that followed the signals shows what the model holds.
        QCOMPARE(write(view.rows), write(model.rows()));
        // Indexes held across the change still point at their rows, or are gone with them (a key
        // given twice is ambiguous).
        auto count = [](const QList<Row>& rows, const QString& key) {
            return std::count_if(rows.begin(), rows.end(),
                                 [&](const Row& row) { return row.key == key; });
        };
        const QList<Row> old = parse(before);
        for (qsizetype i = 0; i < held.size(); ++i) {
            const QString& key = old[i].key;
            // For "a b a", for example, only b is checked.
            if (count(old, key) != 1 || count(model.rows(), key) > 1)
                continue;
            if (count(model.rows(), key) == 0)
                QVERIFY2(!held[i].isValid(), qPrintable(key));
            else
                QCOMPARE(held[i].data(Model::KeyRole).toString(), key);
        }
    }
};

QTEST_MAIN(TestRowDiff)
#include "tst_rowdiff.moc"
