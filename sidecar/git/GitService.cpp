/*
 * Answers the app's git requests by running git, and for commit messages the claude program, as
 * child processes. A request enters through handle(), which fixes its deadline and calls the
 * matching method from the event loop. That method checks its input and chains steps through
 * git(), each started from the callback of the one before, until reply() ends the chain. The
 * service stores nothing about a request: message and deadline travel in the Request copied from
 * callback to callback, so requests can overlap without mixing their data.
 */
#include "sidecar/git/GitService.h"

#include "common/ClaudeLocator.h"
#include "common/JsonRead.h"
#include "common/wire/Git.h"
#include "sidecar/SidecarServer.h"
#include "sidecar/git/GitParse.h"
#include "sidecar/git/GitReplies.h"
#include "sidecar/git/ProcessRunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

namespace f = wire::field;
namespace g = wire::git;

// The steps of one request share one deadline, this much inside the time the app waits for the
// reply, so that the reply (a failure, when time ran out) always arrives.
int replyMarginMs(int appTimeoutMs)
{
    // A twentieth of the app's limit, but at least half a second: 30000 ms gives 1500, while 6000
    // ms gives 500 because a twentieth would be only 300.
    return std::max(500, appTimeoutMs / 20);
}
// A fetch before git:info leaves this much for reading the local picture, which is worth showing
// when the fetch does not finish.
constexpr int kLocalInfoReserveMs = 2000;
constexpr int kLogLength = 200;
// Keeps the prompt for a commit message to a size the model reads quickly.
constexpr qsizetype kMaxPromptDiff = 60000;

// The paths of a request; an empty one names nothing.
QStringList paths(const Json& message, const char* key)
{
    // Git rejects an empty pathspec, so one blank entry would make the whole command fail.
    QStringList list = JsonRead::textList(message, key);
    list.removeAll(QString());
    return list;
}

// The checks go from the outside in. A program that never started has no output to quote, and one
// that was stopped may have left half a message, so both are described before the output is looked
// at. `what` names the program in the text, as askClaude() also uses this for claude.
QString errorText(const ProcessOutcome& outcome, const QString& what = QStringLiteral("git"))
{
    if (!outcome.started)
        return QStringLiteral("Could not run %1: %2").arg(what, outcome.startError);
    if (outcome.timedOut)
        return QStringLiteral("%1 ran out of time and was stopped").arg(what);
    QString text = QString::fromUtf8(outcome.err).trimmed();
    // Some refusals are told on standard output ("CONFLICT (content): ..." of a pull), with only
    // progress on standard error: then both are the reason.
    const bool saysWhy =
        text.contains(QLatin1String("fatal:")) || text.contains(QLatin1String("error:"));
    const QString out = QString::fromUtf8(outcome.out).trimmed();
    if (!saysWhy && !out.isEmpty())
        text = text.isEmpty() ? out : text + QLatin1Char('\n') + out;
    // A program can fail without printing anything; the exit code is then all there is to tell.
    if (text.isEmpty())
        text = QStringLiteral("%1 failed with exit code %2").arg(what).arg(outcome.exitCode);
    return text;
}

QProcessEnvironment gitEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Never wait on a prompt or an editor: nobody is there to answer.
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    // `true` exits at once with success, so git goes on with the text it had prepared.
    env.insert(QStringLiteral("GIT_EDITOR"), QStringLiteral("true"));
    env.insert(QStringLiteral("GIT_PAGER"), QStringLiteral("cat"));
    // Polling status must not take locks the user's own git commands then trip over.
    env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    // Keeps git's messages untranslated, which errorText() depends on when it searches them for
    // "fatal:" and "error:".
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
}

// Holds the handlers and the helpers they share. Every handler must end in exactly one reply() or
// fail() on each of its paths: with none the app waits until its own timeout, and with two it gets
// a second answer to the same request. The handlers return before the work is done, so whatever a
// later step needs has to be captured by value.
class GitService : public QObject {
public:
    // The server becomes the QObject parent and so owns the service. The environment is built once
    // here and reused for each git step.
    explicit GitService(SidecarServer& server)
        : QObject(&server)
        , m_server(server)
        , m_env(gitEnvironment())
    {
        handle(g::info, &GitService::info);
        handle(g::checkout, &GitService::checkout);
        handle(g::createWorktree, &GitService::createWorktree);
        handle(g::status, &GitService::status);
        handle(g::diff, &GitService::diff);
        handle(g::commit, &GitService::commit);
        handle(g::push, &GitService::push);
        handle(g::pull, &GitService::pull);
        handle(g::fetch, &GitService::fetch);
        handle(g::stash, &GitService::stash);
        handle(g::discard, &GitService::discard);
        handle(g::log, &GitService::log);
        handle(g::show, &GitService::show);
        handle(g::commitFileDiff, &GitService::commitFileDiff);
        handle(g::generateCommitMessage, &GitService::generateCommitMessage);
    }

private:
    using Done = std::function<void(ProcessOutcome)>;

    // One request with the deadline all its steps share.
    struct Request {
        Json message;
        // Holds a fixed point in time, so each copy of the Request expires at the same moment,
        // however late the copy was made.
        QDeadlineTimer deadline;
        // The whole allowance, kept beside the deadline only so that ranOutOfTime() can name it.
        int limitMs = 0;

        std::string type() const { return message.value(f::type, ""); }
    };

    // Ties a request type to a method. The method receives a reference to the Request held by the
    // timer's callback, which is gone once that callback has run; callbacks that start later must
    // capture a copy.
    void handle(const char* type, void (GitService::*method)(const Request&))
    {
        // Handled from the event loop rather than inside the server's read of its input: the
        // work here starts processes and touches files, which must not disturb that read. The
        // clock starts now, when the request has arrived.
        m_server.onRequest(type, [this, method](const Json& message) {
            // The limit is worked out from the message, so it can differ between requests. With
            // 30000 ms the margin is 1500, and both the deadline and `limitMs` come to 28500 ms.
            const int appLimit = g::replyTimeoutMs(message);
            Request request{message, QDeadlineTimer(appLimit - replyMarginMs(appLimit)),
                            appLimit - replyMarginMs(appLimit)};
            // `this` is the timer's context object, so a call still waiting is dropped when the
            // service is destroyed.
            QTimer::singleShot(0, this, [this, method, request = std::move(request)]() {
                (this->*method)(request);
            });
        });
    }

    // The only way out to the server. It sets the type from the request itself, so the body
    // builders need not know which request they answer.
    void reply(const Request& request, Json body)
    {
        m_server.reply(request.message, GitReplies::forRequest(request.message, std::move(body)));
    }

    // For requests whose answer is just whether the last step worked; output of a successful run
    // is not passed on.
    void replyResult(const Request& request, const ProcessOutcome& outcome)
    {
        if (outcome.succeeded())
            reply(request, GitReplies::done());
        else
            fail(request, errorText(outcome));
    }

    void fail(const Request& request, const QString& error)
    {
        reply(request, GitReplies::failure(request.type(), error));
    }

    // What is left of the request's time; never negative.
    static int timeLeftMs(const Request& request)
    {
        return static_cast<int>(std::max<qint64>(0, request.deadline.remainingTime()));
    }

    // Three significant digits keep the number short: a limit of 28500 ms is shown as 28.5 s. It
    // is the limit of the whole request and not of the step named, since earlier steps may have
    // used up most of it.
    QString ranOutOfTime(const Request& request, const QString& step) const
    {
        return QStringLiteral("%1 ran out of time and was stopped: this request may take %2 s "
                              "in all")
            .arg(step)
            .arg(request.limitMs / 1000.0, 0, 'g', 3);
    }

    // GoOn is for a step whose result the request can do without, such as the fetch before
    // git:info. Its callback must then expect an outcome with `timedOut` set.
    enum class WhenLate { FailRequest, GoOn };

    // Runs git in `dir` as one step of `request`, in the time the request has left (at most
    // `capMs` when given). A step that runs out of time fails the request, naming the step,
    // unless `whenLate` lets `done` go on with the outcome. Pathspecs are literal, so a file name
    // is never read as a pattern; `stash` is the exception, as it needs its own internal patterns.
    void git(const Request& request, const QString& dir, const QStringList& args, Done done,
             WhenLate whenLate = WhenLate::FailRequest, int capMs = 0)
    {
        // Only the subcommand goes into the step's name; paths and messages in the arguments stay
        // out of the error text.
        const QString step = QStringLiteral("git ") + args.value(0);
        // Wraps `done` so that the timeout rule is applied in one place, whether the step really
        // ran or was too late to start.
        auto finished = [this, request, step, whenLate,
                         done = std::move(done)](ProcessOutcome outcome) {
            // Only a timeout is taken care of here. A program that did not start or a non-zero
            // exit still reaches `done`, so each callback has to check the outcome itself where a
            // failure matters.
            if (outcome.timedOut && whenLate == WhenLate::FailRequest) {
                fail(request, ranOutOfTime(request, step));
                return;
            }
            done(std::move(outcome));
        };
        // Measured when the step starts, so the steps draw on one budget: with 28500 ms in all and
        // 3000 already spent, this one may take 25500.
        int timeoutMs = timeLeftMs(request);
        if (capMs > 0)
            timeoutMs = std::min(timeoutMs, capMs);
        if (timeoutMs <= 0) {
            // Nothing left: the step is not started, and its caller hears so from the loop.
            QTimer::singleShot(0, this, [finished = std::move(finished)]() mutable {
                // `started` has to be true: errorText() tests it first and would otherwise say
                // that git could not be run instead of that time ran out.
                ProcessOutcome late;
                late.started = true;
                late.timedOut = true;
                finished(std::move(late));
            });
            return;
        }
        ProcessJob job;
        job.program = QStringLiteral("git");
        // These are options of git itself and must stand before the subcommand, which is why
        // `args` is appended last. Colour is switched off because its escape codes would end up in
        // parsed output and in diffs.
        job.args = QStringList{QStringLiteral("--no-pager"), QStringLiteral("-c"),
                               QStringLiteral("color.ui=never")};
        if (args.value(0) != QLatin1String("stash"))
            job.args << QStringLiteral("--literal-pathspecs");
        job.args += args;
        job.workingDir = dir;
        job.env = m_env;
        job.timeoutMs = timeoutMs;
        runProcess(this, std::move(job), std::move(finished));
    }

    // Finds the top of the working tree holding the request's cwd; paths in requests and
    // replies are relative to it.
    void withTop(const Request& request, std::function<void(QString)> then)
    {
        const QString cwd = JsonRead::text(request.message, f::cwd);
        // Checked before any process starts, so the error names the folder instead of describing a
        // process that could not run in it.
        if (cwd.isEmpty() || !QFileInfo(cwd).isDir()) {
            fail(request, QStringLiteral("Not a folder: %1").arg(cwd));
            return;
        }
        git(request, cwd, {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")},
            [this, request, then](ProcessOutcome outcome) {
                // Git ends the path with a newline, which must go before the path can serve as a
                // working directory.
                const QString top = QString::fromUtf8(outcome.out).trimmed();
                if (!outcome.succeeded() || top.isEmpty()) {
                    fail(request, errorText(outcome));
                    return;
                }
                // Reached only with a usable folder; on the other paths the request has already
                // been answered and `then` is never called.
                then(top);
            });
    }

    // Reads the status afresh for requests that act on files, so that the paths the app sends are
    // matched with the working tree as it is now and not as it was when the app last asked. This
    // takes two git steps out of the request's time before `then` runs.
    void withStatus(const Request& request, std::function<void(QString, GitParse::Status)> then)
    {
        withTop(request, [this, request, then](const QString& top) {
            git(request, top, statusArgs(), [this, request, then, top](ProcessOutcome outcome) {
                if (!outcome.succeeded()) {
                    fail(request, errorText(outcome));
                    return;
                }
                then(top, GitParse::parseStatus(outcome.out));
            });
        });
    }

    // Shared by the polled status and withStatus(), so a path shown to the app is found again when
    // it is sent back. --untracked-files=all matters for that: without it a new folder appears as
    // one entry "dir/", and findChange(), which compares whole paths, would not find "dir/a.txt".
    // The -z and v2 forms are what parseStatus() reads.
    static QStringList statusArgs()
    {
        return {QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("-z"),
                QStringLiteral("--branch"), QStringLiteral("--untracked-files=all")};
    }

    // --- git:info -------------------------------------------------------------------------

    void info(const Request& request)
    {
        // A missing folder is a normal answer here, not an error as in withTop().
        const QString cwd = JsonRead::text(request.message, f::cwd);
        if (cwd.isEmpty() || !QFileInfo(cwd).isDir()) {
            reply(request, GitReplies::notARepo());
            return;
        }
        // Without a fetch the remote branches are those known from the last one. With it, the
        // fetch is capped below the time left: of 28500 ms it may use 26500, which keeps 2000 for
        // the steps that read the result.
        const bool fetchFirst = request.message.value(f::fetch, false) == true;
        if (!fetchFirst) {
            infoAfterFetch(request, cwd);
            return;
        }
        // A failed fetch (offline, no remote) still leaves the local picture worth showing, so
        // it leaves time for that and the picture is read whatever the fetch did.
        git(
            request, cwd,
            {QStringLiteral("fetch"), QStringLiteral("--all"), QStringLiteral("--prune")},
            [this, request, cwd](const ProcessOutcome&) { infoAfterFetch(request, cwd); },
            WhenLate::GoOn, timeLeftMs(request) - kLocalInfoReserveMs);
    }

    // Starts the chain that fills one Info: the top folder and current branch here, the branch
    // lists in infoRefs(), the worktrees in infoWorktrees(), which sends the reply.
    void infoAfterFetch(const Request& request, const QString& cwd)
    {
        // The same command as in withTop(), but a failure means that the folder is in no
        // repository, which the app is told as a regular answer.
        git(request, cwd, {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")},
            [this, request, cwd](ProcessOutcome outcome) {
                const QString top = QString::fromUtf8(outcome.out).trimmed();
                if (!outcome.succeeded() || top.isEmpty()) {
                    reply(request, GitReplies::notARepo());
                    return;
                }
                // Shared because the steps that fill it run in separate callbacks; the last
                // callback to hold it frees it.
                auto body = std::make_shared<GitReplies::Info>();
                // Reads the branch name out of HEAD itself, so it also works on a branch that has
                // no commit yet. On a detached HEAD it fails, quietly because of --quiet, and the
                // name stays empty.
                git(request, top,
                    {QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"),
                     QStringLiteral("--short"), QStringLiteral("HEAD")},
                    [this, request, top, body](ProcessOutcome head) {
                        const QString current =
                            head.succeeded() ? QString::fromUtf8(head.out).trimmed() : QString();
                        infoRefs(request, top, current, body);
                    });
            });
    }

    // Gathers local and remote branches with one command, merges them into a single list without
    // duplicates and picks the default branch.
    void infoRefs(const Request& request, const QString& top, const QString& current,
                  std::shared_ptr<GitReplies::Info> body)
    {
        // Full ref names are asked for so that the prefix tells local from remote branches. The
        // second field is filled only for symbolic refs, such as a remote's HEAD.
        git(request, top,
            {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)%00%(symref)"),
             QStringLiteral("refs/heads/"), QStringLiteral("refs/remotes/")},
            [this, request, top, current, body](ProcessOutcome refs) {
                QStringList local;
                QStringList remote;
                QString remoteHead;
                // Refs are separated by newlines, with NUL between the two fields of each. The
                // empty piece after the last newline matches neither prefix and falls through.
                for (const QByteArray& line : refs.out.split('\n')) {
                    const int nul = line.indexOf('\0');
                    const QString ref = QString::fromUtf8(nul < 0 ? line : line.left(nul));
                    const QString symref =
                        nul < 0 ? QString() : QString::fromUtf8(line.mid(nul + 1));
                    if (ref.startsWith(QLatin1String("refs/heads/"))) {
                        local.append(ref.mid(11));
                    } else if (ref.startsWith(QLatin1String("refs/remotes/"))) {
                        // Takes off the prefix and then the remote's name:
                        // "refs/remotes/origin/feature/x" becomes "origin/feature/x" and then
                        // "feature/x". Only the first slash counts, so slashes in the branch name
                        // survive.
                        const QString rest = ref.mid(13);
                        const int slash = rest.indexOf(QLatin1Char('/'));
                        if (slash < 0)
                            continue;
                        const QString name = rest.mid(slash + 1);
                        if (name == QLatin1String("HEAD")) {
                            // origin's HEAD wins over other remotes' for the default branch.
                            if (symref.startsWith(QLatin1String("refs/remotes/")) &&
                                (remoteHead.isEmpty() ||
                                 rest.startsWith(QLatin1String("origin/")))) {
                                // "refs/remotes/origin/main" is cut to "origin/main" and then to
                                // "main", the form the other names in the list have.
                                const QString target = symref.mid(13);
                                remoteHead = target.mid(target.indexOf(QLatin1Char('/')) + 1);
                            }
                            // A remote's HEAD only points at a branch, so it is never offered as
                            // one, even when its target was not used.
                            continue;
                        }
                        remote.append(name);
                    }
                }
                // Remote branches without a local one can be checked out too (git creates the
                // local branch), so they are offered after the local ones.
                QStringList branches = local;
                // Starts with the local names and grows with each remote one added, so "dev" on
                // two remotes is listed once, and not at all among the remote ones when a local
                // "dev" exists.
                QSet<QString> seen(local.begin(), local.end());
                for (const QString& name : remote) {
                    if (!seen.contains(name)) {
                        seen.insert(name);
                        branches.append(name);
                    }
                }
                // Tried in turn: the branch a remote's HEAD points at, then "main", then "master",
                // where a branch known only from a remote counts as well.
                QString defaultBranch = remoteHead;
                for (const char* usual : {"main", "master"}) {
                    if (defaultBranch.isEmpty() && seen.contains(QLatin1String(usual)))
                        defaultBranch = QLatin1String(usual);
                }
                // The last resort is the current branch or, on a detached HEAD, the first local
                // one. A new repository without commits has no refs at all, so there the current
                // branch is used.
                if (defaultBranch.isEmpty())
                    defaultBranch = current.isEmpty() && !local.isEmpty() ? local.first() : current;
                body->currentBranch = current;
                body->defaultBranch = defaultBranch;
                body->branches = branches;
                infoWorktrees(request, top, body);
            });
    }

    void infoWorktrees(const Request& request, const QString& top,
                       std::shared_ptr<GitReplies::Info> body)
    {
        git(request, top,
            {QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain"),
             QStringLiteral("-z")},
            [this, request, top, body](ProcessOutcome outcome) {
                for (GitParse::Worktree w : GitParse::parseWorktrees(outcome.out)) {
                    // The entry of a bare repository has no files to work in. When it comes first
                    // and is left out, none of the worktrees sent has `isMain` set, as the parser
                    // gives that to the first entry only.
                    if (w.bare)
                        continue;
                    w.path = canonical(w.path);
                    body->worktrees.push_back(std::move(w));
                }
                // Resolved the same way as the worktree paths above, so the app can find the
                // current worktree by comparing strings.
                body->toplevel = canonical(top);
                reply(request, GitReplies::info(*body));
            });
    }

    // --- branches and worktrees -----------------------------------------------------------

    void checkout(const Request& request)
    {
        const QString branch = JsonRead::text(request.message, f::branch);
        const QString base = JsonRead::text(request.message, f::baseBranch);
        // Both names are checked before the first git step, because they are passed on as plain
        // arguments and a leading '-' would turn them into options. An empty base is allowed and
        // means that none was given.
        if (!GitParse::isSafeRefName(branch) ||
            (!base.isEmpty() && !GitParse::isSafeRefName(base))) {
            fail(request, QStringLiteral("Invalid branch name: %1")
                              .arg(GitParse::isSafeRefName(branch) ? base : branch));
            return;
        }
        withTop(request, [this, request, branch, base](const QString& top) {
            // `switch` takes no paths, so the branch name can never be read as a file.
            QStringList args{QStringLiteral("switch")};
            // With a base a new branch is created from it and switched to. Without one the branch
            // must exist or, by git's own default, match a remote branch from which a local one is
            // made.
            if (!base.isEmpty())
                args << QStringLiteral("-c") << branch << base;
            else
                args << branch;
            git(request, top, args,
                [this, request](ProcessOutcome outcome) { replyResult(request, outcome); });
        });
    }

    // New worktrees go beside the main working tree, in "<repository>.worktrees/<branch>", so
    // they are easy to find and never end up inside a working tree.
    static QString worktreeFolder(const QString& mainPath, const QString& branch)
    {
        // For a main tree at /home/me/app and the branch "feat/x" the result is
        // /home/me/app.worktrees/feat-x, or feat-x-2 if that is taken.
        const QFileInfo main(mainPath);
        const QString parent =
            main.absolutePath() + QLatin1Char('/') + main.fileName() + QStringLiteral(".worktrees");
        QString leaf = branch;
        // Slashes would nest folders. Since "feat/x" and "feat-x" now share a leaf, the loop below
        // is what keeps their worktrees apart.
        leaf.replace(QLatin1Char('/'), QLatin1Char('-'));
        QString path = parent + QLatin1Char('/') + leaf;
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = parent + QLatin1Char('/') + leaf + QLatin1Char('-') + QString::number(n);
        return path;
    }

    void createWorktree(const Request& request)
    {
        const QString branch = JsonRead::text(request.message, f::branch);
        const QString base = JsonRead::text(request.message, f::baseBranch);
        // Decides what `branch` means: the name of a branch to create, or an existing one to check
        // out in the new worktree.
        const bool create = request.message.value(f::createBranch, false) == true;
        if (!GitParse::isSafeRefName(branch) ||
            (!base.isEmpty() && !GitParse::isSafeRefName(base))) {
            fail(request, QStringLiteral("Invalid branch name: %1")
                              .arg(GitParse::isSafeRefName(branch) ? base : branch));
            return;
        }
        withTop(request, [this, request, branch, base, create](const QString& top) {
            // Listed first because the request may come from a linked worktree. The main one is
            // always the first entry, and the new folder has to be placed beside that one.
            git(request, top,
                {QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain"),
                 QStringLiteral("-z")},
                [this, request, branch, base, create, top](ProcessOutcome listed) {
                    const auto worktrees = GitParse::parseWorktrees(listed.out);
                    // If the list gives nothing, the tree the request came from takes the main
                    // one's place.
                    const QString mainPath = worktrees.empty() ? top : worktrees.front().path;
                    const QString path = worktreeFolder(mainPath, branch);
                    QStringList args{QStringLiteral("worktree"), QStringLiteral("add")};
                    if (create)
                        args << QStringLiteral("-b") << branch;
                    // The order is fixed by git: options, then "--", the path, and last the commit
                    // to start from. Creating gives "add -b new -- path base", using an existing
                    // branch "add -- path branch". Creating without a base leaves the last
                    // argument out, and git starts from the HEAD of `top`.
                    args << QStringLiteral("--") << path;
                    if (create && !base.isEmpty())
                        args << base;
                    else if (!create)
                        args << branch;
                    git(request, top, args, [this, request, path](ProcessOutcome outcome) {
                        if (!outcome.succeeded()) {
                            fail(request, errorText(outcome));
                            return;
                        }
                        // Resolved only now, since a path can be resolved only once it exists. The
                        // app gets it in the same form as the paths in git:info.
                        reply(request, GitReplies::worktreeCreated(canonical(path)));
                    });
                });
        });
    }

    // --- working-tree changes -------------------------------------------------------------

    // Polled every few seconds, so it is one git call: porcelain paths are relative to the top
    // folder whichever folder git runs in.
    void status(const Request& request)
    {
        const QString cwd = JsonRead::text(request.message, f::cwd);
        if (cwd.isEmpty() || !QFileInfo(cwd).isDir()) {
            fail(request, QStringLiteral("Not a folder: %1").arg(cwd));
            return;
        }
        // A folder outside any repository makes git fail here, and its own message becomes the
        // error.
        git(request, cwd, statusArgs(), [this, request](ProcessOutcome outcome) {
            if (!outcome.succeeded()) {
                fail(request, errorText(outcome));
                return;
            }
            reply(request, GitReplies::status(GitParse::parseStatus(outcome.out)));
        });
    }

    // Worktree paths and the top folder are compared with each other by the app, so all of them
    // are given with symbolic links resolved, as git does for the top folder.
    static QString canonical(const QString& path)
    {
        // canonicalFilePath() is empty for a path that does not exist, such as a worktree whose
        // folder was deleted but is still listed; the path is then kept as git gave it.
        const QString resolved = QFileInfo(path).canonicalFilePath();
        return resolved.isEmpty() ? path : resolved;
    }

    // Looks a path up by its exact text, relative to the top folder; the old name of a rename is
    // not matched. The pointer leads into `st` and is valid only as long as that lives, so copy
    // the entry before using it in a callback. Null means that the file has no changes.
    static const GitParse::FileChange* findChange(const GitParse::Status& st, const QString& path)
    {
        for (const auto& f : st.files) {
            if (f.path == path)
                return &f;
        }
        return nullptr;
    }

    // The diff of one changed file: against HEAD (staged and unstaged together), untracked
    // files against nothing so that their content shows.
    void diffOf(const Request& request, const QString& top, const GitParse::Status& st,
                const GitParse::FileChange& change, std::function<void(ProcessOutcome)> done)
    {
        // Settings of the user, such as an external diff program, must not change the format the
        // app receives.
        const QStringList common{QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff")};
        // An untracked file is unknown to git, so a normal diff would say nothing about it.
        // Comparing it with /dev/null shows all its lines as added.
        if (change.status == QLatin1String(g::fileUntracked)) {
            git(request, top,
                QStringList{QStringLiteral("diff")} + common +
                    QStringList{QStringLiteral("--no-index"), QStringLiteral("--"),
                                QStringLiteral("/dev/null"), change.path},
                [done](ProcessOutcome outcome) {
                    // --no-index answers 1 when the files differ, which they always do here.
                    if (outcome.exitCode == 1 && !outcome.timedOut)
                        outcome.exitCode = 0;
                    done(std::move(outcome));
                });
            return;
        }
        QStringList args = QStringList{QStringLiteral("diff")} + common;
        // Before the first commit there is no HEAD to compare with; --cached then shows the index
        // against an empty tree.
        if (st.unborn)
            args << QStringLiteral("--cached"); // nothing committed yet: all of it is staged
        else
            args << QStringLiteral("-M") << QStringLiteral("HEAD");
        args << QStringLiteral("--");
        // Both names are needed for a rename. Given only the new one, -M has nothing to pair it
        // with and the file would show as entirely new.
        if (!change.oldPath.isEmpty())
            args << change.oldPath;
        args << change.path;
        git(request, top, args, std::move(done));
    }

    void diff(const Request& request)
    {
        const QString path = JsonRead::text(request.message, f::filePath);
        withStatus(request, [this, request, path](const QString& top, const GitParse::Status& st) {
            // The file may have been committed or restored since the app listed it. That is
            // answered with an empty diff, not an error.
            const auto* change = findChange(st, path);
            if (!change) {
                reply(request, GitReplies::diff(QByteArray()));
                return;
            }
            diffOf(request, top, st, *change, [this, request](ProcessOutcome outcome) {
                if (!outcome.succeeded())
                    fail(request, errorText(outcome));
                else
                    reply(request, GitReplies::diff(outcome.out));
            });
        });
    }

    // The requested paths plus the old side of any rename among them, so a rename is
    // committed or discarded whole.
    static QStringList withRenameSources(const GitParse::Status& st, const QStringList& paths)
    {
        // If a.txt was renamed to b.txt and only b.txt is requested, the result is b.txt, a.txt.
        // The test for duplicates covers a request that already names both.
        QStringList all = paths;
        for (const QString& p : paths) {
            const auto* change = findChange(st, p);
            if (change && !change->oldPath.isEmpty() && !all.contains(change->oldPath))
                all.append(change->oldPath);
        }
        return all;
    }

    void commit(const Request& request)
    {
        const QStringList files = paths(request.message, f::files);
        const QString message = JsonRead::text(request.message, f::message).trimmed();
        // This check must stay: `git commit` without paths would commit whatever happens to be
        // staged, which the user did not select.
        if (files.isEmpty()) {
            fail(request, QStringLiteral("No files to commit"));
            return;
        }
        if (message.isEmpty()) {
            fail(request, QStringLiteral("A commit message is required"));
            return;
        }
        withStatus(request, [this, request, files, message](const QString& top,
                                                            const GitParse::Status& st) {
            // Used for the commit itself, while the loop below looks only at the files the request
            // named. The old side of a rename is gone from the working tree and has nothing to
            // add.
            const QStringList paths = withRenameSources(st, files);
            // Committing with paths takes tracked changes (deletions too) straight from the
            // working tree; only new files have to be added first.
            QStringList add{QStringLiteral("add"), QStringLiteral("--")};
            for (const QString& p : files) {
                const auto* change = findChange(st, p);
                if (change && change->status == QLatin1String(g::fileUntracked))
                    add << p;
            }
            // Captures by value because it may run from the callback of `git add`, long after this
            // function has returned.
            auto doCommit = [this, request, paths, message, top]() {
                // With paths given, git commits just those files and leaves anything else that is
                // staged in the index for later.
                git(request, top,
                    QStringList{QStringLiteral("commit"), QStringLiteral("--quiet"),
                                QStringLiteral("-m"), message, QStringLiteral("--")} +
                        paths,
                    [this, request](ProcessOutcome outcome) { replyResult(request, outcome); });
            };
            // Two entries are just "add" and "--", so there is no new file and the extra step is
            // skipped.
            if (add.size() == 2) {
                doCommit();
                return;
            }
            git(request, top, add, [this, request, doCommit](ProcessOutcome added) {
                // Stops before the commit, so that it is never made without some of the selected
                // new files.
                if (!added.succeeded()) {
                    fail(request, errorText(added));
                    return;
                }
                doCommit();
            });
        });
    }

    void discard(const Request& request)
    {
        const QStringList files = paths(request.message, f::files);
        withStatus(request, [this, request, files](const QString& top, const GitParse::Status& st) {
            QStringList tracked;
            QStringList untracked;
            for (const QString& p : files) {
                const auto* change = findChange(st, p);
                // Files without changes are left out, as git would refuse a path it does not know
                // and give up on the others too. If none remains, the request succeeds without
                // touching anything.
                if (!change)
                    continue;
                // The two kinds need different commands: `git restore` handles only files git
                // knows, and `git clean` deletes only those it does not.
                if (change->status == QLatin1String(g::fileUntracked)) {
                    untracked << p;
                } else {
                    tracked << p;
                    // Restoring both sides undoes a rename: the new name is missing in HEAD and is
                    // removed, while the old one comes back.
                    if (!change->oldPath.isEmpty())
                        tracked << change->oldPath;
                }
            }
            // Runs after the restore and only if that succeeded. Deleted untracked files cannot be
            // brought back by git, so this is the last step.
            auto cleanUntracked = [this, request, top, untracked]() {
                // This return is essential. Without a path after "--", `git clean -f` would not be
                // limited to the selection and would delete other untracked files.
                if (untracked.isEmpty()) {
                    reply(request, GitReplies::done());
                    return;
                }
                git(request, top,
                    QStringList{QStringLiteral("clean"), QStringLiteral("-f"), QStringLiteral("-q"),
                                QStringLiteral("--")} +
                        untracked,
                    [this, request](ProcessOutcome outcome) { replyResult(request, outcome); });
            };
            // `git restore` insists on at least one path, so with only untracked files it is
            // passed over.
            if (tracked.isEmpty()) {
                cleanUntracked();
                return;
            }
            QStringList restore{QStringLiteral("restore"), QStringLiteral("--staged"),
                                QStringLiteral("--worktree")};
            if (!st.unborn)
                restore << QStringLiteral("--source=HEAD");
            git(request, top, restore + QStringList{QStringLiteral("--")} + tracked,
                [this, request, cleanUntracked](ProcessOutcome outcome) {
                    if (!outcome.succeeded()) {
                        fail(request, errorText(outcome));
                        return;
                    }
                    cleanUntracked();
                });
        });
    }

    void stash(const Request& request)
    {
        const QString action = JsonRead::text(request.message, f::action);
        QStringList args;
        // Untracked files are stashed too, so that a push clears away everything git:status lists
        // as changed, apart from ignored files, which it does not list.
        if (action == QLatin1String(g::stashPush))
            args = {QStringLiteral("stash"), QStringLiteral("push"),
                    QStringLiteral("--include-untracked")};
        else if (action == QLatin1String(g::stashPop))
            args = {QStringLiteral("stash"), QStringLiteral("pop")};
        else {
            // Refused before any git step; the action text itself never becomes an argument.
            fail(request, QStringLiteral("Unknown stash action: %1").arg(action));
            return;
        }
        withTop(request, [this, request, args](const QString& top) {
            git(request, top, args,
                [this, request](ProcessOutcome outcome) { replyResult(request, outcome); });
        });
    }

    // --- remotes --------------------------------------------------------------------------

    void push(const Request& request)
    {
        withTop(request, [this, request](const QString& top) {
            // Asks for the upstream only to see whether there is one: the command fails when none
            // is set, and the name it prints is not used.
            git(request, top,
                {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                 QStringLiteral("--symbolic-full-name"), QStringLiteral("@{upstream}")},
                [this, request, top](ProcessOutcome upstream) {
                    if (upstream.succeeded()) {
                        // Without arguments, where this goes is up to the branch's upstream and
                        // the user's own push settings.
                        git(request, top, {QStringLiteral("push")},
                            [this, request](ProcessOutcome o) { replyResult(request, o); });
                        return;
                    }
                    // A branch without an upstream is published to the first remote and tracks it.
                    git(request, top, {QStringLiteral("remote")},
                        [this, request, top](ProcessOutcome remotes) {
                            // split() returns at least one piece even for empty text, so first()
                            // is valid when there are no remotes. "origin\nbackup\n" gives
                            // "origin".
                            const QString first = QString::fromUtf8(remotes.out)
                                                      .split(QLatin1Char('\n'))
                                                      .first()
                                                      .trimmed();
                            if (first.isEmpty()) {
                                fail(request, QStringLiteral("No remote to push to"));
                                return;
                            }
                            // HEAD stands for the current branch, which is pushed under its own
                            // name. --set-upstream records the link, so the next push takes the
                            // short way above.
                            git(request, top,
                                {QStringLiteral("push"), QStringLiteral("--set-upstream"), first,
                                 QStringLiteral("HEAD")},
                                [this, request](ProcessOutcome o) { replyResult(request, o); });
                        });
                });
        });
    }

    void pull(const Request& request)
    {
        withTop(request, [this, request](const QString& top) {
            // --no-edit accepts the merge message git proposes. When the merge stops on conflicts,
            // git exits with an error and errorText() adds what it said on standard output.
            git(request, top, {QStringLiteral("pull"), QStringLiteral("--no-edit")},
                [this, request](ProcessOutcome o) { replyResult(request, o); });
        });
    }

    void fetch(const Request& request)
    {
        withTop(request, [this, request](const QString& top) {
            // --prune drops remote branches that no longer exist there, so git:info stops offering
            // them. Unlike the fetch inside git:info, a failure here is reported.
            git(request, top,
                {QStringLiteral("fetch"), QStringLiteral("--all"), QStringLiteral("--prune")},
                [this, request](ProcessOutcome o) { replyResult(request, o); });
        });
    }

    // --- history --------------------------------------------------------------------------

    void log(const Request& request)
    {
        withTop(request, [this, request](const QString& top) {
            // -z and logFormat() go together: NUL between commits and 0x1f between fields are what
            // parseLog() splits on. Changing one means changing the other.
            git(request, top,
                {QStringLiteral("log"), QStringLiteral("-z"), QStringLiteral("--no-color"),
                 QStringLiteral("-n"), QString::number(kLogLength),
                 QString::fromLatin1(GitParse::logFormat())},
                [this, request](ProcessOutcome outcome) {
                    // A branch without commits has no history, which is not an error.
                    reply(request, GitReplies::log(GitParse::parseLog(outcome.out)));
                });
        });
    }

    void show(const Request& request)
    {
        const QString hash = JsonRead::text(request.message, f::hash);
        // A hash is held to the same rule as a branch name: not empty and no leading '-'.
        if (!GitParse::isSafeRefName(hash)) {
            fail(request, QStringLiteral("Invalid commit: %1").arg(hash));
            return;
        }
        withTop(request, [this, request, hash](const QString& top) {
            // --no-commit-id matters to the parser: the hash would otherwise come first and be
            // read as a status code. -r lists files instead of the folders holding them, --root
            // lets the first commit show its files as added, and first-parent makes a merge show
            // what it brought into the branch.
            git(request, top,
                {QStringLiteral("diff-tree"), QStringLiteral("--no-commit-id"),
                 QStringLiteral("-r"), QStringLiteral("-M"), QStringLiteral("--root"),
                 QStringLiteral("--name-status"), QStringLiteral("-z"),
                 QStringLiteral("--diff-merges=first-parent"), QStringLiteral("--end-of-options"),
                 hash},
                [this, request](ProcessOutcome outcome) {
                    if (!outcome.succeeded()) {
                        fail(request, errorText(outcome));
                        return;
                    }
                    reply(request, GitReplies::files(GitParse::parseNameStatus(outcome.out)));
                });
        });
    }

    void commitFileDiff(const Request& request)
    {
        const QString hash = JsonRead::text(request.message, f::hash);
        const QString path = JsonRead::text(request.message, f::filePath);
        if (!GitParse::isSafeRefName(hash) || path.isEmpty()) {
            fail(request, QStringLiteral("Invalid commit or file"));
            return;
        }
        withTop(request, [this, request, hash, path](const QString& top) {
            // The empty --format= removes the commit header, so the output is the patch alone.
            // Merges are compared with their first parent, as in show(), so a file listed there
            // has its diff here.
            git(request, top,
                {QStringLiteral("show"), QStringLiteral("--format="), QStringLiteral("--no-color"),
                 QStringLiteral("--no-ext-diff"), QStringLiteral("--diff-merges=first-parent"),
                 QStringLiteral("--end-of-options"), hash, QStringLiteral("--"), path},
                [this, request](ProcessOutcome outcome) {
                    if (!outcome.succeeded())
                        fail(request, errorText(outcome));
                    else
                        reply(request, GitReplies::diff(outcome.out));
                });
        });
    }

    // --- commit message -------------------------------------------------------------------

    void generateCommitMessage(const Request& request)
    {
        // The request runs in three stages: match the files with the current status, collect their
        // diffs one by one, then send the text to claude with the time that remains.
        const QStringList files = paths(request.message, f::files);
        if (files.isEmpty()) {
            fail(request, QStringLiteral("No files selected"));
            return;
        }
        withStatus(request, [this, request, files](const QString& top, const GitParse::Status& st) {
            // Holds copies, because findChange() points into a status that is gone by the time the
            // later diffs run.
            auto changes = std::make_shared<std::vector<GitParse::FileChange>>();
            for (const QString& p : files) {
                if (const auto* c = findChange(st, p))
                    changes->push_back(*c);
            }
            // Stops here so that claude is not asked to describe an empty diff.
            if (changes->empty()) {
                fail(request, QStringLiteral("The selected files have no changes"));
                return;
            }
            collectDiffs(request, top, st, changes, 0, std::make_shared<QByteArray>(),
                         [this, request, top](const QByteArray& diffText) {
                             askClaude(request, top, diffText);
                         });
        });
    }

    // A loop spread over callbacks: each call handles the change at `index` and its callback calls
    // again with the next, so only one diff runs at a time. `text` is shared and grows from call
    // to call.
    void collectDiffs(const Request& request, const QString& top, const GitParse::Status& st,
                      std::shared_ptr<std::vector<GitParse::FileChange>> changes, size_t index,
                      std::shared_ptr<QByteArray> text, std::function<void(QByteArray)> done)
    {
        // Tested before each diff, so collecting stops once there is enough. With diffs of 50000,
        // 20000 and 5000 bytes the text reaches 70000 after the second, the third is never run and
        // the text is cut to 60000.
        if (index >= changes->size() || text->size() >= kMaxPromptDiff) {
            done(text->left(kMaxPromptDiff));
            return;
        }
        diffOf(request, top, st, (*changes)[index],
               [this, request, top, st, changes, index, text, done](ProcessOutcome outcome) {
                   // A diff that fails is left out and the others still count. One that runs out
                   // of time never gets here, as git() has then failed the request.
                   if (outcome.succeeded())
                       text->append(outcome.out);
                   collectDiffs(request, top, st, changes, index + 1, text, done);
               });
    }

    void askClaude(const Request& request, const QString& top, const QByteArray& diffText)
    {
        const auto program = ClaudeLocator::find();
        if (!program) {
            fail(request, program.error());
            return;
        }
        ProcessJob job;
        job.program = program.value();
        // No tools and no saved session: this is a single question about the diff below.
        job.args = {QStringLiteral("-p"),      QStringLiteral("--output-format"),
                    QStringLiteral("text"),    QStringLiteral("--no-session-persistence"),
                    QStringLiteral("--tools"), QString()};
        job.workingDir = top;
        // The model gets whatever time the git steps before it left.
        job.timeoutMs = timeLeftMs(request);
        // git() makes this check for its own steps; claude is started directly, so it is repeated
        // here.
        if (job.timeoutMs <= 0) {
            fail(request, ranOutOfTime(request, QStringLiteral("claude")));
            return;
        }
        // The diff is passed as input instead of as an argument, where the system's limit on
        // argument length would apply.
        job.input = QByteArrayLiteral(
                        "Write a git commit message for the changes below. Use the imperative "
                        "mood, a summary line of at most 72 characters and, only if it helps, a "
                        "short body after a blank line. Reply with the commit message only, "
                        "without quotes or code fences.\n\n") +
                    diffText;
        runProcess(this, std::move(job), [this, request](ProcessOutcome outcome) {
            // Also handled here because the wrapper in git() is not involved; the wording is the
            // same as for a git step.
            if (outcome.timedOut) {
                fail(request, ranOutOfTime(request, QStringLiteral("claude")));
                return;
            }
            if (!outcome.succeeded()) {
                fail(request, QStringLiteral("Claude could not write a message: ") +
                                  errorText(outcome, QStringLiteral("claude")));
                return;
            }
            reply(request, GitReplies::commitMessage(cleanMessage(outcome.out)));
        });
    }

    // Models sometimes wrap the answer in a code fence although told not to.
    static QString cleanMessage(const QByteArray& raw)
    {
        QString text = QString::fromUtf8(raw).trimmed();
        if (text.startsWith(QLatin1String("```"))) {
            // Drops the whole first line, with any language name after the backticks:
            // "```text\nFix the parser\n```" ends up as "Fix the parser".
            text = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
            if (text.endsWith(QLatin1String("```")))
                text.chop(3);
            text = text.trimmed();
        }
        return text;
    }

    SidecarServer& m_server;
    // A snapshot from when the service was created; later changes to the sidecar's own environment
    // do not reach git.
    QProcessEnvironment m_env;
};

} // namespace

void registerGitService(SidecarServer& server)
{
    // Not a leak: the constructor makes the server the parent, which deletes the service along
    // with itself.
    new GitService(server);
}
