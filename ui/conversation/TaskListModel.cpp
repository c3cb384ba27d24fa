/*
 * Offers a task list to views as rows with four text roles. setTasks passes the new list to the
 * base class's applyRows, with the task id as the row key and changedRoles to tell which roles of
 * a row differ. data then reads from m_tasks, the list applyRows was given to update.
 */
#include "ui/conversation/TaskListModel.h"

TaskListModel::TaskListModel(int limit, QObject* parent)
    : RowDiffModel(parent)
    , m_limit(limit)
{
}

// A limit of 0 or less shows all tasks; otherwise the first m_limit are kept.
void TaskListModel::setTasks(const QList<TaskList::Task>& all)
{
    applyRows(
        m_tasks, m_limit > 0 ? all.mid(0, m_limit) : all,
        [](const TaskList::Task& task) -> const QString& { return task.id; },
        &TaskListModel::changedRoles);
}

// The id is left out, as it is the row's key and has no role. Each role data() serves needs its
// comparison here, or a change to it goes unreported.
QList<int> TaskListModel::changedRoles(const TaskList::Task& a, const TaskList::Task& b)
{
    QList<int> roles;
    if (a.subject != b.subject)
        roles << SubjectRole;
    // Absent and empty show alike.
    if (a.description.value_or(QString()) != b.description.value_or(QString()))
        roles << DescriptionRole;
    if (a.activeForm.value_or(QString()) != b.activeForm.value_or(QString()))
        roles << ActiveFormRole;
    if (a.status != b.status)
        roles << StatusRole;
    return roles;
}

int TaskListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children.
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
