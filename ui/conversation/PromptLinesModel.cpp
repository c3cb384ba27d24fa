/*
 * Turns the lines of a diff or of plain content into list rows, and lets a changed list be matched
 * against the one shown instead of replacing it wholesale. The setters build complete new rows and
 * give them to setRows, which numbers them, makes the keys of equal lines distinct and passes old
 * and new rows to applyRows. The reading side answers from m_rows alone.
 */
#include "ui/conversation/PromptLinesModel.h"

#include "ui/conversation/PromptRules.h"

#include <QHash>

PromptLinesModel::PromptLinesModel(QObject* parent)
    : RowDiffModel(parent)
{
}

void PromptLinesModel::setDiff(QList<LineDiff::Line> lines)
{
    QList<Row> rows;
    rows.reserve(lines.size());
    // Taken by non-const reference so that each text can be moved out of the list, which this
    // method owns.
    for (LineDiff::Line& line : lines)
        rows.append(Row{line.kind, std::move(line.text), true, 0, 0});
    setRows(std::move(rows));
}

void PromptLinesModel::setContent(const QStringList& lines)
{
    QList<Row> rows;
    rows.reserve(lines.size());
    // Content lines are stored as Added with diff false: data() then names their kind "content"
    // but still gives them the marker "+".
    for (const QString& line : lines)
        rows.append(Row{LineDiff::Line::Added, line, false, 0, 0});
    setRows(std::move(rows));
}

void PromptLinesModel::clear()
{
    setRows({});
}

void PromptLinesModel::setRows(QList<Row> rows)
{
    QHash<std::pair<int, QString>, int> seen;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i].number = int(i + 1);
        // A missing key starts at 0 and the postfix increment returns the count before this row,
        // so three equal added lines get repeats 0, 1 and 2. Without it they would share one key.
        rows[i].repeat = seen[{rows[i].kind, rows[i].text}]++;
    }
    applyRows(
        m_rows, std::move(rows),
        [](const Row& row) { return std::pair(std::pair(int(row.kind), row.text), row.repeat); },
        &PromptLinesModel::changedRoles);
}

QList<int> PromptLinesModel::changedRoles(const Row& a, const Row& b)
{
    // Kind and text are the row's key.
    QList<int> roles;
    // The flag is not part of the key, yet it decides whether data() says "content" or a diff
    // kind.
    if (a.diff != b.diff)
        roles << KindRole;
    if (a.number != b.number)
        roles << NumberRole;
    return roles;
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
        if (!row.diff)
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
        return row.number;
    default:
        return {};
    }
}

QHash<int, QByteArray> PromptLinesModel::roleNames() const
{
    return {{KindRole, "kind"}, {MarkerRole, "marker"}, {TextRole, "text"}, {NumberRole, "number"}};
}
