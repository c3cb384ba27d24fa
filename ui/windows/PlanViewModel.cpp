#include "ui/windows/PlanViewModel.h"

PlanViewModel::PlanViewModel(QObject* parent)
    : QObject(parent)
{
}

PlanViewModel::~PlanViewModel() = default;

void PlanViewModel::setSessionId(const QString& id)
{
    if (id == m_sessionId)
        return;
    m_sessionId = id;
    Q_EMIT changed();
    if (m_store)
        onState(m_store->getState());
}

void PlanViewModel::onState(const StatePtr& state)
{
    if (m_sessionId.isEmpty() || !state)
        return;
    SessionPtr session = state->sessions.all.value(m_sessionId);
    // The archived session being viewed has its plan card too.
    if (!session && state->sessions.viewingArchived &&
        state->sessions.viewingArchived->id == m_sessionId)
        session = state->sessions.viewingArchived;
    // The plan is read from the conversation, which a restored session may not have read yet;
    // asked for after this change has reached everyone.
    if (session && !session->messagesLoaded && m_store &&
        !m_store->isReadingMessages(m_sessionId)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_store)
                    m_store->ensureSessionMessages(m_sessionId);
            },
            Qt::QueuedConnection);
    }
    if (!session || !m_plan.follow(session))
        return;
    ++m_computations;
    if (m_plan.text() == m_text)
        return;
    m_text = m_plan.text();
    Q_EMIT changed();
}
