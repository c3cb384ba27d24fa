/*
 * Tests that a new text changes only the rows it has to and that the copy button works. SignalLog
 * writes each structural signal as a short string, so a test can compare the whole sequence that
 * setText() causes; an item model tester checks the model's consistency at the same time. The last
 * test loads the real QML view and clicks its button with the mouse.
 */
#include "support/QuickItems.h"
#include "ui/conversation/MarkdownModel.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// References the static QML plugin, which the linker could otherwise leave out.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

// Every structural signal of a model, in order, as text.
class SignalLog : public QObject {
public:
    explicit SignalLog(QAbstractItemModel* model)
    {
        // Passing this as the context ends the connection with the log, which in these tests is
        // destroyed before the model.
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int a, int b) {
                    log << QString("insert %1-%2").arg(a).arg(b);
                });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int a, int b) {
                    log << QString("remove %1-%2").arg(a).arg(b);
                });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& a, const QModelIndex&, const QList<int>& roles) {
                    // Roles are written as offsets from KindRole. Only the first row of a changed
                    // range is logged.
                    QStringList names;
                    for (int r : roles)
                        names << QString::number(r - MarkdownModel::KindRole);
                    log << QString("change %1 [%2]").arg(a.row()).arg(names.join(","));
                });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { log << "reset"; });
    }
    QStringList log;
};

} // namespace

class TestMarkdownModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What a new text does to the rows: role 1 is the HTML, 2 the code, 4 the space before.
    void updates_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("signals");

        QTest::newRow("streamed words change only the last block")
            << "Intro\n\n```\nx\n```\n\nThe answer"
            << "Intro\n\n```\nx\n```\n\nThe answer is" << QStringList{"change 2 [1]"};
        QTest::newRow("streamed code changes only the code")
            << "Intro\n\n```py\nprint("
            << "Intro\n\n```py\nprint(1)" << QStringList{"change 1 [2]"};
        QTest::newRow("a new code block is appended")
            << "Intro"
            << "Intro\n\n```\nx" << QStringList{"insert 1-1"};
        // A row does not change its kind in place: it is removed and inserted again, so a view
        // builds a new item for it.
        QTest::newRow("a paragraph turning into code")
            << "Intro\n\nplain"
            << "Intro\n\n```\nplain" << QStringList{"remove 1-1", "insert 1-1"};
        // Rows are replaced one at a time from the top, each removal paired with its insertion.
        QTest::newRow("blocks of another kind are replaced")
            << "```\nx\n```\n\ntext"
            << "text first\n\n```\nx\n```"
            << QStringList{"remove 0-0", "insert 0-0", "remove 1-1", "insert 1-1"};
        QTest::newRow("shorter text removes the tail") << "a\n\n```\nx\n```\n\nb"
                                                       << "a" << QStringList{"remove 1-2"};
        QTest::newRow("same text does nothing") << "same"
                                                << "same" << QStringList{};
    }

    void updates()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, signals);
        MarkdownModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setText(before);
        // The log starts after the first text so that it holds just what the second one causes.
        SignalLog log(&model);
        model.setText(after);
        QCOMPARE(log.log, signals);
        // However few signals were sent, the rows must equal a fresh render.
        QCOMPARE(model.blocks(), Markdown::render(after));
    }

    void aLongStreamNeverResets()
    {
        MarkdownModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        SignalLog log(&model);
        QString text;
        const QString words =
            "Some words stream in, then a list:\n\n- one\n- two\n\n```sh\nmake\n```\n\nDone.";
        // One character at a time also passes through half-written markup, such as a fence of one
        // or two backticks.
        for (QChar c : words) {
            text += c;
            model.setText(text);
        }
        QVERIFY(!log.log.contains("reset"));
        QCOMPARE(model.blocks(), Markdown::render(words));
    }

    void copyButtonCopiesTheCode()
    {
        QQuickView view;
        // The path must be set before setSource(), which resolves the imports.
        view.engine()->addImportPath("qrc:/");
        view.setSource(QUrl("qrc:/Orvan/MarkdownView.qml"));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.rootObject()->setProperty("text", "Run:\n\n```sh\nmake -j2 && ctest\n```");
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QQuickItem* button = QuickItems::find(view.rootObject(), "copyCode");
        QVERIFY(button);
        // Text left on the clipboard could otherwise make the comparison pass.
        QGuiApplication::clipboard()->clear();
        const QPointF centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseMove(&view, centre.toPoint());
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("make -j2 && ctest"));
        // The button's parent holds the copied flag. It is set by the click and clears by itself,
        // for which the test waits up to 5 seconds.
        QObject* block = button->parentItem();
        QVERIFY(block->property("copied").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!block->property("copied").toBool(), 5000);
    }
};

// The view and the clipboard need a full GUI application, which this macro makes.
QTEST_MAIN(TestMarkdownModel)
#include "tst_markdownmodel.moc"
