#pragma once

#include "common/Result.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>

// Items whose titles, shortcuts and effects come from the system.
enum class StandardItem {
    About,
    Services,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    CloseWindow,
    Minimize,
};

struct MenuEntry {
    enum class Kind { Custom, Standard, Separator };
    Kind kind = Kind::Separator;
    QString id;          // custom entries: what the menu event handler receives
    QString title;       // custom entries: exact; standard ones: the system's title
    QString accelerator; // custom entries, in the "CmdOrCtrl+," form; empty for none
    StandardItem standard = StandardItem::About;
    bool enabled = true;
    QKeySequence keys; // filled in by building: the accelerator or the system's shortcut
};

struct Submenu {
    QString title;
    QList<MenuEntry> entries;
};

using MenuTree = QList<Submenu>;

namespace AppMenu {

enum class Platform { MacOS, Other };
Platform currentPlatform();

// The application menu: Orvan, Edit, Window, Help. The items that only mean something on macOS
// (Services, Hide, Hide Others, Show All) are left out elsewhere, with their separators.
MenuTree layout(Platform platform = currentPlatform());

// "CmdOrCtrl+," and the like, as the key sequence of this platform (Ctrl stands for ⌘).
Result<QKeySequence> parseAccelerator(const QString& accelerator);

QString standardTitle(StandardItem item);
QKeySequence standardKeys(StandardItem item);
// A stable name, e.g. "selectAll", used in activation keys ("standard:selectAll").
QString standardName(StandardItem item);

// Checks the menu and fills in every entry's keys: fails on an empty title, a custom entry
// without an id, an id used twice or an accelerator that does not parse.
Result<MenuTree> build(MenuTree menus);

// What the menu bar draws of an entry.
struct DrawnEntry {
    Q_GADGET
    Q_PROPERTY(QString kind MEMBER kind CONSTANT)
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString shortcut MEMBER shortcut CONSTANT)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT)
public:
    QString kind; // "custom", "standard" or "separator" (which has nothing else)
    QString key;  // what activate() takes
    QString title;
    QString shortcut; // as the platform writes it
    bool enabled = true;
};

struct DrawnMenu {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QVariantList entries READ entryList CONSTANT)
public:
    QString title;
    QList<DrawnEntry> entries;
    QVariantList entryList() const;
};

} // namespace AppMenu

// The built menu as the views and the host use it: its structure for drawing, activation by key
// and the app-wide accelerators.
class ApplicationMenu : public QObject {
    Q_OBJECT
public:
    explicit ApplicationMenu(MenuTree built, QObject* parent = nullptr);

    const MenuTree& tree() const { return m_menus; }

    // For drawing.
    QList<AppMenu::DrawnMenu> drawn() const;
    // The same as AppMenu::DrawnMenu values.
    Q_INVOKABLE QVariantList menus() const;

    // Activates an entry by its key: a custom entry's id, or "standard:<name>".
    Q_INVOKABLE void activate(const QString& key);

    // The menu event handler, called with the id of a chosen custom entry.
    void setHandler(std::function<void(const QString& id)> handler);
    void setStandardHandler(std::function<void(StandardItem)> handler);

    // Runs the entry bound to `keys` if it is one the app handles itself (custom entries and the
    // window items; editing keys stay with the focused field). True when one ran.
    bool triggerShortcut(const QKeySequence& keys);

    // Makes those accelerators work in every window of the application.
    void installShortcutFilter();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MenuTree m_menus;
    std::function<void(const QString&)> m_handler;
    std::function<void(StandardItem)> m_standardHandler;
};
