/*
 * Keeps one derived task list for the followed session and hands it to two row models. A new
 * session state is first compared with the stored messages; only a possible task change leads to a
 * derivation, and only a different list reaches the models and the signal.
 */
#include "ui/conversation/TaskStripController.h"

TaskStripController::TaskStripController(QObject* parent)
    : SessionFollower(parent)
    , m_markers(TaskList::MaxMarkers)
    , m_tasks(0)
{
    m_includeArchived = true;
}

void TaskStripController::sessionChanged(const SessionPtr& session)
{
    const MessageList messages = session ? session->messages : MessageList();
    const QString id = session ? session->id : QString();
    // Only messages that name tasks are worth a new derivation; streamed text is not.
    if (m_derived && id == m_sessionId &&
        !MessageLists::anyChanged(m_messages, messages,
                                  MessageLists::sharedHead(m_messages, messages),
                                  TaskList::mayChangeTasks)) {
        // Stored although nothing is derived, so the next comparison starts from these messages.
        m_messages = messages;
        return;
    }
    m_messages = messages;
    m_sessionId = id;
    m_derived = true;
    QList<TaskList::Task> next = TaskList::derive(messages);
    if (next == m_list)
        return;
    m_list = std::move(next);
    m_markers.setTasks(m_list);
    m_tasks.setTasks(m_list);
    Q_EMIT changed();
}
