#pragma once

#include "ui/common/RowDiff.h"
#include "ui/conversation/TaskList.h"

#include <QQmlEngine>

// Rows of tasks for the strip's markers and the task dialog.
class TaskListModel : public RowDiffModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its controller")

public:
    enum Role { SubjectRole = Qt::UserRole + 1, DescriptionRole, ActiveFormRole, StatusRole };
    Q_ENUM(Role)

    explicit TaskListModel(int limit, QObject* parent = nullptr);

    // Tasks keep their rows by id; a kept one redraws only the roles that changed.
    void setTasks(const QList<TaskList::Task>& tasks);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    static QList<int> changedRoles(const TaskList::Task& a, const TaskList::Task& b);

    int m_limit;
    QList<TaskList::Task> m_tasks;
};
