/*
 * Supplies the fixed list of shortcuts shown to the user and narrows it by a search text. The
 * table is plain display text: nothing here binds a key or runs an action. The view's entry point
 * passes its search to the filter and wraps the resulting groups as variants.
 */
#include "ui/windows/KeyboardShortcuts.h"

#include "ui/common/VariantList.h"

namespace KeyboardShortcuts {

namespace {

// Keys as the desktop writes them: the Mac's symbols there, the modifiers' names elsewhere.
#ifdef Q_OS_MACOS
const QString Command = QStringLiteral("⌘ ");
const QString Shift = QStringLiteral("⇧ ");
#else
// Each prefix carries its own separator, so adding a key is enough: "T" becomes "Ctrl+T" here and
// "⌘ T" on the Mac.
const QString Command = QStringLiteral("Ctrl+");
const QString Shift = QStringLiteral("Shift+");
#endif

} // namespace

const QList<Group>& table()
{
    // Built once, on the first call; callers share this list by reference.
    static const QList<Group> groups = {
        {QStringLiteral("Global"),
         {{Command + QStringLiteral("T"), QStringLiteral("New session")},
          {Command + QStringLiteral(","), QStringLiteral("Open settings")},
          {Command + QStringLiteral("J"),
           QStringLiteral("Jump to the next session that needs you")}}},
        {QStringLiteral("Session"),
         {{QStringLiteral("Escape"), QStringLiteral("Interrupt session")},
          {Shift + QStringLiteral("Tab"), QStringLiteral("Cycle permission mode")}}},
        {QStringLiteral("Input"),
         {{QStringLiteral("Tab"), QStringLiteral("Fill suggestion")},
          {QStringLiteral("Enter"), QStringLiteral("Send message")},
          {Shift + QStringLiteral("Enter"), QStringLiteral("New line")}}},
    };
    return groups;
}

QString keysOf(const QString& key)
{
    return Command + key;
}

QList<Group> filter(const QString& search)
{
    // " TAB " becomes "tab", which keeps Shift+Tab under Session and Tab under Input, and drops
    // Global.
    const QString query = search.toLower().trimmed();
    if (query.isEmpty())
        return table();
    QList<Group> out;
    for (const Group& group : table()) {
        Group kept{group.name, {}};
        for (const Row& row : group.rows) {
            // Group names are not searched, so "global" finds nothing. Keys match as displayed:
            // "ctrl" has matches only outside macOS.
            if (row.action.toLower().contains(query) || row.keys.toLower().contains(query))
                kept.rows.append(row);
        }
        if (!kept.rows.isEmpty())
            out.append(kept);
    }
    return out;
}

QVariantList Group::rowList() const
{
    return variantList(rows);
}

QString noMatchText(const QString& search)
{
    return QStringLiteral("No shortcuts match \"%1\"").arg(search);
}

} // namespace KeyboardShortcuts

QVariantList ShortcutTable::groups(const QString& search)
{
    return variantList(KeyboardShortcuts::filter(search));
}
