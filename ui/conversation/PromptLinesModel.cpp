#include "ui/conversation/PromptLinesModel.h"

#include "ui/conversation/PromptRules.h"

PromptLinesModel::PromptLinesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void PromptLinesModel::setDiff(QList<LineDiff::Line> lines)
{
    beginResetModel();
    m_diff = true;
    m_rows.clear();
    m_rows.reserve(lines.size());
    for (LineDiff::Line& line : lines)
        m_rows.append(Row{line.kind, std::move(line.text)});
    endResetModel();
}

void PromptLinesModel::setContent(const QStringList& lines)
{
    beginResetModel();
    m_diff = false;
    m_rows.clear();
    m_rows.reserve(lines.size());
    for (const QString& line : lines)
        m_rows.append(Row{LineDiff::Line::Added, line});
    endResetModel();
}

void PromptLinesModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int PromptLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PromptLinesModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case KindRole:
        if (!m_diff)
            return QStringLiteral("content");
        return row.kind == LineDiff::Line::Removed ? QStringLiteral("removed")
               : row.kind == LineDiff::Line::Added ? QStringLiteral("added")
                                                   : QStringLiteral("context");
    case MarkerRole:
        return row.kind == LineDiff::Line::Removed ? QStringLiteral("-")
               : row.kind == LineDiff::Line::Added ? QStringLiteral("+")
                                                   : QStringLiteral(" ");
    case TextRole:
        return PromptRules::shownLine(row.text);
    case NumberRole:
        return index.row() + 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> PromptLinesModel::roleNames() const
{
    return {{KindRole, "kind"}, {MarkerRole, "marker"}, {TextRole, "text"}, {NumberRole, "number"}};
}
