#include "ui/windows/KeyboardShortcuts.h"

#include <QVariantMap>

namespace KeyboardShortcuts {

const QList<Group>& table()
{
    static const QList<Group> groups = {
        {QStringLiteral("Global"),
         {{QStringLiteral("⌘ T"), QStringLiteral("New session")},
          {QStringLiteral("⌘ ,"), QStringLiteral("Open settings")}}},
        {QStringLiteral("Session"),
         {{QStringLiteral("Escape"), QStringLiteral("Interrupt session")},
          {QStringLiteral("⇧ Tab"), QStringLiteral("Cycle permission mode")}}},
        {QStringLiteral("Input"),
         {{QStringLiteral("Tab"), QStringLiteral("Fill suggestion")},
          {QStringLiteral("Enter"), QStringLiteral("Send message")},
          {QStringLiteral("⇧ Enter"), QStringLiteral("New line")}}},
    };
    return groups;
}

QList<Group> filter(const QString& search)
{
    const QString query = search.toLower().trimmed();
    if (query.isEmpty())
        return table();
    QList<Group> out;
    for (const Group& group : table()) {
        Group kept{group.name, {}};
        for (const Row& row : group.rows) {
            if (row.action.toLower().contains(query) || row.keys.toLower().contains(query))
                kept.rows.append(row);
        }
        if (!kept.rows.isEmpty())
            out.append(kept);
    }
    return out;
}

QString noMatchText(const QString& search)
{
    return QStringLiteral("No shortcuts match \"%1\"").arg(search);
}

} // namespace KeyboardShortcuts

QVariantList ShortcutTable::groups(const QString& search)
{
    QVariantList out;
    for (const KeyboardShortcuts::Group& group : KeyboardShortcuts::filter(search)) {
        QVariantList rows;
        for (const KeyboardShortcuts::Row& row : group.rows)
            rows.append(QVariantMap{{QStringLiteral("keys"), row.keys},
                                    {QStringLiteral("action"), row.action}});
        out.append(
            QVariantMap{{QStringLiteral("name"), group.name}, {QStringLiteral("rows"), rows}});
    }
    return out;
}
