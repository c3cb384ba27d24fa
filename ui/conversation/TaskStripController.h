/*
 * Holds a session's task list and offers it to QML as texts, flags and two row models. The texts
 * and flags are computed from m_list on each read and share one change signal, while the model
 * pointers stay constant and only their rows change.
 */
#pragma once

#include "ui/conversation/SessionFollower.h"
#include "ui/conversation/TaskList.h"
#include "ui/conversation/TaskListModel.h"

#include <QQmlEngine>

// The task strip and the task dialog of a session (live or archived).
class TaskStripController : public SessionFollower {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool complete READ complete NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString overflowText READ overflowText NOTIFY changed)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY changed)
    Q_PROPERTY(int taskCount READ taskCount NOTIFY changed)
    Q_PROPERTY(TaskListModel* markers READ markers CONSTANT)
    Q_PROPERTY(TaskListModel* tasks READ tasks CONSTANT)

public:
    explicit TaskStripController(QObject* parent = nullptr);

    bool shown() const { return !m_list.isEmpty(); }
    QString statusText() const { return TaskList::statusText(m_list); }
    bool complete() const { return TaskList::allCompleted(m_list); }
    QString countText() const { return TaskList::countText(m_list); }
    QString overflowText() const { return TaskList::overflowText(m_list); }
    QString dialogTitle() const { return TaskList::dialogTitle(m_list); }
    int taskCount() const { return int(m_list.size()); }
    TaskListModel* markers() { return &m_markers; }
    TaskListModel* tasks() { return &m_tasks; }

Q_SIGNALS:
    void changed();

protected:
    void sessionChanged(const SessionPtr& session) override;

private:
    // The messages and id last seen, against which the next session state is compared.
    MessageList m_messages;
    QString m_sessionId;
    // False until the first derivation, which therefore cannot be skipped even when the id is
    // empty.
    bool m_derived = false;
    // Must be replaced before changed() is emitted, since the getters read it.
    QList<TaskList::Task> m_list;
    TaskListModel m_markers;
    TaskListModel m_tasks;
};
