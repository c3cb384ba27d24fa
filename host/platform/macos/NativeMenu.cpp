/*
 * Builds the macOS menu bar from the application menu's tree and routes each triggered item back
 * to that menu by a key. Titles, shortcuts and enabled states are copied once, while the bar is
 * built.
 */
#include "host/NativeMenu.h"

#include "host/ApplicationMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

Result<bool> installNativeMenu(ApplicationMenu* menu)
{
    // A menu bar without a parent becomes the application menu on macOS.
    auto* bar = new QMenuBar(nullptr);
    for (const Submenu& sub : menu->tree()) {
        QMenu* m = bar->addMenu(sub.title);
        if (!m)
            return Failure{QStringLiteral("Could not build the \"%1\" menu").arg(sub.title)};
        for (const MenuEntry& entry : sub.entries) {
            if (entry.kind == MenuEntry::Kind::Separator) {
                m->addSeparator();
                continue;
            }
            QAction* action = m->addAction(entry.title);
            action->setShortcut(entry.keys);
            action->setEnabled(entry.enabled);
            // A custom entry is known by its own id, a standard one by its name behind a prefix,
            // so that one activate() can tell them apart.
            const QString key =
                entry.kind == MenuEntry::Kind::Custom
                    ? entry.id
                    : QStringLiteral("standard:") + AppMenu::standardName(entry.standard);
            if (entry.kind == MenuEntry::Kind::Standard) {
                // Qt moves actions with these roles into the application menu, where macOS users
                // look for them.
                if (entry.standard == StandardItem::About)
                    action->setMenuRole(QAction::AboutRole);
                else if (entry.standard == StandardItem::Quit)
                    action->setMenuRole(QAction::QuitRole);
            } else if (entry.id == QLatin1String("settings")) {
                action->setMenuRole(QAction::PreferencesRole);
            }
            // The key is captured by value because the loop's variables are gone when the action
            // fires.
            QObject::connect(action, &QAction::triggered, menu,
                             [menu, key] { menu->activate(key); });
        }
    }
    return true;
}
