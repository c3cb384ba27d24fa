/*
 * Turns each store state into what the session view shows. onState picks the session, skips states
 * that change nothing shown here, then updates the plan text, the conversation model and the
 * signals in a fixed order. The getters work from the members it stored, mainly m_session and
 * m_archived, so they change together with sessionChanged. Conversation models are pooled per
 * session by conversationFor. The user's commands go out to the store, the session commands or the
 * transcript viewer, and their effect comes back as a new state.
 */
#include "ui/conversation/SessionViewModel.h"

#include "ui/archive/TranscriptViewer.h"
#include "ui/common/PlanWindows.h"
#include "ui/common/Theme.h"
#include "ui/conversation/ComposerRules.h"
#include "ui/conversation/ConversationText.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"

namespace {

// Tells a missing field from a zero: a result that is no object, or a value that is no number,
// gives nothing. A fractional number is cut to its whole part, so 12.7 gives 12.
std::optional<qint64> integerField(const Json& result, const char* key)
{
    if (!result.is_object())
        return std::nullopt;
    auto it = result.find(key);
    if (it == result.end() || !it->is_number())
        return std::nullopt;
    return it->get<qint64>();
}

// Worked out anew for each context getter, so nothing has to be kept in step with the session.
// With no session the default meter is returned.
ConversationText::ContextMeter meterOf(const SessionPtr& session)
{
    if (!session)
        return {};
    return ConversationText::contextMeter(integerField(session->result, "inputTokens"),
                                          integerField(session->result, "outputTokens"),
                                          integerField(session->result, "contextWindow"));
}

} // namespace

// m_conversation starts as m_blank, so conversation() has a model before the first state arrives.
// This relies on m_blank being declared before m_conversation. The models are children of this
// object, which deletes them.
SessionViewModel::SessionViewModel(QObject* parent)
    : QObject(parent)
    , m_blank(new ConversationModel(this))
    , m_conversation(m_blank)
{
}

SessionViewModel::~SessionViewModel() = default;

// Moves the model it returns to the front of m_recent, which makes the last entry the one to
// reuse. With A, B, C, D kept, showing C gives C, A, B, D; showing E then takes over D's model and
// gives E, C, A, B. The model still carries its former session's id until the caller runs
// setSession, so the two calls belong together.
ConversationModel* SessionViewModel::conversationFor(const QString& sessionId)
{
    if (sessionId.isEmpty())
        return m_blank;
    for (qsizetype i = 0; i < m_recent.size(); ++i) {
        if (m_recent[i]->sessionId() == sessionId) {
            m_recent.move(i, 0);
            return m_recent.first();
        }
    }
    // The least recently shown is used again: it is not the one shown.
    ConversationModel* model = nullptr;
    if (m_recent.size() >= RecentConversations) {
        model = m_recent.takeLast();
    } else {
        model = new ConversationModel(this);
        // m_kept grows here and is not reordered on reuse, so conversationsChanged is needed for a
        // new model alone.
        m_kept.append(model);
        Q_EMIT conversationsChanged();
    }
    m_recent.prepend(model);
    return model;
}

// Sums the byte sizes of the last message's blocks, which reveals streamed growth without
// comparing text. If "Hel" becomes "Hello", the message count stays the same but lastMessageText
// goes from 3 to 5. A missing thinking start counts as -1.
SessionViewModel::FollowKey SessionViewModel::followKey(const Session& session)
{
    FollowKey key;
    key.messages = session.messages.size();
    if (!session.messages.isEmpty()) {
        for (const ContentBlock& block : session.messages.last()->content)
            key.lastMessageText += qsizetype(block.utf8.size());
    }
    key.debugEntries = session.debugMessages.size();
    key.thinkingStartedAt = session.thinkingStartedAt.value_or(-1);
    return key;
}

void SessionViewModel::onState(const StatePtr& state)
{
    SessionPtr shown;
    bool archived = false;
    if (state->sessions.activeId)
        shown = state->sessions.all.value(*state->sessions.activeId);
    else if (state->sessions.viewingArchived) {
        shown = state->sessions.viewingArchived;
        archived = true;
    }

    // Compares record pointers, not contents: a replaced record counts as a change even if its
    // fields are equal.
    const bool sessionSame = shown == m_session && archived == m_archived;
    const bool settingsSame =
        state->settings.debugMode == m_debugMode && state->settings.defaultModel == m_defaultModel;
    // Asks whether both states share the same agents data instead of comparing entries. Without an
    // earlier state this is false, so the first state is always worked through.
    const bool agentsSame = m_state && state->extensions.agents.byFolder.isSharedWith(
                                           m_state->extensions.agents.byFolder);
    if (sessionSame && settingsSame && agentsSame)
        return;

    // Must be worked out before m_session is overwritten below. Showing no session, or coming from
    // none, counts as another session too.
    const bool otherSession = !shown || !m_session || shown->id != m_session->id;
    // The plan text has to be current before setSession, which receives it.
    m_plan.follow(shown);
    m_planText = m_plan.text();

    m_session = shown;
    m_archived = archived;
    m_state = state;
    m_debugMode = state->settings.debugMode;
    m_defaultModel = state->settings.defaultModel;
    ConversationModel* conversation = conversationFor(shown ? shown->id : QString());
    conversation->setSession(shown, m_debugMode, state, m_planText);
    const bool conversationSwapped = conversation != m_conversation;
    m_conversation = conversation;
    // Sent once the members behind the getters are stored, so a handler that reads them gets the
    // new session. The scroll request comes last, after both change signals.
    if (conversationSwapped)
        Q_EMIT conversationChanged();
    Q_EMIT sessionChanged();

    const FollowKey follow = shown ? followKey(*shown) : FollowKey{};
    // A restored conversation read after its session was shown appears at its end, as if it had
    // been there all along.
    const bool justRead = !otherSession && !m_messagesLoaded && shown && shown->messagesLoaded;
    // Kept for the next state: justRead needs to know whether the messages were still unread last
    // time. If a session is shown unread and the next state brings 40 messages, the key changes
    // and followEnd(true) jumps; a 41st message then sends followEnd(false).
    m_messagesLoaded = !shown || shown->messagesLoaded;
    // A terminal's transcript opens at its start and grows below as its pages are read: what
    // the user reads stays put, and a long file is never scrolled through page by page.
    const bool fromTheStart = archived && shown && shown->transcriptPath;
    // Two sessions can have equal keys, so a switch counts by itself. The key is stored even when
    // no scroll is requested.
    if (!(follow == m_follow) || otherSession) {
        m_follow = follow;
        if (!fromTheStart)
            Q_EMIT followEnd(otherSession || justRead);
    }
}

QString SessionViewModel::sessionId() const
{
    return m_session ? m_session->id : QString();
}

QString SessionViewModel::cwd() const
{
    return m_session ? m_session->cwd : QString();
}

QString SessionViewModel::status() const
{
    return m_session ? SessionStatuses::name(m_session->status) : QString();
}

// A session without a model, or with an empty one, shows the default model from the settings.
QString SessionViewModel::model() const
{
    if (!m_session)
        return {};
    return m_session->model && !m_session->model->isEmpty() ? *m_session->model : m_defaultModel;
}

// Debug entries count as content just while debug mode is on, so a session that has nothing else
// is empty again once it is turned off.
bool SessionViewModel::empty() const
{
    return !m_session ||
           (!m_session->mayHaveMessages() && (!m_debugMode || m_session->debugMessages.isEmpty()));
}

bool SessionViewModel::showStop() const
{
    return m_session && !m_archived && SessionStatuses::isWorking(m_session->status);
}

// The activity line gives way to other signs of progress: it is hidden while thinking is under way
// or while a message is streaming.
bool SessionViewModel::showActivity() const
{
    if (!m_session || m_session->status != SessionStatus::Running || m_session->thinkingStartedAt)
        return false;
    for (const MessagePtr& message : m_session->messages)
        if (message->streaming)
            return false;
    return true;
}

bool SessionViewModel::showPrompt() const
{
    return m_session && !m_archived && !m_session->permissionRequests.isEmpty();
}

bool SessionViewModel::showComposer() const
{
    return m_session && !m_archived && ComposerRules::composerShown(*m_session);
}

bool SessionViewModel::thinking() const
{
    return m_session && m_session->thinkingStartedAt.has_value();
}

// 0 stands for "not thinking"; thinking() tells the two apart.
double SessionViewModel::thinkingStartedAt() const
{
    return m_session && m_session->thinkingStartedAt ? double(*m_session->thinkingStartedAt) : 0;
}

QString SessionViewModel::retryText() const
{
    if (!m_session || !m_session->apiRetry)
        return {};
    const ApiRetry& retry = *m_session->apiRetry;
    return ConversationText::retryText(retry.attempt, retry.maxRetries, retry.delayMs, retry.error);
}

QString SessionViewModel::planSummary() const
{
    return m_session ? m_session->planSummary.value_or(QString()) : QString();
}

bool SessionViewModel::contextVisible() const
{
    return meterOf(m_session).visible;
}

double SessionViewModel::contextPercent() const
{
    return meterOf(m_session).percent;
}

QString SessionViewModel::contextLabel() const
{
    return meterOf(m_session).label;
}

QString SessionViewModel::contextTooltip() const
{
    return meterOf(m_session).tooltip;
}

QColor SessionViewModel::contextColor() const
{
    return Theme::named(meterOf(m_session).colorName);
}

void SessionViewModel::chooseModel(const QString& modelId)
{
    if (m_session && !m_archived && m_store)
        m_store->setSessionModel(m_session->id, modelId);
}

// The base class gets the services too. The viewer is held by a QPointer, which becomes null if
// the viewer is destroyed first.
void SessionViewModel::takeServices(AppServices* services)
{
    StoreFollower::takeServices(services);
    m_transcripts = services ? services->transcriptViewer() : nullptr;
}

// Waits until the whole transcript has been read; before that the call does nothing.
void SessionViewModel::continueInOrvan()
{
    if (terminalRead() && m_transcripts)
        m_transcripts->continueInOrvan();
}

// The callback made from the session id lets a failed interrupt be reported for this session, even
// if another one is shown by then.
void SessionViewModel::stop()
{
    if (!m_session || m_archived)
        return;
    if (m_commands)
        m_commands->interruptSession(m_session->id, showingFailureIn(m_store, m_session->id));
}

// Works for an archived session as well, unlike stop and chooseModel.
void SessionViewModel::reviewPlan(const QString& planSummary)
{
    AppServices* services = AppServices::of(this);
    if (!m_session || !services || !services->planWindows())
        return;
    const QString id = m_session->id;
    services->planWindows()->openPlanWindow(id, PlanWindows::title(m_session->title, planSummary));
}

QString SessionViewModel::actionError() const
{
    return m_session && !m_archived ? m_session->actionError.value_or(QString()) : QString();
}
