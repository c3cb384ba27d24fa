/*
 * Presents the store's state to the workspace view. Each new state arrives in onState(), which
 * keeps it with its active session and emits one shared signal when something the getters read has
 * changed. The getters compute their answers from that kept pair and return empty or false values
 * before the first state. User actions go the other way, to the store or the session commands, and
 * do not edit the kept state.
 */
#include "ui/workspace/WorkspaceModel.h"

#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"
#include "ui/workspace/SidebarRules.h"

#include <algorithm>

namespace WorkspaceText {

// Collects the sessions with the same project path, sorts them by creation and returns the
// position plus one. With creation times 10, 20 and 30, the session created at 20 gets 2. The
// number is worked out on each call, so it can drop when an older sibling leaves the list.
int sessionNumber(const AppState& state, const Session& session)
{
    QList<SessionPtr> siblings;
    for (const SessionPtr& other : state.sessions.all.list())
        if (other->projectPath == session.projectPath)
            siblings.append(other);
    // Stable, so sessions created at the same time keep their list order and their numbers do not
    // swap between calls.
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
    StoreFollower::takeServices(services);
}

WorkspaceModel::~WorkspaceModel() = default;

void WorkspaceModel::onState(const StatePtr& state)
{
    const SessionPtr active = state->sessions.activeId
                                  ? state->sessions.all.value(*state->sessions.activeId)
                                  : SessionPtr();
    // The whole session collection is compared, not just the active session, because the number in
    // an untitled session's name depends on its siblings. A getter that reads another part of the
    // state needs its field added here, or its binding goes stale.
    const bool same = m_state && active == m_active &&
                      state->sessions.all.identity() == m_state->sessions.all.identity() &&
                      state->sessions.viewingArchived == m_state->sessions.viewingArchived &&
                      state->git.open == m_state->git.open &&
                      state->git.view.activeDiffFile == m_state->git.view.activeDiffFile &&
                      state->notices.saveProblem == m_state->notices.saveProblem &&
                      state->notices.sidecarProblem == m_state->notices.sidecarProblem &&
                      state->notices.settingsProblem == m_state->notices.settingsProblem &&
                      state->notices.setAside == m_state->notices.setAside;
    // A failed new session is old news once another session is shown.
    if (m_state && state->sessions.activeId != m_state->sessions.activeId)
        m_newSessionError.clear();
    // Stored before the signal, since bindings read the getters again while it is being emitted.
    m_state = state;
    m_active = active;
    if (!same)
        Q_EMIT changed();
}

bool WorkspaceModel::viewingArchived() const
{
    // An active session takes precedence over the archive view.
    return !m_active && m_state && m_state->sessions.viewingArchived;
}

QString WorkspaceModel::status() const
{
    return m_active ? SessionStatuses::name(m_active->status) : QString();
}

QString WorkspaceModel::sessionName() const
{
    return m_active ? WorkspaceText::sessionName(*m_state, *m_active) : QString();
}

bool WorkspaceModel::gitPanelOpen() const
{
    return m_state && m_state->git.open;
}

bool WorkspaceModel::diffShown() const
{
    // m_active is set only together with m_state, so a non-null session means the state can be
    // read without its own check.
    return m_active && m_state->git.view.activeDiffFile.has_value();
}

void WorkspaceModel::toggleGitPanel()
{
    if (m_store)
        m_store->setGitPanelOpen(!gitPanelOpen());
}

void WorkspaceModel::setWindowActive(bool active)
{
    if (m_store)
        m_store->setWindowActive(active);
}

QString WorkspaceModel::saveProblem() const
{
    return m_state ? m_state->notices.saveProblem.value_or(QString()) : QString();
}

QString WorkspaceModel::sidecarProblem() const
{
    return m_state ? m_state->notices.sidecarProblem.value_or(QString()) : QString();
}

QString WorkspaceModel::settingsProblem() const
{
    return m_state ? m_state->notices.settingsProblem.value_or(QString()) : QString();
}

QString WorkspaceModel::setAsideNotice() const
{
    return m_state ? m_state->notices.setAside.join(QLatin1Char('\n')) : QString();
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
    // The old error goes before the new attempt, so a message shown afterwards belongs to a later
    // failure.
    if (!m_newSessionError.isEmpty()) {
        m_newSessionError.clear();
        Q_EMIT changed();
    }
    if (!m_commands)
        return true;
    // The reply may come after this model is destroyed; the guarded pointer is then null and the
    // reply is dropped.
    QPointer<WorkspaceModel> self(this);
    m_commands->createSession(m_active->cwd, std::nullopt, [self](Result<QString> created) {
        if (!self || created)
            return;
        self->m_newSessionError =
            QStringLiteral("Could not start a session: %1").arg(created.error());
        Q_EMIT self->changed();
    });
    // True means only that there was an active folder to use; a failure is reported later through
    // newSessionError.
    return true;
}
