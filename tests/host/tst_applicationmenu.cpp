/*
 * Checks the application menu from its layout to its use. AppMenu::layout gives a plain tree for a
 * platform and AppMenu::build checks it and turns its accelerators into key sequences, or fails
 * with a text. ApplicationMenu takes the built tree and routes activations and shortcuts to one of
 * two handlers, and it also lists the menus for drawing. Most tests use the layout of the Other
 * platform, so they run the same on every system.
 */
#include "host/ApplicationMenu.h"

#include <QTest>

namespace {

// One line per entry: "title|id|shortcut" for custom, "std:<name>|shortcut", or "-".
QStringList describe(const Submenu& menu)
{
    QStringList out;
    for (const MenuEntry& e : menu.entries) {
        switch (e.kind) {
        case MenuEntry::Kind::Separator:
            out << "-";
            break;
        case MenuEntry::Kind::Custom:
            // Portable text writes the keys the same way on every system, so one expected list
            // serves wherever the test runs.
            out << e.title + "|" + e.id + "|" + e.keys.toString(QKeySequence::PortableText);
            break;
        case MenuEntry::Kind::Standard:
            out << "std:" + AppMenu::standardName(e.standard) + "|" +
                       e.keys.toString(QKeySequence::PortableText);
            break;
        }
    }
    return out;
}

MenuTree built(AppMenu::Platform platform)
{
    auto menu = AppMenu::build(AppMenu::layout(platform));
    // The QTest check macros return without a value and so do not fit a function that returns a
    // tree; a failed build ends the whole program instead.
    if (!menu)
        qFatal("menu did not build: %s", qPrintable(menu.error()));
    return menu.value();
}

} // namespace

class TestApplicationMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The index is the position of the top-level menu: 0 Orvan, 1 Edit, 2 Window, 3 Help. An
    // expected entry that ends in "|" has no shortcut.
    void entries_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("entries");

        const int mac = int(AppMenu::Platform::MacOS);
        const int other = int(AppMenu::Platform::Other);
        // Only this menu differs between the platforms: services, hide, hideOthers and showAll are
        // expected on macOS alone.
        QTest::newRow("Orvan on macOS") << mac << 0 << "Orvan"
                                        << QStringList{"std:about|",
                                                       "-",
                                                       "Settings...|settings|Ctrl+,",
                                                       "-",
                                                       "std:services|",
                                                       "-",
                                                       "std:hide|Ctrl+H",
                                                       "std:hideOthers|Ctrl+Alt+H",
                                                       "std:showAll|",
                                                       "-",
                                                       "std:quit|Ctrl+Q"};
        QTest::newRow("Orvan elsewhere")
            << other << 0 << "Orvan"
            << QStringList{"std:about|", "-", "Settings...|settings|Ctrl+,", "-",
                           "std:quit|Ctrl+Q"};
        // The other three menus must be the same on both platforms, so their rows come from one
        // loop, and the tag keeps the row names apart.
        for (int p : {mac, other}) {
            const char* tag = p == mac ? "macOS" : "elsewhere";
            QTest::addRow("Edit on %s", tag)
                << p << 1 << "Edit"
                << QStringList{"std:undo|Ctrl+Z",     "std:redo|Ctrl+Shift+Z", "-",
                               "std:cut|Ctrl+X",      "std:copy|Ctrl+C",       "std:paste|Ctrl+V",
                               "std:selectAll|Ctrl+A"};
            QTest::addRow("Window on %s", tag)
                << p << 2 << "Window"
                << QStringList{"std:closeWindow|Ctrl+W", "std:minimize|Ctrl+M"};
            QTest::addRow("Help on %s", tag)
                << p << 3 << "Help"
                << QStringList{"Keyboard Shortcuts...|keyboard_shortcuts|", "-",
                               "Orvan Website|website|"};
        }
    }

    void entries()
    {
        QFETCH(int, platform);
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        const MenuTree menu = built(AppMenu::Platform(platform));
        // The count is checked before indexing, so a missing menu fails the test instead of
        // reading past the end of the list.
        QCOMPARE(menu.size(), 4);
        QCOMPARE(menu[index].title, title);
        QCOMPARE(describe(menu[index]), entries);
    }

    void accelerators_data()
    {
        QTest::addColumn<QString>("accelerator");
        QTest::addColumn<QString>("keys"); // empty: refused

        QTest::newRow("CmdOrCtrl+,") << "CmdOrCtrl+,"
                                     << "Ctrl+,";
        QTest::newRow("CommandOrControl+Shift+T") << "CommandOrControl+Shift+T"
                                                  << "Ctrl+Shift+T";
        // Cmd becomes Ctrl and Option becomes Alt, the names Qt uses in portable text. By default
        // Qt's Ctrl stands for the Command key on macOS.
        QTest::newRow("Cmd+Option+I") << "Cmd+Option+I"
                                      << "Ctrl+Alt+I";
        // The last plus is the key itself. With a single plus, as in "dangling plus" below, no key
        // follows the separator and the text is refused.
        QTest::newRow("plus key") << "CmdOrCtrl++"
                                  << "Ctrl++";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("dangling plus") << "CmdOrCtrl+"
                                       << "";
        // Valid modifiers do not save an accelerator whose key has no known name.
        QTest::newRow("unknown key") << "CmdOrCtrl+Blah"
                                     << "";
        // A QKeySequence can hold several chords in a row, but a menu entry takes one, so the list
        // is refused.
        QTest::newRow("two chords") << "Ctrl+A, Ctrl+B"
                                    << "";
    }

    void accelerators()
    {
        QFETCH(QString, accelerator);
        QFETCH(QString, keys);
        const auto parsed = AppMenu::parseAccelerator(accelerator);
        // The result must succeed exactly when the row names keys. A refusal must quote the text
        // as it was given, so the empty row expects a pair of quotes with nothing between.
        QCOMPARE(parsed.ok(), !keys.isEmpty());
        if (parsed)
            QCOMPARE(parsed.value().toString(QKeySequence::PortableText), keys);
        else
            QCOMPARE(parsed.error(), QString("Invalid accelerator \"%1\"").arg(accelerator));
    }

    // The fault number selects the matching case in brokenMenusFailWithText, so the two lists have
    // to be changed together.
    void brokenMenusFailWithText_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("bad accelerator")
            << 0 << "The menu entry \"settings\": Invalid accelerator \"CmdOrCtrl+Nope\"";
        QTest::newRow("duplicate id") << 1 << "The menu entry id \"website\" is used twice";
        QTest::newRow("missing id")
            << 2 << "The menu entry \"Orvan Website\" in \"Help\" has no id";
        QTest::newRow("untitled submenu") << 3 << "A submenu has no title";
    }

    void brokenMenusFailWithText()
    {
        QFETCH(int, fault);
        QFETCH(QString, error);
        // Each run starts from a fresh valid layout and breaks one thing, so the error can come
        // only from that change.
        MenuTree menu = AppMenu::layout(AppMenu::Platform::Other);
        switch (fault) {
        case 0:
            // Entry 2 is Settings, after about and a separator. The message puts the entry's id
            // before the parser's own text.
            menu[0].entries[2].accelerator = "CmdOrCtrl+Nope";
            break;
        case 1:
            // Keyboard Shortcuts takes the id that Orvan Website, entry 2 of the same menu,
            // already has. Custom ids are what the handler receives, so two equal ones could not
            // be told apart.
            menu[3].entries[0].id = "website";
            break;
        case 2:
            // With its id gone the entry can be named only by its title and its menu, and the
            // expected message does just that.
            menu[3].entries[2].id.clear();
            break;
        case 3:
            menu[1].title.clear();
            break;
        }
        const auto result = AppMenu::build(menu);
        QVERIFY(!result.ok());
        QCOMPARE(result.error(), error);
    }

    // The handler hears exactly the custom ids; standard items go to the standard handler.
    void activation()
    {
        ApplicationMenu menu(built(AppMenu::Platform::Other));
        QStringList heard;
        QList<StandardItem> standard;
        menu.setHandler([&](const QString& id) { heard << id; });
        menu.setStandardHandler([&](StandardItem item) { standard << item; });

        menu.activate("settings");
        menu.activate("website");
        menu.activate("keyboard_shortcuts");
        // The "standard:" prefix with an item's name reaches the standard handler as an enum
        // value, and the custom handler does not hear it.
        menu.activate("standard:copy");
        // An unknown id reaches neither handler, which the two exact lists below confirm.
        menu.activate("no-such-entry");
        QCOMPARE(heard, (QStringList{"settings", "website", "keyboard_shortcuts"}));
        QCOMPARE(standard, QList<StandardItem>{StandardItem::Copy});
    }

    void shortcuts_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("expected"); // what ran, or empty

        QTest::newRow("Ctrl+, opens settings")
            << QKeySequence(Qt::CTRL | Qt::Key_Comma) << "settings";
        QTest::newRow("Ctrl+Q quits") << QKeySequence(Qt::CTRL | Qt::Key_Q) << "standard:quit";
        QTest::newRow("Ctrl+W closes")
            << QKeySequence(Qt::CTRL | Qt::Key_W) << "standard:closeWindow";
        // Editing keys stay with the focused field, or they would act twice.
        QTest::newRow("Ctrl+C left to the field") << QKeySequence(Qt::CTRL | Qt::Key_C) << "";
        // Modifiers must match exactly: neither the bare comma nor the comma with Shift added may
        // open the settings.
        QTest::newRow("plain comma") << QKeySequence(Qt::Key_Comma) << "";
        QTest::newRow("Ctrl+Shift+,") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Comma) << "";
    }

    void shortcuts()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, expected);
        ApplicationMenu menu(built(AppMenu::Platform::Other));
        QString ran;
        // Both handlers write to the same string, with a prefix for standard items, so one
        // comparison shows what ran and by which way.
        menu.setHandler([&](const QString& id) { ran = id; });
        menu.setStandardHandler(
            [&](StandardItem item) { ran = "standard:" + AppMenu::standardName(item); });
        // The return value tells the caller whether the key was used, so it must be false whenever
        // nothing ran.
        QCOMPARE(menu.triggerShortcut(keys), !expected.isEmpty());
        QCOMPARE(ran, expected);
    }

    void menusForDrawing()
    {
        ApplicationMenu menu(built(AppMenu::Platform::Other));
        const QVariantList menus = menu.menus();
        QCOMPARE(menus.size(), 4);
        // The variant yields a copy, which is kept in a local because the reference to the
        // settings entry below points into it.
        const auto orvan = menus[0].value<AppMenu::DrawnMenu>();
        QCOMPARE(orvan.title, QString("Orvan"));
        const AppMenu::DrawnEntry& settings = orvan.entries[2];
        QCOMPARE(settings.kind, QString("custom"));
        QCOMPARE(settings.key, QString("settings"));
        QCOMPARE(settings.title, QString("Settings..."));
        // Drawn menus carry the shortcut in the system's own notation, unlike the portable text
        // compared elsewhere in these tests, so the expected value is computed instead of written
        // out.
        QCOMPARE(settings.shortcut,
                 QKeySequence(Qt::CTRL | Qt::Key_Comma).toString(QKeySequence::NativeText));
        QCOMPARE(orvan.entries[1].kind, QString("separator"));
    }
};

// Runs on a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestApplicationMenu)
#include "tst_applicationmenu.moc"
