/*
 * Turns a declared menu tree into a checked one, then serves it for drawing, for activation by key
 * and for keyboard shortcuts. layout() gives entries with titles and accelerator text; build()
 * validates them and fills in their key sequences, and ApplicationMenu keeps the result. A tree
 * that skipped build() would show no shortcuts and match none. A chosen entry and a matched
 * shortcut both go through activate(), which hands custom entries to one handler by id and
 * standard ones to another by item; until those handlers are set, activation does nothing.
 */
#include "host/ApplicationMenu.h"

#include "ui/common/VariantList.h"
#include "ui/storage/AppConfig.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSet>
#include <QWindow>

namespace AppMenu {

// Fixed when the program is built. layout() takes the platform as an argument instead of asking
// here, so either platform's tree can be made on both.
Platform currentPlatform()
{
#ifdef Q_OS_MACOS
    return Platform::MacOS;
#else
    return Platform::Other;
#endif
}

namespace {

// The accelerator stays plain text at this point; build() parses it into keys and reports a bad
// one. An empty one means no shortcut.
MenuEntry custom(const QString& id, const QString& title, const QString& accelerator = {})
{
    MenuEntry e;
    e.kind = MenuEntry::Kind::Custom;
    e.id = id;
    e.title = title;
    e.accelerator = accelerator;
    return e;
}

// Only the title is set here; the keys come from standardKeys() when build() runs.
MenuEntry standard(StandardItem item)
{
    MenuEntry e;
    e.kind = MenuEntry::Kind::Standard;
    e.standard = item;
    e.title = standardTitle(item);
    return e;
}

// Sets nothing, so it depends on the default kind of a MenuEntry being Separator.
MenuEntry separator()
{
    return MenuEntry{};
}

} // namespace

// The ids given to custom entries are what the handler receives, so changing one here means
// changing whoever handles it. The order of menus and entries is the order drawn() reports.
MenuTree layout(Platform platform)
{
    const bool mac = platform == Platform::MacOS;
    const QString product = QString::fromLatin1(AppConfig::productName);

    Submenu app{product, {}};
    app.entries << standard(StandardItem::About) << separator()
                << custom(QStringLiteral("settings"), QStringLiteral("Settings..."),
                          QStringLiteral("CmdOrCtrl+,"))
                << separator();
    // The block brings its own closing separator, so Quit follows exactly one separator with or
    // without it.
    if (mac) {
        app.entries << standard(StandardItem::Services) << separator()
                    << standard(StandardItem::Hide) << standard(StandardItem::HideOthers)
                    << standard(StandardItem::ShowAll) << separator();
    }
    app.entries << standard(StandardItem::Quit);

    Submenu edit{QStringLiteral("Edit"), {}};
    edit.entries << standard(StandardItem::Undo) << standard(StandardItem::Redo) << separator()
                 << standard(StandardItem::Cut) << standard(StandardItem::Copy)
                 << standard(StandardItem::Paste) << standard(StandardItem::SelectAll);

    Submenu window{QStringLiteral("Window"), {}};
    window.entries << standard(StandardItem::CloseWindow) << standard(StandardItem::Minimize);

    Submenu help{QStringLiteral("Help"), {}};
    help.entries << custom(QStringLiteral("keyboard_shortcuts"),
                           QStringLiteral("Keyboard Shortcuts..."))
                 << separator()
                 << custom(QStringLiteral("website"), QStringLiteral("Orvan Website"));

    return {app, edit, window, help};
}

// Reads text such as "CmdOrCtrl+," by splitting it at the plus signs, replacing the modifier words
// and joining it again, here to "Ctrl+,", which Qt then parses. Failures quote the accelerator as
// it was given, not the rewritten text.
Result<QKeySequence> parseAccelerator(const QString& accelerator)
{
    QString text = accelerator.trimmed();
    // Ctrl is ⌘ on macOS in Qt's key sequences, so one spelling serves both platforms.
    static const char* const commandWords[] = {
        "CmdOrCtrl", "CommandOrControl", "Cmd", "Command", "Super", "Meta"};
    QStringList parts = text.split(QLatin1Char('+'));
    // "Ctrl++" splits into an empty last part: that part is the plus key.
    if (text.endsWith(QLatin1String("++"))) {
        // "Ctrl++" gives "Ctrl", "" and "": dropping the last and turning the one before it into
        // "+" leaves "Ctrl" and "+", which join back to "Ctrl++".
        parts.removeLast();
        parts.last() = QStringLiteral("+");
    }
    for (QString& part : parts) {
        // Whole parts are compared, ignoring case. Going on after a match is harmless, as "Ctrl"
        // is not itself one of the words.
        for (const char* word : commandWords) {
            if (part.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
                part = QStringLiteral("Ctrl");
        }
        if (part.compare(QLatin1String("Option"), Qt::CaseInsensitive) == 0)
            part = QStringLiteral("Alt");
    }
    // An empty part still here means a key or modifier is missing, as in "Ctrl+" or "Ctrl++K". The
    // plus key has already been put in its place above, so it is not caught by this.
    if (text.isEmpty() || parts.contains(QString()))
        return Failure{QStringLiteral("Invalid accelerator \"%1\"").arg(accelerator)};
    const QKeySequence keys =
        QKeySequence::fromString(parts.join(QLatin1Char('+')), QKeySequence::PortableText);
    // Qt also reads sequences of several presses, such as "Ctrl+K, Ctrl+C"; a menu entry takes a
    // single one, so a count of 2 is refused. The emptiness check has to come before keys[0].
    if (keys.isEmpty() || keys.count() != 1 || keys[0].key() == Qt::Key_unknown)
        return Failure{QStringLiteral("Invalid accelerator \"%1\"").arg(accelerator)};
    return keys;
}

QString standardTitle(StandardItem item)
{
    const QString product = QString::fromLatin1(AppConfig::productName);
    switch (item) {
    case StandardItem::About:
        return QStringLiteral("About %1").arg(product);
    case StandardItem::Services:
        return QStringLiteral("Services");
    case StandardItem::Hide:
        return QStringLiteral("Hide %1").arg(product);
    case StandardItem::HideOthers:
        return QStringLiteral("Hide Others");
    case StandardItem::ShowAll:
        return QStringLiteral("Show All");
    case StandardItem::Quit:
        return QStringLiteral("Quit %1").arg(product);
    case StandardItem::Undo:
        return QStringLiteral("Undo");
    case StandardItem::Redo:
        return QStringLiteral("Redo");
    case StandardItem::Cut:
        return QStringLiteral("Cut");
    case StandardItem::Copy:
        return QStringLiteral("Copy");
    case StandardItem::Paste:
        return QStringLiteral("Paste");
    case StandardItem::SelectAll:
        return QStringLiteral("Select All");
    case StandardItem::CloseWindow:
        return QStringLiteral("Close Window");
    case StandardItem::Minimize:
        return QStringLiteral("Minimize");
    }
    // Reached only by a value outside the cases above. Without a default case, a compiler can warn
    // when a new item is not handled.
    return {};
}

// An empty sequence means no shortcut: triggerShortcut() passes over such an entry.
QKeySequence standardKeys(StandardItem item)
{
    switch (item) {
    case StandardItem::About:
    case StandardItem::Services:
    case StandardItem::ShowAll:
        return {};
    case StandardItem::Hide:
        return QKeySequence(Qt::CTRL | Qt::Key_H);
    case StandardItem::HideOthers:
        return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H);
    case StandardItem::Quit:
        return QKeySequence(Qt::CTRL | Qt::Key_Q);
    case StandardItem::Undo:
        return QKeySequence(Qt::CTRL | Qt::Key_Z);
    case StandardItem::Redo:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    case StandardItem::Cut:
        return QKeySequence(Qt::CTRL | Qt::Key_X);
    case StandardItem::Copy:
        return QKeySequence(Qt::CTRL | Qt::Key_C);
    case StandardItem::Paste:
        return QKeySequence(Qt::CTRL | Qt::Key_V);
    case StandardItem::SelectAll:
        return QKeySequence(Qt::CTRL | Qt::Key_A);
    case StandardItem::CloseWindow:
        return QKeySequence(Qt::CTRL | Qt::Key_W);
    case StandardItem::Minimize:
        return QKeySequence(Qt::CTRL | Qt::Key_M);
    }
    return {};
}

// These names end up in the keys that keyOf() makes, so they must differ from each other: with a
// shared name, activate() would run whichever item comes first.
QString standardName(StandardItem item)
{
    switch (item) {
    case StandardItem::About:
        return QStringLiteral("about");
    case StandardItem::Services:
        return QStringLiteral("services");
    case StandardItem::Hide:
        return QStringLiteral("hide");
    case StandardItem::HideOthers:
        return QStringLiteral("hideOthers");
    case StandardItem::ShowAll:
        return QStringLiteral("showAll");
    case StandardItem::Quit:
        return QStringLiteral("quit");
    case StandardItem::Undo:
        return QStringLiteral("undo");
    case StandardItem::Redo:
        return QStringLiteral("redo");
    case StandardItem::Cut:
        return QStringLiteral("cut");
    case StandardItem::Copy:
        return QStringLiteral("copy");
    case StandardItem::Paste:
        return QStringLiteral("paste");
    case StandardItem::SelectAll:
        return QStringLiteral("selectAll");
    case StandardItem::CloseWindow:
        return QStringLiteral("closeWindow");
    case StandardItem::Minimize:
        return QStringLiteral("minimize");
    }
    return {};
}

// Works on its own copy of the tree and stops at the first problem, so a caller gets either a
// fully checked tree or an error, never a half-filled one.
Result<MenuTree> build(MenuTree menus)
{
    // Shared by all submenus, because activate() searches the whole tree by id and stops at the
    // first match; a second entry with the same id could never be reached.
    QSet<QString> ids;
    for (Submenu& menu : menus) {
        if (menu.title.isEmpty())
            return Failure{QStringLiteral("A submenu has no title")};
        for (MenuEntry& entry : menu.entries) {
            switch (entry.kind) {
            case MenuEntry::Kind::Separator:
                break;
            case MenuEntry::Kind::Standard:
                entry.keys = standardKeys(entry.standard);
                break;
            case MenuEntry::Kind::Custom: {
                if (entry.id.isEmpty())
                    return Failure{QStringLiteral("The menu entry \"%1\" in \"%2\" has no id")
                                       .arg(entry.title, menu.title)};
                if (entry.title.isEmpty())
                    return Failure{
                        QStringLiteral("The menu entry \"%1\" has no title").arg(entry.id)};
                if (ids.contains(entry.id))
                    return Failure{
                        QStringLiteral("The menu entry id \"%1\" is used twice").arg(entry.id)};
                ids.insert(entry.id);
                if (!entry.accelerator.isEmpty()) {
                    auto keys = parseAccelerator(entry.accelerator);
                    if (!keys)
                        return Failure{QStringLiteral("The menu entry \"%1\": %2")
                                           .arg(entry.id, keys.error())};
                    entry.keys = keys.value();
                }
                break;
            }
            }
        }
    }
    return menus;
}

} // namespace AppMenu

namespace {

// The prefix keeps the two kinds apart: a custom entry with id "copy" has the key "copy", the
// standard item "standard:copy". Callers must rule out separators first, since one would get the
// key of whatever its unused standard field holds.
QString keyOf(const MenuEntry& entry)
{
    return entry.kind == MenuEntry::Kind::Custom
               ? entry.id
               : QStringLiteral("standard:") + AppMenu::standardName(entry.standard);
}

// Window items act wherever the focus is; editing keys belong to the focused text field.
bool appHandlesKeys(const MenuEntry& entry)
{
    if (entry.kind == MenuEntry::Kind::Custom)
        return true;
    // Hide and HideOthers have keys as well but are not taken here; like the editing keys, their
    // presses pass on.
    return entry.kind == MenuEntry::Kind::Standard &&
           (entry.standard == StandardItem::Quit || entry.standard == StandardItem::CloseWindow ||
            entry.standard == StandardItem::Minimize);
}

} // namespace

QVariantList AppMenu::DrawnMenu::entryList() const
{
    return variantList(entries);
}

ApplicationMenu::ApplicationMenu(MenuTree built, QObject* parent)
    : QObject(parent)
    , m_menus(std::move(built))
{
}

// Builds a new snapshot on each call, so later changes to the tree do not show in a list already
// handed out. A separator carries only its kind; for other entries, the key is what activate()
// expects back.
QList<AppMenu::DrawnMenu> ApplicationMenu::drawn() const
{
    QList<AppMenu::DrawnMenu> out;
    for (const Submenu& menu : m_menus) {
        AppMenu::DrawnMenu drawn{menu.title, {}};
        for (const MenuEntry& entry : menu.entries) {
            AppMenu::DrawnEntry e;
            if (entry.kind == MenuEntry::Kind::Separator) {
                e.kind = QStringLiteral("separator");
            } else {
                e.kind = entry.kind == MenuEntry::Kind::Custom ? QStringLiteral("custom")
                                                               : QStringLiteral("standard");
                e.key = keyOf(entry);
                e.title = entry.title;
                // NativeText is for display: Ctrl+Q reads as ⌘Q on macOS. Empty keys give an empty
                // text.
                e.shortcut = entry.keys.toString(QKeySequence::NativeText);
                e.enabled = entry.enabled;
            }
            drawn.entries.append(std::move(e));
        }
        out.append(std::move(drawn));
    }
    return out;
}

QVariantList ApplicationMenu::menus() const
{
    return variantList(drawn());
}

// An unknown key or a disabled entry is ignored without a report.
void ApplicationMenu::activate(const QString& key)
{
    for (const Submenu& menu : m_menus) {
        for (const MenuEntry& entry : menu.entries) {
            // The separator test comes first so that keyOf() is not asked about one.
            if (entry.kind == MenuEntry::Kind::Separator || keyOf(entry) != key || !entry.enabled)
                continue;
            if (entry.kind == MenuEntry::Kind::Custom) {
                if (m_handler)
                    m_handler(entry.id);
            } else if (m_standardHandler) {
                m_standardHandler(entry.standard);
            }
            return;
        }
    }
}

// Replaces the earlier handler; an empty function turns custom entries off.
void ApplicationMenu::setHandler(std::function<void(const QString&)> handler)
{
    m_handler = std::move(handler);
}

void ApplicationMenu::setStandardHandler(std::function<void(StandardItem)> handler)
{
    m_standardHandler = std::move(handler);
}

// True means the keys belong to an enabled entry, even if no handler is set to act on it. False
// lets the caller pass the press on, which is also what happens for a disabled entry.
bool ApplicationMenu::triggerShortcut(const QKeySequence& keys)
{
    if (keys.isEmpty())
        return false;
    for (const Submenu& menu : m_menus) {
        for (const MenuEntry& entry : menu.entries) {
            // Only an exact match counts, so Ctrl+Shift+Q does not set off Quit's Ctrl+Q.
            if (appHandlesKeys(entry) && entry.enabled && !entry.keys.isEmpty() &&
                entry.keys.matches(keys) == QKeySequence::ExactMatch) {
                activate(keyOf(entry));
                return true;
            }
        }
    }
    return false;
}

// Filters events of the whole application, so the application object must exist by now.
// AppInstance::start() calls this only when installNativeMenu() yields false. Qt drops the filter
// when this object is destroyed.
void ApplicationMenu::installShortcutFilter()
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool ApplicationMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Key presses reach the window before any item, so the accelerators work from every window,
    // whatever has the focus inside it.
    if (event->type() == QEvent::KeyPress && qobject_cast<QWindow*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Other flags, such as the one for keypad keys, are left out, since the entries' sequences
        // do not carry them and the exact match would fail.
        const Qt::KeyboardModifiers mods =
            key->modifiers() &
            (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
        // Returning true ends the event here, so the focused item never sees it. Ctrl+W is taken
        // this way, while Ctrl+C finds no entry the app handles itself and goes on to the text
        // field.
        if (key->key() != 0 && key->key() != Qt::Key_unknown &&
            triggerShortcut(QKeySequence(QKeyCombination(mods, Qt::Key(key->key())))))
            return true;
    }
    return QObject::eventFilter(watched, event);
}
