/*
 * Loads a small QML window with a status badge, a context menu and a modal dialog, and works the
 * menu and dialog with mouse and keyboard. init() builds a new engine and window before each test
 * function and data row, and cleanup() deletes them, so the counters in the window start at zero.
 * C++ reaches the objects through the window's alias properties or by item name, and learns from
 * the counters which menu entries ran. Opening and closing are waited for with the QTRY macros,
 * since they need not finish within the call that starts them.
 */
#include "support/QuickItems.h"
#include "ui/common/Theme.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// Pulls the statically linked plugin of the QML module into this program, so that `import Orvan`
// in the fixture can be resolved.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

// The aliases are there because QML ids cannot be reached from C++. The handlers leave different
// traces: Rename adds 1 to `renamed`, the disabled entry would add 100, so the number tells which
// of them ran.
const char* const fixture = R"(
import QtQuick
import QtQuick.Controls.Basic
import Orvan

ApplicationWindow {
    width: 800
    height: 600
    visible: true
    property int renamed: 0
    property int archived: 0
    property int closings: 0
    property alias menu: menu
    property alias dialog: dialog
    property alias badge: badge

    StatusBadge { id: badge; x: 20; y: 20 }

    ContextMenu {
        id: menu
        onClosed: closings++
        items: [
            { label: "Rename", onClick: function() { renamed++ } },
            { label: "Disabled", disabled: true, onClick: function() { renamed += 100 } },
            { separator: true },
            { label: "Archive", danger: true, onClick: function() { archived++ } }
        ]
    }

    ModalDialog {
        id: dialog
        title: "New Session"
        Text { text: "body" }
    }
}
)";

} // namespace

class TestSmallViews : public QObject {
    Q_OBJECT

    QQmlEngine* m_engine = nullptr;
    QQuickWindow* m_window = nullptr;

    // Null if the window has no such property or it holds no QObject. The type is QObject because
    // popups in Qt Quick Controls are not items.
    QObject* prop(const char* name) { return qvariant_cast<QObject*>(m_window->property(name)); }

    QQuickItem* find(const QString& name)
    {
        // The window's root item holds the popups' overlay too.
        return QuickItems::find(m_window->contentItem(), name);
    }

    // The position is set before open(), so the menu opens with it. `opened` turns true only when
    // the enter transition has ended, so a click that follows meets a menu at rest.
    void openMenuAt(qreal x, qreal y)
    {
        QObject* menu = prop("menu");
        menu->setProperty("atX", x);
        menu->setProperty("atY", y);
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("opened").toBool());
    }

private Q_SLOTS:
    void init()
    {
        m_engine = new QQmlEngine;
        m_engine->addImportPath("qrc:/");
        QQmlComponent component(m_engine);
        // The text comes from `fixture`; the URL only names it in error messages and serves as
        // base for relative URLs.
        component.setData(fixture, QUrl("qrc:/test/Fixture.qml"));
        m_window = qobject_cast<QQuickWindow*>(component.create());
        // Null after a QML error, and also if the root object is not a window.
        QVERIFY2(m_window, qPrintable(component.errorString()));
        // The mouse and key events go to this window, so it has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup()
    {
        // The window goes first: its QML objects still need the engine.
        delete m_window;
        delete m_engine;
    }

    void menuNearTheCornerEndsInsideTheWindow()
    {
        openMenuAt(790, 590);
        QObject* menu = prop("menu");
        // Measured, since only a least width of 180 is fixed. At exactly 180, x would be 800 - 180
        // - 8 = 612.
        const qreal w = menu->property("width").toReal();
        const qreal h = menu->property("height").toReal();
        QVERIFY(w >= 180);
        QCOMPARE(menu->property("x").toReal(), 800 - w - 8);
        QCOMPARE(menu->property("y").toReal(), 600 - h - 8);
    }

    void choosingAnEntryRunsItThenCloses()
    {
        openMenuAt(100, 100);
        QQuickItem* rename = find("contextMenuEntry:Rename");
        QVERIFY(rename);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QuickItems::centreOf(rename));
        // Read without waiting: the entry's handler must have run by the time the click returns,
        // whereas closing may take longer.
        QCOMPARE(m_window->property("renamed").toInt(), 1);
        QTRY_VERIFY(!prop("menu")->property("visible").toBool());
        QCOMPARE(m_window->property("closings").toInt(), 1);
    }

    void disabledEntryIsInert()
    {
        openMenuAt(100, 100);
        QQuickItem* disabled = find("contextMenuEntry:Disabled");
        QVERIFY(disabled);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QuickItems::centreOf(disabled));
        // Would be 100 had the disabled entry run.
        QCOMPARE(m_window->property("renamed").toInt(), 0);
        QVERIFY(prop("menu")->property("opened").toBool());
    }

    void menuClosesWithoutAChoice_data()
    {
        QTest::addColumn<int>("how"); // 0 click outside, 1 right-click outside, 2 Escape
        QTest::newRow("click outside") << 0;
        QTest::newRow("right-click outside") << 1;
        QTest::newRow("Escape") << 2;
    }

    void menuClosesWithoutAChoice()
    {
        QFETCH(int, how);
        openMenuAt(100, 100);
        if (how == 2)
            QTest::keyClick(m_window, Qt::Key_Escape);
        else
            QTest::mouseClick(m_window, how == 0 ? Qt::LeftButton : Qt::RightButton, {},
                              QPoint(700, 500));
        QTRY_VERIFY(!prop("menu")->property("visible").toBool());
        QCOMPARE(m_window->property("renamed").toInt(), 0);
        QCOMPARE(m_window->property("archived").toInt(), 0);
        // Exactly one: a menu that reported the same dismissal twice would fail here.
        QCOMPARE(m_window->property("closings").toInt(), 1);
    }

    void dialogWidthFollowsTheWindow()
    {
        QObject* dialog = prop("dialog");
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("width").toReal(), 512.0);
        // 800 - 32 = 768 is over the limit of 512, while 400 - 32 = 368 is under it. The new size
        // may arrive through the event loop, so the next check waits.
        m_window->resize(400, 600);
        QTRY_COMPARE(dialog->property("width").toReal(), 368.0);
    }

    void dialogCloses_data()
    {
        QTest::addColumn<int>("how"); // 0 backdrop, 1 the × button, 2 Escape
        QTest::newRow("backdrop") << 0;
        QTest::newRow("close button") << 1;
        QTest::newRow("Escape") << 2;
    }

    void dialogCloses()
    {
        QFETCH(int, how);
        QObject* dialog = prop("dialog");
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        if (how == 0) {
            // Close to the window's corner, to hit the backdrop and not the panel.
            QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(5, 5));
        } else if (how == 1) {
            QQuickItem* close = find("modalClose");
            QVERIFY(close);
            QTest::mouseClick(m_window, Qt::LeftButton, {}, QuickItems::centreOf(close));
        } else {
            QTest::keyClick(m_window, Qt::Key_Escape);
        }
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    void badgeShowsTheStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("dot");
        QTest::newRow("running spins") << "running" << false;
        QTest::newRow("waiting is a dot") << "waiting_permission" << true;
    }

    void badgeShowsTheStatus()
    {
        QFETCH(QString, status);
        QFETCH(bool, dot);
        QObject* badge = prop("badge");
        badge->setProperty("status", status);
        QQuickItem* dotItem = find("statusDot");
        // The dot has to exist in both cases: while the badge spins it is hidden, not absent.
        QVERIFY(dotItem);
        QCOMPARE(dotItem->isVisible(), dot);
        if (dot)
            QCOMPARE(dotItem->property("color").value<QColor>(),
                     Theme::color(Theme::Color::Warning));
        // Spinner or dot, the badge keeps its size: the name beside it does not move.
        QCOMPARE(qobject_cast<QQuickItem*>(badge)->implicitWidth(), 12.0);
    }
};

QTEST_MAIN(TestSmallViews)
#include "tst_smallviews.moc"
