// The git panel and the diff viewer as a user drives them: clicks on the real QML, the real
// sidecar, real repositories with a bare remote, and the pinned claude CLI against the mock API
// for the generated message. The order of replies is scripted with the fake sidecar where only
// that can show it.
#include "support/GitRepos.h"
#include "support/MockApi.h"
#include "ui/common/Theme.h"
#include "ui/git/GitPanelController.h"
#include "ui/sidecar/SidecarTestSupport.h"
#include "ui/state/AppStore.h"
#include "ui/workspace/WorkspaceFixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

// Refers to the statically linked QML plugin so that the linker keeps it; without this line its
// QML types would be absent at run time.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

using namespace WorkspaceFixtures;
using GitRepos::git;
using GitRepos::write;

namespace {

// A bare remote, the user's clone "work" with one pushed commit, and a second clone "other" that
// stands for someone else.
struct Repos {
    // Removes the whole tree when the struct goes out of scope. The tests declare Repos before
    // Panel, so the panel is gone before its repository is.
    QTemporaryDir dir;
    QString root, remote, work, other;

    Repos()
    {
        // The temporary directory may lie behind a symlink, as on macOS. Resolving it once here
        // gives all four paths the same resolved spelling.
        root = QDir(dir.path()).canonicalPath();
        remote = root + "/remote.git";
        work = root + "/work";
        other = root + "/other";
        // The order matters: the remote must exist before it is cloned, and "work" must push its
        // first commit before "other" is cloned, so that both clones share that commit.
        git(root, {"init", "-q", "--bare", remote});
        git(root, {"clone", "-q", remote, work});
        // The sidecar commits as the repository says.
        git(work, {"config", "user.name", "Panel User"});
        // Set in this clone only, so "other" is not affected by it.
        git(work, {"config", "user.email", "panel@example.com"});
        write(work + "/a.txt", "one\ntwo\nthree\n");
        git(work, {"add", "."});
        git(work, {"commit", "-q", "-m", "First"});
        // With -u the branch gets an upstream, which git needs for a plain pull or push and for
        // counting commits ahead and behind. The push names main, so the clone's first branch must
        // have that name.
        git(work, {"push", "-q", "-u", "origin", "main"});
        git(root, {"clone", "-q", remote, other});
    }
    // Someone else changes `file` and pushes.
    void pushFromOther(const QString& file, const QByteArray& content, const QString& message)
    {
        // Brings the clone up to date first, or its push could be rejected as not a fast-forward
        // once "work" has pushed.
        git(other, {"pull", "-q"});
        write(other + "/" + file, content);
        git(other, {"add", "."});
        git(other, {"commit", "-q", "-m", message});
        git(other, {"push", "-q"});
    }
    // Needs no working tree, so it reads the bare remote as well as a clone. The tests use that to
    // see whether a push has really arrived.
    QString lastMessage(const QString& repo) const
    {
        return git(repo, {"log", "-1", "--format=%s"});
    }
};

// A null item reads as an empty string, so a comparison with real text fails with a message
// instead of crashing.
QString text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

// The panel over one session shown in a window, with the diff viewer in a second one.
struct Panel {
    // The members' order matters: services point to the store, so the store comes first. The two
    // windows come last and are therefore destroyed first, while the controller and shell their
    // QML uses still exist.
    AppStore store{nullptr};
    AppServices services;
    FakeShell shell;
    GitPanelController* controller = nullptr;
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QQuickView> diffView;

    // `client` may be null for a test that feeds the store by hand. A window that could not be
    // shown leaves its pointer null, so the tests check `view` or `diffView` before using them.
    Panel(SidecarClient* client, const QString& cwd, bool showDiff = false)
        : services({.store = &store, .sidecar = client})
    {
        store.addSession("s1", cwd);
        controller = new GitPanelController(&services, &services);
        view = show(&services, "GitPanel.qml",
                    {{"controller", QVariant::fromValue<QObject*>(controller)},
                     {"shell", QVariant::fromValue<QObject*>(&shell)}},
                    QSize(320, 640));
        // Both windows get the same controller, which is how a click on a file in the panel
        // reaches the viewer.
        if (view && showDiff)
            diffView =
                show(&services, "DiffViewer.qml",
                     {{"controller", QVariant::fromValue<QObject*>(controller)}}, QSize(600, 400));
        // Comes last because showing the panel sends the first status request at once; the session
        // and the windows are in place by then.
        controller->setShown(true);
    }
    // Dereferences `view`, so the caller must have checked it.
    QQuickItem* at(const QString& name) { return item(*view, name); }
    // Waits for the row of `path` in the file list.
    QQuickItem* fileRow(const QString& path)
    {
        // Rows are named by their index, not by path, so the index is looked up again on each
        // attempt: it shifts when the list changes. The wait ends only when the model has the path
        // and its item exists. After 20 seconds the result is null.
        QQuickItem* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                const auto& rows = controller->files()->rows();
                for (qsizetype i = 0; i < rows.size(); ++i)
                    if (rows[i].path == path)
                        found = at("fileRow" + QString::number(i));
                return found != nullptr;
            },
            20000);
        return shown ? found : nullptr;
    }
    // Writes each row as its chip and path, for example "N b.txt", in model order, so one
    // comparison covers statuses, paths and sorting.
    QStringList listed() const
    {
        QStringList out;
        for (const auto& row : controller->files()->rows())
            out << row.chipText + " " + row.path;
        return out;
    }
    // Returns void because the QVERIFY macros use a plain return. A failure in here marks the test
    // as failed but ends only this helper, not the calling test.
    void typeMessage(const QString& message)
    {
        // Keys go to the active window, which the diff viewer's may be.
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        click(*view, at("commitMessage"));
        QTRY_VERIFY(at("commitMessage")->hasActiveFocus());
        // The keys go in one by one, as from a user. toLatin1 limits messages to Latin-1
        // characters.
        for (const QChar c : message)
            QTest::keyClick(view.get(), c.toLatin1());
    }
};

} // namespace

// One real sidecar and one mock API serve the whole run, while each test builds its own
// repositories and panel, so no test sees another's files. The tests about reply order and polling
// use a fake sidecar, and the folding test uses none.
class TestGitPanel : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    MockApi m_mock;
    // Declared after the mock and the home directory, so it also goes before them if cleanup has
    // not reset it.
    std::unique_ptr<SidecarClient> m_sidecar;

private Q_SLOTS:
    void initTestCase()
    {
        // The sidecar asks the pinned CLI, which reaches only the mock.
        const QString failure = m_mock.start(m_home.filePath("mock.log"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QDir().mkpath(m_home.filePath("home"));
        QDir().mkpath(m_home.filePath("clitmp"));
        for (const auto& [name, value] :
             m_mock.cliEnvironment(m_home.filePath("home"), m_home.filePath("clitmp")))
            qputenv(name.toUtf8().constData(), value.toUtf8());
        // A child process gets a copy of the environment when it starts, so the variables above
        // must be set before this call. Set later, they would not reach the sidecar or the CLI it
        // runs.
        m_sidecar = startRealSidecar();
        QVERIFY(m_sidecar);
    }

    void cleanupTestCase() { m_sidecar.reset(); }

    // The main path: review, read a diff, tick, write, commit with Ctrl+Enter, push.
    void reviewCommitAndPush()
    {
        // One tracked file changes and one new file appears, so the list shows both kinds: "M" for
        // a.txt and "N" for the untracked b.txt.
        Repos repos;
        write(repos.work + "/a.txt", "one\nTWO\nthree\n");
        write(repos.work + "/b.txt", "new\n");
        Panel p(m_sidecar.get(), repos.work, true);
        QVERIFY(p.view && p.diffView);
        QVERIFY(p.fileRow("b.txt"));
        QCOMPARE(p.listed(), (QStringList{"M a.txt", "N b.txt"}));
        QCOMPARE(text(item(*p.view, "changesTabCount")->childItems().value(0)), QString("2"));
        QCOMPARE(p.controller->ticks(), QString("all")); // new files come ticked

        // A click shows the diff; the same click closes it.
        click(*p.view, p.fileRow("a.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(p.controller->diffPath(), QString("a.txt"), 20000);
        // The diff has four rows: "one", the removed "two", the added "TWO" and "three". Counted
        // from 0, diffLine2 is the added one.
        QTRY_VERIFY(item(*p.diffView, "diffLine2"));
        QCOMPARE(text(item(*p.diffView, "diffPath")), QString("a.txt"));
        QVERIFY(p.fileRow("a.txt")->property("active").toBool());
        click(*p.view, p.fileRow("a.txt"));
        QTRY_COMPARE(p.controller->diffPath(), QString());

        // Only b.txt goes into the commit.
        click(*p.view, QuickItems::find(p.fileRow("a.txt"), "tick"));
        // Unticking one of two files gives the singular "1 file" and moves the tick state from
        // "all" to "some".
        QTRY_COMPARE(text(p.at("commitButton")), QString("Commit 1 file"));
        QCOMPARE(p.controller->ticks(), QString("some"));
        QVERIFY(!p.at("commitButton")->isEnabled()); // no message yet
        p.typeMessage("Add b");
        QTRY_VERIFY(p.at("commitButton")->isEnabled());
        QTest::keyClick(p.view.get(), Qt::Key_Return, Qt::ControlModifier);
        // Asks git and not the panel, so the commit is known to exist before the panel's own state
        // is checked.
        QTRY_COMPARE_WITH_TIMEOUT(repos.lastMessage(repos.work), QString("Add b"), 20000);
        // An empty format leaves only the file names of the last commit, which shows that the
        // unticked a.txt stayed out.
        QCOMPARE(git(repos.work, {"show", "--name-only", "--format="}), QString("b.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(p.listed(), QStringList{"M a.txt"}, 20000);
        // A successful commit clears the message both in the controller and in the field, so the
        // two must agree.
        QCOMPARE(p.controller->commitMessage(), QString());
        QCOMPARE(text(p.at("commitMessage")), QString());
        QTRY_COMPARE_WITH_TIMEOUT(p.controller->ahead(), 1, 20000);
        QVERIFY(p.at("pushButtonBadge")->isVisible());

        click(*p.view, p.at("pushButton"));
        // Read from the bare remote, so only a push that arrived can satisfy it.
        QTRY_COMPARE_WITH_TIMEOUT(repos.lastMessage(repos.remote), QString("Add b"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(p.controller->ahead(), 0, 20000);
        QVERIFY(!p.at("pushButtonBadge")->isVisible());
        // Waits for the push to end before looking at the failure, because one reported at the end
        // would otherwise be missed.
        QTRY_VERIFY(!p.controller->syncing());
        QCOMPARE(p.controller->failure(), QString());
    }

    void fetchAndPullBringWhatOthersPushed()
    {
        Repos repos;
        Panel p(m_sidecar.get(), repos.work);
        QVERIFY(p.view);
        // Lets the first status arrive before the other clone pushes, so the counts start from a
        // settled panel.
        QTRY_VERIFY_WITH_TIMEOUT(!p.controller->loading(), 20000);
        repos.pushFromOther("c.txt", "theirs\n", "Their change");
        click(*p.view, p.at("fetchButton"));
        // Git counts "behind" against the remote-tracking branch. The push from the other clone
        // does not move that branch in "work"; the fetch does, and the count becomes 1.
        QTRY_COMPARE_WITH_TIMEOUT(p.controller->behind(), 1, 30000);
        QVERIFY(p.at("pullButtonBadge")->isVisible());
        // Lets the fetch finish before the pull is clicked, so the two operations do not overlap.
        QTRY_VERIFY(!p.controller->syncing());
        click(*p.view, p.at("pullButton"));
        QTRY_COMPARE_WITH_TIMEOUT(p.controller->behind(), 0, 30000);
        // The count alone could drop without the files changing; the content shows that the pull
        // reached the working tree.
        QCOMPARE(GitRepos::read(repos.work + "/c.txt"), QByteArray("theirs\n"));
    }

    void stashAndPopStash()
    {
        Repos repos;
        write(repos.work + "/a.txt", "changed\n");
        Panel p(m_sidecar.get(), repos.work);
        QVERIFY(p.view);
        QVERIFY(p.fileRow("a.txt"));
        QVERIFY(!p.at("noChanges")->isVisible());
        click(*p.view, p.at("stashButton"));
        // Stashing takes the change out of the working tree, so the list empties, the "no changes"
        // note appears and a.txt is back at its committed content.
        QTRY_COMPARE_WITH_TIMEOUT(p.controller->fileCount(), 0, 20000);
        QVERIFY(p.at("noChanges")->isVisible());
        QCOMPARE(GitRepos::read(repos.work + "/a.txt"), QByteArray("one\ntwo\nthree\n"));
        // The list can be empty before the stash operation has ended, so the pop waits for that as
        // well.
        QTRY_VERIFY(!p.controller->syncing());
        click(*p.view, p.at("popStashButton"));
        QTRY_COMPARE_WITH_TIMEOUT(p.listed(), QStringList{"M a.txt"}, 20000);
        QCOMPARE(GitRepos::read(repos.work + "/a.txt"), QByteArray("changed\n"));
    }

    // "entry" is the menu item, "confirm" tells which dialog button is clicked, and "left" is the
    // list expected afterwards. "question" is not fetched in the test because QTEST reads that
    // column itself.
    void discardAsksFirst_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("one file") << "Discard Changes" << true
                                  << "Discard changes to \"a.txt\"? This cannot be undone."
                                  << QStringList{"N c.txt"};
        // Opened from the menu of a.txt but covers the whole list: the edit to a.txt is undone and
        // the untracked c.txt is deleted, so nothing is left.
        QTest::newRow("every file")
            << "Discard All Changes" << true
            << "Discard ALL changes (2 files)? This cannot be undone." << QStringList{};
        QTest::newRow("declined") << "Discard Changes" << false
                                  << "Discard changes to \"a.txt\"? This cannot be undone."
                                  << QStringList{"M a.txt", "N c.txt"};
    }

    void discardAsksFirst()
    {
        QFETCH(QString, entry);
        QFETCH(bool, confirm);
        QFETCH(QStringList, left);
        Repos repos;
        write(repos.work + "/a.txt", "mine\n");
        write(repos.work + "/c.txt", "new\n");
        Panel p(m_sidecar.get(), repos.work);
        QVERIFY(p.view);
        // Both files must be listed before the menu opens, since the question for all changes
        // states their number, 2.
        QVERIFY(p.fileRow("c.txt"));
        click(*p.view, p.fileRow("a.txt"), Qt::RightButton);
        QVERIFY(chooseFromMenu(*p.view, "gitFileMenu", entry));
        QTRY_VERIFY(anywhere(*p.view, "confirmText") &&
                    anywhere(*p.view, "confirmText")->isVisible());
        QTEST(text(anywhere(*p.view, "confirmText")), "question");
        click(*p.view, anywhere(*p.view, confirm ? "confirmAccept" : "confirmCancel"));
        QTRY_COMPARE_WITH_TIMEOUT(p.listed(), left, 20000);
        QTRY_VERIFY(!p.controller->syncing());
        // Both confirmed rows restore a.txt to its committed content, so the expected bytes depend
        // on `confirm` alone. A declined question must leave "mine" untouched on disk.
        QCOMPARE(GitRepos::read(repos.work + "/a.txt"),
                 QByteArray(confirm ? "one\ntwo\nthree\n" : "mine\n"));
    }

    void aConflictedPullShowsUAndWhy()
    {
        Repos repos;
        repos.pushFromOther("a.txt", "one\nTHEIRS\nthree\n", "Theirs");
        write(repos.work + "/a.txt", "one\nMINE\nthree\n");
        git(repos.work, {"commit", "-q", "-am", "Mine"});
        git(repos.work, {"config", "pull.rebase", "false"}); // a merge, so that it can conflict
        Panel p(m_sidecar.get(), repos.work);
        QVERIFY(p.view);
        QTRY_VERIFY_WITH_TIMEOUT(!p.controller->loading(), 20000);
        click(*p.view, p.at("pullButton"));
        QTRY_COMPARE_WITH_TIMEOUT(p.listed(), QStringList{"U a.txt"}, 30000);
        QCOMPARE(p.controller->files()->rows().at(0).chipColor, Theme::hue(Theme::Hue::Red400));
        // Git prints progress lines around this one; the panel shows only the line that names the
        // conflict, with the operation in front.
        QCOMPARE(p.controller->failure(),
                 QString("Pull failed: CONFLICT (content): Merge conflict in a.txt"));
        QVERIFY(p.at("gitFailure")->isVisible());
    }

    void historyOpensCommitsIntoTheirFiles()
    {
        Repos repos;
        write(repos.work + "/b.txt", "b\n");
        write(repos.work + "/c.txt", "c\n");
        git(repos.work, {"add", "."});
        git(repos.work, {"commit", "-q", "-m", "Second"});
        Panel p(m_sidecar.get(), repos.work, true);
        QVERIFY(p.view);
        click(*p.view, p.at("historyTab"));
        QTRY_VERIFY_WITH_TIMEOUT(p.at("commitRow1"), 20000);
        QCOMPARE(p.controller->historyCount(), 2);
        // The newest commit comes first. The reference is used only before the next click, which
        // changes the rows.
        const auto& first = p.controller->history()->rows().at(0);
        QCOMPARE(first.message, QString("Second"));
        // The git helper made this commit, not the panel, and its author is expected to be "Test",
        // not the name configured in the repository.
        QCOMPARE(first.author, QString("Test"));
        QCOMPARE(first.age, QString("just now"));

        click(*p.view, p.at("commitRow0"));
        // Commits and their files share one numbering. With "Second" open, row 0 is the commit,
        // rows 1 and 2 are b.txt and c.txt, and "First" moves down to row 3.
        QTRY_VERIFY_WITH_TIMEOUT(p.at("commitFileRow2"), 20000);
        click(*p.view, p.at("commitFileRow2"));
        QTRY_COMPARE_WITH_TIMEOUT(p.controller->diffPath(), QString("c.txt"), 20000);
        QTRY_VERIFY(item(*p.diffView, "diffLine0"));
        QCOMPARE(
            p.controller->diff()->data(p.controller->diff()->index(0), DiffLinesModel::TextRole),
            QVariant("c"));

        // Opening the other commit closes this one and its diff.
        click(*p.view, p.at("commitRow3"));
        // Opening "First" closes "Second" and removes its two file rows, so "First" is now at
        // index 1 and no longer at 3.
        QTRY_COMPARE_WITH_TIMEOUT(p.controller->history()->rows().at(1).active, true, 20000);
        QCOMPARE(p.controller->diffPath(), QString());
        QCOMPARE(p.controller->history()->rows().at(0).active, false);
    }

    void generateAMessage()
    {
        Repos repos;
        // The token in the diff picks the mock's scripted reply.
        write(repos.work + "/a.txt", "Say hello to the mock. mock:text\n");
        Panel p(m_sidecar.get(), repos.work);
        QVERIFY(p.view);
        QVERIFY(p.fileRow("a.txt"));
        QTRY_VERIFY(p.at("generateButton")->isEnabled());
        click(*p.view, p.at("generateButton"));
        QTRY_VERIFY(p.controller->generating());
        // The reply arrives in pieces, so the wait is for the complete text. The long limit covers
        // the whole way through the sidecar and the CLI to the mock and back.
        QTRY_COMPARE_WITH_TIMEOUT(text(p.at("commitMessage")),
                                  QString("Hello from the mock. This reply streams in pieces."),
                                  90000);
        // Checked without waiting: once the complete text is in the field, generating must be
        // over.
        QVERIFY(!p.controller->generating());
        QVERIFY(p.at("commitButton")->isEnabled());
    }

    // Long unchanged runs fold into bars that open in place until another file is shown.
    void foldedRunsOpenInPlace()
    {
        // Runs without a sidecar: the diff is put straight into the store, so the folder need not
        // exist.
        Panel p(nullptr, "/nowhere", true);
        QVERIFY(p.diffView);
        // The body has 100 lines: 99 context lines and one added at position 50, which is why the
        // old side counts 99 and the new side 100.
        QByteArray diff = "@@ -1,99 +1,100 @@\n";
        for (int i = 1; i <= 100; ++i)
            diff += (i == 50 ? "+added\n" : " line\n");
        p.store.setGitActiveDiff(QString("f.txt"), QString::fromUtf8(diff));
        QTRY_VERIFY(item(*p.diffView, "diffBar0"));
        QCOMPARE(p.controller->diff()->rowCount(), 1 + 7 + 1);
        QCOMPARE(
            p.controller->diff()->data(p.controller->diff()->index(0), DiffLinesModel::BarTextRole),
            QVariant("Show 46 hidden lines"));
        click(*p.diffView, item(*p.diffView, "diffBar0"));
        // The bar gives way to its 46 lines while the second bar stays folded: 46 + 7 + 1.
        QTRY_COMPARE(p.controller->diff()->rowCount(), 46 + 7 + 1);
        // The same text under another path folds again, so an opened bar does not carry over to
        // the next file.
        p.store.setGitActiveDiff(QString("g.txt"), QString::fromUtf8(diff));
        QTRY_COMPARE(p.controller->diff()->rowCount(), 1 + 7 + 1);
        click(*p.diffView, item(*p.diffView, "closeDiffButton"));
        QTRY_COMPARE(p.controller->diffPath(), QString());
        QCOMPARE(p.controller->diff()->rowCount(), 0);
    }

    // Only the latest refresh applies, a failed one keeps the list, and a reply for a session
    // that is no longer shown changes nothing.
    void lateAndFailedRepliesLeaveTheList()
    {
        // "pong" answers the handshake, which is message 1. The first two refreshes are messages 2
        // and 3, and the script answers 3 before 2. The third refresh gets a failure, and the
        // fourth a reply held back by 300 ms.
        FakeSidecar fake(
            "pong\n"
            "read\nread\n"
            "reply 3 {\"type\":\"git:status\",\"files\":[{\"path\":\"new.txt\",\"status\":\"A\"}],"
            "\"ahead\":0,\"behind\":0}\n"
            "reply 2 {\"type\":\"git:status\",\"files\":[{\"path\":\"old.txt\",\"status\":\"M\"}],"
            "\"ahead\":0,\"behind\":0}\n"
            "read\nreply {\"type\":\"git:status\",\"success\":false,\"error\":\"git broke\","
            "\"files\":[],\"ahead\":0,\"behind\":0}\n"
            "read\nsleep 300\nreply {\"type\":\"git:status\",\"files\":[{\"path\":\"x\","
            "\"status\":\"M\"}],\"ahead\":0,\"behind\":0}\n");
        QVERIFY(fake.start());
        AppStore store(nullptr);
        AppServices services({.store = &store, .sidecar = &fake.client()});
        store.addSession("s1", "/p");
        GitPanelController controller(&services);
        // Two refreshes without a wait between them, so both requests are open at once and the
        // order of the replies matters.
        controller.refresh();
        controller.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(fake.received().size(), 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.loading(), 20000);
        QTest::qWait(200); // the older reply has come by now, and is dropped
        QVERIFY(store.getState()->git.view.files == (QList<GitFile>{{"new.txt", "A"}}));

        controller.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(fake.received().size(), 4, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.loading(), 20000);
        // After the failed reply the file from the earlier one is still there; the empty "files"
        // in the failure does not replace it.
        QCOMPARE(store.getState()->git.view.files.size(), 1);

        controller.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(fake.received().size(), 5, 20000);
        store.addSession("s2", "/q"); // shown before the reply comes
        // Well beyond the 300 ms the script waits, so the reply for s1 has come while s2 is shown.
        QTest::qWait(800);
        QVERIFY(store.getState()->git.view.files.isEmpty());
        QCOMPARE(store.getState()->git.bySession.value("s1").files.size(), 1);
    }

    // The status is asked for every few seconds while the panel is on screen, and not otherwise.
    void pollsOnlyWhileShown()
    {
        FakeSidecar fake("pong\necho\n");
        QVERIFY(fake.start());
        AppStore store(nullptr);
        AppServices services({.store = &store, .sidecar = &fake.client()});
        store.addSession("s1", "/p");
        GitPanelController controller(&services);
        const auto asked = [&] {
            return fake.received().count() - 1; // the handshake
        };
        // Longer than one poll interval with the panel never shown, so a timer that ran from the
        // start would have asked by now.
        QTest::qWait(GitPanelController::pollMs + 500);
        QCOMPARE(asked(), 0);
        controller.setShown(true);
        QTRY_COMPARE_WITH_TIMEOUT(asked(), 1, 20000); // at once
        // The second request comes from the timer alone. Three intervals leave room for a slow
        // machine.
        QTRY_COMPARE_WITH_TIMEOUT(asked(), 2, GitPanelController::pollMs * 3);
        controller.setShown(false);
        // Taken after hiding, so any request counted later would have been sent by a timer that
        // kept running.
        const int before = asked();
        QTest::qWait(GitPanelController::pollMs + 500);
        QCOMPARE(asked(), before);
    }
};

// Starts a GUI application, which the windows in these tests need.
QTEST_MAIN(TestGitPanel)
#include "tst_gitpanel.moc"
