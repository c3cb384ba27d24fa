#pragma once

#include "ui/conversation/TaskList.h"

#include <QAbstractListModel>
#include <QQmlEngine>

// Rows of tasks for the strip's markers and the task dialog.
class TaskListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its controller")

public:
    enum Role { SubjectRole = Qt::UserRole + 1, DescriptionRole, ActiveFormRole, StatusRole };
    Q_ENUM(Role)

    explicit TaskListModel(int limit, QObject* parent = nullptr);

    // Changes only the rows that differ.
    void setTasks(const QList<TaskList::Task>& tasks);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    int m_limit;
    QList<TaskList::Task> m_tasks;
};
