/*
 * Runs the window shell, the application menu, its actions and the message dialogs together with
 * real QML windows. For each test init() builds a new engine, menu, shell and actions; the test
 * then opens windows through the shell or by activating menu entries, and looks into their QML
 * with rootView() and evaluate(). Web addresses are recorded in m_opened instead of being opened.
 * Several tests wait for focus to move, so they need a platform that lets a window become active
 * on request.
 */
#include "host/ApplicationMenu.h"
#include "host/Dialogs.h"
#include "host/MenuActions.h"
#include "host/ShellBridge.h"
#include "host/WindowShell.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

// The plugin is linked statically, and this reference registers it so that the engine can find its
// QML module.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

// The view sits inside a loader with the object name "rootView". The result is null both when
// there is no such child and when the loader holds no item.
QQuickItem* rootView(QQuickWindow* window)
{
    auto* loader = window->findChild<QQuickItem*>("rootView");
    return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
}

// Evaluates in the item's own QML context, so names such as `shell` resolve as they do for that
// view. A failing script does not throw here: `error` receives its description, or an empty string
// on success.
QVariant evaluate(QQuickItem* scope, const QString& script, QString* error = nullptr)
{
    QQmlExpression expression(qmlContext(scope), scope, script);
    const QVariant result = expression.evaluate();
    if (error)
        *error = expression.hasError() ? expression.error().description() : QString();
    return result;
}

} // namespace

class TestWindowShell : public QObject {
    Q_OBJECT

    QQmlEngine* m_engine = nullptr;
    ApplicationMenu* m_menu = nullptr;
    WindowShell* m_shell = nullptr;
    MenuActions* m_actions = nullptr;
    QList<QUrl> m_opened;

    // Every test that needs the main window starts here. A failed creation aborts the whole run,
    // since nothing after it could work, while a window that is merely not exposed only gives a
    // warning.
    QQuickWindow* openMain()
    {
        auto created = m_shell->create(Windows::main());
        if (!created)
            qFatal("%s", qPrintable(created.error()));
        if (!QTest::qWaitForWindowExposed(created.value()))
            qWarning("the main window was not exposed");
        return created.value();
    }

private Q_SLOTS:
    void init()
    {
        m_engine = new QQmlEngine;
        m_engine->addImportPath("qrc:/");
        // The layout is fixed to one platform, so the expected menus do not depend on where the
        // test runs.
        auto built = AppMenu::build(AppMenu::layout(AppMenu::Platform::Other));
        QVERIFY(built.ok());
        m_menu = new ApplicationMenu(built.value());
        ShellFacilities facilities;
        // Stands in for the browser: it records the address and reports success.
        facilities.openUrl = [this](const QUrl& url) {
            m_opened << url;
            return true;
        };
        facilities.appMenu = m_menu;
        m_shell = new WindowShell(m_engine, facilities);
        m_actions = new MenuActions(m_shell, QUrl("https://orvan.dev"), facilities.openUrl);
        m_actions->attach(m_menu);
        m_menu->installShortcutFilter();
        // One test object serves all tests, so addresses would otherwise carry over from the one
        // before.
        m_opened.clear();
    }

    void cleanup()
    {
        // Reverse order of creation: the actions were given the shell, and the shell was given the
        // menu and the engine, so each user goes before what it uses.
        delete m_actions;
        delete m_shell;
        delete m_menu;
        delete m_engine;
        // Objects queued with deleteLater() would otherwise wait for a later event loop and live
        // on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void mainWindowAsConfigured()
    {
        QQuickWindow* window = openMain();
        QCOMPARE(window->title(), QString("Orvan"));
        QCOMPARE(window->size(), QSize(1200, 800));
        QCOMPARE(window->minimumSize(), QSize(800, 500));
        QCOMPARE(window->color(), QColor("#09090b"));
        QCOMPARE(window->flags() & Qt::FramelessWindowHint, Qt::WindowFlags());
        QQuickItem* view = rootView(window);
        QVERIFY(view);
        QCOMPARE(view->objectName(), QString("mainView"));

        // The menu bar carries the four menus in order.
        auto* bar = qvariant_cast<QQuickItem*>(window->property("menuBar"));
        QVERIFY(bar);
        QCOMPARE(bar->objectName(), QString("appMenuBar"));
        QCOMPARE(bar->property("count").toInt(), 4);
        QStringList titles;
        // menuAt() is resolved on the bar itself, because the bar is the scope object of the
        // expression.
        for (int i = 0; i < 4; ++i)
            titles << evaluate(bar, QString("menuAt(%1).title").arg(i)).toString();
        QCOMPARE(titles, (QStringList{"Orvan", "Edit", "Window", "Help"}));
    }

    void auxiliaryWindows_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("view");

        QTest::newRow("settings") << "settings"
                                  << "settings"
                                  << "Settings" << QSize(640, 400) << "settingsView";
        // The menu id is written with an underscore and the window label with a hyphen, so the two
        // columns cannot be merged.
        QTest::newRow("keyboard shortcuts")
            << "keyboard_shortcuts"
            << "keyboard-shortcuts"
            << "Keyboard Shortcuts" << QSize(480, 500) << "keyboardShortcutsView";
    }

    // Choosing the entry twice gives one window, in front both times.
    void auxiliaryWindows()
    {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(QString, title);
        QFETCH(QSize, size);
        QFETCH(QString, view);

        QQuickWindow* main = openMain();
        m_menu->activate(id);
        QQuickWindow* window = m_shell->find(label);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), title);
        QCOMPARE(window->size(), size);
        QCOMPARE(window->color(), QColor("#09090b"));
        QCOMPARE(rootView(window)->objectName(), view);
        QVERIFY(!qvariant_cast<QQuickItem*>(window->property("menuBar"))); // the menu is main's
        // Focus changes arrive through the event loop, so they are polled for instead of compared
        // at once.
        QTRY_COMPARE(QGuiApplication::focusWindow(), window);

        // Focus goes back to main first. Otherwise the last check would pass even if the second
        // activation did nothing.
        main->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), main);
        m_menu->activate(id);
        QCOMPARE(m_shell->find(label), window);
        // Main and the one auxiliary window; a duplicate would make it three.
        QCOMPARE(m_shell->labels().size(), 2);
        QTRY_COMPARE(QGuiApplication::focusWindow(), window);
    }

    // Ctrl+, works from any window, also once the main window is gone, and a closed settings
    // window comes back new.
    void settingsShortcutFromAnyWindow()
    {
        QQuickWindow* main = openMain();
        QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
        QQuickWindow* settings = m_shell->find("settings");
        QVERIFY(settings);
        // With settings already open, the second press must not add a window, so the count stays
        // at two.
        QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(m_shell->labels().size(), 2);

        m_menu->activate("keyboard_shortcuts");
        QQuickWindow* shortcuts = m_shell->find("keyboard-shortcuts");
        QVERIFY(shortcuts);

        QSignalSpy closing(m_shell, &WindowShell::closeRequested);
        QVERIFY(m_shell->close("main").ok());
        QVERIFY(m_shell->close("settings").ok());
        // One notice for each of the two closes, in contrast to destroy(), which gives none.
        QCOMPARE(closing.size(), 2);
        QVERIFY(!m_shell->find("main"));
        QVERIFY(!m_shell->find("settings"));

        QTest::keyClick(shortcuts, Qt::Key_Comma, Qt::ControlModifier);
        QQuickWindow* again = m_shell->find("settings");
        QVERIFY(again);
        QVERIFY(QTest::qWaitForWindowExposed(again));
        // Three windows were open and two were closed, which left the shortcuts window; the new
        // settings window makes two again.
        QCOMPARE(m_shell->labels().size(), 2);
    }

    void websiteOpensInTheBrowser()
    {
        m_menu->activate("website");
        QCOMPARE(m_opened, QList<QUrl>{QUrl("https://orvan.dev")});
    }

    void windowKindsPickTheirViews_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("view");
        QTest::newRow("plan") << "plan"
                              << "planView";
        QTest::newRow("other") << "other"
                               << "mainView";
        QTest::newRow("none") << ""
                              << "mainView";
    }

    void windowKindsPickTheirViews()
    {
        QFETCH(QString, kind);
        QFETCH(QString, view);
        // The label starts with "plan-" in every row while the kind varies, so the rows show that
        // the view follows the kind and not the label. "other" and an empty kind both fall back to
        // the main view.
        WindowRequest request{"plan-x",        kind,           {{"sessionId", "x"}}, "T",
                              QSize(700, 800), QSize(400, 300)};
        auto window = m_shell->create(request);
        QVERIFY(window.ok());
        QCOMPARE(rootView(window.value())->objectName(), view);
        QCOMPARE(window.value()->minimumSize(), QSize(400, 300));
        // One window per label.
        auto twice = m_shell->create(request);
        // create() refuses a label in use, whereas activating a menu entry again brings the
        // existing window forward.
        QVERIFY(!twice.ok());
        QCOMPARE(twice.error(), QString("A window labelled \"plan-x\" already exists"));
    }

    void destroyGivesNoCloseNotice()
    {
        openMain();
        m_menu->activate("settings");
        QSignalSpy closing(m_shell, &WindowShell::closeRequested);
        QSignalSpy gone(m_shell, &WindowShell::windowDestroyed);
        QVERIFY(m_shell->destroy("settings").ok());
        QCOMPARE(closing.size(), 0);
        QCOMPARE(gone.size(), 1);
        QVERIFY(!m_shell->find("settings"));
        // Destroying a window that is already gone is reported as an error and leaves the rest
        // alone.
        QCOMPARE(m_shell->destroy("settings").error(),
                 QString("There is no window labelled \"settings\""));
    }

    // The app runs while any window is open and ends with the last one.
    void lastWindowClosedEndsTheApp()
    {
        QQuickWindow* main = openMain();
        m_menu->activate("settings");
        QQuickWindow* settings = m_shell->find("settings");
        bool settingsClosed = false;
        // The zero timer fires only once exec() is running, so the close happens inside the event
        // loop. Settings follows 200 ms later, which leaves time for a wrong exit after main
        // closes: exec() would then return with settingsClosed still false.
        QTimer::singleShot(0, this, [&] {
            main->close();
            QTimer::singleShot(200, this, [&] {
                settingsClosed = true;
                settings->close();
            });
        });
        // Turns a hang into a failure: if closing the last window does not end the loop, it exits
        // with 1 after ten seconds and the comparison with 0 fails.
        QTimer::singleShot(10000, this, [] { QCoreApplication::exit(1); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(settingsClosed); // closing the main window alone did not end it
        QVERIFY(m_shell->labels().isEmpty());
    }

    // A view's `shell` is its window's: the keyboard-shortcuts view may call nothing, the
    // settings view only the common set, the main view everything.
    void viewsGetTheirWindowsGrants()
    {
        QQuickWindow* main = openMain();
        m_menu->activate("keyboard_shortcuts");
        m_menu->activate("settings");

        QString error;
        QQuickItem* shortcutsView = rootView(m_shell->find("keyboard-shortcuts"));
        // Has to be set before the call that logs the warning. The pattern needs to match only
        // part of the message.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not allowed to use app.info"));
        evaluate(shortcutsView, "shell.appName()", &error);
        QVERIFY2(error.contains("The \"keyboard-shortcuts\" window is not allowed to use app.info"),
                 qPrintable(error));

        QQuickItem* settingsView = rootView(m_shell->find("settings"));
        QCOMPARE(evaluate(settingsView, "shell.appName()").toString(), QString("Orvan"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not allowed to use window.create"));
        evaluate(settingsView, "shell.createWindow({label: 'x'})", &error);
        QVERIFY2(error.contains("not allowed to use window.create"), qPrintable(error));

        QQuickItem* mainView = rootView(main);
        // Main's call is answered from the live shell, where the settings window opened above
        // exists.
        QVERIFY(evaluate(mainView, "shell.windowExists('settings')").toBool());
    }

    // The editing items act on the field that had the focus before the menu took it.
    void editItemsActOnTheFocusedField()
    {
        QQuickWindow* main = openMain();
        QVERIFY(QTest::qWaitForWindowActive(main));
        QQuickItem* view = rootView(main);
        // One component makes both fields, so both start with 'hello'; the target is emptied so
        // that text found there later must have been pasted.
        QQmlComponent component(m_engine);
        component.setData("import QtQuick.Controls.Basic\nTextField { text: 'hello' }", QUrl());
        auto* source = qobject_cast<QQuickItem*>(component.create(qmlContext(view)));
        auto* target = qobject_cast<QQuickItem*>(component.create(qmlContext(view)));
        QVERIFY(source && target);
        // Joins the field to the window's item tree, without which it could not take focus there.
        // A parent item does not own its child, hence the deletes at the end.
        source->setParentItem(view);
        target->setParentItem(view);
        target->setProperty("text", QString());

        source->forceActiveFocus();
        view->forceActiveFocus(); // as an open menu would take it
        // Emptied so that 'hello' can only come from the copy below. The focus is on the view by
        // now, so selecting and copying must reach back to the source field.
        QGuiApplication::clipboard()->clear();
        m_menu->activate("standard:selectAll");
        m_menu->activate("standard:copy");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("hello"));

        target->forceActiveFocus();
        m_menu->activate("standard:paste");
        QCOMPARE(target->property("text").toString(), QString("hello"));
        // Undo takes back the paste, which returns the target to its empty text.
        m_menu->activate("standard:undo");
        QCOMPARE(target->property("text").toString(), QString());
        delete source;
        delete target;
    }

    void confirmationWaitsForTheAnswer_data()
    {
        QTest::addColumn<int>("button"); // QMessageBox::StandardButton, or 0 for Escape
        QTest::addColumn<bool>("answer");
        QTest::newRow("OK") << int(QMessageBox::Ok) << true;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("Escape") << 0 << false;
    }

    void confirmationWaitsForTheAnswer()
    {
        QFETCH(int, button);
        QFETCH(bool, answer);
        // Optional, so that "not answered yet" can be told apart from the answer false.
        std::optional<bool> got;
        // The call returns while the dialog is still open, and the answer comes later through the
        // callback.
        QDialog* dialog = Dialogs::showMessage("Discard all changes?",
                                               {"Discard", "warning", Dialogs::Buttons::OkCancel},
                                               [&](bool ok) { got = ok; });
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(!got.has_value()); // nothing happens until the user answers
        if (button)
            box->button(QMessageBox::StandardButton(button))->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY(got.has_value());
        QCOMPARE(*got, answer);
    }
};

// Message boxes are widgets, so this needs the main that creates a QApplication.
QTEST_MAIN(TestWindowShell)
#include "tst_windowshell.moc"
