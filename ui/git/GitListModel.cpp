/*
 * Serves the rows that GitPanelController builds to QML as a flat list with one role per field.
 * The controller hands over a whole new list through setRows, which gives the base class a key for
 * each row and a way to name its changed roles. After that, rowCount and data read from the stored
 * list, and roleNames gives the names a delegate binds to.
 */
#include "ui/git/GitListModel.h"

namespace {

// QML reads these strings as the kind role, and they also open the row key in setRows, so two
// kinds must not share one.
QString kindName(GitListModel::Kind kind)
{
    switch (kind) {
    case GitListModel::Kind::File:
        return QStringLiteral("file");
    case GitListModel::Kind::Commit:
        return QStringLiteral("commit");
    case GitListModel::Kind::CommitFile:
        return QStringLiteral("commitFile");
    case GitListModel::Kind::Loading:
        return QStringLiteral("loading");
    case GitListModel::Kind::Empty:
        return QStringLiteral("empty");
    }
    return {};
}

} // namespace

void GitListModel::setRows(QList<Row> rows)
{
    applyRows(
        m_rows, std::move(rows),
        [](const Row& row) {
            // The key says which old and new rows are the same one. With kind and hash in it,
            // a.txt in the working tree and a.txt in a commit stay apart.
            return kindName(row.kind) + QLatin1Char('\n') + row.hash + QLatin1Char('\n') + row.path;
        },
        [](const Row& was, const Row& now) {
            // Kind, hash and path are not compared because they make up the key. A field added to
            // Row must be compared here, or a row that stays in the list won't report its change.
            QList<int> roles;
            const auto differs = [&](auto field, Role role) {
                if (was.*field != now.*field)
                    roles << role;
            };
            differs(&Row::chipText, ChipTextRole);
            differs(&Row::chipColor, ChipColorRole);
            differs(&Row::checked, CheckedRole);
            differs(&Row::active, ActiveRole);
            differs(&Row::shortHash, ShortHashRole);
            differs(&Row::message, MessageRole);
            differs(&Row::author, AuthorRole);
            differs(&Row::age, AgeRole);
            return roles;
        });
}

int GitListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GitListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return kindName(row.kind);
    case PathRole:
        return row.path;
    case ChipTextRole:
        return row.chipText;
    case ChipColorRole:
        return row.chipColor.isValid() ? row.chipColor : QColor(Qt::transparent);
    case CheckedRole:
        return row.checked;
    case ActiveRole:
        return row.active;
    case HashRole:
        return row.hash;
    case ShortHashRole:
        return row.shortHash;
    case MessageRole:
        return row.message;
    case AuthorRole:
        return row.author;
    case AgeRole:
        return row.age;
    }
    return {};
}

QHash<int, QByteArray> GitListModel::roleNames() const
{
    return {{KindRole, "kind"},
            {PathRole, "path"},
            {ChipTextRole, "chipText"},
            {ChipColorRole, "chipColor"},
            {CheckedRole, "checked"},
            {ActiveRole, "active"},
            {HashRole, "hash"},
            {ShortHashRole, "shortHash"},
            {MessageRole, "message"},
            {AuthorRole, "author"},
            {AgeRole, "age"}};
}
