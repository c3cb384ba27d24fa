/*
 * Drives the new-session dialog in a window with key presses and clicks, then checks the outcome
 * in the controller, the store and the git repository on disk. Most tests talk to a real sidecar
 * process shared by the whole class. Those that need an exact reply, a refusal or a fixed order of
 * replies start a scripted one instead. A test builds its own Dialog, opens it on a folder, waits
 * for the git information, picks a branch and starts. That order matters, because the branch
 * pickers appear when the git reply is in and key presses reach the item that has focus.
 */
#include "WorkspaceFixtures.h"
#include "support/GitRepos.h"
#include "ui/sidecar/SidecarClient.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"
#include "ui/workspace/NewSessionController.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

// A statically linked QML module has to be pulled in by name, or the linker may drop it and the
// engine cannot resolve its types.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

using namespace WorkspaceFixtures;
using GitRepos::git;

namespace {

// A repository "proj" on "main" with one commit and a branch "dev", in a folder of its own.
struct Repo {
    // Removes the whole folder when the Repo goes. Worktrees that tests make beside "proj", such
    // as proj.worktrees/dev, lie inside it and go too.
    QTemporaryDir dir;
    QString path;

    Repo()
    {
        // Git reports resolved paths, and the tests compare paths as plain strings. Without
        // canonicalPath() a temporary folder behind a symbolic link would give two spellings of
        // the same place.
        path = QDir(dir.path()).canonicalPath() + "/proj";
        QDir().mkpath(path);
        git(path, {"init", "-q"});
        QFile readme(path + "/README.md");
        readme.open(QIODevice::WriteOnly);
        readme.write("hello\n");
        readme.close();
        git(path, {"add", "README.md"});
        // The commit must come before the branch: in a repository without commits, "dev" would
        // have nothing to point at.
        git(path, {"commit", "-q", "-m", "First"});
        // Creates the branch without switching to it, so the checkout stays on the first branch.
        git(path, {"branch", "dev"});
    }
    QString currentBranch() const { return git(path, {"branch", "--show-current"}); }
    // Counts the "worktree <path>" lines of git's porcelain list. The main checkout is listed as
    // well, so a fresh repository gives 1. The space at the end of the search text keeps a path
    // such as proj.worktrees/dev from being counted a second time.
    int worktreeCount() const
    {
        return static_cast<int>(
            git(path, {"worktree", "list", "--porcelain"}).count(QStringLiteral("worktree ")));
    }
};

// The last line the fake sidecar read, parsed.
Json lastReceived(const QList<QByteArray>& lines)
{
    // Gives a null value when nothing was read yet. Callers check the number of lines first, so
    // they parse the request they mean and not an earlier one.
    return lines.isEmpty() ? Json() : Json::parse(lines.last().toStdString());
}

// A folder of the fake sidecar's script, and the lines it read.
class Fake {
public:
    // Writes the script to disk and closes the file before the client exists, so the process finds
    // the complete text when start() launches it. The second argument names the record file that
    // received() reads back.
    explicit Fake(const QByteArray& script)
    {
        QFile file(m_dir.filePath("script.txt"));
        file.open(QIODevice::WriteOnly);
        file.write(script);
        file.close();
        client = std::make_unique<SidecarClient>(
            QStringLiteral(ORVAN_TEST_SUPPORT_DIR "/fake-sidecar"),
            QStringList{file.fileName(), m_dir.filePath("record.jsonl")});
    }
    // Runs the event loop until the start callback has fired. False means either that the start
    // failed or that no answer came within 20 seconds.
    bool start()
    {
        bool done = false, ok = false;
        client->start([&](Result<void> r) {
            done = true;
            ok = r.ok();
        });
        return QTest::qWaitFor([&] { return done; }, 20000) && ok;
    }
    // Reads the record file afresh on each call, so a test can poll it while the process is still
    // writing. A file that is not there yet counts as no lines, and the empty piece after the last
    // newline is dropped.
    QList<QByteArray> received() const
    {
        QFile file(m_dir.filePath("record.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
    std::unique_ptr<SidecarClient> client;

private:
    QTemporaryDir m_dir;
};

// The dialog in a window, with the store and a session start the test can watch.
struct Dialog {
    AppStore store{nullptr};
    AppServices services{{.store = &store}};
    FakeShell shell;
    // Gains one entry for each successful start, so comparing it with a one-element list also
    // proves that the session was started exactly once.
    QStringList created; // "cwd|model"
    QString failWith;    // the session start fails with this text when set
    // This flag decides whether the start fails; failWith alone changes nothing. That lets a test
    // fail the start with an empty text.
    bool failStart = false;
    // Declared after the store, services and shell it uses. Members are destroyed in reverse
    // order, so the window goes first while those objects still exist.
    std::unique_ptr<QQuickView> view;
    // Belongs to the view's object tree and lives no longer than the view. It stays null when the
    // view could not be shown.
    NewSessionController* controller = nullptr;

    // `ownStart`: the test watches the session start; otherwise the app's session commands run.
    explicit Dialog(SidecarClient* client, bool ownStart = true)
    {
        // Set before the dialog is loaded. The tests expect this model in each started session and
        // again after the dialog has been reopened.
        store.setDefaultModel("claude-test-model");
        view = show(&services, "NewSessionDialog.qml",
                    {{"shell", QVariant::fromValue<QObject*>(&shell)}}, QSize(800, 700));
        // A failed check in here could not end the calling test, so the constructor just stops and
        // each test verifies d.view before it uses the controller.
        if (!view)
            return;
        controller = view->rootObject()->findChild<NewSessionController*>("newSessionController");
        controller->setClient(client);
        // With ownStart false no actions are set here, and the test has to call setActions()
        // itself before it starts a session.
        if (!ownStart)
            return;
        SessionActions actions;
        // Stands in for the session start and answers before it returns. The id comes from the
        // length of the list after the append, so the first session is "s1" and the second "s2".
        // The session is added to the store before done() hands out its id, so code that reacts to
        // the id can look it up.
        actions.createSession = [this](const QString& cwd, const std::optional<QString>& model,
                                       SessionActions::Done<QString> done) {
            if (failStart) {
                done(Failure{failWith});
                return;
            }
            created << cwd + "|" + model.value_or("");
            store.addSession("s" + QString::number(created.size()), cwd);
            done(QString("s") + QString::number(created.size()));
        };
        controller->setActions(actions);
    }

    void open(const QString& initial = {})
    {
        // A QML function with untyped parameters takes QVariant arguments when called from C++,
        // hence the QVariant and not a QString. An empty text means no initial folder: the text
        // already in the dialog stays.
        QMetaObject::invokeMethod(view->rootObject(), "open", Q_ARG(QVariant, initial));
    }
    bool opened() const { return view->rootObject()->property("opened").toBool(); }
    QQuickItem* find(const QString& name) { return anywhere(*view, name); }
    // False for an item that does not exist as well as for one that is hidden, itself or through a
    // parent. Tests that need to tell the two apart use find().
    bool shown(const QString& name)
    {
        QQuickItem* i = find(name);
        return i && i->isVisible();
    }

    // A branch picker's list (a popup, not an item) is open.
    bool listOpen(const QString& picker)
    {
        QObject* list = view->rootObject()->findChild<QObject*>(picker + "List");
        return list && list->property("visible").toBool();
    }

    // Sends one key press per character to whatever item has focus, so the caller must wait for
    // the focus first. Characters outside Latin-1 have no key here, which limits the text to plain
    // names and paths.
    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(view.get(), c.toLatin1());
    }

    // Waits until the git information for the folder is in (or has failed).
    bool loaded()
    {
        // The controller reports loading as soon as the folder text changes, even before the
        // delayed request goes out. So this cannot return too early when it is called straight
        // after typing or opening.
        return QTest::qWaitFor([&] { return !controller->loading(); }, 20000);
    }

    // Opens a branch picker, types `search` and chooses the row that offers `row`.
    bool pick(const QString& picker, const QString& search, const QString& row)
    {
        // Each stage is waited for: the list must be open and its search field focused, or the
        // typed characters would end up in another item. A row that is missing or hidden after the
        // typing gives false, and so does a list that stays open after the click.
        click(*view, find(picker + "Button"));
        if (!QTest::qWaitFor([&] { return shown(picker + "Search"); }, 5000))
            return false;
        if (!QTest::qWaitFor([&] { return find(picker + "Search")->hasActiveFocus(); }, 5000))
            return false;
        type(search);
        QQuickItem* target = find(row);
        if (!target || !target->isVisible())
            return false;
        click(*view, target);
        return QTest::qWaitFor([&] { return !listOpen(picker); }, 5000);
    }

    // Only clicks and does not wait, so a test can look at the working state right away. Tests
    // then wait for the dialog to close or for the error line.
    void start() { click(*view, find("startButton")); }
};

} // namespace

// Shares one real sidecar among the tests, while the window, the store and the repository are new
// in each test, so no choice or branch carries over from one to the next.
class TestNewSessionDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<SidecarClient> m_sidecar;

private Q_SLOTS:
    // Runs once before the other tests. When a check fails here, Qt Test skips them all instead of
    // letting each run into its own timeout.
    void initTestCase()
    {
        m_sidecar = std::make_unique<SidecarClient>(QStringLiteral(ORVAN_BIN_DIR "/orvan-sidecar"),
                                                    QStringList{});
        bool done = false, ok = false;
        m_sidecar->start([&](Result<void> r) {
            done = true;
            ok = r.ok();
            // The check below can only say that the start failed, so the reason is printed here.
            if (!r)
                qWarning() << r.error();
        });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 30000));
        QVERIFY(ok);
    }

    void cleanupTestCase() { m_sidecar.reset(); }

    void folderWithoutRepository()
    {
        QTemporaryDir plain;
        Dialog d(m_sidecar.get());
        QVERIFY(d.view);
        d.open();
        QTRY_VERIFY(d.opened());
        // With no folder entered there is nothing to start in, so the button begins disabled.
        QVERIFY(!d.find("startButton")->isEnabled());
        QTRY_VERIFY(d.find("directoryField")->hasActiveFocus());
        d.type(plain.path());
        // Checked without waiting: loading covers the pause after the last key press as well as
        // the request itself.
        QVERIFY(d.controller->loading());
        QVERIFY(d.shown("gitLoading"));
        QVERIFY(d.loaded());
        // A folder outside git is a normal case. The git rows stay hidden, no error is shown and
        // the session can still start.
        QVERIFY(!d.shown("branchSection"));
        QVERIFY(!d.shown("worktreeCheck"));
        QVERIFY(!d.shown("errorLine"));

        d.start();
        QTRY_VERIFY(!d.opened());
        QCOMPARE(d.created, QStringList{plain.path() + "|claude-test-model"});
        // Emptied after a successful start.
        QCOMPARE(d.controller->directory(), QString());
        QCOMPARE(d.store.getState()->sessions.activeId.value_or(""), QString("s1"));
    }

    void repositoryStartsOnItsBranches()
    {
        Repo repo;
        // Makes the current branch differ from the default one. If both were "main", a mix-up of
        // branch() and baseBranch() would go unnoticed.
        git(repo.path, {"checkout", "-q", "dev"});
        Dialog d(m_sidecar.get());
        QVERIFY(d.view);
        d.open(repo.path);
        QTRY_VERIFY(d.shown("modalPanel"));
        QVERIFY(nextFrame(*d.view));
        // Measured before the git rows appear and after a drawn frame, so the panel has its first
        // layout and the later comparison shows whether it moved.
        const qreal top = d.find("modalPanel")->mapToScene(QPointF(0, 0)).y();
        QVERIFY(d.loaded());
        QTRY_VERIFY(d.shown("branchSection"));
        // The rows that appear make the dialog taller downwards; its top stays put.
        QVERIFY(nextFrame(*d.view));
        QCOMPARE(d.find("modalPanel")->mapToScene(QPointF(0, 0)).y(), top);
        QCOMPARE(d.controller->branch(), QString("dev"));      // the current branch
        QCOMPARE(d.controller->baseBranch(), QString("main")); // the default branch
        QCOMPARE(d.find("branchPickerValue")->property("text").toString(), QString("dev"));
        // A base matters only for a branch that is to be created, and "dev" exists already.
        QVERIFY(!d.shown("baseBranchSection"));
        QVERIFY(d.shown("worktreeCheck"));

        // Unchanged: nothing is checked out, no worktree made.
        d.start();
        QTRY_VERIFY(!d.opened());
        QCOMPARE(d.created, QStringList{repo.path + "|claude-test-model"});
        QCOMPARE(repo.currentBranch(), QString("dev"));
        QCOMPARE(repo.worktreeCount(), 1);
    }

    void branchPickerSearch()
    {
        Repo repo;
        Dialog d(m_sidecar.get());
        QVERIFY(d.view);
        d.open(repo.path);
        QVERIFY(d.loaded());
        QTRY_VERIFY(d.shown("branchSection"));

        click(*d.view, d.find("branchPickerButton"));
        QTRY_VERIFY(d.shown("branchPickerSearch"));
        QTRY_VERIFY(d.find("branchPickerSearch")->hasActiveFocus());
        QVERIFY(d.shown("branchPickerOption:main"));
        QVERIFY(d.shown("branchPickerOption:dev"));
        // Matching ignores case: "Main" finds "main". Because that counts as the existing name, no
        // creation is offered, which avoids two branches that differ only in case.
        d.type("Main");
        QVERIFY(d.shown("branchPickerOption:main"));
        // Tests for absence and not just for being hidden: a row that does not match is taken out
        // of the list.
        QVERIFY(!d.find("branchPickerOption:dev"));
        QVERIFY(!d.shown("branchPickerCreate"));
        // The search text is now "Mainx", which fits neither branch. The offer to create it keeps
        // the typed capitals, and it takes the place of the message about no matches.
        d.type("x");
        QTRY_VERIFY(d.shown("branchPickerCreate"));
        QCOMPARE(d.find("branchPickerCreateText")->property("text").toString(),
                 QString("Create new branch \"Mainx\""));
        QVERIFY(!d.shown("branchPickerNoMatches"));

        // Escape closes the list without a change, and the search starts empty next time.
        QTest::keyClick(d.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!d.listOpen("branchPicker"));
        QVERIFY(d.opened());
        QCOMPARE(d.controller->branch(), QString("main"));
        click(*d.view, d.find("branchPickerButton"));
        QTRY_VERIFY(d.shown("branchPickerSearch"));
        QCOMPARE(d.find("branchPickerSearch")->property("text").toString(), QString());
        QTest::keyClick(d.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!d.listOpen("branchPicker"));

        // The base picker offers no creation.
        QVERIFY(d.pick("branchPicker", "topic", "branchPickerCreate"));
        QTRY_VERIFY(d.shown("baseBranchSection"));
        click(*d.view, d.find("basePickerButton"));
        QTRY_VERIFY(d.shown("basePickerSearch"));
        QTRY_VERIFY(d.find("basePickerSearch")->hasActiveFocus());
        d.type("nothing");
        QTRY_VERIFY(d.shown("basePickerNoMatches"));
        QVERIFY(!d.shown("basePickerCreate"));
    }

    void startsWithGit_data()
    {
        QTest::addColumn<QString>("search"); // typed into the branch picker
        QTest::addColumn<QString>("row");    // the row chosen
        QTest::addColumn<bool>("worktree");
        QTest::addColumn<QString>("branchAfter"); // checked out in the folder afterwards
        QTest::addColumn<QString>("startedIn");   // relative to the repository's parent
        QTest::addColumn<int>("worktrees");

        QTest::newRow("checkout of an existing branch")
            << "dev"
            << "branchPickerOption:dev" << false << "dev"
            << "proj" << 1;
        QTest::newRow("new branch from the base") << "topic"
                                                  << "branchPickerCreate" << false << "topic"
                                                  << "proj" << 1;
        // The slash in "feature/x" becomes a dash in the folder name, so the worktree is a single
        // folder directly under proj.worktrees. The repository's own folder stays on "main", and
        // the count of 2 is that folder plus the new one.
        QTest::newRow("new branch in a new worktree") << "feature/x"
                                                      << "branchPickerCreate" << true << "main"
                                                      << "proj.worktrees/feature-x" << 2;
        QTest::newRow("existing branch in a new worktree")
            << "dev"
            << "branchPickerOption:dev" << true << "main"
            << "proj.worktrees/dev" << 2;
    }

    void startsWithGit()
    {
        QFETCH(QString, search);
        QFETCH(QString, row);
        QFETCH(bool, worktree);
        QFETCH(QString, branchAfter);
        QFETCH(QString, startedIn);
        QFETCH(int, worktrees);

        Repo repo;
        Dialog d(m_sidecar.get());
        QVERIFY(d.view);
        d.open(repo.path);
        QVERIFY(d.loaded());
        QTRY_VERIFY(d.shown("branchSection"));
        QVERIFY(d.pick("branchPicker", search, row));
        // Holds for all rows because each one types the full branch name, whether it exists or is
        // to be created.
        QCOMPARE(d.controller->branch(), search);
        QCOMPARE(d.shown("baseBranchSection"), row == "branchPickerCreate");
        if (worktree) {
            click(*d.view, d.find("worktreeCheck"));
            QVERIFY(d.controller->useWorktree());
        }
        d.start();
        // Real git commands run between the click and the closing of the dialog, so this waits
        // longer than the default five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!d.opened(), 30000);
        QCOMPARE(d.controller->error(), QString());

        const QString parent = QFileInfo(repo.path).path();
        QCOMPARE(d.created, QStringList{parent + "/" + startedIn + "|claude-test-model"});
        QCOMPARE(repo.currentBranch(), branchAfter);
        QCOMPARE(repo.worktreeCount(), worktrees);
        // branchAfter covers the original folder only; the chosen branch has to be checked out in
        // the new worktree instead.
        if (worktree)
            QCOMPARE(git(parent + "/" + startedIn, {"branch", "--show-current"}), search);
        // Reset after the start.
        QCOMPARE(d.controller->directory(), QString());
        QVERIFY(!d.controller->useWorktree());
        QCOMPARE(d.controller->branch(), QString());
    }

    // Folder, new branch, new worktree, start: the session shows under its project in the sidebar.
    void newWorktreeSessionShowsInTheSidebar()
    {
        Repo repo;
        // Leaves out the recording start, so the app's own session commands create the session and
        // fill in its project, branch and worktree fields.
        Dialog d(m_sidecar.get(), false);
        QVERIFY(d.view);
        SessionCommands commands(m_sidecar.get(), &d.store);
        d.controller->setActions(SessionActions::of(&commands));
        // A second set of services on the dialog's store, so the sidebar shows the session that
        // the dialog creates.
        AppServices services({.store = &d.store, .commands = &commands});
        auto sidebar = show(&services, "Sidebar.qml", {});
        QVERIFY(sidebar);
        // Showing the sidebar can take the activation away from the dialog's window, and without
        // it the folder field would not get active focus for the typing below.
        d.view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(d.view.get()));

        d.open();
        QTRY_VERIFY(d.find("directoryField")->hasActiveFocus());
        d.type(repo.path);
        QVERIFY(d.loaded());
        QTRY_VERIFY(d.shown("branchSection"));
        QVERIFY(d.pick("branchPicker", "feature/x", "branchPickerCreate"));
        QCOMPARE(d.find("basePickerValue")->property("text").toString(), QString("main"));
        click(*d.view, d.find("worktreeCheck"));
        d.start();
        QTRY_VERIFY_WITH_TIMEOUT(!d.opened(), 30000);
        QCOMPARE(d.controller->error(), QString());

        const StatePtr state = d.store.getState();
        QCOMPARE(state->sessions.all.size(), 1);
        const SessionPtr s = state->sessions.all.list().first();
        QCOMPARE(state->sessions.activeId.value_or(""), s->id);
        QCOMPARE(s->cwd, QFileInfo(repo.path).path() + "/proj.worktrees/feature-x");
        // The session runs in the worktree but keeps the repository as its project. That is why
        // the sidebar checks below look for the group under repo.path and not under the worktree's
        // folder.
        QCOMPARE(s->projectPath, repo.path);
        QCOMPARE(s->gitBranch.value_or(""), QString("feature/x"));
        QVERIFY(s->isWorktree.value_or(false));
        QCOMPARE(s->model.value_or(""), QString("claude-test-model"));

        QTRY_VERIFY(item(*sidebar, "sessionRow:" + s->id));
        QVERIFY(item(*sidebar, "groupHeader:" + repo.path));
        QCOMPARE(item(*sidebar, "groupCount:" + repo.path)->property("text").toString(),
                 QString("1"));
        QCOMPARE(item(*sidebar, "sessionName:" + s->id)->property("text").toString(),
                 QString("New Session #1"));
        QCOMPARE(item(*sidebar, "branch:" + s->id)->property("text").toString(),
                 QString("feature/x"));
        QVERIFY(item(*sidebar, "worktreeMark:" + s->id)->isVisible());
        QVERIFY(item(*sidebar, "sessionRow:" + s->id)->property("active").toBool());
    }

    void existingWorktreeIsReused()
    {
        Repo repo;
        const QString parent = QFileInfo(repo.path).path();
        // Placed outside proj.worktrees on purpose: the start folder then tells whether this
        // worktree was reused or a new one made. Git also refuses by default to check out "dev" in
        // a second worktree.
        git(repo.path, {"worktree", "add", "-q", parent + "/elsewhere", "dev"});
        Dialog d(m_sidecar.get());
        QVERIFY(d.view);
        d.open(repo.path);
        QVERIFY(d.loaded());
        QTRY_VERIFY(d.shown("branchSection"));
        QVERIFY(d.pick("branchPicker", "dev", "branchPickerOption:dev"));
        click(*d.view, d.find("worktreeCheck"));
        d.start();
        QTRY_VERIFY(!d.opened());
        QCOMPARE(d.created, QStringList{parent + "/elsewhere|claude-test-model"});
        // Still the main checkout and "elsewhere", so the start added nothing.
        QCOMPARE(repo.worktreeCount(), 2);
    }

    void worktreeOfCheckedOutBranchAndRefusedName()
    {
        Repo repo;
        Dialog d(m_sidecar.get());
        QVERIFY(d.view);
        d.open(repo.path);
        QVERIFY(d.loaded());
        QTRY_VERIFY(d.shown("branchSection"));
        QVERIFY(d.pick("branchPicker", "Main", "branchPickerOption:main"));
        // The main worktree holds main, so it is reused without asking git.
        click(*d.view, d.find("worktreeCheck"));
        d.start();
        QTRY_VERIFY(!d.opened());
        QCOMPARE(d.created, QStringList{repo.path + "|claude-test-model"});

        // A branch name git will not take.
        d.open(repo.path);
        QVERIFY(d.loaded());
        QTRY_VERIFY(d.shown("branchSection"));
        // Git does not allow two dots in a row in a branch name, so the picker accepts this text
        // but the checkout fails.
        QVERIFY(d.pick("branchPicker", "bad..name", "branchPickerCreate"));
        d.start();
        QTRY_VERIFY_WITH_TIMEOUT(d.shown("errorLine"), 20000);
        QVERIFY(!d.controller->error().isEmpty());
        QVERIFY(d.opened());
        QVERIFY(!d.controller->working());
        QCOMPARE(d.controller->branch(), QString("bad..name")); // the choices stay
        QCOMPARE(repo.currentBranch(), QString("main"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("worktree");
        QTest::addColumn<bool>("emptyBase");
        QTest::addColumn<QString>("reply"); // the git step's reply; "kill" kills the channel
        // Compared as dumped text, so the order of the keys counts as well as their values. A
        // changed order in the request fails the row even if the content is the same.
        QTest::addColumn<QString>("sent");  // the git step's request, less id and cwd
        QTest::addColumn<QString>("error");

        QTest::newRow("worktree refused with a text")
            << "dev"
            << "branchPickerOption:dev" << true << false
            << R"({"type":"git:create_worktree","success":false,"error":"fatal: busy"})"
            << R"({"type":"git:create_worktree","branch":"dev","createBranch":false})"
            << "fatal: busy";
        QTest::newRow("worktree refused without a text")
            << "topic"
            << "branchPickerCreate" << true << false
            << R"({"type":"git:create_worktree","success":false})"
            << R"({"type":"git:create_worktree","branch":"topic","createBranch":true,"baseBranch":"main"})"
            << "Failed to create worktree";
        // An empty error text is treated like a missing one: the dialog falls back to its own
        // wording for the step that failed.
        QTest::newRow("new branch from a base refused")
            << "topic"
            << "branchPickerCreate" << false << false
            << R"({"type":"git:checkout","success":false,"error":""})"
            << R"({"type":"git:checkout","branch":"topic","baseBranch":"main"})"
            << "Failed to create and checkout branch";
        QTest::newRow("checkout refused") << "dev"
                                          << "branchPickerOption:dev" << false << false
                                          << R"({"type":"git:checkout","success":false})"
                                          << R"({"type":"git:checkout","branch":"dev"})"
                                          << "Failed to checkout branch";
        // Without a base the request carries no baseBranch at all, not an empty one. The fallback
        // text is then the one for a plain checkout, although the branch was meant to be new.
        QTest::newRow("new branch with the base emptied")
            << "topic"
            << "branchPickerCreate" << false << true << R"({"type":"git:checkout","success":false})"
            << R"({"type":"git:checkout","branch":"topic"})"
            << "Failed to checkout branch";
        QTest::newRow("the channel fails") << "dev"
                                           << "branchPickerOption:dev" << false << false << "kill"
                                           << R"({"type":"git:checkout","branch":"dev"})"
                                           << "Sidecar killed";
    }

    void failures()
    {
        QFETCH(QString, search);
        QFETCH(QString, row);
        QFETCH(bool, worktree);
        QFETCH(bool, emptyBase);
        QFETCH(QString, reply);
        QFETCH(QString, sent);
        QFETCH(QString, error);

        // The folder must be there: the fake sidecar answers for it as git would.
        QTemporaryDir folder;
        const QString proj = folder.path();
        const Json infoReply{{"type", "git:info"},
                             {"isRepo", true},
                             {"currentBranch", "main"},
                             {"defaultBranch", "main"},
                             {"branches", {"main", "dev"}},
                             {"worktrees", Json::array({Json{{"path", proj.toStdString()},
                                                             {"branch", "main"},
                                                             {"isMain", true}}})},
                             {"toplevel", proj.toStdString()}};
        const QByteArray info = QByteArray::fromStdString(infoReply.dump());
        // Answers the handshake, reads the git:info request and replies to it, then reads the git
        // step. The "kill" row gets no further reply, so its step is still unanswered when the
        // test ends the channel.
        QByteArray script = "pong\nread\nreply " + info + "\nread\n";
        if (reply != "kill")
            script += "reply " + reply.toUtf8() + "\n";
        Fake fake(script);
        QVERIFY(fake.start());
        Dialog d(fake.client.get());
        QVERIFY(d.view);
        d.open(proj);
        QVERIFY(d.loaded());
        QTRY_VERIFY(d.shown("branchSection"));
        QVERIFY(d.pick("branchPicker", search, row));
        // Set directly on the controller after the pick, so the new branch is already chosen when
        // its base is taken away.
        if (emptyBase)
            d.controller->setBaseBranch(QString());
        if (worktree)
            click(*d.view, d.find("worktreeCheck"));

        // Has to be registered before the message is logged, and Qt Test fails the test if the
        // message never comes. Only the broken channel is expected to log here; a refusal by git
        // shows up in the dialog alone.
        if (reply == "kill")
            QTest::ignoreMessage(QtCriticalMsg, "Failed to create session: Sidecar killed");
        d.start();
        // Looked at before any waiting, since the reply ends this state.
        QVERIFY(d.controller->working());
        QCOMPARE(d.find("startButton")->property("text").toString(), QString("Starting..."));
        QVERIFY(!d.find("startButton")->isEnabled());
        // The three lines are the handshake, git:info and the git step. Waiting for the third
        // makes sure that lastReceived() sees the step and that the kill below hits a request
        // already under way.
        QTRY_COMPARE(fake.received().size(), 3);
        Json request = lastReceived(fake.received());
        QCOMPARE(request.value("cwd", ""), proj.toStdString());
        request.erase("id");
        request.erase("cwd");
        QCOMPARE(QString::fromStdString(request.dump()), sent);
        if (reply == "kill")
            fake.client->kill();

        QTRY_COMPARE(d.find("errorLine")->property("text").toString(), error);
        QVERIFY(d.shown("errorLine"));
        QVERIFY(d.opened());
        QVERIFY(!d.controller->working());
        QCOMPARE(d.find("startButton")->property("text").toString(), QString("Start Session"));
        // The folder and branch survive the failure, so the user can try again. No session may
        // have been created, because the git step comes before the session start.
        QCOMPARE(d.controller->directory(), proj);
        QCOMPARE(d.controller->branch(), search);
        QVERIFY(d.created.isEmpty());
    }

    void sessionStartFailure_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("its message") << "Request msg-9 timed out"
                                     << "Request msg-9 timed out";
        QTest::newRow("no message") << ""
                                    << "Failed to create session";
    }

    void sessionStartFailure()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QTemporaryDir plain;
        Dialog d(m_sidecar.get());
        QVERIFY(d.view);
        d.failStart = true;
        d.failWith = message;
        d.open(plain.path());
        QVERIFY(d.loaded());
        // The log carries the raw message, so the row without one expects the prefix and nothing
        // after it, while the dialog shows its fallback text.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable("Failed to create session: " + message));
        d.start();
        QTRY_COMPARE(d.find("errorLine")->property("text").toString(), shown);
        QVERIFY(d.opened());
        QCOMPARE(d.controller->directory(), plain.path());

        // Opening again clears the error.
        QMetaObject::invokeMethod(d.view->rootObject(), "close");
        QTRY_VERIFY(!d.opened());
        // Opened without a folder, so the old text stays and the error alone has to go.
        d.open();
        QTRY_VERIFY(d.opened());
        QVERIFY(!d.shown("errorLine"));
    }

    // A folder that is not there is refused before anything starts; Enter in the folder field
    // starts like the button.
    void folderMustExist_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error"); // empty: the session starts
        QTest::newRow("missing") << "/no/such/folder"
                                 << "The folder /no/such/folder does not exist.";
        QTest::newRow("relative") << "some/folder"
                                  << "Enter the folder's full path.";
        QTest::newRow("a file") << "<file>"
                                << "<file> is not a folder.";
        QTest::newRow("there, by Enter") << "<dir>"
                                         << "";
    }

    void folderMustExist()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString file = dir.filePath("notes.txt");
        // Opening for writing creates an empty file, and the unnamed QFile closes it at the end of
        // the statement.
        QFile(file).open(QIODevice::WriteOnly);
        typed.replace("<file>", file).replace("<dir>", dir.path());
        error.replace("<file>", file);

        Dialog d(m_sidecar.get());
        QVERIFY(d.view);
        d.open();
        QTRY_VERIFY(d.find("directoryField")->hasActiveFocus());
        d.type(typed);
        // Enter follows the last character directly, without waiting for the git information, so
        // starting from the field has to work even then.
        QTest::keyClick(d.view.get(), Qt::Key_Return);
        if (error.isEmpty()) {
            QTRY_COMPARE(d.created, QStringList{dir.path() + "|claude-test-model"});
            return;
        }
        QTRY_COMPARE(d.find("errorLine")->property("text").toString(), error);
        QVERIFY(d.created.isEmpty());
        QVERIFY(d.opened());
        QVERIFY(!d.controller->working());
        // Typing on makes the folder another one: the error goes with the old one.
        d.type("x");
        QTRY_VERIFY(!d.shown("errorLine"));
    }

    void oneInfoRequestAfterTyping()
    {
        // The script has a reply for a single request after the handshake, which is all that the
        // typing should cause.
        Fake fake("pong\nread\nreply {\"type\":\"git:info\",\"isRepo\":false}\n");
        QVERIFY(fake.start());
        Dialog d(fake.client.get());
        QVERIFY(d.view);
        d.open();
        QTRY_VERIFY(d.find("directoryField")->hasActiveFocus());
        d.type("/some/where/deep");
        QVERIFY(d.loaded());
        const auto lines = fake.received();
        // Sixteen characters were typed, but the request waits for a pause in the typing. A
        // request for each key press would show here as extra lines, with shorter paths in them.
        QCOMPARE(lines.size(), 2); // the handshake and one git:info
        const Json request = lastReceived(lines);
        QCOMPARE(request.value("type", ""), std::string("git:info"));
        QCOMPARE(request.value("cwd", ""), std::string("/some/where/deep"));
        QCOMPARE(request.value("fetch", false), true);
        QVERIFY(!d.shown("branchSection"));

        // Blank text asks nothing.
        d.controller->setDirectory("   ");
        QVERIFY(!d.controller->loading());
        // Proves that nothing is sent: after twice the delay, a request set off by the blank text
        // would have reached the record.
        QTest::qWait(2 * NewSessionController::debounceMs);
        QCOMPARE(fake.received().size(), 2);
        QVERIFY(d.controller->canStart() == false);
    }

    // Replies are matched to the folder they were asked for and not taken in order of arrival. The
    // script reads both requests, answers the third line, for /b, and only then the second, for
    // /a. Taking the last arrival would leave the branches of /a on show for /b.
    void lateReplyForAnotherFolderIsDropped()
    {
        const QByteArray script =
            "pong\nread\nread\n"
            R"(reply 3 {"type":"git:info","isRepo":true,"currentBranch":"b-main","defaultBranch":"b-main","branches":["b-main"],"worktrees":[]})"
            "\n"
            R"(reply 2 {"type":"git:info","isRepo":true,"currentBranch":"a-main","defaultBranch":"a-main","branches":["a-main"],"worktrees":[]})"
            "\n";
        Fake fake(script);
        QVERIFY(fake.start());
        Dialog d(fake.client.get());
        QVERIFY(d.view);
        d.open("/a");
        // The request for /a must be out before the folder changes. Otherwise the delay would
        // swallow it and there would be no late reply to drop.
        QTRY_COMPARE(fake.received().size(), 2);
        d.controller->setDirectory("/b");
        QTRY_COMPARE(fake.received().size(), 3);
        QTRY_VERIFY(!d.controller->loading());
        QTest::qWait(200); // the reply for /a arrives after the one for /b
        QCOMPARE(d.controller->branches(), QStringList{"b-main"});
        QCOMPARE(d.controller->branch(), QString("b-main"));
    }

    void openingResets()
    {
        Repo repo;
        QTemporaryDir other;
        Dialog d(m_sidecar.get());
        QVERIFY(d.view);
        d.open(repo.path);
        QVERIFY(d.loaded());
        QTRY_VERIFY(d.shown("branchSection"));
        // Gives the worktree choice, and the model below, values other than the defaults, so the
        // reset on the next opening can be seen.
        d.controller->setUseWorktree(true);
        d.controller->setModel("claude-other");
        QVERIFY(d.pick("branchPicker", "dev", "branchPickerOption:dev"));
        click(*d.view, d.find("cancelButton"));
        QTRY_VERIFY(!d.opened());
        QVERIFY(d.created.isEmpty());

        // Without an initial directory the text stays and its git information comes again.
        d.open();
        QCOMPARE(d.controller->directory(), repo.path);
        QVERIFY(!d.controller->useWorktree());
        QCOMPARE(d.controller->model(), QString("claude-test-model"));
        QCOMPARE(d.find("dialogModelPicker")->property("value").toString(),
                 QString("claude-test-model"));
        QVERIFY(d.loaded());
        // Picking "dev" and cancelling checked nothing out, so the fresh git information reports
        // "main" again.
        QCOMPARE(d.controller->branch(), QString("main"));
        QTRY_VERIFY(d.shown("branchSection"));
        QMetaObject::invokeMethod(d.view->rootObject(), "close");
        QTRY_VERIFY(!d.opened());

        // Another initial directory replaces the text and loads that folder.
        d.open(other.path());
        QCOMPARE(d.controller->directory(), other.path());
        QVERIFY(d.loaded());
        QVERIFY(!d.controller->isRepo());

        // Browse: the chosen folder replaces the text and is loaded.
        click(*d.view, d.find("browseButton"));
        // The shell records the request and answers when the test calls chooseFolder(), which lets
        // the test check the options before it chooses.
        QCOMPARE(d.shell.folderRequests.size(), 1);
        QCOMPARE(d.shell.lastOpenOptions.value("directory").toBool(), true);
        d.shell.chooseFolder(repo.path);
        QCOMPARE(d.find("directoryField")->property("text").toString(), repo.path);
        QVERIFY(d.loaded());
        QTRY_VERIFY(d.shown("branchSection"));
        // Cancelled: nothing changes.
        click(*d.view, d.find("browseButton"));
        // An empty path is how the shell reports a cancelled choice; it must not overwrite the
        // folder text.
        d.shell.chooseFolder(QString());
        QCOMPARE(d.controller->directory(), repo.path);

        // Escape closes the dialog.
        QTest::keyClick(d.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!d.opened());
    }
};

// Supplies main() with the application object and runs the slots. The moc include has to follow
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestNewSessionDialog)
#include "tst_newsessiondialog.moc"
