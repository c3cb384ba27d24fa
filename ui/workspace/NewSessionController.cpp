/*
 * Holds the choices for a new session and carries out the start. A change of folder clears what
 * was known of the previous one and, after a pause, asks git about the new one; the answer fills
 * in the branch fields. A start checks the folder, lets git make a worktree or check out a branch
 * where needed, and then creates the session, each step going on from the reply to the one before.
 * Failures end in failStart(), which shows the message and allows another try. A generation
 * counter ties git's replies to the folder they were asked for.
 */
#include "ui/workspace/NewSessionController.h"

#include "ui/sidecar/SidecarClient.h"
#include "ui/state/AppStore.h"
#include "ui/workspace/SidebarRules.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

QStringList toStrings(const std::vector<std::string>& list)
{
    QStringList out;
    for (const std::string& s : list)
        out << QString::fromStdString(s);
    return out;
}

} // namespace

NewSessionController::NewSessionController(QObject* parent)
    : QObject(parent)
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &NewSessionController::fetchInfo);
    m_model = defaultModel();
}

NewSessionController::~NewSessionController() = default;

void NewSessionController::takeServices(AppServices* services)
{
    if (!services)
        return;
    m_client = services->sidecar();
    m_store = services->store();
    m_actions = SessionActions::of(services->commands());
    // The constructor ran without a store and so found no default model; it is read again now that
    // there may be one.
    m_model = defaultModel();
}

SidecarClient& NewSessionController::client()
{
    if (m_client)
        return *m_client;
    if (!m_noSidecar)
        m_noSidecar = std::make_unique<SidecarClient>();
    return *m_noSidecar;
}

QString NewSessionController::defaultModel() const
{
    return m_store ? m_store->getState()->settings.defaultModel : QString();
}

QStringList NewSessionController::branches() const
{
    return isRepo() ? toStrings(m_info->branches) : QStringList();
}

QString NewSessionController::currentBranch() const
{
    return isRepo() ? QString::fromStdString(m_info->currentBranch) : QString();
}

// The comparison is exact, case included: with branches main and dev, "dev" is not new, while
// "Dev" and "fix" are. Without a repository or a branch name the answer is false.
bool NewSessionController::branchIsNew() const
{
    return isRepo() && !m_branch.isEmpty() && !branches().contains(m_branch);
}

void NewSessionController::setModel(const QString& model)
{
    if (model == m_model)
        return;
    m_model = model;
    Q_EMIT changed();
}

void NewSessionController::setUseWorktree(bool on)
{
    if (on == m_useWorktree)
        return;
    m_useWorktree = on;
    Q_EMIT changed();
}

void NewSessionController::setBranch(const QString& branch)
{
    if (branch == m_branch)
        return;
    m_branch = branch;
    Q_EMIT changed();
}

void NewSessionController::setBaseBranch(const QString& branch)
{
    if (branch == m_baseBranch)
        return;
    m_baseBranch = branch;
    Q_EMIT changed();
}

// Raising the generation makes a reply still on its way stale, so it cannot bring back what is
// cleared here. No signal is sent; the callers emit changed() once their own changes are made too.
void NewSessionController::clearGitInfo()
{
    m_debounce.stop();
    ++m_generation;
    m_info.reset();
    m_branch.clear();
    m_baseBranch.clear();
    m_loading = false;
}

void NewSessionController::setDirectory(const QString& directory)
{
    if (directory == m_directory)
        return;
    m_directory = directory;
    // What was said about the folder before is not about this one.
    m_error.clear();
    clearGitInfo();
    // A blank folder asks nothing, and loading stays off.
    if (!directory.trimmed().isEmpty()) {
        m_loading = true;
        m_debounce.start();
    }
    Q_EMIT changed();
}

void NewSessionController::fetchInfo()
{
    const quint64 generation = m_generation;
    GitProtocol::info(
        client(), m_directory.trimmed().toStdString(), true,
        [this, generation](Result<GitProtocol::Info> reply) {
            // A reply for a folder that has changed since would offer another folder's branches.
            if (generation != m_generation)
                return;
            m_loading = false;
            if (reply) {
                m_info = reply.value();
                // Starting from the current branch means that a start with the field left alone
                // needs no checkout.
                if (m_info->isRepo) {
                    m_branch = QString::fromStdString(m_info->currentBranch);
                    m_baseBranch = QString::fromStdString(m_info->defaultBranch);
                }
            } else {
                // With no information the folder counts as no repository: the branch lists are
                // empty and a start goes straight to creating the session.
                m_info.reset();
            }
            Q_EMIT changed();
        },
        this);
}

void NewSessionController::open(const QString& initialDirectory)
{
    m_model = defaultModel();
    m_useWorktree = false;
    m_error.clear();
    // The folder already held must take the other path, because setDirectory() returns early for
    // an unchanged text and would ask git nothing.
    if (!initialDirectory.isEmpty() && initialDirectory != m_directory) {
        setDirectory(initialDirectory);
    } else {
        // The folder is kept from the last time; its git information is asked for again, so
        // that the branch controls do not stay hidden until the text changes.
        clearGitInfo();
        if (!m_directory.trimmed().isEmpty())
            fetchInfo();
        // clearGitInfo() has just turned this off, so it is set again for the request now under
        // way.
        m_loading = !m_directory.trimmed().isEmpty();
    }
    Q_EMIT changed();
}

void NewSessionController::start()
{
    const QString typed = m_directory.trimmed();
    // While one start is running a second one is ignored, so a double click cannot create two
    // sessions.
    if (typed.isEmpty() || m_working)
        return;
    // A session in a folder that is not there could only fail later, in the conversation.
    const QString folder = NewSessionRules::folderPath(typed, QDir::homePath());
    const QFileInfo info(folder);
    // A relative path is refused, since the checks below would resolve it against the
    // application's own working directory.
    if (!info.isAbsolute())
        return failStart(QStringLiteral("Enter the folder's full path."));
    if (!info.exists())
        return failStart(QStringLiteral("The folder %1 does not exist.").arg(folder));
    if (!info.isDir())
        return failStart(QStringLiteral("%1 is not a folder.").arg(folder));
    // Set before the folder is prepared, because that can fail at once, and failStart() must be
    // the last to write this flag.
    m_working = true;
    m_error.clear();
    Q_EMIT changed();
    prepareFolder(folder);
}

void NewSessionController::prepareFolder(const QString& folder)
{
    if (!isRepo() || m_branch.isEmpty()) {
        createIn(folder);
        return;
    }
    const std::string cwd = folder.toStdString();
    const std::string branch = m_branch.toStdString();
    const bool isNew = branchIsNew();
    // A base goes along only for a branch that is to be made: a new "fix" on base "main" sends
    // "main", while an existing "dev" sends none, whatever the base field holds.
    const std::optional<std::string> base =
        isNew && !m_baseBranch.isEmpty() ? std::optional(m_baseBranch.toStdString()) : std::nullopt;

    if (m_useWorktree) {
        const auto& worktrees = m_info->worktrees;
        // Git does not normally check out one branch in two worktrees, so a branch that already
        // has one is opened there instead of asking for another.
        const auto existing =
            std::find_if(worktrees.begin(), worktrees.end(),
                         [&](const GitProtocol::WorktreeEntry& w) { return w.branch == branch; });
        if (existing != worktrees.end()) {
            createIn(QString::fromStdString(existing->path));
            return;
        }
        GitProtocol::createWorktree(
            client(), cwd, branch, isNew, base,
            [this](Result<GitProtocol::WorktreeOutcome> reply) {
                // Two kinds of failure: the request itself got no proper answer, or git answered
                // and refused, in which case its own text is shown if it gave any.
                if (!reply)
                    return failThrown(reply.error());
                if (!reply->success)
                    return failStart(reply->error.empty()
                                         ? QStringLiteral("Failed to create worktree")
                                         : QString::fromStdString(reply->error));
                createIn(QString::fromStdString(reply->worktreePath));
            },
            this);
        return;
    }

    // The folder is already on this branch, so git has nothing to do.
    if (branch == m_info->currentBranch) {
        createIn(folder);
        return;
    }
    const QString fallback = base ? QStringLiteral("Failed to create and checkout branch")
                                  : QStringLiteral("Failed to checkout branch");
    GitProtocol::checkout(
        client(), cwd, branch, base,
        [this, folder, fallback](Result<GitProtocol::Outcome> reply) {
            if (!reply)
                return failThrown(reply.error());
            if (!reply->success)
                return failStart(reply->error.empty() ? fallback
                                                      : QString::fromStdString(reply->error));
            createIn(folder);
        },
        this);
}

void NewSessionController::createIn(const QString& folder)
{
    if (!m_actions.createSession)
        return failThrown({});
    // The action takes no context object, so the callback watches for the dialog's state being
    // deleted before the answer comes.
    QPointer<NewSessionController> self(this);
    m_actions.createSession(folder, m_model, [self](Result<QString> created) {
        if (!self)
            return;
        if (!created)
            return self->failThrown(created.error());
        self->m_directory.clear();
        self->clearGitInfo();
        self->m_model = self->defaultModel();
        self->m_useWorktree = false;
        self->m_working = false;
        // The form is emptied and announced before started() is sent, so those who react to the
        // start see the fresh state.
        Q_EMIT self->changed();
        Q_EMIT self->started(created.value());
    });
}

void NewSessionController::failStart(const QString& message)
{
    m_error = message;
    m_working = false;
    Q_EMIT changed();
}

// For failures that came back as errors, which are logged as well as shown; an empty message gets
// a general text.
void NewSessionController::failThrown(const QString& message)
{
    qCritical("Failed to create session: %s", qPrintable(message));
    failStart(message.isEmpty() ? QStringLiteral("Failed to create session") : message);
}
