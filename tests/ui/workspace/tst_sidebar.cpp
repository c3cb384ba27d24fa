/*
 * Drives the real sidebar with synthesized mouse and key events and checks both the store and the
 * items on screen. A Fixture owns a real store over a temporary database, plus a fake shell and
 * fake session actions that record what they are asked. The usual order is to build the Fixture,
 * load the view, and then fill the store, so the sessions arrive as changes to a live sidebar.
 * Item state is polled with the QTRY macros where it settles later, while store state is mostly
 * compared at once. One test skips the view and watches the controller's model signals directly.
 */
#include "WorkspaceFixtures.h"
#include "ui/common/Theme.h"
#include "ui/state/ActivityClock.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionDatabase.h"
#include "ui/workspace/SidebarController.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

// References the statically linked QML plugin, so that the linker keeps it and its types are
// registered before the view loads.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

using namespace WorkspaceFixtures;

namespace {

// Two projects: alpha with a1, a2, a3 (oldest first) and beta with b1, whose session runs in a
// worktree folder of its own.
struct Fixture {
    // Member order matters here: the folder must exist before the database path is built from it,
    // and destruction runs backwards, so the folder is deleted only after everything declared
    // below it is gone.
    QTemporaryDir dir;
    SessionDatabase database{dir.filePath("sessions.sqlite3")};
    AppStore store{nullptr};
    // The clock and the services keep the address of the store, so they are declared after it and
    // destroyed before it.
    ActivityClock clock{&store, nullptr};
    AppServices services{{.store = &store, .clock = &clock}};
    FakeShell shell;
    // One entry per session started through the fake action: the folder alone, or "folder|model"
    // when a model was given. A refused start adds nothing.
    QStringList created;
    // Ids passed to the stop action, recorded even when the stop then fails.
    QStringList stopped;
    bool stopFails = false;
    // When not empty, the create action fails with this text instead of recording a session.
    QString createFails;

    Fixture()
    {
        // Archived sessions go to a real archive: one that cannot be written keeps them.
        database.init();
        AppStore::Hooks hooks;
        hooks.database = &database;
        store.setHooks(hooks);
    }

    // Called by the tests after the view or controller exists, so the restore also exercises live
    // updates. It leaves the stored order of alpha as a1, a2, a3, which the drag cases with no
    // effect rely on.
    void fill()
    {
        // The shared helper returns a pointer to a const session, so the cast is needed to add the
        // worktree details. They are set before the store receives the session.
        auto b1 = std::const_pointer_cast<Session>(session("b1", "/w/beta", 150));
        // The working folder differs from the project path on purpose: the session menu tests can
        // then tell which of the two an entry uses.
        b1->cwd = "/w/beta.worktrees/topic";
        b1->gitBranch = "topic";
        b1->isWorktree = true;
        // The tokens add up to 300 + 100 of a window of 1000, the 40% that rowsShowTheSession
        // expects.
        b1->result = Json{{"inputTokens", 300}, {"outputTokens", 100}, {"contextWindow", 1000}};
        store.restoreSessions({session("a1", "/w/alpha", 100), session("a2", "/w/alpha", 200),
                               session("a3", "/w/alpha", 300), b1});
    }

    // The callbacks capture this, so the Fixture has to outlive whatever holds them; the tests
    // declare it before the view or controller. Each callback answers before it returns, which
    // lets tests check the result without waiting.
    SessionActions actions()
    {
        SessionActions a;
        a.createSession = [this](const QString& cwd, const std::optional<QString>& model,
                                 SessionActions::Done<QString> done) {
            if (!createFails.isEmpty())
                return done(Failure{createFails});
            created << cwd + (model ? "|" + *model : QString());
            done(QStringLiteral("new"));
        };
        a.stopSession = [this](const QString& id, SessionActions::Done<void> done) {
            // Recorded before the outcome is decided, so a failing stop still shows that it was
            // attempted.
            stopped << id;
            if (stopFails)
                done(Failure{"Sidecar not started"});
            else
                done({});
        };
        return a;
    }

    // Returns null when the view could not be shown, so callers verify the pointer before they use
    // it.
    std::unique_ptr<QQuickView> showSidebar()
    {
        auto view =
            show(&services, "Sidebar.qml", {{"shell", QVariant::fromValue<QObject*>(&shell)}});
        // The controller is found inside the loaded scene, so the actions can be installed only
        // after the QML has been loaded.
        if (view)
            controller(*view)->setActions(actions());
        return view;
    }

    static SidebarController* controller(QQuickView& view)
    {
        // Looked up by object name in the tree of the root item; findChild gives null when no such
        // object exists.
        return view.rootObject()->findChild<SidebarController*>("sidebarController");
    }

    // Reads the order held by the store, not the rows on screen, so a drag test proves that the
    // drop was really stored.
    QStringList order(const QString& path) const
    {
        return store.getState()->sessions.order.value(path);
    }
};

QString text(QQuickItem* item)
{
    // A missing item yields a marker text, so a comparison fails with a readable value instead of
    // dereferencing null. The marker is not empty either, so a check for an empty error text also
    // fails when the item is absent.
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// A point in the upper or lower half of a row, in window coordinates.
QPoint pointIn(QQuickItem* row, bool lower)
{
    // A quarter of the height lies clearly inside either half: in a row 40 px high the points are
    // 10 and 30 px from its top, well away from the middle where the drop side changes.
    return row->mapToScene(QPointF(row->width() / 2, row->height() * (lower ? 0.75 : 0.25)))
        .toPoint();
}

// The new, project and session menus are all reached under this one menu name, so a test has to
// open the right one first.
bool choose(QQuickView& view, const QString& label)
{
    return chooseFromMenu(view, "sidebarMenu", label);
}

// Leaves the button pressed, so a caller can inspect the sidebar in mid-drag and must send the
// release itself.
void dragTo(QQuickView& view, QPoint from, QPoint to)
{
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    // The first step is vertical and only 2 px, below the 5 px that start a drag. The halfway
    // point and the target follow: for a drag 40 px down the offsets are 2, 20 and 40.
    QTest::mouseMove(&view, from + QPoint(0, to.y() > from.y() ? 2 : -2));
    QTest::mouseMove(&view, QPoint(from.x(), (from.y() + to.y()) / 2));
    QTest::mouseMove(&view, to);
}

} // namespace

// Each test slot builds its own Fixture, so store, shell and view start fresh. A slot ending in
// _data supplies the rows for the test of the same name, which runs once per row.
class TestSidebar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Guards the rule that store changes reach the view as narrow row signals and not as a model
    // reset, which would make a view rebuild its rows. No view is needed, because the controller's
    // model is watched directly.
    void modelChangesAreFineGrained()
    {
        Fixture f;
        SidebarController controller(&f.services);
        controller.setActions(f.actions());
        SidebarModel* model = controller.model();
        // Checks the model's consistency while it emits signals, so a wrong row range or parent
        // fails the test even where no spy looks.
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // This spy is not cleared before the final check, so it covers every step, the first fill
        // included.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

        f.fill();
        // Two project headers plus four sessions.
        QCOMPARE(model->rowCount(), 6);
        // Reads the rows anew at each call, so the same lambda serves before and after the
        // reorder.
        auto keys = [&] {
            QStringList out;
            for (const SidebarRow& r : model->rows())
                out << r.key();
            return out;
        };
        QCOMPARE(keys(), (QStringList{"directory:/w/alpha", "session:a1", "session:a2",
                                      "session:a3", "directory:/w/beta", "session:b1"}));

        // One status: one row, one role.
        changed.clear();
        inserted.clear();
        f.store.setSessionStatus("a2", SessionStatus::Running);
        QCOMPARE(changed.size(), 1);
        // Headers count as rows: alpha's header is 0, a1 is 1 and a2 is 2.
        QCOMPARE(changed[0][0].toModelIndex().row(), 2);
        // The third argument of dataChanged lists the changed roles. An empty list would mean that
        // all of them may have changed, so the exact list matters.
        QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{SidebarModel::StatusRole});

        // Making a2 active changes that row only.
        changed.clear();
        // No session was active before, so there is no second row that has to lose its active
        // state.
        f.store.setActiveSession(QString("a2"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{SidebarModel::ActiveRole});

        // A reorder is a move.
        moved.clear();
        // The positions count within the project, not within the model: 2 to 0 takes a3 to the
        // front, which is model row 3 to row 1.
        f.store.reorderSessions("/w/alpha", 2, 0);
        QCOMPARE(keys().mid(1, 3), (QStringList{"session:a3", "session:a1", "session:a2"}));
        // Only the kind of signal is fixed here; the same reorder may be expressed as one move or
        // as several.
        QVERIFY(moved.size() >= 1);

        // Collapsing removes the group's rows; expanding brings them back.
        removed.clear();
        controller.toggleCollapsed("/w/alpha");
        // Left are alpha's header, beta's header and b1.
        QCOMPARE(model->rowCount(), 3);
        // The three session rows must leave in a single range, not in three separate removals.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(model->rows()[0].collapsed, true);
        controller.toggleCollapsed("/w/alpha");
        QCOMPARE(model->rowCount(), 6);

        // Archiving removes one row and lowers the group's count.
        removed.clear();
        f.store.archiveSession("a1");
        QCOMPARE(removed.size(), 1);
        // The header's count falls from 3 to 2 with the archived session.
        QCOMPARE(model->rows()[0].count, 2);
        QCOMPARE(resets.size(), 0);
    }

    void rowsShowTheSession()
    {
        Fixture f;
        auto view = f.showSidebar();
        QVERIFY(view);
        // The store is still empty at this point, so the placeholder stands in for the list.
        QVERIFY(item(*view, "emptyText")->isVisible());
        QVERIFY(!item(*view, "sessionList")->isVisible());

        f.fill();
        f.store.renameSession("a3", "Fix the login");
        // b1 is the last row, so waiting for it gives the rows above it time to be created as
        // well.
        QTRY_VERIFY(item(*view, "sessionRow:b1"));
        QVERIFY(!item(*view, "emptyText")->isVisible());
        // Sessions without a title are numbered by age within their project. a3 would be #3, but
        // its given name takes the place of the number.
        QCOMPARE(text(item(*view, "sessionName:a1")), QString("New Session #1"));
        QCOMPARE(text(item(*view, "sessionName:a2")), QString("New Session #2"));
        QCOMPARE(text(item(*view, "sessionName:a3")), QString("Fix the login"));
        QCOMPARE(text(item(*view, "groupCount:/w/alpha")), QString("3"));
        QCOMPARE(text(item(*view, "contextUse:b1")), QString("40%"));
        QCOMPARE(text(item(*view, "branch:b1")), QString("topic"));
        QVERIFY(item(*view, "worktreeMark:b1")->isVisible());
        // These items exist in every row and are only hidden, so the checks look at visibility and
        // not at presence.
        QVERIFY(!item(*view, "branch:a1")->isVisible());
        QVERIFY(!item(*view, "worktreeMark:a1")->isVisible());
        QVERIFY(!item(*view, "countdown:a1")->isVisible());
    }

    void clicksSelectAndCollapse()
    {
        Fixture f;
        auto view = f.showSidebar();
        QVERIFY(view);
        f.fill();
        QTRY_VERIFY(item(*view, "sessionRow:a2"));

        click(*view, item(*view, "sessionRow:a2"));
        // value_or turns "nothing active" into an empty string, so a failure prints a plain
        // mismatch.
        QCOMPARE(f.store.getState()->sessions.activeId.value_or(""), QString("a2"));

        // Sideways only: no drag, and the release still selects.
        const QPoint at = QuickItems::centreOf(item(*view, "sessionRow:a3"));
        QTest::mousePress(view.get(), Qt::LeftButton, {}, at);
        QTest::mouseMove(view.get(), at + QPoint(60, 0));
        // The pointer is 80 px to the side but only 4 px down, so the vertical distance stays
        // under the 5 px that begin a drag.
        QTest::mouseMove(view.get(), at + QPoint(80, 4));
        QVERIFY(!item(*view, "dragGhost")->isVisible());
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at + QPoint(80, 4));
        QCOMPARE(f.store.getState()->sessions.activeId.value_or(""), QString("a3"));

        click(*view, item(*view, "groupHeader:/w/alpha"));
        QTRY_VERIFY(!item(*view, "sessionRow:a1"));
        // Folding alpha must leave the rows of the other project alone.
        QVERIFY(item(*view, "sessionRow:b1"));
        click(*view, item(*view, "groupHeader:/w/alpha"));
        QTRY_VERIFY(item(*view, "sessionRow:a1"));

        // The header's "+" opens the dialog on the project, without toggling or dragging.
        QSignalSpy asked(view->rootObject(), SIGNAL(newSessionRequested(QString)));
        click(*view, item(*view, "groupAdd:/w/beta"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0][0].toString(), QString("/w/beta"));
        // Had the click also reached the header below the button, beta would be folded and this
        // row gone.
        QVERIFY(item(*view, "sessionRow:b1"));
    }

    // Sessions that need the user are marked and counted; the count jumps to them, waiting ones
    // first, and a jump opens a folded project.
    void attentionMarksAndJumps()
    {
        Fixture f;
        auto view = f.showSidebar();
        QVERIFY(view);
        f.fill();
        // With a1 active, whatever finishes in a2 counts as unseen. a1 itself must not be marked.
        f.store.setActiveSession(QString("a1"));
        QTRY_VERIFY(item(*view, "sessionRow:b1"));
        QVERIFY(!item(*view, "needsYou")->isVisible());

        // a2 finishes unseen, then b1 asks to run a command.
        f.store.setSessionStatus("a2", SessionStatus::Running);
        // The change from running to idle is what makes a2 count as finished; a3 stays idle
        // throughout and gets no mark.
        f.store.setSessionStatus("a2", SessionStatus::Idle);
        PermissionRequest ask;
        ask.requestId = "r1";
        ask.toolName = "Bash";
        ask.toolInput = Json{{"command", "npm test"}};
        f.store.setSessionStatus("b1", SessionStatus::Running);
        // The request is queued before the status says that the session waits, so its text is
        // available once the row shows the waiting state.
        f.store.pushPermissionRequest("b1", ask);
        f.store.setSessionStatus("b1", SessionStatus::WaitingPermission);

        QTRY_VERIFY(item(*view, "needsYou")->isVisible());
        // The label is the first child of the badge. With no children, value(0) gives null, and
        // text() turns that into its marker.
        QCOMPARE(text(item(*view, "needsYou")->childItems().value(0)), QString("Needs you 2"));
        QVERIFY(item(*view, "attentionMark:a2")->isVisible());
        QVERIFY(item(*view, "attentionMark:b1")->isVisible());
        QVERIFY(!item(*view, "attentionMark:a1")->isVisible());
        QVERIFY(!item(*view, "attentionMark:a3")->isVisible());
        // Both kinds of attention use the same item, so its width tells the waiting mark from the
        // finished one.
        QCOMPARE(item(*view, "attentionMark:b1")->property("width").toInt(), 16); // the "!" mark
        QCOMPARE(text(item(*view, "groupAttention:/w/alpha")->childItems().value(0)), "1");
        QCOMPARE(text(item(*view, "groupAttention:/w/beta")->childItems().value(0)), "1");
        auto* c = Fixture::controller(*view);
        const int b1 = c->model()->indexOf("session:b1");
        // The text is built from the tool's input: the command "npm test" appears behind the words
        // for running something.
        QCOMPARE(c->model()->rows().at(b1).attentionText, QString("Wants to run: npm test"));

        // The waiting one first, even inside a folded project.
        click(*view, item(*view, "groupHeader:/w/beta"));
        QTRY_VERIFY(!item(*view, "sessionRow:b1"));
        QSignalSpy jumped(c, &SidebarController::jumped);
        click(*view, item(*view, "needsYou"));
        QTRY_COMPARE(f.store.getState()->sessions.activeId.value_or(""), QString("b1"));
        QCOMPARE(jumped.size(), 1);
        // The second argument of the signal is true for the jump to the waiting b1 and false for
        // the later jump to the finished a2.
        QCOMPARE(jumped[0][1].toBool(), true);
        QTRY_VERIFY(item(*view, "sessionRow:b1"));
        // Then the finished one; seeing it takes its mark away.
        click(*view, item(*view, "needsYou"));
        QTRY_COMPARE(f.store.getState()->sessions.activeId.value_or(""), QString("a2"));
        QCOMPARE(jumped[1][1].toBool(), false);
        QTRY_VERIFY(!item(*view, "attentionMark:a2")->isVisible());
        // b1 still counts although it was visited: a waiting request stays until it is answered,
        // while a finished session loses its mark once it is seen.
        QCOMPARE(text(item(*view, "needsYou")->childItems().value(0)), QString("Needs you 1"));
        QVERIFY(!item(*view, "groupAttention:/w/alpha")->isVisible());

        // Answered: nothing is left.
        f.store.shiftPermissionRequest("b1", "r1");
        QTRY_VERIFY(!item(*view, "needsYou")->isVisible());
        // With nothing left to visit, the jump reports false.
        QVERIFY(!c->jumpToNext());
    }

    // "lower" picks the half of the target row, "line" says whether a drop line must appear, and
    // the last two columns hold the expected orders of alpha's sessions and of the projects.
    void dragging_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("onto");
        QTest::addColumn<bool>("lower");
        QTest::addColumn<bool>("line");
        QTest::addColumn<QStringList>("alpha");
        QTest::addColumn<QStringList>("projects");

        const QStringList same{"a1", "a2", "a3"};
        const QStringList projects{"/w/alpha", "/w/beta"};
        QTest::newRow("down one, onto the lower half")
            << "sessionRow:a1"
            << "sessionRow:a2" << true << true << QStringList{"a2", "a1", "a3"} << projects;
        // The target is valid, so the line shows, but placing a1 before a2 is where it already
        // stands and the order stays the same.
        QTest::newRow("down one, onto the upper half")
            << "sessionRow:a1"
            << "sessionRow:a2" << false << true << same << projects;
        QTest::newRow("up to the top")
            << "sessionRow:a3"
            << "sessionRow:a1" << false << true << QStringList{"a3", "a1", "a2"} << projects;
        // Sessions cannot change project by dragging, so there is no line and neither order
        // changes.
        QTest::newRow("onto another project's session")
            << "sessionRow:a1"
            << "sessionRow:b1" << true << false << same << projects;
        QTest::newRow("session onto a header")
            << "sessionRow:a3"
            << "groupHeader:/w/beta" << true << false << same << projects;
        // Headers reorder whole projects: the upper half of alpha puts beta before it, and the
        // sessions inside keep their order.
        QTest::newRow("header onto header") << "groupHeader:/w/beta"
                                            << "groupHeader:/w/alpha" << false << true << same
                                            << QStringList{"/w/beta", "/w/alpha"};
        QTest::newRow("header onto a session")
            << "groupHeader:/w/alpha"
            << "sessionRow:b1" << true << false << same << projects;
    }

    void dragging()
    {
        QFETCH(QString, from);
        QFETCH(QString, onto);
        QFETCH(bool, lower);
        QFETCH(bool, line);
        QFETCH(QStringList, alpha);
        QFETCH(QStringList, projects);

        Fixture f;
        auto view = f.showSidebar();
        QVERIFY(view);
        f.fill();
        QTRY_VERIFY(item(*view, "sessionRow:b1"));
        QQuickItem* source = item(*view, from);
        QQuickItem* target = item(*view, onto);
        // Takes everything after the first colon, so "sessionRow:a2" gives a2 and
        // "groupHeader:/w/beta" gives /w/beta, the key that the drop line's name uses.
        const QString targetId = onto.section(':', 1);

        const QPoint to = pointIn(target, lower);
        dragTo(*view, QuickItems::centreOf(source), to);
        // From here to the release the button is still down, so these checks see the drag in
        // progress.
        QVERIFY(item(*view, "dragGhost")->isVisible());
        QCOMPARE(source->opacity(), 0.3);
        QCOMPARE(item(*view, "dropLine:" + targetId)->isVisible(), line);
        if (line) {
            const qreal y = item(*view, "dropLine:" + targetId)->y();
            // The line lies at the top edge, at or above 0, for a drop before the row, and further
            // down for a drop after it.
            QCOMPARE(y > 0, lower);
        }
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);

        QCOMPARE(f.order("/w/alpha"), alpha);
        QCOMPARE(f.store.getState()->sessions.directoryOrder, projects);
        QTRY_VERIFY(!item(*view, "dragGhost")->isVisible());
        // The release neither selected nor toggled anything.
        QVERIFY(!f.store.getState()->sessions.activeId);
        // a1 would be missing if the release had been taken as a click that folds alpha.
        QVERIFY(item(*view, "sessionRow:a1"));
    }

    // The limit is inclusive and applies in both directions: 4 px is still a click, 5 px up or
    // down is a drag.
    void dragNeedsFivePixels_data()
    {
        QTest::addColumn<int>("dy");
        QTest::addColumn<bool>("drags");
        QTest::newRow("4 px is a click") << 4 << false;
        QTest::newRow("5 px drags") << 5 << true;
        QTest::newRow("5 px up drags") << -5 << true;
    }

    void dragNeedsFivePixels()
    {
        QFETCH(int, dy);
        QFETCH(bool, drags);
        Fixture f;
        auto view = f.showSidebar();
        QVERIFY(view);
        f.fill();
        QTRY_VERIFY(item(*view, "sessionRow:a2"));
        const QPoint at = QuickItems::centreOf(item(*view, "sessionRow:a2"));
        QTest::mousePress(view.get(), Qt::LeftButton, {}, at);
        QTest::mouseMove(view.get(), at + QPoint(0, dy));
        QCOMPARE(item(*view, "dragGhost")->isVisible(), drags);
        // Released on its own row: a click only when no drag began.
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at + QPoint(0, dy));
        QCOMPARE(f.store.getState()->sessions.activeId.has_value(), !drags);
        // A release on the row's own place must not reorder, whether or not a drag began.
        QCOMPARE(f.order("/w/alpha"), (QStringList{"a1", "a2", "a3"}));
    }

    // A drag that ends on its starting header looks like a click there. The guard must swallow
    // that one release and then let go, or the next real click would be lost.
    void clickGuardCoversOnlyTheDragsRelease()
    {
        Fixture f;
        auto view = f.showSidebar();
        QVERIFY(view);
        f.fill();
        QTRY_VERIFY(item(*view, "groupHeader:/w/alpha"));
        // Dragged away and back over itself: released on the header, which stays open.
        const QPoint at = QuickItems::centreOf(item(*view, "groupHeader:/w/alpha"));
        dragTo(*view, at, at + QPoint(0, 40));
        QTest::mouseMove(view.get(), at);
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at);
        QVERIFY(item(*view, "sessionRow:a1"));
        // The next click counts again.
        QTRY_VERIFY(!Fixture::controller(*view)->clickGuard());
        click(*view, item(*view, "groupHeader:/w/alpha"));
        QTRY_VERIFY(!item(*view, "sessionRow:a1"));
    }

    void newMenu()
    {
        Fixture f;
        auto view = f.showSidebar();
        QVERIFY(view);
        f.fill();
        QSignalSpy asked(view->rootObject(), SIGNAL(newSessionRequested(QString)));

        click(*view, item(*view, "newButton"));
        QVERIFY(choose(*view, "New Session"));
        QCOMPARE(asked.size(), 1);
        // The general entry asks with an empty path, which leaves the project open; the "+" of a
        // header passes its own.
        QCOMPARE(asked[0][0].toString(), QString());
        // The click that chose the entry reaches nothing under the menu (the tabs).
        QTest::qWait(100);
        QCOMPARE(Fixture::controller(*view)->tab(), QString("active"));

        // "New Project": the folder picker; cancelled changes nothing, chosen goes on top.
        for (const QString& chosen : {QString(), QString("/w/gamma"), QString("/w/beta")}) {
            click(*view, item(*view, "newButton"));
            QVERIFY(choose(*view, "New Project"));
            // The size is 1 in each round, so answering a request also takes it out of the list.
            QCOMPARE(f.shell.folderRequests.size(), 1);
            QCOMPARE(f.shell.lastOpenOptions.value("directory").toBool(), true);
            f.shell.chooseFolder(chosen);
        }
        // The empty path adds nothing, gamma goes to the top, and beta, already a project, keeps
        // its place at the end.
        QCOMPARE(f.store.getState()->sessions.directoryOrder,
                 (QStringList{"/w/gamma", "/w/alpha", "/w/beta"}));
        QTRY_VERIFY(item(*view, "groupHeader:/w/gamma"));
        QCOMPARE(text(item(*view, "groupCount:/w/gamma")), QString("0"));
    }

    void projectMenu()
    {
        Fixture f;
        auto view = f.showSidebar();
        QVERIFY(view);
        f.fill();
        QTRY_VERIFY(item(*view, "groupHeader:/w/alpha"));
        auto menuEntry = [&](const QString& label) {
            click(*view, item(*view, "groupHeader:/w/alpha"), Qt::RightButton);
            QVERIFY(choose(*view, label));
        };
        menuEntry("New Session in /alpha");
        QCOMPARE(f.created, QStringList{"/w/alpha"}); // at once, default model
        QVERIFY(text(item(*view, "sidebarError")).isEmpty());
        // A session the sidecar cannot open says why, in its words, until the next action.
        f.createFails = "session:create needs an absolute cwd";
        // The action now fails, so nothing is added to the created list and the message has to
        // appear in the sidebar.
        menuEntry("New Session in /alpha");
        QTRY_COMPARE(text(item(*view, "sidebarError")),
                     QString("Could not start a session: session:create needs an absolute cwd"));
        f.createFails.clear();
        menuEntry("Copy Path");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("/w/alpha"));
        // The label differs by platform, so it is taken from the rules instead of being spelled
        // out.
        menuEntry(SidebarRules::showInFileManagerLabel());
        QCOMPARE(f.shell.openedPaths, QStringList{"/w/alpha"});
        menuEntry("Remove Project");
        QCOMPARE(f.store.getState()->sessions.directoryOrder, QStringList{"/w/beta"});
        // Removing the project also takes its sessions out of the live set, not only its header
        // out of the order.
        QVERIFY(!f.store.getState()->sessions.all.contains("a1"));
        QTRY_VERIFY(!item(*view, "groupHeader:/w/alpha"));
    }

    // b1 serves here because its folder and its project differ: a new session belongs to the
    // project, while copying and showing use the worktree folder.
    void sessionMenu()
    {
        Fixture f;
        auto view = f.showSidebar();
        QVERIFY(view);
        f.fill();
        QTRY_VERIFY(item(*view, "sessionRow:b1"));
        QSignalSpy asked(view->rootObject(), SIGNAL(newSessionRequested(QString)));
        auto menuEntry = [&](const QString& label) {
            click(*view, item(*view, "sessionRow:b1"), Qt::RightButton);
            QVERIFY(choose(*view, label));
        };
        menuEntry("New Session in /beta");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0][0].toString(), QString("/w/beta")); // the project, through the dialog
        // Unlike the entry in the project menu, this one only asks for the dialog and starts
        // nothing itself.
        QVERIFY(f.created.isEmpty());
        menuEntry("Copy Path");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("/w/beta.worktrees/topic"));
        menuEntry(SidebarRules::showInFileManagerLabel());
        QCOMPARE(f.shell.openedPaths, QStringList{"/w/beta.worktrees/topic"});
        // A right-click selects nothing.
        QVERIFY(!f.store.getState()->sessions.activeId);
    }

    // An endKey of 0 means that the edit ends by clicking another row. An empty title means that
    // the session must keep having no name of its own.
    void renaming_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("endKey");
        QTest::addColumn<QString>("title");
        QTest::newRow("enter commits") << "Login fix" << int(Qt::Key_Return) << "Login fix";
        QTest::newRow("trimmed") << "  Spaced  " << int(Qt::Key_Return) << "Spaced";
        QTest::newRow("escape keeps the name") << "Other" << int(Qt::Key_Escape) << "";
        QTest::newRow("blank changes nothing") << "   " << int(Qt::Key_Return) << "";
        QTest::newRow("leaving the field commits") << "Left" << 0 << "Left";
    }

    void renaming()
    {
        QFETCH(QString, typed);
        QFETCH(int, endKey);
        QFETCH(QString, title);
        Fixture f;
        auto view = f.showSidebar();
        QVERIFY(view);
        f.fill();
        QTRY_VERIFY(item(*view, "sessionRow:a2"));

        click(*view, item(*view, "sessionRow:a2"), Qt::RightButton);
        QVERIFY(choose(*view, "Rename"));
        QQuickItem* field = item(*view, "renameField:a2");
        QTRY_VERIFY(field->isVisible());
        QTRY_VERIFY(field->hasActiveFocus());
        // The field starts with the name on display, even though the number in it is not a stored
        // title.
        QCOMPARE(field->property("text").toString(), QString("New Session #2"));
        QTRY_COMPARE(field->property("selectedText").toString(), QString("New Session #2"));

        // A press inside the field neither selects the row nor starts a drag.
        click(*view, field);
        QVERIFY(!f.store.getState()->sessions.activeId);
        // The click before this dropped the selection, so everything is selected again and the
        // typed text replaces the old name instead of joining it.
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        // Keys are sent as Latin-1 characters, so the typed column must stay within that set.
        for (const QChar c : typed)
            QTest::keyClick(view.get(), c.toLatin1());
        if (endKey)
            QTest::keyClick(view.get(), Qt::Key(endKey));
        else
            click(*view, item(*view, "sessionRow:a3")); // somewhere else
        QTRY_VERIFY(!field->isVisible());

        const SessionPtr s = f.store.getState()->sessions.all.value("a2");
        QCOMPARE(s->title.value_or(""), title);
        // Cancelled and blank edits must not count as a rename by the user.
        QCOMPARE(s->userRenamed, !title.isEmpty());
        QCOMPARE(text(item(*view, "sessionName:a2")),
                 title.isEmpty() ? QString("New Session #2") : title);
    }

    // Sessions that are idle, running or waiting need an answer first and are stopped before they
    // are archived. Completed and errored ones go straight to the archive without a stop.
    void archiving_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("answer"); // -1 no question expected, 0 no, 1 yes
        QTest::addColumn<bool>("stopFails");
        QTest::addColumn<QStringList>("stopped");
        QTest::addColumn<bool>("archived");
        QTest::newRow("idle, confirmed") << "idle" << 1 << false << QStringList{"a1"} << true;
        QTest::newRow("running, declined") << "running" << 0 << false << QStringList{} << false;
        // The question is accepted but the stop fails, so the session has to stay in the list and
        // the error has to show.
        QTest::newRow("waiting, stop cannot be written")
            << "waiting_permission" << 1 << true << QStringList{"a1"} << false;
        QTest::newRow("completed, no question")
            << "completed" << -1 << false << QStringList{} << true;
        QTest::newRow("errored, no question") << "errored" << -1 << false << QStringList{} << true;
    }

    void archiving()
    {
        QFETCH(QString, status);
        QFETCH(int, answer);
        QFETCH(bool, stopFails);
        QFETCH(QStringList, stopped);
        QFETCH(bool, archived);
        Fixture f;
        f.stopFails = stopFails;
        auto view = f.showSidebar();
        QVERIFY(view);
        f.fill();
        // The parser returns an optional that is unpacked unchecked, so each status in the table
        // must be a valid name.
        f.store.setSessionStatus("a1", *SessionStatuses::parse(status));
        QTRY_VERIFY(item(*view, "sessionRow:a1"));

        click(*view, item(*view, "sessionRow:a1"), Qt::RightButton);
        QVERIFY(choose(*view, "Archive Session"));
        const QString question("This session is still active. Archiving will stop it. Continue?");
        if (answer >= 0) {
#ifdef Q_OS_MACOS
            QCOMPARE(f.shell.questions.size(), 1);
            QCOMPARE(f.shell.questions[0].text, question);
            QVERIFY(f.store.getState()->sessions.all.contains("a1")); // nothing before the answer
            // The native question goes through the shell, so the fake one holds it until the test
            // answers.
            f.shell.answer(answer == 1);
#else
            // The app's own dialog, in its look, instead of the system's light message box.
            QVERIFY(f.shell.questions.isEmpty());
            QTRY_VERIFY(anywhere(*view, "confirmText") &&
                        anywhere(*view, "confirmText")->isVisible());
            QCOMPARE(text(anywhere(*view, "confirmText")), question);
            QVERIFY(f.store.getState()->sessions.all.contains("a1")); // nothing before the answer
            click(*view, anywhere(*view, answer == 1 ? "confirmAccept" : "confirmCancel"));
            // The dialog may be destroyed or only hidden once it closes, and either counts as
            // gone.
            QTRY_VERIFY(!anywhere(*view, "confirmText") ||
                        !anywhere(*view, "confirmText")->isVisible());
#endif
        } else {
            QVERIFY(f.shell.questions.isEmpty());
        }
        QCOMPARE(f.stopped, stopped);
        QCOMPARE(!f.store.getState()->sessions.all.contains("a1"), archived);
        QCOMPARE(text(item(*view, "sidebarError")).isEmpty(), !stopFails);
        // The archive's count rises only when the session really left the live list.
        QCOMPARE(f.store.getState()->archive.count, archived ? 1 : 0);
        QTRY_COMPARE(item(*view, "sessionRow:a1") == nullptr, archived);
        // The number appears only when something is archived; zero leaves the plain word.
        QCOMPARE(text(item(*view, "tabHistoryLabel")),
                 QString(archived ? "History (1)" : "History"));
        // a2 and a3 are still there, and archiving one session must not drop its project.
        QVERIFY(f.store.getState()->sessions.directoryOrder.contains("/w/alpha"));
    }

    void historyTab()
    {
        Fixture f;
        auto view = f.showSidebar();
        QVERIFY(view);
        f.fill();
        // Only the count is set, with no archived session behind it, which is enough for the
        // label.
        f.store.setArchivedSessionCount(3);
        QTRY_COMPARE(text(item(*view, "tabHistoryLabel")), QString("History (3)"));
        QVERIFY(!item(*view, "historySlot")->isVisible());
        click(*view, item(*view, "tabHistory"));
        QVERIFY(item(*view, "historySlot")->isVisible());
        QVERIFY(!item(*view, "sessionList")->isVisible());
        click(*view, item(*view, "tabActive"));
        QVERIFY(item(*view, "sessionList")->isVisible());
    }

    void countdownLineInDebugMode()
    {
        Fixture f;
        // The time source stays at 0 for the whole test, so the later change in the text comes
        // from the ticks and not from real time.
        f.clock.setNowFunction([] { return qint64(0); });
        auto view = f.showSidebar();
        QVERIFY(view);
        f.fill();
        f.store.setSessionStatus("a2", SessionStatus::Running);
        QTRY_VERIFY(item(*view, "countdown:a1"));
        // The line exists in the row but stays hidden until debug mode is on.
        QVERIFY(!item(*view, "countdown:a1")->isVisible());

        f.store.setDebugMode(true);
        QTRY_VERIFY(item(*view, "countdown:a1")->isVisible());
        QCOMPARE(text(item(*view, "countdown:a1")), QString("Grace: 5m"));
        QCOMPARE(text(item(*view, "countdown:a2")), QString("Active (no timer)"));
        QCOMPARE(item(*view, "countdown:a1")->property("color").value<QColor>(),
                 Theme::hue("blue-400"));

        // The clock moves without any change to the store: the line follows within a second.
        for (int i = 0; i < 30; ++i)
            f.clock.tick();
        // Minutes are rounded down, so a little under five minutes already reads 4m. The label
        // refreshes on its own schedule, hence the polling with a limit of 5 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(text(item(*view, "countdown:a1")), QString("Grace: 4m"), 5000);

        f.store.setDebugMode(false);
        QTRY_VERIFY(!item(*view, "countdown:a1")->isVisible());
    }
};

// Creates the GUI application that windows and the clipboard need. The generated .moc is included
// below because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
