/*
 * Presents a diff as a flat list of rows for a view. setDiff() parses the text into lines, folds
 * them into segments and builds rows that point into one or the other by index; data() follows
 * that index when the view asks. open() replaces one bar with its lines without a reset. Lines and
 * segments change only in setDiff(), so the indexes held by rows stay valid in between.
 */
#include "ui/git/DiffLinesModel.h"

DiffLinesModel::DiffLinesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void DiffLinesModel::setDiff(const QString& path, const QString& text)
{
    const bool samePath = path == m_path;
    // Setting an unchanged diff again must not reset the model, since a reset makes the view
    // rebuild its rows.
    if (samePath && text == m_text)
        return;
    beginResetModel();
    if (!samePath)
        m_opened.clear();
    m_path = path;
    m_text = text;
    m_lines = GitDiff::parse(text);
    m_segments = GitDiff::fold(m_lines);
    m_rows = rowsFor();
    endResetModel();
}

// Walks the segments in order: a folded one that has not been opened gives one bar, any other
// gives a row per line.
QList<DiffLinesModel::Row> DiffLinesModel::rowsFor() const
{
    QList<Row> rows;
    for (int s = 0; s < m_segments.size(); ++s) {
        const GitDiff::Segment& segment = m_segments[s];
        if (segment.collapsed && !m_opened.contains(s)) {
            rows.append({true, s});
            continue;
        }
        for (int i = 0; i < segment.count; ++i)
            rows.append({false, segment.first + i});
    }
    return rows;
}

void DiffLinesModel::open(int row)
{
    // Ignores rows out of range and rows that are already lines, so a repeated call on an opened
    // run does no harm.
    if (row < 0 || row >= m_rows.size() || !m_rows[row].bar)
        return;
    // Copied before the bar's row is removed, as the row can't be read afterwards.
    const int segment = m_rows[row].index;
    const GitDiff::Segment& s = m_segments[segment];
    m_opened.insert(segment);
    // The bar leaves and its lines enter as two separate changes, and the list matches what was
    // announced after each. With 9 rows and a bar of 7 lines at row 0, 8 rows remain, then rows 0
    // to 6 are inserted, making 15.
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    beginInsertRows({}, row, row + s.count - 1);
    QList<Row> rows;
    // Builds the new list in one pass; inserting line by line would shift the tail each time.
    rows.reserve(m_rows.size() + s.count);
    rows.append(m_rows.constBegin(), m_rows.constBegin() + row);
    for (int i = 0; i < s.count; ++i)
        rows.append({false, s.first + i});
    rows.append(m_rows.constBegin() + row, m_rows.constEnd());
    m_rows = std::move(rows);
    endInsertRows();
}

int DiffLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DiffLinesModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    if (row.bar) {
        switch (role) {
        case KindRole:
            return QStringLiteral("bar");
        case BarTextRole:
            return QStringLiteral("Show %1 hidden lines").arg(m_segments[row.index].count);
        default:
            return {};
        }
    }
    const GitDiff::Line& line = m_lines[row.index];
    // Zero stands for "no number" and is shown as empty text.
    const auto number = [](int n) {
        return n > 0 ? QString::number(n) : QString();
    };
    switch (role) {
    case KindRole:
        return QStringLiteral("line");
    case TypeRole:
        return line.type == GitDiff::Line::Add      ? QStringLiteral("add")
               : line.type == GitDiff::Line::Remove ? QStringLiteral("remove")
                                                    : QStringLiteral("context");
    case OldNumRole:
        return line.type == GitDiff::Line::Add ? QString() : number(line.oldNum);
    case NewNumRole:
        return line.type == GitDiff::Line::Remove ? QString() : number(line.newNum);
    case TextRole:
        return line.text;
    default:
        return {};
    }
}

QHash<int, QByteArray> DiffLinesModel::roleNames() const
{
    return {{KindRole, "kind"},     {TypeRole, "lineType"}, {OldNumRole, "oldNum"},
            {NewNumRole, "newNum"}, {TextRole, "text"},     {BarTextRole, "barText"}};
}
