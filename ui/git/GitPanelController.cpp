/*
 * Runs the git panel as a loop through the store. A user action or the poll timer starts a flow,
 * which raises a busy flag in the store and sends a request; the reply is written back to the
 * store, not to the models. The store then calls onState, which compares the new state with the
 * last one, rebuilds the lists or the diff that changed and emits the signal behind most
 * properties. Replies can arrive late or out of order, so each callback first checks the session,
 * and some also a sequence number, before it touches the store.
 */
#include "ui/git/GitPanelController.h"

#include "ui/git/GitRules.h"
#include "ui/sidecar/GitProtocol.h"
#include "ui/state/AppStore.h"

#include <QDateTime>

namespace {

// Stored in place of the diff text when loading fails, so the viewer moves to the clicked file and
// shows this line instead of keeping the previous diff.
const QString FailedDiff = QStringLiteral("Failed to load diff");

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QList<GitFile> gitFiles(const std::vector<GitProtocol::FileEntry>& entries)
{
    QList<GitFile> files;
    files.reserve(qsizetype(entries.size()));
    for (const auto& entry : entries)
        files.append(GitFile{text(entry.path), text(entry.status)});
    return files;
}

// Fills only what the file itself tells. The hash, the tick and the active mark depend on the list
// the row goes into, so the callers set them.
GitListModel::Row fileRow(GitListModel::Kind kind, const GitFile& file)
{
    GitListModel::Row row;
    row.kind = kind;
    row.path = file.path;
    const GitRules::Chip chip = GitRules::statusChip(file.status);
    row.chipText = chip.text;
    row.chipColor = chip.color;
    return row;
}

// What a failed request or a refusal by git says.
template <typename T> QString whyFailed(const Result<T>& result)
{
    // Call this only after a failure. A reply that did arrive carries its own error text; without
    // one, the error is that of the Result.
    return result ? text(result->error) : result.error();
}

} // namespace

GitPanelController::GitPanelController(QObject* parent)
    : QObject(parent)
    , m_files(this)
    , m_history(this)
    , m_diff(this)
{
    // The timer is only set up here; it starts when the panel is shown.
    m_poll.setInterval(pollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        // A refresh still on its way is as good as a new one.
        if (!busy().loading)
            startRefresh(true);
        // Commit ages move on.
        rebuildHistory();
    });
}

GitPanelController::GitPanelController(AppServices* services, QObject* parent)
    : GitPanelController(parent)
{
    takeServices(services);
}

GitPanelController::~GitPanelController() = default;

void GitPanelController::takeServices(AppServices* services)
{
    // The client is set before the base class gets the services, so target() can find it from the
    // first state on. Null services leave a client given through setClient in place.
    if (services)
        m_client = services->sidecar();
    StoreFollower::takeServices(services);
}

const GitView& GitPanelController::view() const
{
    // Before the first state arrives there is nothing to read, so the getters see an empty view.
    // Otherwise the reference points into m_state, which onState replaces, so don't hold it across
    // a change of the store.
    static const GitView none;
    return m_state ? m_state->git.view : none;
}

const GitBusy& GitPanelController::busy() const
{
    static const GitBusy none;
    return m_state ? m_state->git.busy : none;
}

void GitPanelController::onState(const StatePtr& state)
{
    // The new state goes in first because the rebuild methods read it through view() and busy().
    // The old one is kept in `was` until the end, as `before` points into it.
    const StatePtr was = std::exchange(m_state, state);
    const SessionsSlice& sessions = state->sessions;
    // An id without a session gives a null pointer and so an empty folder, which makes target()
    // refuse to start a flow.
    const SessionPtr active =
        sessions.activeId ? sessions.all.value(*sessions.activeId) : SessionPtr();
    const QString cwd = active ? active->cwd : QString();
    // A session whose folder changes counts as a move too, since what the panel shows belongs to
    // the folder.
    const bool moved = !was || sessions.activeId != m_activeId || cwd != m_activeCwd;
    m_activeId = sessions.activeId;
    m_activeCwd = cwd;

    const GitView& now = state->git.view;
    // Null only for the first state, which rebuilds everything. In the conditions below, `!before`
    // must stay in front: it keeps `was` from being read while it is null.
    const GitView* before = was ? &was->git.view : nullptr;
    if (!before || now.files != before->files || now.checkedFiles != before->checkedFiles ||
        now.activeDiffFile != before->activeDiffFile)
        rebuildFiles();
    // The active diff file and the loading flag count here as well: the first marks a row under
    // the open commit, the second decides whether a Loading row is there.
    if (!before || now.history != before->history || now.expandedCommit != before->expandedCommit ||
        now.commitFiles != before->commitFiles || now.activeDiffFile != before->activeDiffFile ||
        state->git.busy.commitFilesLoading != was->git.busy.commitFilesLoading)
        rebuildHistory();
    if (!before || now.activeDiffFile != before->activeDiffFile ||
        now.diffContent != before->diffContent)
        m_diff.setDiff(now.activeDiffFile.value_or(QString()), now.diffContent.value_or(QString()));

    if (moved) {
        // The failure line belongs to the session or folder just left.
        dismissFailure();
        // Not from inside the store's telling: the refresh changes the store.
        if (m_shown) {
            restartPoll();
            QMetaObject::invokeMethod(this, &GitPanelController::refresh, Qt::QueuedConnection);
        }
    }
    // A move is announced even when view and flags are equal, because canCommit and canGenerate
    // also depend on the active session.
    if (!before || now != *before || state->git.busy != was->git.busy || moved)
        Q_EMIT changed();
}

void GitPanelController::setShown(bool shown)
{
    // Setting the same value again must not start another refresh or push back the next poll.
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    if (!shown) {
        m_poll.stop();
        return;
    }
    restartPoll();
    QMetaObject::invokeMethod(this, &GitPanelController::refresh, Qt::QueuedConnection);
}

void GitPanelController::restartPoll()
{
    // Starting a running timer begins its interval anew, so after a move the next poll comes a
    // full pollMs later, not right behind the refresh queued with it.
    if (m_shown)
        m_poll.start();
}

std::optional<GitPanelController::Target> GitPanelController::target() const
{
    // Flows that get a target may use m_client and m_store without checking them again, until
    // their callback runs.
    if (!m_client || !m_store || !m_activeId || m_activeCwd.isEmpty())
        return std::nullopt;
    return Target{*m_activeId, m_activeCwd.toStdString()};
}

bool GitPanelController::stillShown(const Target& target) const
{
    // The store is checked too, so a callback that passes may write to it. Only the session id is
    // compared, not the folder.
    return m_store && m_activeId == target.sessionId;
}

std::vector<std::string> GitPanelController::tickedPaths() const
{
    std::vector<std::string> paths;
    const GitView& v = view();
    // Walks the listed files rather than the ticks, so the paths come in list order and a ticked
    // path that is no longer listed is left out.
    for (const GitFile& file : v.files)
        if (v.checkedFiles.contains(file.path))
            paths.push_back(file.path.toStdString());
    return paths;
}

QString GitPanelController::tab() const
{
    return view().tab == GitTab::History ? QStringLiteral("history") : QStringLiteral("changes");
}

int GitPanelController::fileCount() const
{
    return int(view().files.size());
}

QString GitPanelController::ticks() const
{
    switch (GitRules::ticks(int(view().checkedFiles.size()), fileCount())) {
    case GitRules::Ticks::All:
        return QStringLiteral("all");
    case GitRules::Ticks::Some:
        return QStringLiteral("some");
    case GitRules::Ticks::None:
        break;
    }
    return QStringLiteral("none");
}

QString GitPanelController::tickAllTooltip() const
{
    return GitRules::tickAllTooltip(GitRules::ticks(int(view().checkedFiles.size()), fileCount()));
}

QString GitPanelController::commitMessage() const
{
    return view().commitMessage;
}

void GitPanelController::setCommitMessage(const QString& message)
{
    // The text is not kept here: it goes to the store and comes back through onState, which
    // announces it.
    if (m_store && m_activeId)
        m_store->setGitCommitMessage(message);
}

QString GitPanelController::commitText() const
{
    return busy().committing ? QStringLiteral("Committing...")
                             : GitRules::commitButtonText(int(view().checkedFiles.size()));
}

bool GitPanelController::canCommit() const
{
    // The running commit is checked here as well as the ticks and the message, so the button and
    // commit() follow the same rule.
    return m_activeId && !busy().committing &&
           GitRules::canCommit(int(view().checkedFiles.size()), view().commitMessage);
}

bool GitPanelController::canGenerate() const
{
    return m_activeId && !view().checkedFiles.isEmpty() && !busy().generatingMessage;
}

void GitPanelController::setTab(const QString& tab)
{
    if (!m_store || !m_activeId)
        return;
    // Any other string selects the changes tab.
    const bool history = tab == QLatin1String("history");
    m_store->setGitTab(history ? GitTab::History : GitTab::Changes);
    // The history is read again each time its tab is chosen.
    if (history)
        loadHistory();
}

void GitPanelController::refresh()
{
    startRefresh(false);
}

void GitPanelController::startRefresh(bool quiet)
{
    const auto t = target();
    if (!t)
        return;
    // Makes every earlier refresh stale. If refresh 4 is still running when 5 starts, the reply to
    // 4 finds m_statusSeq at 5 and is dropped; it leaves the loading flag alone, as that now
    // belongs to 5.
    const quint64 seq = ++m_statusSeq;
    // Set before the loading flag goes up, because `refreshing` is read from the two together when
    // the change is announced.
    m_quietRefresh = quiet;
    m_store->setGitLoading(true);
    GitProtocol::status(
        *m_client, t->cwd,
        [this, t = *t, seq](Result<GitProtocol::Status> status) {
            // Only the latest refresh applies, and only to the session it was for; a failed one
            // keeps what is shown.
            if (seq != m_statusSeq || !stillShown(t))
                return;
            if (status) {
                m_store->setGitFiles(gitFiles(status->files));
                m_store->setGitAheadBehind(int(status->ahead), int(status->behind));
            }
            m_store->setGitLoading(false);
        },
        this);
}

void GitPanelController::toggleTick(const QString& path)
{
    if (m_store && m_activeId)
        m_store->toggleGitFileCheck(path);
}

void GitPanelController::tickAll()
{
    // With some files ticked this ticks the rest; only when all are ticked does it clear them.
    if (m_store && m_activeId)
        m_store->setGitCheckAll(ticks() != QLatin1String("all"));
}

void GitPanelController::showFileDiff(const QString& path)
{
    loadDiff(path, std::nullopt);
}

void GitPanelController::showCommitFileDiff(const QString& path)
{
    // A file row of the history belongs to the open commit, so without one there is nothing to ask
    // for.
    const std::optional<QString> commit = view().expandedCommit;
    if (commit)
        loadDiff(path, commit);
}

void GitPanelController::loadDiff(const QString& path, const std::optional<QString>& commit)
{
    const auto t = target();
    if (!t)
        return;
    // The active file is set only when a reply arrives. A second click while the first diff is
    // still loading therefore asks again, and does not close the viewer.
    if (view().activeDiffFile == path) {
        closeDiff();
        return;
    }
    // Of quick clicks on several files, the last one's diff is shown.
    const quint64 seq = ++m_diffSeq;
    auto done = [this, t = *t, seq, path](Result<std::string> diff) {
        if (seq != m_diffSeq || !stillShown(t))
            return;
        // Path and text are set together, so the viewer never names one file while showing the
        // diff of another.
        m_store->setGitActiveDiff(path, diff ? text(diff.value()) : FailedDiff);
    };
    if (commit)
        GitProtocol::commitFileDiff(*m_client, t->cwd, commit->toStdString(), path.toStdString(),
                                    std::move(done), this);
    else
        GitProtocol::diff(*m_client, t->cwd, path.toStdString(), std::move(done), this);
}

void GitPanelController::closeDiff()
{
    // Without this step, a diff still on its way would open the viewer again after it was closed.
    ++m_diffSeq;
    if (m_store && m_activeId)
        m_store->setGitActiveDiff(std::nullopt, std::nullopt);
}

void GitPanelController::commit()
{
    const auto t = target();
    // A second commit while one runs would commit what the first left, so Ctrl+Enter waits too.
    if (!t || !canCommit())
        return;
    // Paths and message are copied before the store is changed, so the request carries what was
    // ticked and written when the commit began.
    const std::vector<std::string> paths = tickedPaths();
    const std::string message = view().commitMessage.toStdString();
    dismissFailure();
    m_store->setGitCommitting(true);
    GitProtocol::commit(
        *m_client, t->cwd, paths, message,
        [this, t = *t](Result<GitProtocol::Outcome> outcome) {
            if (!stillShown(t))
                return;
            if (outcome && outcome->success) {
                m_store->setGitCommitMessage(QString());
                // The commit changed what the working tree is compared with, so the shown diff no
                // longer holds; the refresh then reads the files and the ahead and behind counts
                // again.
                closeDiff();
                refresh();
            } else {
                // The message and the ticks stay for another try.
                setFailure(QStringLiteral("Commit"), whyFailed(outcome));
            }
            m_store->setGitCommitting(false);
        },
        this);
}

void GitPanelController::fetch()
{
    startSync(Sync::Fetch);
}

void GitPanelController::pull()
{
    startSync(Sync::Pull);
}

void GitPanelController::push()
{
    startSync(Sync::Push);
}

void GitPanelController::stash()
{
    startSync(Sync::Stash);
}

void GitPanelController::popStash()
{
    startSync(Sync::PopStash);
}

void GitPanelController::startSync(Sync sync)
{
    const auto t = target();
    // One sync at a time: while the flag is up, further fetch, pull, push and stash calls are
    // ignored. Since a discard raises the same flag, it holds them back too.
    if (!t || busy().syncing)
        return;
    // Indexed by the enum's value, so the order must match that of Sync: Sync::Push is 2 and gives
    // "Push". The text becomes the start of the failure line.
    static const char* const actions[] = {"Fetch", "Pull", "Push", "Stash", "Pop stash"};
    const QString action = QString::fromLatin1(actions[int(sync)]);
    dismissFailure();
    m_store->setGitSyncing(true);
    auto done = [this, t = *t, action](Result<GitProtocol::Outcome> outcome) {
        if (!stillShown(t))
            return;
        if (!outcome || !outcome->success)
            setFailure(action, whyFailed(outcome));
        // Refreshes after a failure as well, because a pull that ends in a conflict still changes
        // the files. The refresh does not clear the failure line.
        refresh();
        m_store->setGitSyncing(false);
    };
    switch (sync) {
    case Sync::Fetch:
        GitProtocol::fetch(*m_client, t->cwd, std::move(done), this);
        break;
    case Sync::Pull:
        GitProtocol::pull(*m_client, t->cwd, std::move(done), this);
        break;
    case Sync::Push:
        GitProtocol::push(*m_client, t->cwd, std::move(done), this);
        break;
    case Sync::Stash:
        GitProtocol::stash(*m_client, t->cwd, GitProtocol::StashAction::Push, std::move(done),
                           this);
        break;
    case Sync::PopStash:
        GitProtocol::stash(*m_client, t->cwd, GitProtocol::StashAction::Pop, std::move(done), this);
        break;
    }
}

void GitPanelController::discard(const QString& path)
{
    discardPaths({path.toStdString()});
}

void GitPanelController::discardAll()
{
    std::vector<std::string> paths;
    // Takes every listed file, ticked or not.
    for (const GitFile& file : view().files)
        paths.push_back(file.path.toStdString());
    discardPaths(paths);
}

void GitPanelController::discardPaths(const std::vector<std::string>& paths)
{
    const auto t = target();
    // A discard goes ahead while a sync runs; it only shares the flag.
    if (!t || paths.empty())
        return;
    dismissFailure();
    m_store->setGitSyncing(true);
    GitProtocol::discard(
        *m_client, t->cwd, paths,
        [this, t = *t](Result<GitProtocol::Outcome> outcome) {
            if (!stillShown(t))
                return;
            if (!outcome || !outcome->success)
                setFailure(QStringLiteral("Discard"), whyFailed(outcome));
            // Closed whatever the outcome, since the diff on show may be of a file that was just
            // discarded.
            closeDiff();
            refresh();
            m_store->setGitSyncing(false);
        },
        this);
}

QString GitPanelController::discardQuestion(const QString& path) const
{
    return GitRules::discardQuestion(path);
}

QString GitPanelController::discardAllQuestion() const
{
    return GitRules::discardAllQuestion(fileCount());
}

void GitPanelController::loadHistory()
{
    const auto t = target();
    if (!t)
        return;
    const quint64 seq = ++m_historySeq;
    m_store->setGitHistoryLoading(true);
    GitProtocol::log(
        *m_client, t->cwd,
        [this, t = *t, seq](Result<std::vector<GitProtocol::CommitEntry>> entries) {
            // Choosing the tab twice starts two loads; only the later one fills the list and
            // lowers the flag.
            if (seq != m_historySeq || !stillShown(t))
                return;
            // A failed load keeps the commits already shown.
            if (entries) {
                QList<GitCommit> history;
                history.reserve(qsizetype(entries->size()));
                for (const auto& e : entries.value())
                    history.append(GitCommit{text(e.hash), text(e.shortHash), text(e.message),
                                             text(e.author), text(e.date)});
                m_store->setGitHistory(history);
            }
            m_store->setGitHistoryLoading(false);
        },
        this);
}

void GitPanelController::openCommit(const QString& hash)
{
    const auto t = target();
    if (!t)
        return;
    // Must be read before the next line changes the open commit. It decides between closing, which
    // needs no request, and opening, which loads the files.
    const bool wasOpen = view().expandedCommit == hash;
    m_store->setGitExpandedCommit(wasOpen ? std::nullopt : std::optional<QString>(hash));
    closeDiff();
    if (wasOpen)
        return;
    m_store->setGitCommitFilesLoading(true);
    GitProtocol::show(
        *m_client, t->cwd, hash.toStdString(),
        [this, t = *t, hash](Result<std::vector<GitProtocol::FileEntry>> files) {
            // Another commit may have been opened meanwhile.
            if (!stillShown(t) || view().expandedCommit != hash)
                return;
            // After a failure the list is empty, so the commit shows an Empty row. The files are
            // set before the flag goes down; the other way round, a state between the two could
            // show Empty for a commit that has files.
            m_store->setGitCommitFiles(files ? gitFiles(files.value()) : QList<GitFile>());
            m_store->setGitCommitFilesLoading(false);
        },
        this);
}

void GitPanelController::generateMessage()
{
    const auto t = target();
    if (!t || !canGenerate())
        return;
    const std::vector<std::string> paths = tickedPaths();
    m_store->setGitGeneratingMessage(true);
    GitProtocol::generateCommitMessage(
        *m_client, t->cwd, paths,
        [this, t = *t](Result<std::string> message) {
            if (!stillShown(t))
                return;
            // A message that came back replaces whatever is in the commit box. An empty one counts
            // as a failure without a reason, which reads "Generating a message failed".
            if (message && !message->empty())
                m_store->setGitCommitMessage(text(message.value()));
            else
                setFailure(QStringLiteral("Generating a message"),
                           message ? QString() : message.error());
            m_store->setGitGeneratingMessage(false);
        },
        this);
}

void GitPanelController::setFailure(const QString& action, const QString& error)
{
    const QString line = GitRules::failureLine(action, error);
    // The same failure twice sends no signal. The detail is compared too, because different git
    // output can shorten to the same line.
    if (line == m_failure && error.trimmed() == m_failureDetail)
        return;
    m_failure = line;
    m_failureDetail = error.trimmed();
    Q_EMIT failureChanged();
}

void GitPanelController::dismissFailure()
{
    // An empty line means there is no failure. That works because failureLine never returns an
    // empty string, even for an error without text.
    if (m_failure.isEmpty())
        return;
    m_failure.clear();
    m_failureDetail.clear();
    Q_EMIT failureChanged();
}

void GitPanelController::rebuildFiles()
{
    const GitView& v = view();
    QList<GitListModel::Row> rows;
    rows.reserve(v.files.size());
    for (const GitFile& file : v.files) {
        GitListModel::Row row = fileRow(GitListModel::Kind::File, file);
        row.checked = v.checkedFiles.contains(file.path);
        row.active = v.activeDiffFile == file.path;
        rows.append(std::move(row));
    }
    m_files.setRows(std::move(rows));
}

void GitPanelController::rebuildHistory()
{
    const GitView& v = view();
    // Taken once, so all ages in the list are measured from the same moment. The poll calls this
    // method too; most of the time only the age of a few rows differs then.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<GitListModel::Row> rows;
    // The extra one is for the Loading or Empty row.
    rows.reserve(v.history.size() + v.commitFiles.size() + 1);
    for (const GitCommit& commit : v.history) {
        GitListModel::Row row;
        row.kind = GitListModel::Kind::Commit;
        row.hash = commit.hash;
        row.shortHash = commit.shortHash;
        row.message = commit.message;
        row.author = commit.author;
        row.age = GitRules::commitAge(commit.date, now);
        const bool open = v.expandedCommit == commit.hash;
        row.active = open;
        rows.append(std::move(row));
        if (!open)
            continue;
        // The open commit's files hang under it.
        const auto under = [&](GitListModel::Kind kind) {
            GitListModel::Row r;
            r.kind = kind;
            // The hash ties the row to its commit and is part of its key in the model, so the
            // Loading row of one commit is not taken for that of another.
            r.hash = commit.hash;
            rows.append(std::move(r));
        };
        // Loading wins over Empty: while the request runs, an empty list says nothing about the
        // commit yet.
        if (busy().commitFilesLoading)
            under(GitListModel::Kind::Loading);
        else if (v.commitFiles.isEmpty())
            under(GitListModel::Kind::Empty);
        for (const GitFile& file : v.commitFiles) {
            GitListModel::Row r = fileRow(GitListModel::Kind::CommitFile, file);
            r.hash = commit.hash;
            r.active = v.activeDiffFile == file.path;
            rows.append(std::move(r));
        }
    }
    m_history.setRows(std::move(rows));
}
