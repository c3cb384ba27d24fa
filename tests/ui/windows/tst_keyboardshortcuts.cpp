/*
 * Checks the search over the list of keyboard shortcuts at two levels. The table-driven tests call
 * the filter directly and compare its groups as one line of text. The last test loads the QML view
 * in a real window, types into its search field and reads the visible rows back from the item
 * tree.
 */
#include "support/QuickItems.h"
#include "ui/windows/KeyboardShortcuts.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// The QML module is linked in statically, so its plugin has to be imported by name for the engine
// to find it.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

// "Group: action, action | Group: ..." for compact expectations.
QString describe(const QList<KeyboardShortcuts::Group>& groups)
{
    QStringList parts;
    for (const auto& group : groups) {
        QStringList actions;
        for (const auto& row : group.rows)
            actions << row.action;
        parts << group.name + ": " + actions.join(", ");
    }
    // No groups at all gives an empty string, which is what the "nothing" row expects.
    return parts.join(" | ");
}

// Walks the visual tree depth first, so names come out in tree order with the prefix cut off. It
// appends to the list, so callers clear it before collecting again.
void collect(QQuickItem* item, const QString& prefix, QStringList& out)
{
    if (item->objectName().startsWith(prefix) && item->isVisible())
        out << item->objectName().mid(prefix.size());
    for (QQuickItem* child : item->childItems())
        collect(child, prefix, out);
}

} // namespace

class TestKeyboardShortcuts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("groups");

        const QString all = "Global: New session, Open settings, Jump to the next session that "
                            "needs you | "
                            "Session: Interrupt session, Cycle permission mode | "
                            "Input: Fill suggestion, Send message, New line";
        QTest::newRow("empty shows all") << "" << all;
        QTest::newRow("white space only shows all") << "   " << all;
        // "tab" is in neither action's text, so these two rows can only be found through their
        // keys.
        QTest::newRow("tab matches keys")
            << "tab"
            << "Session: Cycle permission mode | Input: Fill suggestion";
        // Outer spaces and letter case are ignored when matching.
        QTest::newRow("capitals and spaces") << "  ENTER "
                                             << "Input: Send message, New line";
        QTest::newRow("matches action text") << "settings"
                                             << "Global: Open settings";
#ifdef Q_OS_MACOS
        QTest::newRow("symbol in keys")
            << "⌘"
            << "Global: New session, Open settings, Jump to the next session that needs you";
#else
        QTest::newRow("modifier in keys")
            << "ctrl+"
            << "Global: New session, Open settings, Jump to the next session that needs you";
#endif
        // The search is one phrase, not separate words: "new s" finds "New session" but not "New
        // line".
        QTest::newRow("inner spaces are kept") << "new s"
                                               << "Global: New session";
        QTest::newRow("nothing") << "zzz"
                                 << "";
    }

    void filter()
    {
        QFETCH(QString, search);
        QFETCH(QString, groups);
        QCOMPARE(describe(KeyboardShortcuts::filter(search)), groups);
    }

    void noMatchKeepsTheSearchAsTyped()
    {
        // The message quotes the search untrimmed, although matching ignores the outer spaces.
        QCOMPARE(KeyboardShortcuts::noMatchText(" ZZZ "), QString("No shortcuts match \" ZZZ \""));
    }

    // The view takes the focus in its search field and narrows as the user types.
    void viewNarrowsWhileTyping()
    {
        QQuickView view;
        view.engine()->addImportPath("qrc:/");
        view.setSource(QUrl("qrc:/Orvan/KeyboardShortcutsView.qml"));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.resize(480, 500);
        view.show();
        // Key events reach the search field only once the window is active and the field has
        // focus, so both are awaited before typing.
        QVERIFY(QTest::qWaitForWindowActive(&view));

        QQuickItem* search = QuickItems::find(view.rootObject(), "shortcutSearch");
        QVERIFY(search);
        QTRY_VERIFY(search->hasActiveFocus());

        QStringList rows;
        collect(view.rootObject(), "shortcutRow:", rows);
        // All shortcuts are shown at first: 3 global, 2 session and 3 input rows.
        QCOMPARE(rows.size(), 8);

        for (QChar c : QString("tab"))
            QTest::keyClick(&view, c.toLatin1());
        rows.clear();
        collect(view.rootObject(), "shortcutRow:", rows);
        // The rows are read straight after the last key, with no waiting, so the view has to
        // narrow as part of handling the key.
        QCOMPARE(rows, (QStringList{"Cycle permission mode", "Fill suggestion"}));

        // One Backspace for each letter of "tab", otherwise the search would become "tabzzz".
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&view, Qt::Key_Backspace);
        for (QChar c : QString("zzz"))
            QTest::keyClick(&view, c.toLatin1());
        rows.clear();
        collect(view.rootObject(), "shortcutRow:", rows);
        QVERIFY(rows.isEmpty());
        QQuickItem* none = QuickItems::find(view.rootObject(), "noShortcutsMatch");
        QVERIFY(none && none->isVisible());
        QCOMPARE(none->property("text").toString(), QString("No shortcuts match \"zzz\""));
    }
};

// Showing a QQuickView needs a GUI application, which this macro creates.
QTEST_MAIN(TestKeyboardShortcuts)
#include "tst_keyboardshortcuts.moc"
