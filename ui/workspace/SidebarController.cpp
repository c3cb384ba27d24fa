/*
 * Turns the store's state into the sidebar's rows and the user's actions into calls on the store
 * and the session commands. Each new state passes through onState(), which regroups the sessions
 * when needed and has rebuild() make the rows afresh. Folding, renaming, dragging and pending
 * questions are kept here, outside the store. Changes to sessions go to the store, whose next
 * state then brings them back into the list. An archive holds its session out of automatic
 * archiving until it is finished, refused or given up.
 */
#include "ui/workspace/SidebarController.h"

#include "ui/common/Clipboard.h"
#include "ui/common/VariantList.h"
#include "ui/state/ActivityClock.h"
#include "ui/state/AppStore.h"
#include "ui/windows/KeyboardShortcuts.h"

#include <cmath>

SidebarController::SidebarController(QObject* parent)
    : QObject(parent)
{
    m_countdownTimer.setInterval(1000);
    connect(&m_countdownTimer, &QTimer::timeout, this, &SidebarController::rebuild);
    // The guard covers the click that the drag's own release makes, and no later one.
    m_guardTimer.setSingleShot(true);
    m_guardTimer.setInterval(16);
    connect(&m_guardTimer, &QTimer::timeout, this, [this] {
        m_clickGuard = false;
        Q_EMIT dragChanged();
    });
    // Brings in an empty state, so the other methods have one to work on before a store is given.
    setStore(nullptr);
}

SidebarController::SidebarController(AppServices* services, QObject* parent)
    : SidebarController(parent)
{
    // Named with its class, since a virtual call from a constructor would not reach an override
    // further down anyway.
    SidebarController::takeServices(services);
}

void SidebarController::takeServices(AppServices* services)
{
    if (!services)
        return;
    // The clock and the actions come before the store, because setStore() rebuilds the rows at
    // once and the countdown lines ask the clock.
    m_clock = services->clock();
    m_actions = SessionActions::of(services->commands());
    setStore(services->store());
}

SidebarController::~SidebarController()
{
    // Archives still waiting for an answer keep no session out of automatic archiving.
    for (const PendingArchive& pending : std::as_const(m_pending))
        pending.release();
}

void SidebarController::setStore(AppStore* store)
{
    // The old subscription ends first, so the earlier store cannot report into the new set-up.
    m_subscription.reset();
    m_store = store;
    // Forgetting the state makes the next one count as the first: the groups are always made anew,
    // and its active session is not taken for one just created.
    m_state.reset();
    if (store) {
        m_subscription = StoreSubscription(
            store, [this](const StatePtr& next, const StatePtr&) { onState(next); });
        onState(store->getState());
    } else {
        onState(std::make_shared<const AppState>());
    }
}

void SidebarController::onState(const StatePtr& next)
{
    const StatePtr previous = m_state;
    m_state = next;
    // Grouping follows only the sessions and the two orders.
    if (!previous || previous->sessions.all.identity() != next->sessions.all.identity() ||
        previous->sessions.directoryOrder != next->sessions.directoryOrder ||
        !(previous->sessions.order == next->sessions.order)) {
        m_groups = SidebarRules::groupSessions(next->sessions.all, next->sessions.directoryOrder,
                                               next->sessions.order);
    }
    // Countdown texts change with time and not only with the state, hence the tick each second. A
    // running timer is left alone: if states came every 400 ms and each restarted it, the 1000 ms
    // would never run out.
    if (next->settings.debugMode && !m_countdownTimer.isActive())
        m_countdownTimer.start();
    else if (!next->settings.debugMode)
        m_countdownTimer.stop();
    // A session just made and shown (a terminal's one carried on here, say) is shown in its list.
    if (previous && m_tab != QLatin1String("active") && next->sessions.activeId &&
        previous->sessions.activeId != next->sessions.activeId &&
        !previous->sessions.all.contains(*next->sessions.activeId))
        setTab(QStringLiteral("active"));
    // A session that left the store can no longer be renamed.
    if (!m_renamingId.isEmpty() && !next->sessions.all.contains(m_renamingId)) {
        m_renamingId.clear();
        m_renameText.clear();
        Q_EMIT renamingChanged();
    }
    rebuild();
}

void SidebarController::rebuild()
{
    if (!m_state)
        return;
    QVector<SidebarRow> rows;
    const QList<Attention::Entry> needs = Attention::queue(m_state->attention);
    // The queue is turned into a lookup by session id, as each session is looked up for its
    // header's count and again for its own row.
    QHash<QString, Attention::Need> needOf;
    for (const Attention::Entry& e : needs)
        needOf.insert(e.sessionId, e.need);
    if (needs.size() != m_needsYou) {
        m_needsYou = int(needs.size());
        Q_EMIT needsYouChanged();
    }
    for (const SidebarRules::Group& group : std::as_const(m_groups)) {
        SidebarRow header;
        header.kind = QStringLiteral("directory");
        header.id = group.path;
        header.projectPath = group.path;
        header.name = SidebarRules::projectName(group.path);
        header.count = static_cast<int>(group.sessions.size());
        header.collapsed = m_collapsed.contains(group.path);
        // Counted before the collapsed check, so a folded project still shows how many of its
        // sessions need the user.
        for (const SessionPtr& s : group.sessions)
            header.attentionCount += needOf.contains(s->id) ? 1 : 0;
        rows << header;
        if (header.collapsed)
            continue;
        for (const SessionPtr& s : group.sessions) {
            SidebarRow row;
            row.kind = QStringLiteral("session");
            row.id = s->id;
            row.projectPath = group.path;
            row.status = SessionStatuses::name(s->status);
            row.number = group.numbers.value(s->id, 1);
            row.displayName = SidebarRules::displayName(*s, row.number);
            row.contextUse = SidebarRules::contextUse(s->result);
            row.branch = s->gitBranch.value_or(QString());
            // A worktree is marked only where a branch is known.
            row.isWorktree = !row.branch.isEmpty() && s->isWorktree.value_or(false);
            row.active = m_state->sessions.activeId == s->id;
            if (const auto need = needOf.constFind(s->id); need != needOf.constEnd()) {
                row.attention = *need == Attention::Need::Waiting ? QStringLiteral("waiting")
                                                                  : QStringLiteral("finished");
                row.attentionText = Attention::what(*s, *need);
            }
            // The countdown fields stay empty outside debug mode or without a clock.
            if (m_state->settings.debugMode && clock()) {
                const auto line = SidebarRules::countdownLine(clock()->getArchiveCountdown(*s));
                row.countdownText = line.text;
                row.countdownColor = line.color;
            }
            rows << row;
        }
    }
    m_model.setRows(rows);
    Q_EMIT listChanged();
}

void SidebarController::setTab(const QString& tab)
{
    // Names other than the two tabs are ignored, so the tab is never left on an unknown value.
    if (tab == m_tab || (tab != QLatin1String("active") && tab != QLatin1String("history")))
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

QString SidebarController::historyLabel() const
{
    const qint64 archived = m_state ? m_state->archive.count : 0;
    // For example, 12 archived sessions give "History (12)", and none gives plain "History".
    return archived > 0 ? QStringLiteral("History (%1)").arg(archived) : QStringLiteral("History");
}

bool SidebarController::debugMode() const
{
    return m_state && m_state->settings.debugMode;
}

QString SidebarController::dropTargetKey() const
{
    // Joins kind and id, as in "session:abc", so a project and a session with the same id stay
    // apart; empty when there is no target.
    return m_target.kind.isEmpty() ? QString() : m_target.kind + ':' + m_target.id;
}

ActivityClock* SidebarController::clock() const
{
    return m_clock;
}

SessionPtr SidebarController::session(const QString& id) const
{
    // Null for an id the state does not hold, which the callers test for.
    return m_state ? m_state->sessions.all.value(id) : nullptr;
}

int SidebarController::numberOf(const QString& sessionId) const
{
    for (const SidebarRules::Group& group : m_groups) {
        if (group.numbers.contains(sessionId))
            return group.numbers.value(sessionId);
    }
    // The same fallback as in rebuild(), so the name offered for renaming matches the one in the
    // row.
    return 1;
}

void SidebarController::toggleCollapsed(const QString& path)
{
    if (m_clickGuard)
        return;
    // remove() tells whether the path was there: if it was, the project is now unfolded, and if
    // not, it is added and so folded.
    if (!m_collapsed.remove(path))
        m_collapsed.insert(path);
    rebuild();
}

QString SidebarController::jumpHint() const
{
    return QStringLiteral("Show the next session that needs you (%1)")
        .arg(KeyboardShortcuts::keysOf(QStringLiteral("J")));
}

bool SidebarController::jumpToNext()
{
    if (!m_store || !m_state)
        return false;
    const QList<Attention::Entry> needs = Attention::queue(m_state->attention);
    const std::optional<QString> id = Attention::next(needs, m_state->sessions.activeId);
    // The queue may name a session that the state no longer holds; there is then nothing to jump
    // to.
    const SessionPtr target = id ? session(*id) : nullptr;
    if (!target)
        return false;
    const bool waiting = !target->permissionRequests.isEmpty();
    const QString projectPath = target->projectPath;
    setTab(QStringLiteral("active"));
    // The target's row exists only while its project is unfolded, so a folded one is opened before
    // the session is made active.
    if (m_collapsed.remove(projectPath))
        rebuild();
    m_store->setActiveSession(*id);
    Q_EMIT jumped(*id, waiting);
    return true;
}

void SidebarController::select(const QString& sessionId)
{
    // The click produced by letting go of a dragged row must not also select it.
    if (m_clickGuard || !m_store)
        return;
    m_store->setActiveSession(sessionId);
}

// The meaning of the target depends on the menu: a path for a project, an id for a session, unused
// for "new". An unknown menu, or a session that is gone, gives an empty list.
QVariantList SidebarController::menuItems(const QString& menu, const QString& target) const
{
    QList<SidebarRules::MenuEntry> entries;
    if (menu == QLatin1String("new")) {
        entries = SidebarRules::newMenu();
    } else if (menu == QLatin1String("project")) {
        entries = SidebarRules::projectMenu(SidebarRules::projectName(target));
    } else if (menu == QLatin1String("session")) {
        const SessionPtr s = session(target);
        if (!s)
            return {};
        entries = SidebarRules::sessionMenu(SidebarRules::projectName(s->projectPath));
    }
    return variantList(entries);
}

void SidebarController::setError(const QString& error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

std::function<void(const QString&)> SidebarController::errorSink()
{
    // Answers can arrive after the sidebar has been destroyed, so the sink holds a guarded pointer
    // and then does nothing.
    return [self = QPointer<SidebarController>(this)](const QString& error) {
        if (self)
            self->setError(error);
    };
}

void SidebarController::trigger(const QString& action, const QString& target)
{
    // A message from an earlier action does not outlast the next one.
    setError(QString());
    // The target can be a project's path as well as a session's id; for a path this is null, which
    // is how the shared actions below tell the two apart.
    const SessionPtr s = session(target);
    if (action == QLatin1String("newSession")) {
        Q_EMIT newSessionRequested(QString());
    } else if (action == QLatin1String("newProject")) {
        Q_EMIT folderPickRequested();
    } else if (action == QLatin1String("createSession")) {
        // Started at once in the project's folder; a failure says why under the list.
        if (m_actions.createSession)
            m_actions.createSession(
                target, std::nullopt, [sink = errorSink()](Result<QString> created) {
                    if (!created)
                        sink(QStringLiteral("Could not start a session: %1").arg(created.error()));
                });
    } else if (action == QLatin1String("removeProject")) {
        if (m_store)
            m_store->removeProject(target);
    } else if (action == QLatin1String("copyPath")) {
        // A project's menu copies the project, a session's its working folder.
        Clipboard::setText(s ? s->cwd : target);
    } else if (action == QLatin1String("openPath")) {
        Q_EMIT openPathRequested(s ? s->cwd : target);
    } else if (action == QLatin1String("rename")) {
        startRename(target);
    } else if (action == QLatin1String("newSessionIn")) {
        if (s)
            Q_EMIT newSessionRequested(s->projectPath);
    } else if (action == QLatin1String("archive")) {
        archiveSession(target);
    }
}

void SidebarController::addProject(const QString& path)
{
    if (!path.isEmpty() && m_store)
        m_store->addProject(path);
}

void SidebarController::startRename(const QString& sessionId)
{
    const SessionPtr s = session(sessionId);
    if (!s)
        return;
    m_renamingId = sessionId;
    // Editing begins with the name as shown in the list, including one made up from the session's
    // number.
    m_renameText = SidebarRules::displayName(*s, numberOf(sessionId));
    Q_EMIT renamingChanged();
}

void SidebarController::commitRename(const QString& sessionId, const QString& text)
{
    // A commit that arrives after the rename was cancelled, or for another session, changes
    // nothing.
    if (m_renamingId.isEmpty() || m_renamingId != sessionId)
        return;
    // The rename is closed before the store is called, so the state that follows finds no edit
    // open; the id is copied because the field is cleared.
    const QString id = m_renamingId;
    m_renamingId.clear();
    m_renameText.clear();
    Q_EMIT renamingChanged();
    const QString title = text.trimmed();
    // A blank name leaves the session's title as it was.
    if (!title.isEmpty() && m_store)
        m_store->renameSession(id, title);
}

void SidebarController::cancelRename()
{
    if (m_renamingId.isEmpty())
        return;
    m_renamingId.clear();
    m_renameText.clear();
    Q_EMIT renamingChanged();
}

// Takes the hold before anything else, so the session cannot be archived automatically while the
// question is open. From here each way out has to call the release: a refusal, a failed stop, the
// end of the archive, or the destructor for unanswered questions.
void SidebarController::archiveSession(const QString& sessionId)
{
    const SessionPtr s = session(sessionId);
    if (!s)
        return;
    // Does nothing by default, so later code can call it without asking whether there was a clock.
    std::function<void()> release = [] {
    };
    if (ActivityClock* c = clock())
        release = c->holdAutoArchive(sessionId);
    if (!SidebarRules::archiveNeedsConfirmation(s->status)) {
        finishArchive(sessionId, std::move(release));
        return;
    }
    const int token = ++m_nextToken;
    // Stored before the signal goes out, so that a view answering straight away finds its entry.
    m_pending.insert(token, {sessionId, std::move(release)});
    Q_EMIT confirmRequested(token, QString::fromLatin1(SidebarRules::archiveQuestion));
}

void SidebarController::answerConfirmation(int token, bool yes)
{
    const auto it = m_pending.find(token);
    if (it == m_pending.end())
        return;
    // Copied and taken out of the list before acting: a second answer with the same token then
    // finds nothing, and the destructor does not release this hold again.
    const PendingArchive pending = it.value();
    m_pending.erase(it);
    if (!yes) {
        pending.release();
        return;
    }
    if (!m_actions.stopSession) {
        pending.release();
        return;
    }
    // Archived only once the stop has been written; when it cannot be, the session stays.
    QPointer<SidebarController> self(this);
    // The callback has its own copy of the entry, so the hold is released even if the sidebar has
    // gone by the time the stop is answered.
    m_actions.stopSession(pending.sessionId, [self, pending](Result<void> stopped) {
        if (!stopped || !self) {
            if (self && !stopped)
                self->setError(
                    QStringLiteral("Could not archive the session: %1").arg(stopped.error()));
            pending.release();
            return;
        }
        self->finishArchive(pending.sessionId, pending.release);
    });
}

void SidebarController::finishArchive(const QString& sessionId, std::function<void()> release)
{
    if (!m_store) {
        release();
        return;
    }
    // The hold lasts until the store has answered, whether the archive worked or not. Nothing here
    // captures the sidebar directly, so the answer may outlive it.
    m_store->archiveSession(sessionId, [release, sink = errorSink()](Result<void> archived) {
        if (!archived)
            sink(QStringLiteral("Could not archive the session: %1").arg(archived.error()));
        release();
    });
}

void SidebarController::press(const QString& kind, const QString& id, const QString& projectPath,
                              qreal y)
{
    // Only remembers where the button went down; a drag begins in move().
    m_press = Grip{kind, id, projectPath, y};
}

bool SidebarController::move(qreal y)
{
    if (!m_press)
        return false;
    // The distance counts upwards and downwards alike, so small shakes of the hand remain a click.
    // Once begun, the drag goes on even if the pointer returns to its starting point, until
    // release() clears it.
    if (!dragging() && std::abs(y - m_press->y) >= dragThreshold) {
        m_drag = *m_press;
        Q_EMIT dragChanged();
    }
    return dragging();
}

void SidebarController::hover(const QString& kind, const QString& id, const QString& projectPath,
                              bool after)
{
    if (!dragging())
        return;
    // Left empty when the row cannot take what is dragged, so moving onto such a row also clears
    // the previous target.
    Target next;
    if (SidebarRules::isDropTarget(m_drag.kind, m_drag.id, m_drag.projectPath, kind, id,
                                   projectPath))
        next = Target{kind, id, projectPath, after};
    // Hovering can report the same place many times; only a change of row or of side is announced.
    if (next.kind == m_target.kind && next.id == m_target.id && next.after == m_target.after)
        return;
    m_target = next;
    Q_EMIT dragChanged();
}

void SidebarController::release()
{
    const bool wasDragging = dragging();
    // Both are copied because the fields are cleared, and the views told, before the store is
    // called; the new order then arrives with no drag in progress.
    const Target target = m_target;
    const Grip dragged = m_drag;
    m_press.reset();
    m_drag = {};
    m_target = {};
    if (wasDragging) {
        m_clickGuard = true;
        // Starting again restarts the 16 ms, so the guard is counted from the latest drop.
        m_guardTimer.start();
    }
    if (wasDragging || !target.kind.isEmpty())
        Q_EMIT dragChanged();
    if (target.kind.isEmpty() || !m_store || !m_state)
        return;
    if (target.kind == QLatin1String("directory")) {
        // The new place is worked out from the current order and the side of the target the
        // pointer was on; an empty result means there is no move to make.
        if (const auto moved = SidebarRules::dropMove(m_state->sessions.directoryOrder, dragged.id,
                                                      target.id, target.after))
            m_store->reorderDirectories(moved->first, moved->second);
    } else {
        // Sessions are ordered within their project, so the order looked up and changed is that of
        // the dragged session's project.
        const QString project = dragged.projectPath;
        if (const auto moved = SidebarRules::dropMove(m_state->sessions.order.value(project),
                                                      dragged.id, target.id, target.after))
            m_store->reorderSessions(project, moved->first, moved->second);
    }
}
