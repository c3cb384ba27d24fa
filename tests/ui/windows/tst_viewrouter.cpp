/*
 * Checks how a window's address chooses its view: the kind is read from the "window" query
 * parameter, then mapped to an enum value and to a QML file. Both mappings get the same kind, so
 * they cannot drift apart unnoticed.
 */
#include "ui/windows/ViewRouter.h"

#include <QTest>

class TestViewRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void route_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<ViewRouter::View>("view");
        QTest::addColumn<QString>("file");

        QTest::newRow("no query") << "index.html" << ViewRouter::View::Main << "MainView.qml";
        QTest::newRow("settings") << "index.html?window=settings" << ViewRouter::View::Settings
                                  << "SettingsView.qml";
        // The extra parameter with its escaped slash must not disturb the reading of "window".
        QTest::newRow("plan") << "index.html?window=plan&sessionId=a%2Fb" << ViewRouter::View::Plan
                              << "PlanView.qml";
        QTest::newRow("keyboard-shortcuts")
            << "index.html?window=keyboard-shortcuts" << ViewRouter::View::KeyboardShortcuts
            << "KeyboardShortcutsView.qml";
        // An unknown, empty or wrongly capitalised kind falls back to the main view instead of
        // failing.
        QTest::newRow("other value")
            << "index.html?window=other" << ViewRouter::View::Main << "MainView.qml";
        QTest::newRow("empty value")
            << "index.html?window=" << ViewRouter::View::Main << "MainView.qml";
        QTest::newRow("case matters")
            << "index.html?window=Settings" << ViewRouter::View::Main << "MainView.qml";
    }

    void route()
    {
        QFETCH(QString, address);
        QFETCH(ViewRouter::View, view);
        QFETCH(QString, file);
        const QString kind = ViewRouter::kindOfAddress(QUrl(address));
        QCOMPARE(ViewRouter::route(kind), view);
        // Each row names only the file, as the views share one resource folder.
        QCOMPARE(ViewRouter::viewUrl(kind).toString(), "qrc:/Orvan/" + file);
    }
};

QTEST_GUILESS_MAIN(TestViewRouter)
#include "tst_viewrouter.moc"
