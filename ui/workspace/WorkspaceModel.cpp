#include "ui/workspace/WorkspaceModel.h"

#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"
#include "ui/workspace/SidebarRules.h"

#include <algorithm>

namespace WorkspaceText {

int sessionNumber(const AppState& state, const Session& session)
{
    QList<SessionPtr> siblings;
    for (const SessionPtr& other : state.sessions.list())
        if (other->projectPath == session.projectPath)
            siblings.append(other);
    std::stable_sort(
        siblings.begin(), siblings.end(),
        [](const SessionPtr& a, const SessionPtr& b) { return a->createdAt < b->createdAt; });
    for (qsizetype i = 0; i < siblings.size(); ++i)
        if (siblings[i]->id == session.id)
            return int(i + 1);
    return 1;
}

QString sessionName(const AppState& state, const Session& session)
{
    return SidebarRules::displayName(session, sessionNumber(state, session));
}

} // namespace WorkspaceText

WorkspaceModel::WorkspaceModel(QObject* parent)
    : QObject(parent)
{
}

WorkspaceModel::WorkspaceModel(AppServices* services, QObject* parent)
    : QObject(parent)
{
    WorkspaceModel::takeServices(services);
}

WorkspaceModel::~WorkspaceModel() = default;

void WorkspaceModel::takeServices(AppServices* services)
{
    if (!services || !services->store())
        return;
    m_store = services->store();
    m_commands = services->commands();
    m_subscription = StoreSubscription(
        m_store, [this](const StatePtr& next, const StatePtr&) { onState(next); });
    onState(m_store->getState());
}

void WorkspaceModel::onState(const StatePtr& state)
{
    const SessionPtr active =
        state->activeSessionId ? state->sessions.value(*state->activeSessionId) : SessionPtr();
    const bool same = m_state && active == m_active &&
                      state->sessions.identity() == m_state->sessions.identity() &&
                      state->viewingArchivedSession == m_state->viewingArchivedSession &&
                      state->gitPanelOpen == m_state->gitPanelOpen &&
                      state->gitActiveDiffFile == m_state->gitActiveDiffFile &&
                      state->saveProblem == m_state->saveProblem &&
                      state->sidecarProblem == m_state->sidecarProblem &&
                      state->settingsProblem == m_state->settingsProblem &&
                      state->setAsideNotices == m_state->setAsideNotices;
    // A failed new session is old news once another session is shown.
    if (m_state && state->activeSessionId != m_state->activeSessionId)
        m_newSessionError.clear();
    m_state = state;
    m_active = active;
    if (!same)
        Q_EMIT changed();
}

bool WorkspaceModel::viewingArchived() const
{
    return !m_active && m_state && m_state->viewingArchivedSession;
}

QString WorkspaceModel::status() const
{
    return m_active ? m_active->status : QString();
}

QString WorkspaceModel::sessionName() const
{
    return m_active ? WorkspaceText::sessionName(*m_state, *m_active) : QString();
}

bool WorkspaceModel::gitPanelOpen() const
{
    return m_state && m_state->gitPanelOpen;
}

bool WorkspaceModel::diffShown() const
{
    return m_active && m_state->gitActiveDiffFile.has_value();
}

void WorkspaceModel::toggleGitPanel()
{
    if (m_store)
        m_store->setGitPanelOpen(!gitPanelOpen());
}

QString WorkspaceModel::saveProblem() const
{
    return m_state ? m_state->saveProblem.value_or(QString()) : QString();
}

QString WorkspaceModel::sidecarProblem() const
{
    return m_state ? m_state->sidecarProblem.value_or(QString()) : QString();
}

QString WorkspaceModel::settingsProblem() const
{
    return m_state ? m_state->settingsProblem.value_or(QString()) : QString();
}

QString WorkspaceModel::setAsideNotice() const
{
    return m_state ? m_state->setAsideNotices.join(QLatin1Char('\n')) : QString();
}

void WorkspaceModel::dismissSetAsideNotice()
{
    if (m_store)
        m_store->dismissSetAsideNotices();
}

bool WorkspaceModel::newSessionInActiveFolder()
{
    if (!m_active)
        return false;
    if (!m_newSessionError.isEmpty()) {
        m_newSessionError.clear();
        Q_EMIT changed();
    }
    if (!m_commands)
        return true;
    QPointer<WorkspaceModel> self(this);
    m_commands->createSession(m_active->cwd, std::nullopt, [self](Result<QString> created) {
        if (!self || created)
            return;
        self->m_newSessionError =
            QStringLiteral("Could not start a session: %1").arg(created.error());
        Q_EMIT self->changed();
    });
    return true;
}
