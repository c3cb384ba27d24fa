/*
 * Carries session traffic both ways between the sidecar and the app store. Incoming messages are
 * parsed into a typed event, their sidecar id is turned into the app's id, and a visitor writes
 * the outcome to the store. Commands go the other way: they change or read the store, send a
 * request through the client, and report through a `done` callback. The two id maps are filled
 * only when a session already in the store gets a fresh sidecar session, and are emptied when the
 * sidecar is lost. Plan texts are found by searching a conversation backwards, both for the
 * tracker and for answers to plan approvals.
 */
#include "ui/state/SessionCommands.h"

#include "common/JsonRead.h"
#include "common/wire/Session.h"
#include "ui/sidecar/GitProtocol.h"
#include "ui/sidecar/SessionProtocol.h"
#include "ui/sidecar/SidecarClient.h"
#include "ui/state/ActivityClock.h"
#include "ui/state/AppStore.h"

#include <QDateTime>
#include <QTimer>
#include <type_traits>
#include <variant>

namespace {

namespace s = wire::session;
namespace f = wire::field;

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Wire strings are UTF-8 `std::string`, while the store and the views use `QString`. The `qs` and
// `ss` overloads do the conversions at that border.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string ss(const QString& text)
{
    return text.toStdString();
}

// None stays none, and an empty string stays a present, empty value. Callers that treat empty as
// "not given" must test for it themselves.
std::optional<QString> qs(const std::optional<std::string>& text)
{
    return text ? std::optional<QString>(qs(*text)) : std::nullopt;
}

std::optional<std::string> ss(const std::optional<QString>& text)
{
    return text ? std::optional<std::string>(ss(*text)) : std::nullopt;
}

Failure notStarted()
{
    return Failure{QStringLiteral("Sidecar not started")};
}

// Builds a message that originates in the app rather than in the sidecar, so it has no uuid from
// the wire and is stamped with the local time.
Message note(MessageRole role, const QString& text)
{
    Message message;
    message.role = role;
    message.content = SessionRecords::textContent(text);
    message.timestamp = now();
    return message;
}

// Walks the assistant messages' blocks from the newest to the oldest until `pick` finds one.
template <typename Pick> std::optional<QString> newestBlock(const MessageList& messages, Pick pick)
{
    // Both loops run in reverse, so the last block of the last assistant message is offered first.
    // When one message holds two matching blocks, the later one wins.
    for (auto m = messages.crbegin(); m != messages.crend(); ++m) {
        const Message& message = **m;
        if (!message.isAssistant())
            continue;
        for (auto b = message.content.crbegin(); b != message.content.crend(); ++b) {
            if (auto found = pick(*b))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace

// Names are matched exactly and the set is built once, on first use. A tool that is not listed,
// such as "Bash", still asks the user in auto-accept mode.
const QSet<QString>& autoAcceptTools()
{
    static const QSet<QString> tools{
        QStringLiteral("Read"),
        QStringLiteral("Glob"),
        QStringLiteral("Grep"),
        QStringLiteral("WebFetch"),
        QStringLiteral("WebSearch"),
        QStringLiteral("Edit"),
        QStringLiteral("Write"),
        QStringLiteral("NotebookEdit"),
        QStringLiteral("mcp__ide__getDiagnostics"),
        QStringLiteral("mcp__ide__executeCode"),
        QStringLiteral("EnterPlanMode"),
        QStringLiteral("ExitPlanMode"),
        QStringLiteral("Task"),
        QStringLiteral("Agent"),
        QStringLiteral("TaskCreate"),
        QStringLiteral("TaskGet"),
        QStringLiteral("TaskUpdate"),
        QStringLiteral("TaskList"),
    };
    return tools;
}

// Reads the text from the input of the tool call, not from disk, so later edits to the plan file
// do not show here. A path such as "/home/u/.claude/plans/a.md" counts because the test looks for
// the folder anywhere in the path.
std::optional<QString> planFileText(const MessageList& messages)
{
    return newestBlock(messages, [](const ContentBlock& block) -> std::optional<QString> {
        if (!block.isCall() || block.toolName != QLatin1String("Write"))
            return std::nullopt;
        const std::string* path = JsonRead::stringRef(block.toolInput, "file_path");
        const std::string* content = JsonRead::stringRef(block.toolInput, "content");
        if (!path || !content || path->find(".claude/plans/") == std::string::npos)
            return std::nullopt;
        return qs(*content);
    });
}

QString newestLongText(const MessageList& messages)
{
    const auto longText =
        newestBlock(messages, [](const ContentBlock& block) -> std::optional<QString> {
            // UTF-8 takes at least as many bytes as UTF-16 takes units: short bytes, short text.
            if (!block.isText() || block.utf8.size() <= 200)
                return std::nullopt;
            QString value = block.text();
            // The byte test alone is not enough: 150 characters of three bytes each make 450 bytes
            // and pass it, but decode to 150 units and are turned down here.
            if (value.size() <= 200)
                return std::nullopt;
            return value;
        });
    return longText.value_or(QString());
}

// Looks at the tool's name only, not at the path. A write to an ordinary file therefore also
// counts, which costs the tracker one more search but cannot make it miss a plan.
bool writesFile(const Message& message)
{
    return message.isAssistant() && message.callsTool(u"Write");
}

QString extractPlanText(const MessageList& messages)
{
    // A plan file anywhere in the conversation beats any long text, however recent.
    if (auto planFile = planFileText(messages))
        return *planFile;
    return newestLongText(messages);
}

// Works in three steps of rising cost: nothing changed, messages changed without a file written,
// and a full search. Going from a session to none counts as a change once, which empties the text
// and returns true; further calls with null return false.
bool PlanTextTracker::follow(const SessionPtr& session)
{
    if (!session && !m_following)
        return false; // still none: the text is already empty
    const QString id = session ? session->id : QString();
    const MessageList after = session ? session->messages : MessageList();
    const bool otherSession = !m_following || id != m_id || !session;
    // Qt lists share their buffer until one of them is changed, so the same address and size mean
    // the same content. The size is compared as well because two lists can share a buffer and
    // still differ in length.
    if (!otherSession && after.constData() == m_messages.constData() &&
        after.size() == m_messages.size())
        return false;
    // Only messages past the head that both lists share are examined. If 40 messages are unchanged
    // and a plain text arrives as the 41st, `m_planFile` is kept; if the 41st calls "Write", the
    // plan file is searched for again. Another session skips the comparison, since its old list
    // says nothing about the new one.
    if (otherSession ||
        MessageLists::anyChanged(m_messages, after, MessageLists::sharedHead(m_messages, after),
                                 writesFile))
        m_planFile = planFileText(after);
    // The long text has no such shortcut: without a plan file it is searched for on each change,
    // as any new text may be the newest.
    m_text = m_planFile ? *m_planFile : newestLongText(after);
    // The remembered state is replaced last, because the comparison above needs the previous list.
    m_id = id;
    m_messages = after;
    m_following = bool(session);
    return true;
}

// The callback may run long after the command was given, so it holds the store weakly and does
// nothing once the store is gone.
std::function<void(Result<void>)> showingFailureIn(AppStore* store, const QString& sessionId)
{
    return [store = QPointer<AppStore>(store), sessionId](Result<void> result) {
        if (!store)
            return;
        store->setActionError(sessionId,
                              result ? std::nullopt : std::optional<QString>(result.error()));
    };
}

SessionCommands::SessionCommands(SidecarClient* client, AppStore* store, ActivityClock* clock,
                                 QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_store(store)
    , m_clock(clock)
{
}

// The handler registered with the client captures `this`, so it has to be removed before the
// object goes. `m_unwire` is empty when events were never wired.
SessionCommands::~SessionCommands()
{
    if (m_unwire)
        m_unwire();
}

QString SessionCommands::toUiSessionId(const QString& sidecarId) const
{
    return m_sidecarToUi.value(sidecarId, sidecarId);
}

QString SessionCommands::toSidecarSessionId(const QString& uiId) const
{
    return m_uiToSidecar.value(uiId, uiId);
}

// Takes both arguments by value because the caller's locals are gone when the timer fires. Passing
// `this` as the timer's context drops the call if the object is destroyed first. Going through the
// event loop even for immediate failures means a caller never sees `done` run before its command
// has returned.
template <typename T> void SessionCommands::finish(Done<T> done, Result<T> result)
{
    if (!done)
        return;
    QTimer::singleShot(0, this,
                       [done = std::move(done), result = std::move(result)] { done(result); });
}

void SessionCommands::markActivity(const QString& id)
{
    if (m_clock)
        m_clock->markSessionActivity(id);
}

// Null when the store is gone or does not know the id, so a non-null result also tells callers
// that `m_store` is there. The result is a snapshot: after a write to the store, call this again
// to see the new record.
SessionPtr SessionCommands::session(const QString& id) const
{
    return m_store ? m_store->getState()->sessions.all.value(id) : SessionPtr();
}

// --- Events --------------------------------------------------------------------------------------

void SessionCommands::wireSessionEvents()
{
    if (m_wired || !m_client)
        return;
    m_wired = true;
    m_unwire = m_client->onMessage([this](const Json& message) { handleEvent(message); });
}

// Messages that `readEvent` does not turn into an event are ignored. The event is visited as a
// mutable value so that large parts, such as content and tool input, can be moved into the store
// instead of copied.
void SessionCommands::handleEvent(const Json& message)
{
    if (!m_store)
        return;
    auto event = SessionProtocol::readEvent(message);
    if (!event)
        return;
    AppStore& store = *m_store;
    std::visit(
        [&](auto& e) {
            using namespace SessionProtocol;
            using E = std::decay_t<decltype(e)>;
            // Sessions opened under the sidecar's own id have no map entry and come through
            // unchanged. Only a rebound session is really translated, so store calls below must
            // use `id`, while replies to the sidecar use `e.sessionId`.
            const QString id = toUiSessionId(qs(e.sessionId));

            // A retry lasts until the session says anything else of the turn.
            if constexpr (!std::is_same_v<E, DebugEvent> && !std::is_same_v<E, RetryEvent> &&
                          !std::is_same_v<E, ClaudeSessionEvent>) {
                // The record is checked first so that a stream of text deltas does not write to
                // the store again and again when no retry is showing.
                if (const SessionPtr current = session(id); current && current->apiRetry)
                    store.setApiRetry(id, std::nullopt);
            }

            if constexpr (std::is_same_v<E, MessageEvent>) {
                const auto role = MessageRoles::parse(qs(e.role));
                if (!role) {
                    qWarning("Ignoring a message of unknown role: %s", e.role.c_str());
                    return;
                }
                Message m;
                m.role = *role;
                m.content = SessionRecords::contentFromJson(std::move(e.content));
                if (!e.uuid.empty())
                    m.uuid = qs(e.uuid);
                m.parentToolUseId = qs(e.parentToolUseId);
                // The time of arrival is used, not a time from the event.
                m.timestamp = now();
                const bool assistant = m.isAssistant();
                // Checked before the content moves into the store.
                const bool entersPlan = assistant && m.callsTool(u"EnterPlanMode");
                // A message that was streamed completes the entry named by `streamingUuid`. Adding
                // it as a new message instead would show its text twice.
                if (assistant && e.streamingUuid)
                    store.finalizeStreamingMessage(id, qs(*e.streamingUuid), std::move(m));
                else
                    store.addMessage(id, std::move(m));
                // Also when the call was approved automatically: the session now plans.
                if (entersPlan) {
                    // Read again here, after the message was stored, so that the mode compared is
                    // the current one and a session already in plan mode is not written again.
                    const SessionPtr current = session(id);
                    if (current && current->permissionMode != PermissionMode::Plan)
                        store.setPermissionMode(id, PermissionMode::Plan);
                }
            } else if constexpr (std::is_same_v<E, TextDeltaEvent>) {
                store.appendTextDelta(id, qs(e.uuid), qs(e.delta), qs(e.parentToolUseId));
            } else if constexpr (std::is_same_v<E, StatusEvent>) {
                const auto status = SessionStatuses::parse(qs(e.status));
                if (!status) {
                    qWarning("Ignoring unknown session status: %s", e.status.c_str());
                    return;
                }
                store.setSessionStatus(id, *status, e.result.value_or(Json()));
                // Whatever ends or pauses the running state also ends the thinking display, so a
                // lost "thinking off" event cannot leave it on.
                if (e.status != s::statusRunning)
                    store.setThinking(id, false);
                if (e.status == s::statusIdle) {
                    // A finished turn leaves no tool waiting, so nothing is left to answer.
                    if (const SessionPtr current = session(id)) {
                        // The loop walks the list inside `current`, which keeps that record alive
                        // while the shifts change the store's own version.
                        for (const PermissionRequest& request : current->permissionRequests)
                            store.shiftPermissionRequest(id, request.requestId);
                    }
                }
            } else if constexpr (std::is_same_v<E, PermissionRequestEvent>) {
                // In auto-accept mode a listed tool is answered here and never reaches the queue,
                // so no view shows it. In other modes, for other tools, or when the store does not
                // know the session, the request is queued for the user.
                const SessionPtr current = session(id);
                if (current && current->permissionMode == PermissionMode::AutoAccept &&
                    autoAcceptTools().contains(qs(e.toolName))) {
                    // Not awaited; if it cannot be written the tool keeps waiting in the sidecar.
                    if (m_client)
                        (void)SessionProtocol::respondToPermission(
                            *m_client,
                            {.sessionId = e.sessionId, .requestId = e.requestId, .allow = true});
                    return;
                }
                store.pushPermissionRequest(
                    id, PermissionRequest{qs(e.requestId), qs(e.toolName), std::move(e.toolInput)});
            } else if constexpr (std::is_same_v<E, ThinkingEvent>) {
                store.setThinking(id, e.active);
            } else if constexpr (std::is_same_v<E, TitleEvent>) {
                // A name the user chose outranks titles from the sidecar.
                const SessionPtr current = session(id);
                if (current && !current->userRenamed)
                    store.setSessionTitle(id, qs(e.title));
            } else if constexpr (std::is_same_v<E, SuggestionEvent>) {
                store.setSessionSuggestion(id, qs(e.suggestion));
            } else if constexpr (std::is_same_v<E, PlanSummaryEvent>) {
                store.setSessionPlanSummary(id, qs(e.summary));
            } else if constexpr (std::is_same_v<E, ErrorEvent>) {
                // The error is shown as a system line in the conversation. Status and thinking are
                // left alone; they change only through their own events.
                store.addMessage(
                    id, note(MessageRole::System, QStringLiteral("Error: ") + qs(e.error)));
            } else if constexpr (std::is_same_v<E, DebugEvent>) {
                // Any direction other than the one for sending is listed as received.
                store.addDebugMessage(id, DebugEntry{e.direction == s::directionSend
                                                         ? DebugEntry::Sent
                                                         : DebugEntry::Received,
                                                     e.timestamp, std::move(e.data)});
            } else if constexpr (std::is_same_v<E, ClaudeSessionEvent>) {
                store.setClaudeSessionId(id, qs(e.claudeSessionId));
            } else if constexpr (std::is_same_v<E, RetryEvent>) {
                store.setApiRetry(id, ApiRetry{e.attempt, e.maxRetries, e.delayMs, qs(e.error)});
            }
        },
        *event);
}

// --- Commands ------------------------------------------------------------------------------------

void SessionCommands::createSession(QString cwd, std::optional<QString> model, Done<QString> done)
{
    createWhenRunning(std::move(cwd), std::move(model), std::nullopt, std::move(done));
}

// The recorded id is what the CLI resumes by, so an empty one is refused before a sidecar or git
// is asked. No model is passed on, which selects the default model.
void SessionCommands::continueConversation(QString cwd, Carried carried, Done<QString> done)
{
    if (carried.claudeSessionId.isEmpty())
        return finish(std::move(done),
                      Result<QString>(Failure{QStringLiteral("The conversation has no id")}));
    createWhenRunning(std::move(cwd), std::nullopt, std::move(carried), std::move(done));
}

void SessionCommands::createWhenRunning(QString cwd, std::optional<QString> model,
                                        std::optional<Carried> carried, Done<QString> done)
{
    if (!m_client || !m_store)
        return finish(std::move(done), Result<QString>(notStarted()));
    if (!m_ensureSidecar)
        return createSessionNow(std::move(cwd), std::move(model), std::move(carried),
                                std::move(done));
    // A sidecar being started again is waited for first.
    QPointer<SessionCommands> self(this);
    // The wait can outlast this object, so `self` is checked before anything else; if the object
    // is gone, `done` is not called. The arguments are captured by value and moved on because the
    // caller's frame no longer exists.
    m_ensureSidecar([self, cwd, model, carried = std::move(carried),
                     done = std::move(done)](Result<void> running) mutable {
        if (!self)
            return;
        if (!running) {
            if (done)
                done(Failure{running.error()});
            return;
        }
        self->createSessionNow(std::move(cwd), std::move(model), std::move(carried),
                               std::move(done));
    });
}

// Asks git about the folder, then has the sidecar open the session, and only then adds it to the
// store. A failure at the sidecar therefore leaves no half-made session behind. Client and store
// are tested again because either may have gone during the wait.
void SessionCommands::createSessionNow(QString cwd, std::optional<QString> model,
                                       std::optional<Carried> carried, Done<QString> done)
{
    if (!m_client || !m_store)
        return finish(std::move(done), Result<QString>(notStarted()));
    const QString chosenModel =
        model && !model->isEmpty() ? *model : m_store->getState()->settings.defaultModel;

    GitProtocol::info(
        *m_client, ss(cwd), false,
        [this, cwd, chosenModel, carried = std::move(carried),
         done = std::move(done)](Result<GitProtocol::Info> info) mutable {
            AppStore::NewSession options;
            options.model = chosenModel;
            std::optional<std::string> resume;
            // For a carried conversation the store gets the title and the messages so far, while
            // the sidecar gets only the id to resume.
            if (carried) {
                options.claudeSessionId = carried->claudeSessionId;
                options.title = carried->title;
                options.messages = std::move(carried->messages);
                resume = ss(carried->claudeSessionId);
            }
            // A folder git cannot tell about is listed under itself, without a branch.
            if (info && info->isRepo) {
                if (!info->currentBranch.empty())
                    options.gitBranch = qs(info->currentBranch);
                // The main worktree gives the project path, and the folder counts as a linked
                // worktree when its toplevel is one of the others. With main "/p/app" and a linked
                // "/p/app-fix", opening "/p/app-fix" gives project path "/p/app" and `isWorktree`
                // true; opening "/p/app" gives the same path and false. Without a main entry both
                // options keep their defaults.
                for (const GitProtocol::WorktreeEntry& main : info->worktrees) {
                    if (!main.isMain)
                        continue;
                    options.projectPath = qs(main.path);
                    bool linked = false;
                    for (const GitProtocol::WorktreeEntry& w : info->worktrees)
                        linked |= !w.isMain && w.path == info->toplevel;
                    options.isWorktree = linked;
                    break;
                }
            }
            // The git answer arrives later, so the client has to be tested once more before it is
            // dereferenced.
            if (!m_client) {
                if (done)
                    done(notStarted());
                return;
            }
            // The third value is the permission mode. A new session sends none, whereas
            // `bindSidecarSession` sends the mode held in the store.
            SessionProtocol::CreateParams params{ss(cwd), ss(chosenModel), std::nullopt};
            params.claudeSessionId = resume;
            SessionProtocol::create(
                *m_client, params,
                [this, cwd, options = std::move(options),
                 done = std::move(done)](Result<std::string> created) {
                    // Reached in two ways: the sidecar refused, and its own error is passed on, or
                    // it agreed but the store has gone, and a fixed text is used.
                    if (!created || !m_store) {
                        if (done)
                            done(Failure{created ? QStringLiteral("The session store is gone")
                                                 : created.error()});
                        return;
                    }
                    const QString id = qs(created.value());
                    // The sidecar's id becomes the app's id as it stands, so neither map needs an
                    // entry for this session.
                    m_store->addSession(id, cwd, options);
                    markActivity(id);
                    if (done)
                        done(id);
                },
                this);
        },
        this);
}

// An entry in `m_binding` is both the sign that an opening is under way and the queue of those
// waiting for it. Every path that ends the opening must take the entry out and call its waiters;
// an entry left behind would make later messages wait for good.
void SessionCommands::bindSidecarSession(const QString& id, const Session& session,
                                         const QString& model, Bound then)
{
    auto waiting = m_binding.find(id);
    // Joins the opening already under way, which goes on with the model and mode of the first
    // caller. Two messages typed in quick succession thus reach one sidecar session, in the order
    // they were typed.
    if (waiting != m_binding.end()) {
        waiting->append(std::move(then));
        return;
    }
    m_binding.insert(id, {std::move(then)});
    // Claude's own conversation goes on where it was left, context and all.
    const SessionProtocol::CreateParams params{ss(session.cwd), ss(model),
                                               ss(PermissionModes::name(session.permissionMode)),
                                               ss(session.claudeSessionId)};
    auto create = [this, id, params] {
        if (!m_client) {
            for (const Bound& waiter : m_binding.take(id))
                waiter(notStarted());
            return;
        }
        SessionProtocol::create(
            *m_client, params,
            [this, id](Result<std::string> created) {
                // The queue is taken out before any waiter runs, so a waiter that sends again does
                // not add itself to a list that is already being served.
                const QList<Bound> waiters = m_binding.take(id);
                Result<QString> outcome = created ? Result<QString>(qs(created.value()))
                                                  : Result<QString>(Failure{created.error()});
                // Both maps and the store are updated before the waiters run, so that anything
                // they start already finds the session bound. After a failure nothing is recorded,
                // and the next message opens a sidecar session anew.
                if (outcome) {
                    m_sidecarToUi.insert(outcome.value(), id);
                    m_uiToSidecar.insert(id, outcome.value());
                    if (m_store)
                        m_store->setSidecarSessionId(id, outcome.value());
                }
                for (const Bound& waiter : waiters)
                    waiter(outcome);
            },
            this);
    };
    if (!m_ensureSidecar)
        return create();
    // A sidecar being started again (or down) is waited for, so that a message typed meanwhile
    // is not lost.
    m_ensureSidecar([this, id, create](Result<void> running) {
        if (running)
            return create();
        for (const Bound& waiter : m_binding.take(id))
            waiter(Failure{running.error()});
    });
}

void SessionCommands::sendSessionMessage(QString id, QString text, std::optional<QString> model,
                                         Done<void> done)
{
    // Marking comes before the record is read, because marking replaces the record in the store.
    markActivity(id);
    const SessionPtr current = session(id);
    // An id the store does not hold completes as a success with nothing sent. Past this point
    // `m_store` is known to exist, since a null store also yields no record.
    if (!current)
        return finish(std::move(done), Result<void>());
    // The message joins the conversation it follows, so a restored one is read first.
    if (!current->messagesLoaded) {
        QPointer<SessionCommands> self(this);
        // Once the messages are read, the command starts over from the top and then finds
        // `messagesLoaded` set. If reading fails, it ends with that error before the user's
        // message has been added.
        m_store->ensureSessionMessages(
            id, [self, id, text, model, done = std::move(done)](Result<void> read) mutable {
                if (!self)
                    return;
                if (!read)
                    return self->finish(std::move(done), std::move(read));
                self->sendSessionMessage(id, text, model, std::move(done));
            });
        return;
    }
    // An empty model would reach the CLI as a model name.
    const std::optional<QString> given =
        model && !model->isEmpty() ? model : std::optional<QString>();
    if (given)
        m_store->setSessionModel(id, *given);
    // Added before the client is tested, so the text stays in the conversation even when it cannot
    // be sent.
    m_store->addMessage(id, note(MessageRole::User, text));
    if (!m_client)
        return finish(std::move(done), Result<void>(notStarted()));

    // Shared by the direct and the bound route. It tests the client itself because on the bound
    // route it runs after a wait.
    auto deliver = [this, text, given](const QString& sidecarId) {
        if (!m_client)
            return Result<void>(notStarted());
        return SessionProtocol::sendMessage(*m_client, ss(sidecarId), ss(text), ss(given));
    };

    if (current->sidecarSessionId) {
        Result<void> sent = deliver(toSidecarSessionId(id));
        return finish(std::move(done), std::move(sent));
    }
    // A restored session gets a sidecar session of its own on its first message; until that
    // has worked, its sidecarSessionId stays empty and the next message tries again.
    const QString createModel = given ? *given
                                : current->model && !current->model->isEmpty()
                                    ? *current->model
                                    : m_store->getState()->settings.defaultModel;
    bindSidecarSession(id, *current, createModel,
                       [deliver, done = std::move(done)](Result<QString> bound) {
                           Result<void> outcome = bound ? deliver(bound.value())
                                                        : Result<void>(Failure{bound.error()});
                           if (done)
                               done(outcome);
                       });
}

// Finds the request, applies the mode change that an allowed plan tool implies, sends the answer,
// and takes the request off the queue only after a successful write.
void SessionCommands::respondToPermission(QString id, QString requestId, PermissionAnswer answer,
                                          Done<void> done)
{
    markActivity(id);
    const SessionPtr current = session(id);
    const PermissionRequest* request = nullptr;
    if (current) {
        // `request` points into the record held by `current`, so it stays valid while the store
        // calls below replace the stored record.
        for (const PermissionRequest& r : current->permissionRequests) {
            if (r.requestId == requestId) {
                request = &r;
                break;
            }
        }
    }
    // Already answered, or dropped when the turn ended: there is nothing left to tell.
    if (!request)
        return finish(std::move(done), Result<void>());

    // Both tests look at the mode as it was when the answer was given.
    const PermissionMode mode = current->permissionMode;
    std::optional<std::string> planContent;
    if (answer.allow && request->toolName == QLatin1String("EnterPlanMode") &&
        mode != PermissionMode::Plan)
        m_store->setPermissionMode(id, PermissionMode::Plan);
    // Leaving plan mode goes to auto-accept only when the user asked for it; an absent choice
    // counts as no and gives the default mode. The plan text travels with the answer, and is left
    // out altogether when none is found.
    if (answer.allow && request->toolName == QLatin1String("ExitPlanMode") &&
        (mode == PermissionMode::Plan || mode == PermissionMode::AutoAccept)) {
        m_store->setPermissionMode(id, answer.autoApproveEdits.value_or(false)
                                           ? PermissionMode::AutoAccept
                                           : PermissionMode::Default);
        const QString plan = extractPlanText(current->messages);
        if (!plan.isEmpty())
            planContent = ss(plan);
    }
    if (!m_client)
        return finish(std::move(done), Result<void>(notStarted()));

    Result<void> sent = SessionProtocol::respondToPermission(
        *m_client, {.sessionId = ss(toSidecarSessionId(id)),
                    .requestId = ss(requestId),
                    .allow = answer.allow,
                    .denyMessage = ss(answer.denyMessage),
                    .feedback = ss(answer.feedback),
                    .autoApproveEdits = answer.autoApproveEdits,
                    .clearContext = answer.clearContext,
                    .answers = answer.answers,
                    .planContent = planContent});
    // Unsent, the request stays at the head of the queue so that it can be answered again.
    if (sent)
        m_store->shiftPermissionRequest(id, requestId);
    // By the time `done` runs, the request has already left the queue if the write succeeded.
    finish(std::move(done), std::move(sent));
}

void SessionCommands::sidecarLost(const QString& why)
{
    // Its session ids mean nothing to the next sidecar.
    m_sidecarToUi.clear();
    m_uiToSidecar.clear();
    if (!m_store)
        return;
    // Holding the state keeps the list being walked unchanged while the calls in the loop write to
    // the store.
    const StatePtr state = m_store->getState();
    for (const SessionPtr& s : state->sessions.all.list()) {
        // Only sessions that were working on this sidecar get the stop and the message. Idle ones
        // lose nothing visible and are covered by the call after the loop.
        if (!s->sidecarSessionId || !SessionStatuses::isWorking(s->status))
            continue;
        const QString id = s->id;
        for (const PermissionRequest& request : s->permissionRequests)
            m_store->shiftPermissionRequest(id, request.requestId);
        m_store->setThinking(id, false);
        m_store->setSessionStatus(id, SessionStatus::Stopped);
        m_store->addMessage(id, note(MessageRole::System,
                                     QStringLiteral("Orvan's companion program stopped (%1). Your "
                                                    "next message continues the conversation.")
                                         .arg(why)));
    }
    // Idle sessions are included here. With no `sidecarSessionId` left, their next message goes
    // through `bindSidecarSession` and not to an id the new sidecar does not know.
    m_store->forgetSidecarSessions();
}

void SessionCommands::stopSession(QString id, Done<void> done)
{
    // A restored session that never got a sidecar session has nothing to stop, and its old id
    // means nothing to this run's sidecar.
    const SessionPtr current = session(id);
    // A session missing from the store is not stopped short here: its id is still sent. Success
    // means only that the request was written; the status changes when the sidecar reports it.
    if (current && !current->sidecarSessionId)
        return finish(std::move(done), Result<void>());
    if (!m_client)
        return finish(std::move(done), Result<void>(notStarted()));
    finish(std::move(done), SessionProtocol::stop(*m_client, ss(toSidecarSessionId(id))));
}

void SessionCommands::interruptSession(QString id, Done<void> done)
{
    if (!m_client)
        return finish(std::move(done), Result<void>(notStarted()));
    Result<void> sent = SessionProtocol::interrupt(*m_client, ss(toSidecarSessionId(id)));
    // The line is added only after a successful write, so the conversation does not claim an
    // interruption that was never requested.
    if (sent && m_store)
        m_store->addMessage(
            id, note(MessageRole::System, QStringLiteral("Session interrupted by user")));
    finish(std::move(done), std::move(sent));
}

void SessionCommands::changePermissionMode(QString id, PermissionMode mode, Done<void> done)
{
    // Stored before the record is read, so the choice holds even without a sidecar session;
    // `bindSidecarSession` later takes the mode from the record.
    if (m_store)
        m_store->setPermissionMode(id, mode);
    // Without a sidecar session the mode travels with the "session:create" of the next message.
    const SessionPtr current = session(id);
    if (!current || !current->sidecarSessionId)
        return finish(std::move(done), Result<void>());
    if (!m_client)
        return finish(std::move(done), Result<void>(notStarted()));
    finish(std::move(done),
           SessionProtocol::setPermissionMode(*m_client, ss(toSidecarSessionId(id)),
                                              ss(PermissionModes::name(mode))));
}
