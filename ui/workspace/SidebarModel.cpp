/*
 * Serves a flat list of sidebar rows, headers and sessions mixed, to Qt views and QML. New content
 * comes in through setRows, which passes the old and new rows to applyRows together with two
 * helpers: the row key, which tells rows apart, and changedRoles, which says what differs between
 * two versions of a row. Views then read single values through data, by the roles that roleNames
 * publishes. A new row field therefore has to be added in data, roleNames and changedRoles alike.
 */
#include "ui/workspace/SidebarModel.h"

SidebarModel::SidebarModel(QObject* parent)
    : RowDiffModel(parent)
{
}

int SidebarModel::rowCount(const QModelIndex& parent) const
{
    // The list has no tree: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    // Turns away an invalid index, a row past the end and an index with a parent, since the at()
    // below needs a row within range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SidebarRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.kind == QLatin1String("session") ? row.displayName : row.name;
    case KindRole:
        return row.kind;
    case ItemIdRole:
        return row.id;
    case KeyRole:
        return row.key();
    case ProjectPathRole:
        return row.projectPath;
    case NameRole:
        return row.name;
    case CountRole:
        return row.count;
    case CollapsedRole:
        return row.collapsed;
    case StatusRole:
        return row.status;
    case DisplayNameRole:
        return row.displayName;
    case NumberRole:
        return row.number;
    case ContextUseRole:
        return row.contextUse;
    case BranchRole:
        return row.branch;
    case IsWorktreeRole:
        return row.isWorktree;
    case ActiveRole:
        return row.active;
    case CountdownTextRole:
        return row.countdownText;
    case CountdownColorRole:
        return row.countdownColor;
    case AttentionRole:
        return row.attention;
    case AttentionTextRole:
        return row.attentionText;
    case AttentionCountRole:
        return row.attentionCount;
    default:
        return {};
    }
}

// These strings are what QML delegates bind to. Qt's default names are not merged in, so
// DisplayRole can be read through data but has no name here.
QHash<int, QByteArray> SidebarModel::roleNames() const
{
    return {{KindRole, "kind"},
            {ItemIdRole, "itemId"},
            {KeyRole, "rowKey"},
            {ProjectPathRole, "projectPath"},
            {NameRole, "name"},
            {CountRole, "sessionCount"},
            {CollapsedRole, "collapsed"},
            {StatusRole, "status"},
            {DisplayNameRole, "displayName"},
            {NumberRole, "number"},
            {ContextUseRole, "contextUse"},
            {BranchRole, "branch"},
            {IsWorktreeRole, "isWorktree"},
            {ActiveRole, "active"},
            {CountdownTextRole, "countdownText"},
            {CountdownColorRole, "countdownColor"},
            {AttentionRole, "attention"},
            {AttentionTextRole, "attentionText"},
            {AttentionCountRole, "attentionCount"}};
}

int SidebarModel::indexOf(const QString& key) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].key() == key)
            return i;
    }
    return -1;
}

// Kind and id are not compared: together they form the key, so a row in which either differs is
// another row, not a changed one.
QList<int> SidebarModel::changedRoles(const SidebarRow& a, const SidebarRow& b)
{
    QList<int> roles;
    auto check = [&](bool differs, int role) {
        if (differs)
            roles << role;
    };
    check(a.projectPath != b.projectPath, ProjectPathRole);
    check(a.name != b.name, NameRole);
    check(a.count != b.count, CountRole);
    check(a.collapsed != b.collapsed, CollapsedRole);
    check(a.status != b.status, StatusRole);
    check(a.displayName != b.displayName, DisplayNameRole);
    check(a.number != b.number, NumberRole);
    check(a.contextUse != b.contextUse, ContextUseRole);
    check(a.branch != b.branch, BranchRole);
    check(a.isWorktree != b.isWorktree, IsWorktreeRole);
    check(a.active != b.active, ActiveRole);
    check(a.countdownText != b.countdownText, CountdownTextRole);
    check(a.countdownColor != b.countdownColor, CountdownColorRole);
    check(a.attention != b.attention, AttentionRole);
    check(a.attentionText != b.attentionText, AttentionTextRole);
    check(a.attentionCount != b.attentionCount, AttentionCountRole);
    // DisplayRole has no field of its own; data takes it from one of these two, so it has to be
    // reported along with them.
    if (roles.contains(NameRole) || roles.contains(DisplayNameRole))
        roles << Qt::DisplayRole;
    return roles;
}

void SidebarModel::setRows(const QVector<SidebarRow>& rows)
{
    // Read first, because applyRows works on m_rows itself; afterwards the old count is gone. A
    // pure reorder or a change of values leaves countChanged silent.
    const int before = count();
    applyRows(
        m_rows, rows, [](const SidebarRow& row) { return row.key(); }, &SidebarModel::changedRoles);
    if (count() != before)
        Q_EMIT countChanged();
}
