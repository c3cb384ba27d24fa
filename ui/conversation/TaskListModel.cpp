#include "ui/conversation/TaskListModel.h"

TaskListModel::TaskListModel(int limit, QObject* parent)
    : QAbstractListModel(parent)
    , m_limit(limit)
{
}

void TaskListModel::setTasks(const QList<TaskList::Task>& all)
{
    const QList<TaskList::Task> next = m_limit > 0 ? all.mid(0, m_limit) : all;
    const qsizetype common = std::min(m_tasks.size(), next.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (m_tasks[i] == next[i])
            continue;
        m_tasks[i] = next[i];
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at);
    }
    if (next.size() > m_tasks.size()) {
        beginInsertRows({}, int(m_tasks.size()), int(next.size() - 1));
        for (qsizetype i = m_tasks.size(); i < next.size(); ++i)
            m_tasks.append(next[i]);
        endInsertRows();
    } else if (next.size() < m_tasks.size()) {
        beginRemoveRows({}, int(next.size()), int(m_tasks.size() - 1));
        m_tasks.resize(next.size());
        endRemoveRows();
    }
}

int TaskListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TaskList::Task& task = m_tasks[index.row()];
    switch (role) {
    case SubjectRole:
        return task.subject;
    case DescriptionRole:
        return task.description.value_or(QString());
    case ActiveFormRole:
        return task.activeForm.value_or(QString());
    case StatusRole:
        return task.status;
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    return {{SubjectRole, "subject"},
            {DescriptionRole, "description"},
            {ActiveFormRole, "activeForm"},
            {StatusRole, "status"}};
}
