/*
 * Drives a sidecar process with JSON requests and checks its replies, mostly together with the
 * state that git itself then reports. Before each test or data row, init builds a scratch root
 * holding a home folder, a bare remote and a clone with one pushed commit, and cleanup deletes it
 * all. The test's own git calls and the sidecars start from the same environment, so both see the
 * same identity and settings. A test usually arranges the repository first, then starts a
 * SidecarPeer, sends requests built by req and compares the answers. Tests that need another
 * environment change a copy.
 */
#include "tests/sidecar/git/SidecarPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

// The git requests against real repositories: a bare remote, a clone to work in and, where a
// case needs one, a second clone standing for someone else.
class TestGitService : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    // Used by git() and handed to each SidecarPeer, either as it is or as a changed copy. It must
    // be filled before the first git() call in init.
    QProcessEnvironment m_env;
    // The bare repository that the clones push to and fetch from. Both this path and m_work lie
    // under m_root, so they are valid only between init and cleanup.
    QString m_remote;
    // The clone under test, and the folder req() fills in when a request names none.
    QString m_work;

    // Only joins the name to the scratch root; nothing is created, so tests also use it for paths
    // that must not exist.
    QString path(const QString& relative) const { return m_root->filePath(relative); }

    // Runs git for the test's own set-up and checks; returns standard output.
    QByteArray git(const QString& dir, const QStringList& args, int* exitCode = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setWorkingDirectory(dir);
        p.start(QStringLiteral("git"), args);
        p.waitForFinished(30000);
        // Passing exitCode means that the caller expects a possible failure and judges it alone.
        // Without it a failure is only logged and the test goes on, so the cause shows in the log
        // above the check that later fails.
        if (exitCode)
            *exitCode = p.exitCode();
        else if (p.exitCode() != 0)
            qWarning() << "git" << args << "failed:" << p.readAllStandardError();
        // The output keeps git's closing newline, which is why callers trim it before comparing a
        // single value.
        return p.readAllStandardOutput();
    }

    // Replaces the whole content of the file. The file is closed when the helper returns, so a git
    // or sidecar started afterwards reads the full text.
    static void write(const QString& file, const QByteArray& content)
    {
        // Creates missing parent folders, so a test can write "notes/new file.txt" without making
        // "notes" first.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        // A failed QVERIFY marks the test as failed but returns from this helper only; the calling
        // test runs on.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // A file that cannot be opened reads as empty, so a caller cannot tell it from an empty file
    // and has to check the content it needs.
    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Stages everything in the work tree, deletions and untracked files included, so files meant
    // to stay uncommitted have to be written after this call.
    void commitAll(const QString& dir, const QString& message)
    {
        git(dir, {"add", "-A"});
        git(dir, {"commit", "-q", "-m", message});
    }

    // Builds a request from a copy of the fields. The type given here replaces one already among
    // the fields, while a cwd given by the caller wins over the default of m_work.
    Json req(const char* type, Json fields = Json::object())
    {
        fields["type"] = type;
        if (!fields.contains("cwd"))
            fields["cwd"] = m_work.toStdString();
        return fields;
    }

    // Turns the reply's file list into a map from path to status letter, so that comparisons do
    // not depend on the order of the list. A path listed twice would leave only its last status.
    static std::map<std::string, std::string> statusMap(const Json& reply)
    {
        std::map<std::string, std::string> map;
        for (const Json& f : reply.value("files", Json::array()))
            map[f["path"].get<std::string>()] = f["status"].get<std::string>();
        return map;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // changes made by another.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        const QString home = path("home");
        QDir().mkpath(home);
        // Commits need an identity, and the tests name the first branch "main", so both are fixed
        // here and do not depend on the user's own configuration.
        write(home + "/.gitconfig", "[user]\n\tname = Test User\n\temail = test@example.com\n"
                                    "[init]\n\tdefaultBranch = main\n");
        m_env = QProcessEnvironment::systemEnvironment();
        // With HOME moved and the system file switched off below, git reads the configuration
        // written above in place of the machine's own.
        m_env.insert("HOME", home);
        m_env.insert("GIT_CONFIG_NOSYSTEM", "1");
        // Nothing is created at this path, so a commit message request finds no CLI even on a
        // machine that has one. The "CLI missing" row depends on this.
        m_env.insert("ORVAN_CLAUDE_PATH", path("no-such-claude"));
        m_remote = path("remote.git");
        m_work = path("work");
        // The remote has to exist before it can be cloned. It is still empty at that point, so the
        // first commit is made in the clone and pushed back.
        git(m_root->path(), {"init", "-q", "--bare", m_remote});
        git(m_root->path(), {"clone", "-q", m_remote, m_work});
        write(m_work + "/README.md", "hello\n");
        // Three lines let a test change only the middle one and see a removed and an added line in
        // the diff.
        write(m_work + "/src/app.txt", "one\ntwo\nthree\n");
        commitAll(m_work, "Initial commit");
        // The -u option makes origin/main the upstream of main. The ahead and behind counts and
        // the plain push commands in later tests need it.
        git(m_work, {"push", "-q", "-u", "origin", "main"});
    }

    // Destroying the QTemporaryDir deletes the repositories and any worktrees placed beside them.
    void cleanup() { m_root.reset(); }

    void infoDescribesRepositoryBranchesAndWorktrees()
    {
        git(m_work, {"branch", "feature/one"});
        // A branch that exists only on the remote shows after a fetch.
        const QString other = path("other");
        git(m_root->path(), {"clone", "-q", m_remote, other});
        // Pushing the other clone's main under a new name creates the branch on the remote without
        // m_work learning of it.
        git(other, {"push", "-q", "origin", "main:remote-only"});
        git(m_work, {"worktree", "add", "-q", path("linked"), "feature/one"});

        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        // Asked from a sub-folder, yet the toplevel must be the root of the clone. No fetch is
        // requested, so "remote-only" must be missing from the branches.
        Json reply = sidecar.request(req("git:info", {{"cwd", (m_work + "/src").toStdString()}}));
        QCOMPARE(reply.value("isRepo", false), true);
        QCOMPARE_JSON(reply["toplevel"].get<std::string>(), m_work.toStdString());
        QCOMPARE_JSON(reply["currentBranch"].get<std::string>(), "main");
        QCOMPARE_JSON(reply["defaultBranch"].get<std::string>(), "main");
        // The list is compared in order. "main" exists both locally and on origin but may appear
        // only once, without a remote prefix.
        QCOMPARE_JSON(reply["branches"], Json({"feature/one", "main"}));
        QCOMPARE_JSON(reply["worktrees"].size(), 2u);
        // The main worktree comes first, the linked one second.
        QCOMPARE_JSON(reply["worktrees"][0],
                      Json({{"path", m_work.toStdString()}, {"branch", "main"}, {"isMain", true}}));
        QCOMPARE_JSON(reply["worktrees"][1], Json({{"path", path("linked").toStdString()},
                                                   {"branch", "feature/one"},
                                                   {"isMain", false}}));

        // With the fetch the new remote branch joins the same list under its short name, although
        // no local branch of that name exists.
        reply = sidecar.request(req("git:info", {{"fetch", true}}));
        QCOMPARE_JSON(reply["branches"], Json({"feature/one", "main", "remote-only"}));

        // From the linked worktree, the top is the worktree's own folder.
        reply = sidecar.request(req("git:info", {{"cwd", path("linked").toStdString()}}));
        QCOMPARE_JSON(reply["toplevel"].get<std::string>(), path("linked").toStdString());
        QCOMPARE_JSON(reply["currentBranch"].get<std::string>(), "feature/one");
    }

    void infoPathsAgreeThroughSymbolicLinks()
    {
        // A worktree added through a linked folder is still recognised as the top folder.
        QVERIFY(QFile::link(m_root->path(), path("via-link")));
        git(m_work, {"branch", "linked-branch"});
        // The command runs in, and adds to, folders spelled through the link, so the new worktree
        // has two valid spellings: via-link/linked and linked.
        git(path("via-link/work"),
            {"worktree", "add", "-q", path("via-link/linked"), "linked-branch"});
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply =
            sidecar.request(req("git:info", {{"cwd", path("via-link/linked").toStdString()}}));
        // The question used the linked spelling, but the answer must give the real path.
        QCOMPARE(reply["toplevel"].get<std::string>(), path("linked").toStdString());
        // Both fields have to be the same string, because a reader of the reply can match the top
        // folder to its worktree only by comparing text.
        QCOMPARE_JSON(reply["worktrees"][1]["path"], reply["toplevel"]);
    }

    void infoOutsideRepository_data()
    {
        QTest::addColumn<QString>("cwd");
        QTest::newRow("plain folder") << QString("home");
        // A folder that does not exist must give the same answer as one outside a repository.
        QTest::newRow("missing folder") << QString("does/not/exist");
    }

    void infoOutsideRepository()
    {
        QFETCH(QString, cwd);
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(req("git:info", {{"cwd", path(cwd).toStdString()}}));
        // The whole reply is compared, so an additional field such as an error would fail the
        // test. The id is the one the peer's first request carries.
        QCOMPARE_JSON(reply, Json({{"type", "git:info"}, {"id", "msg-1"}, {"isRepo", false}}));
    }

    void defaultBranchFollowsRemoteHead()
    {
        // The remote's HEAD names the default even when the clone stands on another branch.
        git(m_remote, {"symbolic-ref", "HEAD", "refs/heads/trunk"});
        // The remote's HEAD names trunk before that branch exists; this push creates it and also
        // gives the clone its origin/trunk reference.
        git(m_work, {"push", "-q", "origin", "main:trunk"});
        // Asks the remote for its HEAD and stores the answer as origin/HEAD in the clone. It needs
        // origin/trunk to be there, so it has to follow the push.
        git(m_work, {"remote", "set-head", "origin", "--auto"});
        // Standing on a third branch keeps the current branch, the default branch and the usual
        // "main" apart, so a mix-up of any two shows.
        git(m_work, {"switch", "-q", "-c", "topic"});
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(req("git:info"));
        QCOMPARE_JSON(reply["defaultBranch"].get<std::string>(), "trunk");
        QCOMPARE_JSON(reply["currentBranch"].get<std::string>(), "topic");
    }

    void checkout_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("errorContains");
        // The branch the clone must stand on after the request. For each failing row that is still
        // "main".
        QTest::addColumn<QString>("afterwards");

        // An empty base means that the request carries no baseBranch at all, which asks for a
        // switch to a branch that already exists.
        QTest::newRow("existing branch") << "existing"
                                         << "" << true << ""
                                         << "existing";
        QTest::newRow("new branch from base") << "fresh"
                                              << "existing" << true << ""
                                              << "fresh";
        QTest::newRow("unknown branch") << "nope"
                                        << "" << false << "nope"
                                        << "main";
        // Git would take a name with a leading dash as an option. The expected text shows that the
        // name itself was refused.
        QTest::newRow("option as branch") << "-f"
                                          << "" << false << "Invalid branch name"
                                          << "main";
        QTest::newRow("option as base") << "fresh"
                                        << "--orphan" << false << "Invalid branch name"
                                        << "main";
        // Giving a base asks for a new branch, so an existing name has to fail and not simply be
        // switched to.
        QTest::newRow("new branch that exists") << "existing"
                                                << "main" << false << "already exists"
                                                << "main";
    }

    void checkout()
    {
        QFETCH(QString, branch);
        QFETCH(QString, base);
        QFETCH(bool, success);
        QFETCH(QString, errorContains);
        QFETCH(QString, afterwards);

        // Made for all rows, so "existing" can serve as a target, as a base and as a name already
        // taken.
        git(m_work, {"branch", "existing"});
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        Json fields{{"branch", branch.toStdString()}};
        if (!base.isEmpty())
            fields["baseBranch"] = base.toStdString();
        const Json reply = sidecar.request(req("git:checkout", fields));
        // The default is the opposite of what is expected, so a reply without the field fails in
        // both directions.
        QCOMPARE(reply.value("success", !success), success);
        if (!success)
            QVERIFY2(QString::fromStdString(reply.value("error", "")).contains(errorContains),
                     reply.dump().c_str());
        // Asks git itself, so a reply that claims success without a switch, or a failure that
        // moved the clone anyway, is caught.
        QCOMPARE(git(m_work, {"branch", "--show-current"}).trimmed(), afterwards.toUtf8());
    }

    void createWorktree_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("base");
        // The expected folder relative to the scratch root. A slash in the branch becomes a dash,
        // so "feature/new" gives "feature-new" and no nested folder.
        QTest::addColumn<QString>("folder");

        QTest::newRow("new branch") << "feature/new" << true << ""
                                    << "work.worktrees/feature-new";
        QTest::newRow("new branch from base") << "from-side" << true << "side"
                                              << "work.worktrees/from-side";
        QTest::newRow("existing branch") << "side" << false << ""
                                         << "work.worktrees/side";
    }

    void createWorktree()
    {
        QFETCH(QString, branch);
        QFETCH(bool, create);
        QFETCH(QString, base);
        QFETCH(QString, folder);

        // Side work is committed on its own branch, so side.txt tells later which branch a
        // worktree was started from.
        git(m_work, {"switch", "-q", "-c", "side"});
        write(m_work + "/side.txt", "side\n");
        commitAll(m_work, "Side work");
        // Git refuses to check out one branch in two worktrees, so the clone has to leave "side"
        // before the "existing branch" row can use it.
        git(m_work, {"switch", "-q", "main"});

        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        Json fields{{"branch", branch.toStdString()}, {"createBranch", create}};
        if (!base.isEmpty())
            fields["baseBranch"] = base.toStdString();
        // Asked from a sub-folder: the worktree still goes beside the repository.
        fields["cwd"] = (m_work + "/src").toStdString();
        const Json reply = sidecar.request(req("git:create_worktree", fields), 30000);
        QVERIFY2(reply.value("success", false), reply.dump().c_str());
        const QString worktree = QString::fromStdString(reply["worktreePath"].get<std::string>());
        QCOMPARE(worktree, path(folder));
        // A worktree inside the clone would show up there as untracked files. The slash matters in
        // this check: "work.worktrees" also begins with "work", but not with "work/".
        QVERIFY(!worktree.startsWith(m_work + "/"));
        QCOMPARE(git(worktree, {"branch", "--show-current"}).trimmed(), branch.toUtf8());
        // Rows that start from or check out "side" contain the file. "feature/new" has no base and
        // starts from the clone's current branch, main, so it does not.
        QCOMPARE(QFileInfo::exists(worktree + "/side.txt"), branch != "feature/new");

        // The same branch again is git's own refusal, with its message.
        const Json again = sidecar.request(
            req("git:create_worktree", {{"branch", branch.toStdString()}, {"createBranch", false}}),
            30000);
        // The branch is now checked out in the worktree made above, so a second one is refused.
        // The default of true makes a missing field fail as well.
        QCOMPARE(again.value("success", true), false);
        QVERIFY2(!again.value("error", "").empty(), again.dump().c_str());
    }

    void createWorktreeRefusesOptionNames()
    {
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        // As a bare argument this name would be a valid option of git worktree add, so it has to
        // be refused as a name.
        const Json reply = sidecar.request(
            req("git:create_worktree", {{"branch", "--detach"}, {"createBranch", true}}));
        QCOMPARE(reply.value("success", true), false);
        // The refusal comes before anything is created, even the parent folder for worktrees.
        QVERIFY(!QFileInfo::exists(path("work.worktrees")));
    }

    void statusReportsEveryKindOfChange()
    {
        // These two files must be tracked before they can be deleted or renamed, and the commit is
        // pushed so that the ahead count below stays 0.
        write(m_work + "/gone.txt", "bye\n");
        write(m_work + "/old name.txt", "moving\n");
        commitAll(m_work, "More files");
        git(m_work, {"push", "-q"});
        write(m_work + "/README.md", "hello again\n");
        QFile::remove(m_work + "/gone.txt");
        // Git mv stages the rename. The quotes and the space in the name are characters git
        // escapes or quotes in its ordinary output, while the reply must carry the plain name.
        git(m_work, {"mv", "old name.txt", "new \"name\".txt"});
        // A file in a new folder must be listed by its own path, where git's short form would name
        // only "new dir/".
        write(m_work + "/new dir/it's new.txt", "fresh\n");
        write(m_work + "/staged.txt", "staged\n");
        git(m_work, {"add", "staged.txt"});

        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        // Asked from "src", but the paths in the reply must still be relative to the top of the
        // repository.
        const Json reply =
            sidecar.request(req("git:status", {{"cwd", (m_work + "/src").toStdString()}}));
        const std::map<std::string, std::string> expected{{"README.md", "M"},
                                                          {"gone.txt", "D"},
                                                          {"new \"name\".txt", "R"},
                                                          {"new dir/it's new.txt", "?"},
                                                          {"staged.txt", "A"}};
        // The rename counts as a single entry under its new name; the old name must not appear as
        // deleted. Comparing whole maps also rules out extra files.
        QCOMPARE(statusMap(reply), expected);
        QCOMPARE_JSON(reply["ahead"], 0);
        QCOMPARE_JSON(reply["behind"], 0);
    }

    void statusCountsAheadAndBehindUpstream()
    {
        const QString other = path("other");
        git(m_root->path(), {"clone", "-q", m_remote, other});
        // One commit on the remote that m_work lacks, against two local commits that the remote
        // lacks. Different numbers reveal counts that were swapped.
        write(other + "/theirs.txt", "theirs\n");
        commitAll(other, "Theirs");
        git(other, {"push", "-q"});
        write(m_work + "/mine.txt", "mine\n");
        commitAll(m_work, "Mine 1");
        write(m_work + "/mine.txt", "mine 2\n");
        commitAll(m_work, "Mine 2");
        // Moves origin/main to the other clone's commit without touching the local branch, so the
        // two histories have now diverged.
        git(m_work, {"fetch", "-q"});

        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        Json reply = sidecar.request(req("git:status"));
        QCOMPARE_JSON(reply["ahead"], 2);
        QCOMPARE_JSON(reply["behind"], 1);

        // Without an upstream there is nothing to compare with.
        git(m_work, {"switch", "-q", "-c", "local-only"});
        // The new branch starts from a local one and so gets no upstream. Both counts must still
        // be present, as 0.
        reply = sidecar.request(req("git:status"));
        QCOMPARE_JSON(reply["ahead"], 0);
        QCOMPARE_JSON(reply["behind"], 0);
    }

    void statusShowsMergeConflict()
    {
        // Both branches rewrite the only line of README.md from the same starting commit, so git
        // cannot merge them by itself.
        git(m_work, {"switch", "-q", "-c", "left"});
        write(m_work + "/README.md", "left\n");
        commitAll(m_work, "Left");
        git(m_work, {"switch", "-q", "main"});
        write(m_work + "/README.md", "right\n");
        commitAll(m_work, "Right");
        int code = 0;
        git(m_work, {"merge", "-q", "left"}, &code);
        // The merge has to stop with a conflict, as a merge that succeeded would leave nothing to
        // report. Passing the exit code also keeps the expected failure out of the log.
        QVERIFY(code != 0);

        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(req("git:status"));
        // Git describes a conflict with two letters, one for each side; the reply reduces them to
        // a single "U".
        QCOMPARE(statusMap(reply), (std::map<std::string, std::string>{{"README.md", "U"}}));
    }

    void statusOutsideRepositoryIsAnError()
    {
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply =
            sidecar.request(req("git:status", {{"cwd", path("home").toStdString()}}));
        // The list is present and empty beside the error, so a reader can go through the files
        // without testing for the field.
        QCOMPARE_JSON(reply["files"], Json::array());
        QVERIFY(reply.value("error", "").find("not a git repository") != std::string::npos);
    }

    void diffShowsEachKindOfChange_data()
    {
        QTest::addColumn<QString>("file");
        // Pieces that must all occur in the diff. An empty list stands for a diff that must itself
        // be empty.
        QTest::addColumn<QStringList>("contains");

        // A plain git diff leaves out untracked files, so the reply has to present the whole file
        // as added lines, with the space in its name kept in the header.
        QTest::newRow("untracked shows its content")
            << "notes/new file.txt" << QStringList{"+++ b/notes/new file.txt", "+first line"};
        QTest::newRow("modified") << "src/app.txt" << QStringList{"-two", "+TWO"};
        // The commit has "hello", the index "staged" and the work tree a further line "unstaged".
        // Only a comparison of the work tree with the commit shows all three pieces at once.
        QTest::newRow("staged and unstaged together")
            << "README.md" << QStringList{"-hello", "+staged", "+unstaged"};
        // The request names only the new path, so the old one has to be found for the diff to read
        // as a rename.
        QTest::newRow("rename") << "moved.txt" << QStringList{"rename from src/app.txt"};
        // The test does not create this path, so there is nothing to show and the diff must be an
        // empty string.
        QTest::newRow("unchanged file") << "nothing.txt" << QStringList{};
    }

    void diffShowsEachKindOfChange()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, contains);

        // The rename needs a work tree of its own: writing src/app.txt, as the other rows do,
        // would bring the old path back, and the move would no longer be a rename.
        if (file == "moved.txt") {
            git(m_work, {"mv", "src/app.txt", "moved.txt"});
        } else {
            write(m_work + "/notes/new file.txt", "first line\n");
            write(m_work + "/src/app.txt", "one\nTWO\nthree\n");
            write(m_work + "/README.md", "staged\n");
            // The first text goes into the index, and the write after it then changes only the
            // work tree.
            git(m_work, {"add", "README.md"});
            write(m_work + "/README.md", "staged\nunstaged\n");
        }
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(req("git:diff", {{"filePath", file.toStdString()}}));
        // The default "?" keeps a missing field from passing as an empty diff.
        const QString diff = QString::fromStdString(reply.value("diff", "?"));
        if (contains.isEmpty())
            QCOMPARE(diff, QString());
        for (const QString& piece : contains)
            QVERIFY2(diff.contains(piece), qPrintable(diff));
    }

    // A diff too long to be of use is cut at a line's end with a line saying how much is left out.
    void hugeDiffIsCut()
    {
        // The two-byte character in each line makes a cut at an arbitrary byte risky, since half a
        // character is not valid UTF-8 in a JSON reply.
        QByteArray content;
        while (content.size() < 6 * 1024 * 1024)
            content += "a line of the file that goes on for a while, \xc3\xa9 included\n";
        QFile file(m_work + "/huge.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The QFile stays in scope until the test ends, so it has to be closed here for the
        // buffered rest to reach the disk before the sidecar reads it.
        file.close();
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(req("git:diff", {{"filePath", "huge.txt"}}));
        const QByteArray diff = QByteArray::fromStdString(reply.value("diff", ""));
        // The kept part may fall short of 4 MiB by the line dropped at the cut, which is 58 bytes
        // with its plus sign, and may exceed it by the closing notice. The margins of 200 and 100
        // bytes cover both.
        QVERIFY2(diff.size() > 4 * 1024 * 1024 - 200 && diff.size() <= 4 * 1024 * 1024 + 100,
                 qPrintable(QString::number(diff.size())));
        QVERIFY(diff.endsWith(" MB more is not shown]\n"));
        const QList<QByteArray> lines = diff.split('\n');
        // The diff ends in a newline, so the last piece of the split is empty, the one before it
        // is the notice, and the third from the end is the last line of the file shown. It must be
        // whole.
        QCOMPARE(lines.at(lines.size() - 3),
                 QByteArray("+a line of the file that goes on for a while, \xc3\xa9 included"));
        // Each 57-byte line gains a plus sign, so 6 MiB of text becomes about 6.1 MiB of diff.
        // With 4 MiB kept, a little over 2 MB is left out.
        QVERIFY(lines.at(lines.size() - 2).startsWith("[The diff is cut here: 2."));
    }

    void commitTakesOnlyTheGivenPaths()
    {
        write(m_work + "/README.md", "changed\n");
        write(m_work + "/src/app.txt", "changed too\n");
        // An untracked file, and one whose name needs care with quoting. It is not staged here, so
        // the request has to add it.
        write(m_work + "/with space 'q'.txt", "new\n");
        // After this the change to src/app.txt is a deletion, which must be committed although the
        // path no longer exists on disk.
        QFile::remove(m_work + "/src/app.txt");

        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        Json reply =
            sidecar.request(req("git:commit", {{"files", {"with space 'q'.txt", "src/app.txt"}},
                                               {"message", "Add and remove"}}));
        QVERIFY2(reply.value("success", false), reply.dump().c_str());
        QCOMPARE(git(m_work, {"log", "-1", "--format=%s"}).trimmed(), QByteArray("Add and remove"));
        // The full listing is compared, in git's path order, so README.md slipping into the commit
        // would show as an extra line.
        QCOMPARE(git(m_work, {"show", "--name-status", "--format=", "HEAD"}),
                 QByteArray("D\tsrc/app.txt\nA\twith space 'q'.txt\n"));
        // The file left out is still changed and uncommitted.
        reply = sidecar.request(req("git:status"));
        QCOMPARE(statusMap(reply), (std::map<std::string, std::string>{{"README.md", "M"}}));
    }

    void commitCommitsWholeRename()
    {
        // The move is staged as an added app.txt and a deleted src/app.txt, but the request names
        // only the new path.
        git(m_work, {"mv", "src/app.txt", "app.txt"});
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply =
            sidecar.request(req("git:commit", {{"files", {"app.txt"}}, {"message", "Move"}}));
        QVERIFY2(reply.value("success", false), reply.dump().c_str());
        // If only the named path were committed, src/app.txt would remain here as a deletion. An
        // empty list shows that both halves went in.
        QCOMPARE_JSON(sidecar.request(req("git:status"))["files"], Json::array());
    }

    void commitFailures_data()
    {
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("message");
        // The empty string stands for an empty list; the test adds the name to the list only when
        // there is one.
        QTest::newRow("no files") << ""
                                  << "Message";
        // Spaces alone must count as no message, although the string is not empty.
        QTest::newRow("blank message") << "README.md"
                                       << "   ";
        QTest::newRow("unknown path") << "missing.txt"
                                      << "Message";
    }

    void commitFailures()
    {
        QFETCH(QString, files);
        QFETCH(QString, message);
        // There is a real change to commit, so a failure comes from the bad input and not from a
        // work tree without changes.
        write(m_work + "/README.md", "changed\n");
        const QByteArray head = git(m_work, {"rev-parse", "HEAD"});
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        Json list = Json::array();
        if (!files.isEmpty())
            list.push_back(files.toStdString());
        const Json reply = sidecar.request(
            req("git:commit", {{"files", list}, {"message", message.toStdString()}}));
        QCOMPARE(reply.value("success", true), false);
        QVERIFY(!reply.value("error", "").empty());
        // An unchanged hash means that the failed request left no commit behind.
        QCOMPARE(git(m_work, {"rev-parse", "HEAD"}), head);
    }

    void pushFetchAndPullWithRemote()
    {
        const QString other = path("other");
        // Cloned before "Mine" exists, so this clone has to pull before its own push can be
        // accepted.
        git(m_root->path(), {"clone", "-q", m_remote, other});
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());

        write(m_work + "/mine.txt", "mine\n");
        commitAll(m_work, "Mine");
        // The same sidecar answers through the whole test, so each status must reflect the
        // repository as it is now and not an earlier answer. Here the count goes from 1 to 0 once
        // the push is done.
        QCOMPARE_JSON(sidecar.request(req("git:status"))["ahead"], 1);
        QVERIFY(sidecar.request(req("git:push"), 35000).value("success", false));
        QCOMPARE_JSON(sidecar.request(req("git:status"))["ahead"], 0);
        // Looks in the bare repository itself, since the clone's count alone says only what the
        // clone believes.
        QCOMPARE(git(m_remote, {"log", "-1", "--format=%s", "main"}).trimmed(), QByteArray("Mine"));

        // Someone else pushes; fetch shows it as behind and pull brings it in.
        git(other, {"pull", "-q"});
        write(other + "/theirs.txt", "theirs\n");
        commitAll(other, "Theirs");
        git(other, {"push", "-q"});
        QVERIFY(sidecar.request(req("git:fetch"), 20000).value("success", false));
        // The fetch updates the count but not the files. The pull below then brings in theirs.txt
        // and returns the count to 0.
        QCOMPARE_JSON(sidecar.request(req("git:status"))["behind"], 1);
        QVERIFY(sidecar.request(req("git:pull"), 35000).value("success", false));
        QCOMPARE_JSON(sidecar.request(req("git:status"))["behind"], 0);
        QVERIFY(QFileInfo::exists(m_work + "/theirs.txt"));

        // A new branch has no upstream yet: pushing publishes it and sets one.
        git(m_work, {"switch", "-q", "-c", "topic"});
        write(m_work + "/topic.txt", "topic\n");
        commitAll(m_work, "Topic");
        const Json pushed = sidecar.request(req("git:push"), 35000);
        QVERIFY2(pushed.value("success", false), pushed.dump().c_str());
        // Asks git for the upstream of topic, which has a value only if the push also set up
        // tracking.
        QCOMPARE(git(m_work, {"rev-parse", "--abbrev-ref", "topic@{upstream}"}).trimmed(),
                 QByteArray("origin/topic"));
    }

    void pushFailureCarriesGitsMessage()
    {
        const QString other = path("other");
        git(m_root->path(), {"clone", "-q", m_remote, other});
        // Each clone adds its own commit on top of the same one, so the push from m_work is not a
        // fast-forward and the remote refuses it.
        write(other + "/theirs.txt", "theirs\n");
        commitAll(other, "Theirs");
        git(other, {"push", "-q"});
        write(m_work + "/mine.txt", "mine\n");
        commitAll(m_work, "Mine");
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(req("git:push"), 35000);
        QCOMPARE(reply.value("success", true), false);
        // "rejected" is git's own word for this refusal, so finding it shows that git's output
        // reached the reply.
        QVERIFY2(reply.value("error", "").find("rejected") != std::string::npos,
                 reply.dump().c_str());
    }

    void slowNetworkDoesNotHoldUpOtherRequests()
    {
        // A remote that accepts the connection and never answers.
        QTcpServer silent;
        // Listens on a free port chosen by the system, which is then put into the remote's
        // address.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // The sockets are kept only to count them. They belong to the server, which holds them
        // open and deletes them when the test returns.
        std::vector<QTcpSocket*> held;
        connect(&silent, &QTcpServer::newConnection, this, [&]() {
            while (auto* s = silent.nextPendingConnection())
                held.push_back(s);
        });
        git(m_work, {"remote", "set-url", "origin",
                     QString("http://127.0.0.1:%1/repo.git").arg(silent.serverPort())});

        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        // Sends without waiting and keeps the id, so that this reply can be picked out later from
        // among the others.
        const std::string fetchId = sidecar.send(req("git:fetch"));
        // Waits until git has really connected, so the requests below are made while the fetch is
        // hanging. The wait also runs the event loop, without which the server would not accept
        // the connection.
        QTRY_VERIFY_WITH_TIMEOUT(!held.empty(), 10000);
        const Json status = sidecar.request(req("git:status"));
        QVERIFY(status.contains("files"));
        QVERIFY(sidecar.request({{"type", "ping"}}).value("type", "") == "pong");
        // The server stays silent, so the reply can come within 25 seconds only if the sidecar
        // gives up on the fetch by itself.
        const auto fetched = sidecar.waitReply(fetchId, 25000);
        QVERIFY(fetched);
        QCOMPARE(fetched->value("success", true), false);
        QVERIFY(!fetched->value("error", "").empty());
        // The fetch answered last: nothing waited for it.
        QCOMPARE(sidecar.replyOrder().back(), fetchId);
    }

    // Every git step of a request shares the time the app waits for its reply: a request whose
    // steps are each quick enough, but too slow together, fails in time with the step named.
    void requestAnswersWithinItsTimeLimit_data()
    {
        QTest::addColumn<QByteArray>("request");
        // How long the app waits for this kind of request. The reply, even a failure, has to
        // arrive sooner.
        QTest::addColumn<int>("appTimeoutMs");
        QTest::addColumn<int>("gitDelaySeconds");
        QTest::addColumn<bool>("hangingHook");

        // Three steps of at least 2 seconds take 6, over the limit of 5, though each alone fits
        // well within it.
        QTest::newRow("diff: three slow steps")
            << QByteArray(R"({"type":"git:diff","filePath":"README.md"})") << 5000 << 2 << false;
        // Four steps of at least 3 seconds take 12, over the limit of 10.
        QTest::newRow("commit: four slow steps")
            << QByteArray(R"({"type":"git:commit","files":["new.txt"],"message":"Add a file"})")
            << 10000 << 3 << false;
        // Git is not slowed here. The hook sleeps for 60 seconds, so a single step uses up the
        // whole time.
        QTest::newRow("commit: a hook that never ends")
            << QByteArray(R"({"type":"git:commit","files":["README.md"],"message":"Change"})")
            << 10000 << 0 << true;
    }

    void requestAnswersWithinItsTimeLimit()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, appTimeoutMs);
        QFETCH(int, gitDelaySeconds);
        QFETCH(bool, hangingHook);
        write(m_work + "/README.md", "changed\n");
        write(m_work + "/new.txt", "new\n");
        // A copy, so that the slow git goes to the sidecar alone and m_env stays as init made it.
        QProcessEnvironment env = m_env;
        if (gitDelaySeconds > 0) {
            // The real git, a little slow to start each time, found first on the search path.
            const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
            QVERIFY(!realGit.isEmpty());
            const QString bin = path("slow-bin");
            // The script calls the real git by its full path, because the bare name would find the
            // script again. With exec, git takes the place of the shell, so signals and the exit
            // code are its own.
            write(bin + "/git", QStringLiteral("#!/bin/sh\nsleep %1\nexec '%2' \"$@\"\n")
                                    .arg(gitDelaySeconds)
                                    .arg(realGit)
                                    .toUtf8());
            // The shell has to read the script as well as be allowed to run it, so both
            // permissions are set.
            QVERIFY(QFile(bin + "/git").setPermissions(QFile::ReadOwner | QFile::ExeOwner));
            env.insert("PATH", bin + ":" + env.value("PATH"));
        }
        if (hangingHook) {
            // The hook writes down its process id and then becomes the sleep through exec, which
            // keeps that id. The number in the file is thus the process that has to be gone later.
            write(m_work + "/.git/hooks/pre-commit",
                  QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 60\n")
                      .arg(path("hook.pid"))
                      .toUtf8());
            QVERIFY(QFile(m_work + "/.git/hooks/pre-commit")
                        .setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        }
        SidecarPeer sidecar(env);
        QVERIFY(sidecar.started());
        // Up and reading, as the app's sidecar is by the time it asks.
        QCOMPARE(sidecar.request({{"type", "ping"}}).value("type", ""), "pong");
        // Started after the ping was answered, so the time the sidecar needs to start does not
        // count against the limit.
        QElapsedTimer timer;
        timer.start();
        const Json fields = Json::parse(request.toStdString());
        // Kept in a variable because req() takes a plain pointer, which must stay valid during the
        // call.
        const std::string type = fields["type"].get<std::string>();
        // Waits 10 seconds longer than the app would, so a late reply is reported with its real
        // duration and not just as missing.
        const Json reply = sidecar.request(req(type.c_str(), fields), appTimeoutMs + 10000);
        const qint64 took = timer.elapsed();
        QVERIFY2(took < appTimeoutMs, qPrintable(QString::number(took)));
        QCOMPARE(reply.value("success", true), false);
        const QString error = QString::fromStdString(reply.value("error", ""));
        // Accepts any git subcommand, since the step that meets the limit depends on how long the
        // earlier ones took.
        QVERIFY2(QRegularExpression(QStringLiteral("^git [a-z-]+ ran out of time"))
                     .match(error)
                     .hasMatch(),
                 qPrintable(error));
        if (hangingHook) {
            // With the hook the step is known: only the commit itself can be the one that hangs.
            QVERIFY2(error.startsWith(QStringLiteral("git commit ")), qPrintable(error));
            // What the step started ends with it.
            const pid_t hook = read(path("hook.pid")).trimmed().toInt();
            // A missing or empty file gives 0. Stopping here also keeps kill() below from getting
            // 0, which would signal the test's own process group.
            QVERIFY(hook > 0);
            // Reads the process state from /proc. A process that has ended but was not yet
            // collected by its parent still has an entry, with Z after its bracketed name, and
            // counts as ended.
            const auto running = [hook] {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(hook));
                return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
            };
            // The reply may arrive slightly before the process is gone, so it gets up to 2
            // seconds.
            const bool ended = QTest::qWaitFor([&] { return !running(); }, 2000);
            // Cleans up before the check below leaves the test, so that a surviving hook does not
            // sleep on for the rest of its minute.
            if (!ended)
                ::kill(hook, SIGKILL);
            QVERIFY(ended);
        }
    }

    void stashPushAndPop()
    {
        write(m_work + "/README.md", "changed\n");
        write(m_work + "/untracked.txt", "new\n");
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        QVERIFY(sidecar.request(req("git:stash", {{"action", "push"}})).value("success", false));
        // An empty list means that the untracked file was stashed too; a plain git stash would
        // have left it behind.
        QCOMPARE_JSON(sidecar.request(req("git:status"))["files"], Json::array());
        QVERIFY(sidecar.request(req("git:stash", {{"action", "pop"}})).value("success", false));
        // Both changes return with their former status, and the untracked file is still untracked.
        QCOMPARE(statusMap(sidecar.request(req("git:status"))),
                 (std::map<std::string, std::string>{{"README.md", "M"}, {"untracked.txt", "?"}}));
        QCOMPARE(read(m_work + "/untracked.txt"), QByteArray("new\n"));

        // A subcommand git stash does have, but one that this request must answer with failure.
        const Json bad = sidecar.request(req("git:stash", {{"action", "drop"}}));
        QCOMPARE(bad.value("success", true), false);
    }

    void discardThrowsAwayOnlyTheGivenFiles()
    {
        write(m_work + "/README.md", "changed\n");
        write(m_work + "/src/app.txt", "keep this change\n");
        write(m_work + "/junk file.txt", "junk\n");
        write(m_work + "/keep.txt", "keep\n");
        write(m_work + "/added.txt", "added\n");
        // The third kind of file to discard: new but already staged, so it has to leave both the
        // index and the disk.
        git(m_work, {"add", "added.txt"});
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(
            req("git:discard", {{"files", {"README.md", "junk file.txt", "added.txt"}}}));
        QVERIFY2(reply.value("success", false), reply.dump().c_str());
        // The three named files end differently: the tracked one returns to its committed text,
        // while the untracked and the newly added ones are deleted.
        QCOMPARE(read(m_work + "/README.md"), QByteArray("hello\n"));
        QVERIFY(!QFileInfo::exists(m_work + "/junk file.txt"));
        QVERIFY(!QFileInfo::exists(m_work + "/added.txt"));
        // One tracked and one untracked file were not named, and both must keep their changes.
        QCOMPARE(statusMap(sidecar.request(req("git:status"))),
                 (std::map<std::string, std::string>{{"keep.txt", "?"}, {"src/app.txt", "M"}}));
    }

    void historyLogShowAndFileDiff()
    {
        // One commit holds a pure rename and an edit, so the listing below has two different
        // statuses to report.
        git(m_work, {"mv", "src/app.txt", "app.txt"});
        write(m_work + "/README.md", "hello\nworld\n");
        commitAll(m_work, "Move app and extend readme");
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());

        const Json log = sidecar.request(req("git:log"));
        // The commit from init and the one made above, newest first.
        QCOMPARE_JSON(log["entries"].size(), 2u);
        const Json& latest = log["entries"][0];
        QCOMPARE(latest["message"].get<std::string>(), "Move app and extend readme");
        QCOMPARE(latest["author"].get<std::string>(), "Test User");
        QCOMPARE(QByteArray::fromStdString(latest["hash"].get<std::string>()),
                 git(m_work, {"rev-parse", "HEAD"}).trimmed());
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // short hash is a prefix of the full one.
        QVERIFY(latest["hash"].get<std::string>().rfind(latest["shortHash"].get<std::string>(),
                                                        0) == 0);
        QVERIFY(QDateTime::fromString(QString::fromStdString(latest["date"].get<std::string>()),
                                      Qt::ISODate)
                    .isValid());

        const std::string hash = latest["hash"].get<std::string>();
        const Json show = sidecar.request(req("git:show", {{"hash", hash}}));
        // The rename is one entry under its new path. README.md comes first because capital
        // letters sort before small ones in git's byte order.
        QCOMPARE_JSON(show["files"], Json({{{"path", "README.md"}, {"status", "M"}},
                                           {{"path", "app.txt"}, {"status", "R"}}}));
        // The first commit has no parent and lists everything as added.
        const Json first = sidecar.request(req("git:show", {{"hash", log["entries"][1]["hash"]}}));
        QCOMPARE_JSON(first["files"].size(), 2u);
        QCOMPARE_JSON(first["files"][0]["status"].get<std::string>(), "A");

        const Json diff = sidecar.request(
            req("git:commit_file_diff", {{"hash", hash}, {"filePath", "README.md"}}));
        QVERIFY2(diff.value("diff", "").find("+world") != std::string::npos, diff.dump().c_str());

        // Git would read this value as an option naming an output file. It must give an error and
        // an empty list instead.
        const Json bad = sidecar.request(req("git:show", {{"hash", "--output=/tmp/x"}}));
        QCOMPARE_JSON(bad["files"], Json::array());
        QVERIFY(!bad.value("error", "").empty());
    }

    void logOfEmptyRepository()
    {
        const QString empty = path("empty");
        // A repository without commits, where HEAD names a branch that does not exist yet.
        // Commands that compare with HEAD fail in this state.
        git(m_root->path(), {"init", "-q", empty});
        write(empty + "/first.txt", "first\n");
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        // No history is a valid answer here: an empty list, though git log itself exits with an
        // error.
        QCOMPARE_JSON(sidecar.request(req("git:log", {{"cwd", empty.toStdString()}}))["entries"],
                      Json::array());
        // There is no commit to compare with, so the new file has to be shown as added text.
        const Json diff = sidecar.request(
            req("git:diff", {{"cwd", empty.toStdString()}, {"filePath", "first.txt"}}));
        QVERIFY(diff.value("diff", "").find("+first") != std::string::npos);
        // This becomes the first commit, made without a parent.
        const Json commit = sidecar.request(
            req("git:commit",
                {{"cwd", empty.toStdString()}, {"files", {"first.txt"}}, {"message", "First"}}));
        QVERIFY2(commit.value("success", false), commit.dump().c_str());
    }

    void generateCommitMessageFailures_data()
    {
        // "missing" keeps the path from init, where no CLI exists; "real" switches to the
        // installed one.
        QTest::addColumn<QString>("claude");
        QTest::addColumn<QString>("errorContains");
        QTest::newRow("CLI missing") << "missing"
                                     << "not found";
        // The real CLI, without any login, refuses to answer.
        QTest::newRow("CLI failing") << "real"
                                     << "Claude could not write a message";
    }

    void generateCommitMessageFailures()
    {
        QFETCH(QString, claude);
        QFETCH(QString, errorContains);
        // Gives the request a change to describe, so that the failure comes from the CLI and not
        // from an empty diff.
        write(m_work + "/README.md", "changed\n");
        QProcessEnvironment env = m_env;
        if (claude == "real") {
            env.insert("ORVAN_CLAUDE_PATH", ORVAN_NODE_BIN_DIR "/claude");
            // Keys from the developer's environment would count as a login. HOME already points to
            // the scratch folder, so a login saved in the usual home is out of reach too.
            env.remove("ANTHROPIC_API_KEY");
            env.remove("ANTHROPIC_AUTH_TOKEN");
            // A loopback address keeps the CLI away from the real service, and turning retries off
            // below lets it fail quickly.
            env.insert("ANTHROPIC_BASE_URL", "http://127.0.0.1:9");
            env.insert("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
            env.insert("CLAUDE_CODE_MAX_RETRIES", "0");
        }
        SidecarPeer sidecar(env);
        QVERIFY(sidecar.started());
        const Json reply =
            sidecar.request(req("git:generate_commit_message", {{"files", {"README.md"}}}), 35000);
        // The message has to be present and empty: with the default "?" a missing field fails the
        // comparison.
        QCOMPARE(reply.value("message", "?"), std::string());
        QVERIFY2(QString::fromStdString(reply.value("error", "")).contains(errorContains),
                 reply.dump().c_str());
    }
};

// Runs the tests with a QCoreApplication, which supplies the event loop for processes and sockets
// without needing a display.
QTEST_GUILESS_MAIN(TestGitService)
#include "tst_gitservice.moc"
