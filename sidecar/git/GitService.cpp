#include "sidecar/git/GitService.h"

#include "common/wire/Git.h"
#include "sidecar/SidecarServer.h"
#include "sidecar/git/GitParse.h"
#include "sidecar/git/ProcessRunner.h"
#include "sidecar/sessions/ClaudeLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// Each limit stays under the time the app waits for the reply, so a reply always arrives.
constexpr int kQuickMs = 4500;
constexpr int kFetchForInfoMs = 12000;
constexpr int kCheckoutMs = 9000;
constexpr int kWorktreeMs = 14000;
constexpr int kNetworkMs = 28000;
constexpr int kFetchMs = 14000;
constexpr int kClaudeMs = 27000;
constexpr int kLogLength = 200;
// Keeps the prompt for a commit message to a size the model reads quickly.
constexpr qsizetype kMaxPromptDiff = 60000;

QString str(const Json& message, const char* key)
{
    const auto it = message.find(key);
    if (it == message.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

QStringList strList(const Json& message, const char* key)
{
    QStringList list;
    const auto it = message.find(key);
    if (it == message.end() || !it->is_array())
        return list;
    for (const Json& item : *it) {
        if (item.is_string() && !item.get<std::string>().empty())
            list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

std::string s(const QString& text)
{
    return text.toStdString();
}

QString errorText(const ProcessOutcome& outcome, const QString& what = QStringLiteral("git"))
{
    if (!outcome.started)
        return QStringLiteral("Could not run %1: %2").arg(what, outcome.startError);
    if (outcome.timedOut)
        return QStringLiteral("%1 took too long and was stopped").arg(what);
    QString text = QString::fromUtf8(outcome.err).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(outcome.out).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("%1 failed with exit code %2").arg(what).arg(outcome.exitCode);
    return text;
}

QProcessEnvironment gitEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Never wait on a prompt or an editor: nobody is there to answer.
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_EDITOR"), QStringLiteral("true"));
    env.insert(QStringLiteral("GIT_PAGER"), QStringLiteral("cat"));
    // Polling status must not take locks the user's own git commands then trip over.
    env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
}

class GitService : public QObject {
public:
    explicit GitService(SidecarServer& server)
        : QObject(&server)
        , m_server(server)
        , m_env(gitEnvironment())
    {
        handle(wire::git::info, &GitService::info);
        handle(wire::git::checkout, &GitService::checkout);
        handle(wire::git::createWorktree, &GitService::createWorktree);
        handle(wire::git::status, &GitService::status);
        handle(wire::git::diff, &GitService::diff);
        handle(wire::git::commit, &GitService::commit);
        handle(wire::git::push, &GitService::push);
        handle(wire::git::pull, &GitService::pull);
        handle(wire::git::fetch, &GitService::fetch);
        handle(wire::git::stash, &GitService::stash);
        handle(wire::git::discard, &GitService::discard);
        handle(wire::git::log, &GitService::log);
        handle(wire::git::show, &GitService::show);
        handle(wire::git::commitFileDiff, &GitService::commitFileDiff);
        handle(wire::git::generateCommitMessage, &GitService::generateCommitMessage);
    }

private:
    using Done = std::function<void(ProcessOutcome)>;

    void handle(const char* type, void (GitService::*method)(const Json&))
    {
        // Handled from the event loop rather than inside the server's read of its input: the
        // work here starts processes and touches files, which must not disturb that read.
        m_server.on(type, [this, method](const Json& request) {
            QTimer::singleShot(0, this, [this, method, request]() { (this->*method)(request); });
        });
    }

    void reply(const Json& request, Json body)
    {
        body["type"] = request.value("type", "");
        m_server.reply(request, std::move(body));
    }

    void replyResult(const Json& request, const ProcessOutcome& outcome)
    {
        if (outcome.succeeded())
            reply(request, {{"success", true}});
        else
            fail(request, errorText(outcome));
    }

    void fail(const Json& request, const QString& error, Json body = Json::object())
    {
        body["success"] = false;
        body["error"] = s(error);
        reply(request, std::move(body));
    }

    // Runs git in `dir`. Pathspecs are literal, so a file name is never read as a pattern;
    // `stash` is the exception, as it needs its own internal patterns.
    void git(const QString& dir, const QStringList& args, Done done, int timeoutMs = kQuickMs)
    {
        ProcessJob job;
        job.program = QStringLiteral("git");
        job.args = QStringList{QStringLiteral("--no-pager"), QStringLiteral("-c"),
                               QStringLiteral("color.ui=never")};
        if (args.value(0) != QLatin1String("stash"))
            job.args << QStringLiteral("--literal-pathspecs");
        job.args += args;
        job.workingDir = dir;
        job.env = m_env;
        job.timeoutMs = timeoutMs;
        runProcess(this, std::move(job), std::move(done));
    }

    // Finds the top of the working tree holding the request's cwd; paths in requests and
    // replies are relative to it.
    void withTop(const Json& request, std::function<void(QString)> then,
                 Json failureBody = Json::object())
    {
        const QString cwd = str(request, "cwd");
        if (cwd.isEmpty() || !QFileInfo(cwd).isDir()) {
            fail(request, QStringLiteral("Not a folder: %1").arg(cwd), failureBody);
            return;
        }
        git(cwd, {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")},
            [this, request, then, failureBody](ProcessOutcome outcome) {
                const QString top = QString::fromUtf8(outcome.out).trimmed();
                if (!outcome.succeeded() || top.isEmpty()) {
                    fail(request, errorText(outcome), failureBody);
                    return;
                }
                then(top);
            });
    }

    void withStatus(const Json& request, std::function<void(QString, GitParse::Status)> then,
                    Json failureBody = Json::object())
    {
        withTop(
            request,
            [this, request, then, failureBody](const QString& top) {
                git(top, statusArgs(),
                    [this, request, then, failureBody, top](ProcessOutcome outcome) {
                        if (!outcome.succeeded()) {
                            fail(request, errorText(outcome), failureBody);
                            return;
                        }
                        then(top, GitParse::parseStatus(outcome.out));
                    });
            },
            failureBody);
    }

    static QStringList statusArgs()
    {
        return {QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("-z"),
                QStringLiteral("--branch"), QStringLiteral("--untracked-files=all")};
    }

    static Json filesJson(const std::vector<GitParse::FileChange>& files)
    {
        Json list = Json::array();
        for (const auto& f : files)
            list.push_back({{"path", s(f.path)}, {"status", s(f.status)}});
        return list;
    }

    // --- git:info -------------------------------------------------------------------------

    void info(const Json& request)
    {
        const QString cwd = str(request, "cwd");
        if (cwd.isEmpty() || !QFileInfo(cwd).isDir()) {
            reply(request, {{"isRepo", false}});
            return;
        }
        const bool fetchFirst = request.value("fetch", false) == true;
        if (!fetchFirst) {
            infoAfterFetch(request, cwd);
            return;
        }
        // A failed fetch (offline, no remote) still leaves the local picture worth showing.
        git(
            cwd, {QStringLiteral("fetch"), QStringLiteral("--all"), QStringLiteral("--prune")},
            [this, request, cwd](const ProcessOutcome&) { infoAfterFetch(request, cwd); },
            kFetchForInfoMs);
    }

    void infoAfterFetch(const Json& request, const QString& cwd)
    {
        git(cwd, {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")},
            [this, request, cwd](ProcessOutcome outcome) {
                const QString top = QString::fromUtf8(outcome.out).trimmed();
                if (!outcome.succeeded() || top.isEmpty()) {
                    reply(request, {{"isRepo", false}});
                    return;
                }
                auto body = std::make_shared<Json>(Json{{"isRepo", true}});
                git(top,
                    {QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"),
                     QStringLiteral("--short"), QStringLiteral("HEAD")},
                    [this, request, top, body](ProcessOutcome head) {
                        const QString current =
                            head.succeeded() ? QString::fromUtf8(head.out).trimmed() : QString();
                        infoRefs(request, top, current, body);
                    });
            });
    }

    void infoRefs(const Json& request, const QString& top, const QString& current,
                  std::shared_ptr<Json> body)
    {
        git(top,
            {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)%00%(symref)"),
             QStringLiteral("refs/heads/"), QStringLiteral("refs/remotes/")},
            [this, request, top, current, body](ProcessOutcome refs) {
                QStringList local;
                QStringList remote;
                QString remoteHead;
                for (const QByteArray& line : refs.out.split('\n')) {
                    const int nul = line.indexOf('\0');
                    const QString ref = QString::fromUtf8(nul < 0 ? line : line.left(nul));
                    const QString symref =
                        nul < 0 ? QString() : QString::fromUtf8(line.mid(nul + 1));
                    if (ref.startsWith(QLatin1String("refs/heads/"))) {
                        local.append(ref.mid(11));
                    } else if (ref.startsWith(QLatin1String("refs/remotes/"))) {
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
                                const QString target = symref.mid(13);
                                remoteHead = target.mid(target.indexOf(QLatin1Char('/')) + 1);
                            }
                            continue;
                        }
                        remote.append(name);
                    }
                }
                // Remote branches without a local one can be checked out too (git creates the
                // local branch), so they are offered after the local ones.
                QStringList branches = local;
                QSet<QString> seen(local.begin(), local.end());
                for (const QString& name : remote) {
                    if (!seen.contains(name)) {
                        seen.insert(name);
                        branches.append(name);
                    }
                }
                QString defaultBranch = remoteHead;
                for (const char* usual : {"main", "master"}) {
                    if (defaultBranch.isEmpty() && seen.contains(QLatin1String(usual)))
                        defaultBranch = QLatin1String(usual);
                }
                if (defaultBranch.isEmpty())
                    defaultBranch = current.isEmpty() && !local.isEmpty() ? local.first() : current;
                Json list = Json::array();
                for (const QString& b : branches)
                    list.push_back(s(b));
                (*body)["currentBranch"] = s(current);
                (*body)["defaultBranch"] = s(defaultBranch);
                (*body)["branches"] = std::move(list);
                infoWorktrees(request, top, body);
            });
    }

    void infoWorktrees(const Json& request, const QString& top, std::shared_ptr<Json> body)
    {
        git(top,
            {QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain"),
             QStringLiteral("-z")},
            [this, request, top, body](ProcessOutcome outcome) {
                Json list = Json::array();
                for (const auto& w : GitParse::parseWorktrees(outcome.out)) {
                    if (w.bare)
                        continue;
                    list.push_back({{"path", s(canonical(w.path))},
                                    {"branch", s(w.branch)},
                                    {"isMain", w.isMain}});
                }
                (*body)["worktrees"] = std::move(list);
                (*body)["toplevel"] = s(canonical(top));
                reply(request, std::move(*body));
            });
    }

    // --- branches and worktrees -----------------------------------------------------------

    void checkout(const Json& request)
    {
        const QString branch = str(request, "branch");
        const QString base = str(request, "baseBranch");
        if (!GitParse::isSafeRefName(branch) ||
            (!base.isEmpty() && !GitParse::isSafeRefName(base))) {
            fail(request, QStringLiteral("Invalid branch name: %1")
                              .arg(GitParse::isSafeRefName(branch) ? base : branch));
            return;
        }
        withTop(request, [this, request, branch, base](const QString& top) {
            // `switch` takes no paths, so the branch name can never be read as a file.
            QStringList args{QStringLiteral("switch")};
            if (!base.isEmpty())
                args << QStringLiteral("-c") << branch << base;
            else
                args << branch;
            git(
                top, args,
                [this, request](ProcessOutcome outcome) { replyResult(request, outcome); },
                kCheckoutMs);
        });
    }

    // New worktrees go beside the main working tree, in "<repository>.worktrees/<branch>", so
    // they are easy to find and never end up inside a working tree.
    static QString worktreeFolder(const QString& mainPath, const QString& branch)
    {
        const QFileInfo main(mainPath);
        const QString parent =
            main.absolutePath() + QLatin1Char('/') + main.fileName() + QStringLiteral(".worktrees");
        QString leaf = branch;
        leaf.replace(QLatin1Char('/'), QLatin1Char('-'));
        QString path = parent + QLatin1Char('/') + leaf;
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = parent + QLatin1Char('/') + leaf + QLatin1Char('-') + QString::number(n);
        return path;
    }

    void createWorktree(const Json& request)
    {
        const QString branch = str(request, "branch");
        const QString base = str(request, "baseBranch");
        const bool create = request.value("createBranch", false) == true;
        if (!GitParse::isSafeRefName(branch) ||
            (!base.isEmpty() && !GitParse::isSafeRefName(base))) {
            fail(request, QStringLiteral("Invalid branch name: %1")
                              .arg(GitParse::isSafeRefName(branch) ? base : branch));
            return;
        }
        withTop(request, [this, request, branch, base, create](const QString& top) {
            git(top,
                {QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain"),
                 QStringLiteral("-z")},
                [this, request, branch, base, create, top](ProcessOutcome listed) {
                    const auto worktrees = GitParse::parseWorktrees(listed.out);
                    const QString mainPath = worktrees.empty() ? top : worktrees.front().path;
                    const QString path = worktreeFolder(mainPath, branch);
                    QStringList args{QStringLiteral("worktree"), QStringLiteral("add")};
                    if (create)
                        args << QStringLiteral("-b") << branch;
                    args << QStringLiteral("--") << path;
                    if (create && !base.isEmpty())
                        args << base;
                    else if (!create)
                        args << branch;
                    git(
                        top, args,
                        [this, request, path](ProcessOutcome outcome) {
                            if (!outcome.succeeded()) {
                                fail(request, errorText(outcome));
                                return;
                            }
                            reply(request,
                                  {{"success", true}, {"worktreePath", s(canonical(path))}});
                        },
                        kWorktreeMs);
                });
        });
    }

    // --- working-tree changes -------------------------------------------------------------

    // Polled every few seconds, so it is one git call: porcelain paths are relative to the top
    // folder whichever folder git runs in.
    void status(const Json& request)
    {
        const Json empty{{"files", Json::array()}, {"ahead", 0}, {"behind", 0}};
        const QString cwd = str(request, "cwd");
        if (cwd.isEmpty() || !QFileInfo(cwd).isDir()) {
            fail(request, QStringLiteral("Not a folder: %1").arg(cwd), empty);
            return;
        }
        git(cwd, statusArgs(), [this, request, empty](ProcessOutcome outcome) {
            if (!outcome.succeeded()) {
                fail(request, errorText(outcome), empty);
                return;
            }
            const GitParse::Status st = GitParse::parseStatus(outcome.out);
            reply(request,
                  {{"files", filesJson(st.files)}, {"ahead", st.ahead}, {"behind", st.behind}});
        });
    }

    // Worktree paths and the top folder are compared with each other by the app, so all of them
    // are given with symbolic links resolved, as git does for the top folder.
    static QString canonical(const QString& path)
    {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        return resolved.isEmpty() ? path : resolved;
    }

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
    void diffOf(const QString& top, const GitParse::Status& st, const GitParse::FileChange& change,
                std::function<void(ProcessOutcome)> done)
    {
        const QStringList common{QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff")};
        if (change.status == QLatin1String("?")) {
            git(top,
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
        if (st.unborn)
            args << QStringLiteral("--cached"); // nothing committed yet: all of it is staged
        else
            args << QStringLiteral("-M") << QStringLiteral("HEAD");
        args << QStringLiteral("--");
        if (!change.oldPath.isEmpty())
            args << change.oldPath;
        args << change.path;
        git(top, args, std::move(done));
    }

    void diff(const Json& request)
    {
        const QString path = str(request, "filePath");
        withStatus(request,
                   [this, request, path](const QString& top, const GitParse::Status& st) {
                       const auto* change = findChange(st, path);
                       if (!change) {
                           reply(request, {{"diff", ""}});
                           return;
                       }
                       diffOf(top, st, *change, [this, request](ProcessOutcome outcome) {
                           if (!outcome.succeeded())
                               fail(request, errorText(outcome), {{"diff", ""}});
                           else
                               reply(request, {{"diff", outcome.out.toStdString()}});
                       });
                   },
                   {{"diff", ""}});
    }

    // The requested paths plus the old side of any rename among them, so a rename is
    // committed or discarded whole.
    static QStringList withRenameSources(const GitParse::Status& st, const QStringList& paths)
    {
        QStringList all = paths;
        for (const QString& p : paths) {
            const auto* change = findChange(st, p);
            if (change && !change->oldPath.isEmpty() && !all.contains(change->oldPath))
                all.append(change->oldPath);
        }
        return all;
    }

    void commit(const Json& request)
    {
        const QStringList files = strList(request, "files");
        const QString message = str(request, "message").trimmed();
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
            const QStringList paths = withRenameSources(st, files);
            // Committing with paths takes tracked changes (deletions too) straight from the
            // working tree; only new files have to be added first.
            QStringList add{QStringLiteral("add"), QStringLiteral("--")};
            for (const QString& p : files) {
                const auto* change = findChange(st, p);
                if (change && change->status == QLatin1String("?"))
                    add << p;
            }
            auto doCommit = [this, request, paths, message, top]() {
                git(
                    top,
                    QStringList{QStringLiteral("commit"), QStringLiteral("--quiet"),
                                QStringLiteral("-m"), message, QStringLiteral("--")} +
                        paths,
                    [this, request](ProcessOutcome outcome) { replyResult(request, outcome); },
                    kCheckoutMs);
            };
            if (add.size() == 2) {
                doCommit();
                return;
            }
            git(top, add, [this, request, doCommit](ProcessOutcome added) {
                if (!added.succeeded()) {
                    fail(request, errorText(added));
                    return;
                }
                doCommit();
            });
        });
    }

    void discard(const Json& request)
    {
        const QStringList files = strList(request, "files");
        withStatus(request, [this, request, files](const QString& top, const GitParse::Status& st) {
            QStringList tracked;
            QStringList untracked;
            for (const QString& p : files) {
                const auto* change = findChange(st, p);
                if (!change)
                    continue;
                if (change->status == QLatin1String("?")) {
                    untracked << p;
                } else {
                    tracked << p;
                    if (!change->oldPath.isEmpty())
                        tracked << change->oldPath;
                }
            }
            auto cleanUntracked = [this, request, top, untracked]() {
                if (untracked.isEmpty()) {
                    reply(request, {{"success", true}});
                    return;
                }
                git(top,
                    QStringList{QStringLiteral("clean"), QStringLiteral("-f"), QStringLiteral("-q"),
                                QStringLiteral("--")} +
                        untracked,
                    [this, request](ProcessOutcome outcome) { replyResult(request, outcome); });
            };
            if (tracked.isEmpty()) {
                cleanUntracked();
                return;
            }
            QStringList restore{QStringLiteral("restore"), QStringLiteral("--staged"),
                                QStringLiteral("--worktree")};
            if (!st.unborn)
                restore << QStringLiteral("--source=HEAD");
            git(
                top, restore + QStringList{QStringLiteral("--")} + tracked,
                [this, request, cleanUntracked](ProcessOutcome outcome) {
                    if (!outcome.succeeded()) {
                        fail(request, errorText(outcome));
                        return;
                    }
                    cleanUntracked();
                },
                kCheckoutMs);
        });
    }

    void stash(const Json& request)
    {
        const QString action = str(request, "action");
        QStringList args;
        if (action == QLatin1String("push"))
            args = {QStringLiteral("stash"), QStringLiteral("push"),
                    QStringLiteral("--include-untracked")};
        else if (action == QLatin1String("pop"))
            args = {QStringLiteral("stash"), QStringLiteral("pop")};
        else {
            fail(request, QStringLiteral("Unknown stash action: %1").arg(action));
            return;
        }
        withTop(request, [this, request, args](const QString& top) {
            git(
                top, args,
                [this, request](ProcessOutcome outcome) { replyResult(request, outcome); },
                kCheckoutMs);
        });
    }

    // --- remotes --------------------------------------------------------------------------

    void push(const Json& request)
    {
        withTop(request, [this, request](const QString& top) {
            git(top,
                {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                 QStringLiteral("--symbolic-full-name"), QStringLiteral("@{upstream}")},
                [this, request, top](ProcessOutcome upstream) {
                    if (upstream.succeeded()) {
                        git(
                            top, {QStringLiteral("push")},
                            [this, request](ProcessOutcome o) { replyResult(request, o); },
                            kNetworkMs);
                        return;
                    }
                    // A branch without an upstream is published to the first remote and tracks it.
                    git(top, {QStringLiteral("remote")},
                        [this, request, top](ProcessOutcome remotes) {
                            const QString first = QString::fromUtf8(remotes.out)
                                                      .split(QLatin1Char('\n'))
                                                      .first()
                                                      .trimmed();
                            if (first.isEmpty()) {
                                fail(request, QStringLiteral("No remote to push to"));
                                return;
                            }
                            git(
                                top,
                                {QStringLiteral("push"), QStringLiteral("--set-upstream"), first,
                                 QStringLiteral("HEAD")},
                                [this, request](ProcessOutcome o) { replyResult(request, o); },
                                kNetworkMs);
                        });
                });
        });
    }

    void pull(const Json& request)
    {
        withTop(request, [this, request](const QString& top) {
            git(
                top, {QStringLiteral("pull"), QStringLiteral("--no-edit")},
                [this, request](ProcessOutcome o) { replyResult(request, o); }, kNetworkMs);
        });
    }

    void fetch(const Json& request)
    {
        withTop(request, [this, request](const QString& top) {
            git(
                top, {QStringLiteral("fetch"), QStringLiteral("--all"), QStringLiteral("--prune")},
                [this, request](ProcessOutcome o) { replyResult(request, o); }, kFetchMs);
        });
    }

    // --- history --------------------------------------------------------------------------

    void log(const Json& request)
    {
        withTop(request,
                [this, request](const QString& top) {
                    git(
                        top,
                        {QStringLiteral("log"), QStringLiteral("-z"), QStringLiteral("--no-color"),
                         QStringLiteral("-n"), QString::number(kLogLength),
                         QString::fromLatin1(GitParse::logFormat())},
                        [this, request](ProcessOutcome outcome) {
                            Json entries = Json::array();
                            // A branch without commits has no history, which is not an error.
                            for (const auto& c : GitParse::parseLog(outcome.out))
                                entries.push_back({{"hash", s(c.hash)},
                                                   {"shortHash", s(c.shortHash)},
                                                   {"message", s(c.message)},
                                                   {"author", s(c.author)},
                                                   {"date", s(c.date)}});
                            reply(request, {{"entries", std::move(entries)}});
                        },
                        9000);
                },
                {{"entries", Json::array()}});
    }

    void show(const Json& request)
    {
        const QString hash = str(request, "hash");
        if (!GitParse::isSafeRefName(hash)) {
            fail(request, QStringLiteral("Invalid commit: %1").arg(hash),
                 {{"files", Json::array()}});
            return;
        }
        withTop(request,
                [this, request, hash](const QString& top) {
                    git(
                        top,
                        {QStringLiteral("diff-tree"), QStringLiteral("--no-commit-id"),
                         QStringLiteral("-r"), QStringLiteral("-M"), QStringLiteral("--root"),
                         QStringLiteral("--name-status"), QStringLiteral("-z"),
                         QStringLiteral("--diff-merges=first-parent"),
                         QStringLiteral("--end-of-options"), hash},
                        [this, request](ProcessOutcome outcome) {
                            if (!outcome.succeeded()) {
                                fail(request, errorText(outcome), {{"files", Json::array()}});
                                return;
                            }
                            reply(request,
                                  {{"files", filesJson(GitParse::parseNameStatus(outcome.out))}});
                        },
                        9000);
                },
                {{"files", Json::array()}});
    }

    void commitFileDiff(const Json& request)
    {
        const QString hash = str(request, "hash");
        const QString path = str(request, "filePath");
        if (!GitParse::isSafeRefName(hash) || path.isEmpty()) {
            fail(request, QStringLiteral("Invalid commit or file"), {{"diff", ""}});
            return;
        }
        withTop(request,
                [this, request, hash, path](const QString& top) {
                    git(
                        top,
                        {QStringLiteral("show"), QStringLiteral("--format="),
                         QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"),
                         QStringLiteral("--diff-merges=first-parent"),
                         QStringLiteral("--end-of-options"), hash, QStringLiteral("--"), path},
                        [this, request](ProcessOutcome outcome) {
                            if (!outcome.succeeded())
                                fail(request, errorText(outcome), {{"diff", ""}});
                            else
                                reply(request, {{"diff", outcome.out.toStdString()}});
                        },
                        9000);
                },
                {{"diff", ""}});
    }

    // --- commit message -------------------------------------------------------------------

    void generateCommitMessage(const Json& request)
    {
        const QStringList files = strList(request, "files");
        if (files.isEmpty()) {
            fail(request, QStringLiteral("No files selected"), {{"message", ""}});
            return;
        }
        withStatus(request,
                   [this, request, files](const QString& top, const GitParse::Status& st) {
                       auto changes = std::make_shared<std::vector<GitParse::FileChange>>();
                       for (const QString& p : files) {
                           if (const auto* c = findChange(st, p))
                               changes->push_back(*c);
                       }
                       if (changes->empty()) {
                           fail(request, QStringLiteral("The selected files have no changes"),
                                {{"message", ""}});
                           return;
                       }
                       collectDiffs(top, st, changes, 0, std::make_shared<QByteArray>(),
                                    [this, request, top](const QByteArray& diffText) {
                                        askClaude(request, top, diffText);
                                    });
                   },
                   {{"message", ""}});
    }

    void collectDiffs(const QString& top, const GitParse::Status& st,
                      std::shared_ptr<std::vector<GitParse::FileChange>> changes, size_t index,
                      std::shared_ptr<QByteArray> text, std::function<void(QByteArray)> done)
    {
        if (index >= changes->size() || text->size() >= kMaxPromptDiff) {
            done(text->left(kMaxPromptDiff));
            return;
        }
        diffOf(top, st, (*changes)[index],
               [this, top, st, changes, index, text, done](ProcessOutcome outcome) {
                   if (outcome.succeeded())
                       text->append(outcome.out);
                   collectDiffs(top, st, changes, index + 1, text, done);
               });
    }

    void askClaude(const Json& request, const QString& top, const QByteArray& diffText)
    {
        const auto program = ClaudeLocator::find();
        if (!program) {
            fail(request, program.error(), {{"message", ""}});
            return;
        }
        ProcessJob job;
        job.program = program.value();
        // No tools and no saved session: this is a single question about the diff below.
        job.args = {QStringLiteral("-p"),      QStringLiteral("--output-format"),
                    QStringLiteral("text"),    QStringLiteral("--no-session-persistence"),
                    QStringLiteral("--tools"), QString()};
        job.workingDir = top;
        job.timeoutMs = kClaudeMs;
        job.input = QByteArrayLiteral(
                        "Write a git commit message for the changes below. Use the imperative "
                        "mood, a summary line of at most 72 characters and, only if it helps, a "
                        "short body after a blank line. Reply with the commit message only, "
                        "without quotes or code fences.\n\n") +
                    diffText;
        runProcess(this, std::move(job), [this, request](ProcessOutcome outcome) {
            if (!outcome.succeeded()) {
                fail(request,
                     QStringLiteral("Claude could not write a message: ") +
                         errorText(outcome, QStringLiteral("claude")),
                     {{"message", ""}});
                return;
            }
            reply(request, {{"success", true}, {"message", s(cleanMessage(outcome.out))}});
        });
    }

    static QString cleanMessage(const QByteArray& raw)
    {
        QString text = QString::fromUtf8(raw).trimmed();
        if (text.startsWith(QLatin1String("```"))) {
            text = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
            if (text.endsWith(QLatin1String("```")))
                text.chop(3);
            text = text.trimmed();
        }
        return text;
    }

    SidecarServer& m_server;
    QProcessEnvironment m_env;
};

} // namespace

void registerGitService(SidecarServer& server)
{
    new GitService(server);
}
