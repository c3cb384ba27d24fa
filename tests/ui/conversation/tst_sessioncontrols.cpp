// The composer, the session's keys, the mode bar, the task strip, the model picker and the
// permission prompts, loaded as the views they are and driven with the mouse and keyboard. What
// reached the scripted fake sidecar and what the store holds afterwards are the outcomes.
#include "support/QuickItems.h"
#include "ui/common/AppServices.h"
#include "ui/conversation/ComposerController.h"
#include "ui/conversation/KeyFocus.h"
#include "ui/conversation/ModelPickerController.h"
#include "ui/conversation/PermissionPromptController.h"
#include "ui/conversation/PromptLinesModel.h"
#include "ui/conversation/SessionKeys.h"
#include "ui/conversation/TaskStripController.h"
#include "ui/sidecar/SidecarTestSupport.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"

#include <QAbstractItemModelTester>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <functional>
#include <memory>

// View tests build a Rig, which holds a store, the session commands and the app services over a
// scripted sidecar, and load a QML scene from a string into a real window. Keys and clicks go from
// that window through the views and their controllers to the store and the commands, which write
// JSON lines to the sidecar. Checks then look at both ends, the session in the store and the lines
// the sidecar read. Anything a view must find when it is created goes into the store before
// load(). Two list models are also tested without a view, by recording the signals they emit. The
// import makes the statically linked plugin known, so that scenes can import its module.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

// An upper bound only: the waits end as soon as their condition holds, so the long limit costs
// time just when a test fails.
constexpr int WaitMs = 20000;
// Compared byte for byte with what the sidecar read, so it must be written exactly as the client
// serializes it: compact, with no spaces.
const QByteArray Mark = R"({"type":"test:mark"})";
// The scenes spell this id out as "s1". Change both together, or the views point at a session that
// the store does not have.
const QString Sid = QStringLiteral("s1");

// The object names are what item(), click() and findChild() look up, so renaming one here breaks
// the tests that use it. SessionKeys sits outside the Column because it takes part in no layout.
const char* SessionScene = R"(
import QtQuick
import Orvan
Rectangle {
    width: 900; height: 760; color: Theme.bg
    Column {
        width: parent.width
        anchors.bottom: parent.bottom
        TaskStrip { objectName: "strip"; sessionId: "s1"; width: parent.width }
        PermissionPrompt { objectName: "prompt"; sessionId: "s1"; width: parent.width }
        Composer { objectName: "composer"; sessionId: "s1"; width: parent.width }
    }
    SessionKeys { objectName: "keys"; sessionId: "s1" }
}
)";

// Types ASCII text into the window's focus item (QTest types whole strings into widgets only).
void typeText(QWindow* window, const QString& text)
{
    // QChar::toLatin1() gives 0 for a character outside Latin-1, so such text would be typed
    // wrongly without any error. The caller must have focused the field first.
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Compact text, compared as a string. Keys keep the order in which they were added, as the
// expected {"requestId":"r1","allow":true} shows, so a message with the same fields in another
// order fails a comparison.
QString dump(const Json& json)
{
    return QString::fromStdString(json.dump());
}

QString dump(const Content& content)
{
    return dump(SessionRecords::contentToJson(content));
}

// The session must exist, since the pointer is followed unchecked. The name is spelled as
// PermissionModes::parse() reads it, so the data rows can use one spelling for both directions.
QString modeOf(const SessionPtr& session)
{
    return PermissionModes::name(session->permissionMode);
}

// The app side (store and commands) over the fake sidecar, and one view.
struct Rig {
    // Members are destroyed in reverse order. The commands keep a pointer to this client and to
    // the store, and the services point at the store and the commands, so each has to be declared
    // after what it points at.
    FakeSidecar fake{"pong\n"};
    AppStore store{nullptr};
    std::unique_ptr<SessionCommands> commands;
    std::unique_ptr<AppServices> services;
    // Holds scene.qml and removes it when the Rig goes, which is after the view has gone.
    QTemporaryDir dir;
    std::unique_ptr<QQuickView> view;

    // The session exists as soon as the Rig does, while the sidecar starts only in load(). Between
    // the two a test can add messages or a suggestion that the views should find on creation.
    Rig()
    {
        commands = std::make_unique<SessionCommands>(&fake.client(), &store);
        // Only the store and the commands are given; the other parts keep their defaults.
        services = std::make_unique<AppServices>(
            AppServices::Parts{.store = &store, .commands = commands.get()});
        AppStore::NewSession options;
        // The branch and the worktree flag are what modeBarAndBranch() looks for, and the model
        // below turns up in each message that composerEnter() expects.
        options.gitBranch = QStringLiteral("feature/composer");
        options.isWorktree = true;
        options.model = QStringLiteral("claude-opus-4-6");
        store.addSession(Sid, QStringLiteral("/tmp/project"), options);
    }

    // The scene's items use the services and the store, so they go first. Doing it here keeps that
    // true even if a member is later declared below the view.
    ~Rig() { view.reset(); }

    // Starts the sidecar, writes the scene to a file, loads it and waits for an active window. It
    // returns false at the first step that fails, so a test has to check the result before it
    // touches the view.
    bool load(const char* qml)
    {
        if (!fake.start())
            return false;
        const QString file = dir.filePath(QStringLiteral("scene.qml"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(qml) < 0)
            return false;
        // Closing flushes the buffered text to disk; the engine reads the file by its path and
        // could otherwise find it empty.
        f.close();
        view = std::make_unique<QQuickView>();
        // Lets "import Orvan" resolve to the module in the application's resources.
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // Must come before setSource(), which creates the scene's objects: they need the services
        // from their first moment.
        AppServices::attach(view->engine(), services.get());
        view->setSource(QUrl::fromLocalFile(file));
        // A local file is loaded within setSource(), so the status is already final here. Printing
        // the errors shows which QML line failed, where the false alone would not.
        if (view->status() != QQuickView::Ready) {
            qWarning() << view->errors();
            return false;
        }
        // SessionKeys is handed the window whose keys it handles. Scenes without an object named
        // "keys" skip this, as the model picker's does.
        if (auto* keys = view->rootObject()->findChild<SessionKeys*>(QStringLiteral("keys")))
            keys->setWindow(view.get());
        view->show();
        view->requestActivate();
        // An item has active focus only in an active window, so every later focus check and key
        // press depends on this wait.
        return QTest::qWaitForWindowActive(view.get());
    }

    // Gives null when no item has the name. Tests rely on that to show that something was not
    // created, such as "stepMarker_20" in taskStrip().
    QQuickItem* item(const QString& name) const
    {
        // From the window's content item, so popups (which live in the overlay) count too.
        return QuickItems::find(view->contentItem(), name);
    }

    // Returns false for an item that is absent or hidden, but says nothing about whether the click
    // had an effect. A button that ignores the click still gives true, which the "submit waits for
    // an answer" row uses.
    bool click(const QString& name)
    {
        // Positioners lay out when the frame is made: make one, so the item is where it shows.
        view->grabWindow();
        QQuickItem* target = item(name);
        if (!target || !target->isVisible())
            return false;
        // The click goes to the window at the item's centre, not to the item itself, so whatever
        // lies on top there receives it, as for a user.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QuickItems::centreOf(target));
        return true;
    }

    // Asks the store again at each call, so a QTRY check sees what changed between two tries. An
    // unknown id gives a null pointer.
    SessionPtr session() const { return store.getState()->sessions.all.value(Sid); }

    // The messages the fake has read besides the handshake, once all written so far arrived;
    // each without its "id".
    QList<Json> sent()
    {
        // The mark goes through the same client as the messages under test, and lines are read in
        // the order they were written, so a mark stands behind everything sent before it. If it
        // cannot be written, the list is empty.
        if (!fake.client().send(Json::parse(Mark.toStdString())))
            return {};
        (void)QTest::qWaitFor(
            [&] {
                // Polled while events are processed. A timeout is not reported here: the lines
                // that did arrive are returned, and the test's own comparison then shows what is
                // lacking.
                const QList<QByteArray> got = fake.received();
                return !got.isEmpty() && got.last() == Mark;
            },
            WaitMs);
        QList<Json> out;
        for (const QByteArray& line : fake.received()) {
            // Marks from earlier calls are skipped too. The handshake is recognized by its quoted
            // word anywhere in the line, so a message with a field whose whole value is "ping"
            // would be left out as well.
            if (line == Mark || line.contains("\"ping\""))
                continue;
            Json message = Json::parse(line.toStdString(), nullptr, false);
            message.erase("id");
            out.append(message);
        }
        return out;
    }

    // The sent messages of one type, as JSON text without their type and session.
    QStringList sentOf(const char* type)
    {
        // What remains is the payload alone, so an expected row reads like
        // {"permissionMode":"plan"}. The order of sending is kept, and repeated messages stay
        // repeated.
        QStringList out;
        for (Json message : sent()) {
            // A message without a type compares as an empty string and is passed over.
            if (message.value("type", "") != type)
                continue;
            message.erase("type");
            message.erase("sessionId");
            out << dump(message);
        }
        return out;
    }

    // Goes straight into the store, so the sidecar hears nothing. Called before load(), it makes a
    // session with history, whose composer shows other hints than that of an empty one.
    void addUserMessage(const QString& text)
    {
        Message m;
        m.role = MessageRole::User;
        m.content = SessionRecords::textContent(text);
        store.addMessage(Sid, m);
    }
};

QString inputText(Rig& rig)
{
    // The item is not checked for null, so the loaded scene must contain a composer.
    return rig.item(QStringLiteral("composerInput"))->property("text").toString();
}

// What a model tells its views while `change` runs, one line a signal: "insert 1-2",
// "remove 0-0", "move 3>0", "change 1 status kind", "reset".
QStringList signalsOf(QAbstractItemModel* model, const std::function<void()>& change)
{
    // The connections are direct, so the lines stand in the order in which the model emitted its
    // signals, and a test can compare a whole update as one list.
    QStringList out;
    // Turns the role numbers in dataChanged into names, so that an expected line can say "status"
    // and not depend on the enum's values.
    const QHash<int, QByteArray> names = model->roleNames();
    const QList<QMetaObject::Connection> connections{
        QObject::connect(model, &QAbstractItemModel::modelReset, [&] { out << "reset"; }),
        QObject::connect(model, &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex&, int first, int last) {
                             out << QStringLiteral("insert %1-%2").arg(first).arg(last);
                         }),
        QObject::connect(model, &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex&, int first, int last) {
                             out << QStringLiteral("remove %1-%2").arg(first).arg(last);
                         }),
        QObject::connect(model, &QAbstractItemModel::rowsMoved,
                         [&](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                             // The target is Qt's destination row, counted before the move: "move
                             // 3>0" takes row 3 to the front. Only the first moved row is written.
                             out << QStringLiteral("move %1>%2").arg(first).arg(to);
                         }),
        QObject::connect(
            model, &QAbstractItemModel::dataChanged,
            [&](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // By Qt's convention an empty role list means that every role may have changed,
                // which is written as "all".
                QStringList shown;
                for (int role : roles)
                    shown << QString::fromLatin1(names.value(role));
                if (shown.isEmpty())
                    shown << QStringLiteral("all");
                // A range is unfolded into a line for each row. One signal for rows 0 to 1 and two
                // signals for one row each therefore read the same, and tests do not depend on how
                // a model groups its changes.
                for (int row = from.row(); row <= to.row(); ++row)
                    out << QStringLiteral("change %1 %2").arg(row).arg(shown.join(' '));
            }),
    };
    change();
    // The lambdas hold references to this function's locals, and without a context object they
    // would stay connected for as long as the model lives. A later change would then write into
    // variables that are gone.
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
    return out;
}

// Tasks written "id:status" or "id:status:subject"; the subject is otherwise "Task {id}".
QList<TaskList::Task> tasksOf(const QString& text)
{
    // "1:completed" gives id 1, status completed and subject "Task 1"; "0:pending:Read" gives
    // subject "Read". Words are split at spaces, so a subject written here cannot contain one.
    QList<TaskList::Task> tasks;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(':');
        TaskList::Task task;
        task.id = parts[0];
        // value() gives an empty status when the word has no colon, where an index would be out of
        // range.
        task.status = parts.value(1);
        task.subject = parts.size() > 2 ? parts[2] : QStringLiteral("Task ") + parts[0];
        tasks << task;
    }
    return tasks;
}

QStringList shownTasks(const QAbstractItemModel& model)
{
    // Rows read like "Task 1:pending". The id is not shown, but a default subject contains it, so
    // a wrong task in a row is still noticed unless both were given the same subject.
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data(TaskListModel::SubjectRole).toString() + ':' +
                   model.index(row, 0).data(TaskListModel::StatusRole).toString();
    return out;
}

// Lines written "diff:" or "content:" and then split at "|"; a diff line starts with its marker.
// An empty text is no lines at all.
void setLines(PromptLinesModel& model, const QString& text)
{
    // Needed apart from the rest because splitting an empty string still gives one empty line,
    // which is a different state from no lines.
    if (text.isEmpty()) {
        model.clear();
        return;
    }
    // Only the first colon separates the form from the lines. Later ones belong to the text.
    const qsizetype colon = text.indexOf(':');
    // Empty parts are kept, so "content:a|||b" is four lines, the middle two blank.
    const QStringList lines = text.mid(colon + 1).split('|');
    if (text.left(colon) == "content") {
        model.setContent(lines);
        return;
    }
    QList<LineDiff::Line> diff;
    // "diff: a|-b|+c" gives context "a", removed "b" and added "c". Anything but a minus or a plus
    // counts as context, and its first character is dropped all the same, so a context line needs
    // its leading space.
    for (const QString& line : lines)
        diff << LineDiff::Line{line.startsWith('-')   ? LineDiff::Line::Removed
                               : line.startsWith('+') ? LineDiff::Line::Added
                                                      : LineDiff::Line::Context,
                               line.mid(1)};
    model.setDiff(diff);
}

QStringList shownLines(const QAbstractItemModel& model)
{
    // Includes the number, so a row that was kept but not renumbered differs from the same row in
    // a freshly filled model.
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row, 0);
        out << QStringLiteral("%1 %2 %3%4")
                   .arg(at.data(PromptLinesModel::NumberRole).toString(),
                        at.data(PromptLinesModel::KindRole).toString(),
                        at.data(PromptLinesModel::MarkerRole).toString(),
                        at.data(PromptLinesModel::TextRole).toString());
    }
    return out;
}
} // namespace

// QTest runs the private slots as tests and calls a slot ending in _data first to fill the table
// for its namesake. View tests build their own Rig for each row, so no row sees the session or the
// messages of another.
class TestSessionControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Keys typed into the composer, then what was sent and what stays in the input. Steps:
    // "text:..." types, "key:Return" / "key:Shift+Return" presses.
    void composerEnter_data()
    {
        // The column names must match those in QFETCH. "messages" holds the expected payloads as
        // sentOf() writes them, and "left" the exact text still in the input.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("left");

        // The outer spaces are dropped from the message, and the input is empty after sending.
        QTest::newRow("trimmed")
            << QStringList{"text:  fix the bug  ", "key:Return"}
            << QStringList{R"({"message":"fix the bug","model":"claude-opus-4-6"})"} << "";
        QTest::newRow("shift+enter breaks the line")
            << QStringList{"text:one", "key:Shift+Return", "text:two", "key:Return"}
            << QStringList{R"({"message":"one\ntwo","model":"claude-opus-4-6"})"} << "";
        // The text counts as empty once trimmed, so nothing goes out, yet the input keeps its
        // three spaces.
        QTest::newRow("spaces only send nothing and stay")
            << QStringList{"text:   ", "key:Return"} << QStringList{} << "   ";
        QTest::newRow("enter on empty sends nothing and breaks no line")
            << QStringList{"key:Return"} << QStringList{} << "";
    }

    void composerEnter()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, messages);
        QFETCH(QString, left);
        Rig rig;
        QVERIFY(rig.load(SessionScene));
        QQuickItem* input = rig.item(QStringLiteral("composerInput"));
        // A session without messages focuses its composer.
        QTRY_VERIFY(input->hasActiveFocus());
        QCOMPARE(input->property("placeholderText").toString(),
                 "What would you like Claude to do?");
        for (const QString& step : steps) {
            // mid(5) drops just the "text:" prefix and keeps leading spaces, which the rows about
            // trimming depend on.
            if (step.startsWith(QLatin1String("text:")))
                typeText(rig.view.get(), step.mid(5));
            else if (step == QLatin1String("key:Shift+Return"))
                QTest::keyClick(rig.view.get(), Qt::Key_Return, Qt::ShiftModifier);
            else
                QTest::keyClick(rig.view.get(), Qt::Key_Return);
        }
        QCOMPARE(rig.sentOf("session:send_message"), messages);
        QCOMPARE(inputText(rig), left);
        // A sent message also joins the session in the store, and an attempt that sends nothing
        // adds nothing there.
        QCOMPARE(rig.session()->messages.size(), messages.size());
    }

    void tabTakesTheSuggestion()
    {
        Rig rig;
        // With a message in it the session does not claim the keyboard for its composer, which is
        // why the input is focused by hand below.
        rig.addUserMessage(QStringLiteral("hello"));
        rig.store.setSessionSuggestion(Sid, QStringLiteral("Run the tests"));
        QVERIFY(rig.load(SessionScene));
        QQuickItem* input = rig.item(QStringLiteral("composerInput"));
        input->forceActiveFocus();
        // The suggestion is offered as the placeholder, so the input's text is still empty at this
        // point.
        QCOMPARE(input->property("placeholderText").toString(), "Run the tests");

        // Tab is used up by taking the suggestion. The focus check after it would fail if the key
        // also moved on to the next control.
        QTest::keyClick(rig.view.get(), Qt::Key_Tab);
        QCOMPARE(inputText(rig), "Run the tests");
        QVERIFY(input->hasActiveFocus());

        // With other text in the input Tab inserts nothing: "x" stays "x" and does not become
        // "xRun the tests".
        input->setProperty("text", QString());
        input->forceActiveFocus();
        typeText(rig.view.get(), QStringLiteral("x"));
        QCOMPARE(input->property("placeholderText").toString(), "Send a follow-up message...");
        QTest::keyClick(rig.view.get(), Qt::Key_Tab);
        QCOMPARE(inputText(rig), "x");

        // A running session takes no input and offers no suggestion.
        rig.store.setSessionStatus(Sid, SessionStatus::Running);
        QCOMPARE(input->property("placeholderText").toString(), "Waiting for response...");
        // The last Tab had nothing to take and may have moved the focus. Without this, Return
        // could miss the composer and the check that nothing was sent would prove little.
        input->forceActiveFocus();
        QTest::keyClick(rig.view.get(), Qt::Key_Return);
        QVERIFY(rig.sentOf("session:send_message").isEmpty());
        QCOMPARE(inputText(rig), "x");
    }

    // Switching to a session that has no messages yet hands it the keyboard, as a new one has.
    void emptySessionShownTakesTheKeyboard()
    {
        // The second session gets a message so that the composer does not take the keyboard when
        // the scene loads. Only the later switch to the empty session can then give it the focus.
        Rig rig;
        rig.store.addSession(QStringLiteral("s2"), QStringLiteral("/tmp/other"));
        Message earlier;
        earlier.role = MessageRole::User;
        earlier.content = SessionRecords::textContent("earlier");
        rig.store.addMessage(QStringLiteral("s2"), earlier);
        QVERIFY(rig.load(R"(
import QtQuick
import QtQuick.Controls.Basic
import Orvan
Rectangle {
    width: 900; height: 500; color: Theme.bg
    Button { objectName: "otherButton"; text: "x" }
    Composer { objectName: "composer"; sessionId: "s2"; width: parent.width; y: 200 }
}
)"));
        rig.item(QStringLiteral("otherButton"))->forceActiveFocus();
        // Confirms the starting point. If the input had the focus already, the last check would
        // pass without the switch doing anything.
        QVERIFY(!rig.item(QStringLiteral("composerInput"))->hasActiveFocus());
        // The same composer item is pointed at the other session, so this covers a change of
        // property and not the creation of a new composer.
        rig.item(QStringLiteral("composer"))->setProperty("sessionId", Sid);
        QTRY_VERIFY(rig.item(QStringLiteral("composerInput"))->hasActiveFocus());
    }

    void shiftTabCyclesTheMode()
    {
        Rig rig;
        QVERIFY(rig.load(SessionScene));
        // The session starts in "default", so three presses go once round the cycle and end where
        // they began.
        const QStringList expected{"plan", "auto-accept", "default"};
        for (const QString& mode : expected) {
            // Qt reports Shift+Tab as Key_Backtab with the Shift modifier; Key_Tab with Shift
            // would be a different event.
            QTest::keyClick(rig.view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(modeOf(rig.session()), mode);
        }
        // "auto-accept" is the app's own: the sidecar hears "default".
        QCOMPARE(rig.sentOf("session:set_permission_mode"),
                 (QStringList{R"({"permissionMode":"plan"})", R"({"permissionMode":"default"})",
                              R"({"permissionMode":"default"})"}));
        // The focus stays in the composer.
        QVERIFY(rig.item(QStringLiteral("composerInput"))->hasActiveFocus());
    }

    void escapeInterruptsOnlyAWorkingSession_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("interrupts");
        QTest::newRow("idle") << "idle" << false << false;
        QTest::newRow("running") << "running" << false << true;
        // The waiting row also queues a request, so the prompt is on screen in place of the
        // composer. Escape has to work without the composer being shown.
        QTest::newRow("waiting for an answer") << "waiting_permission" << true << true;
        QTest::newRow("completed") << "completed" << false << false;
    }

    void escapeInterruptsOnlyAWorkingSession()
    {
        QFETCH(QString, status);
        QFETCH(bool, queued);
        QFETCH(bool, interrupts);
        Rig rig;
        QVERIFY(rig.load(SessionScene));
        // The parsed optional is used unchecked, so a status in the table must be a name that
        // SessionStatuses::parse() knows.
        rig.store.setSessionStatus(Sid, *SessionStatuses::parse(status));
        if (queued)
            rig.store.pushPermissionRequest(Sid, {"r1", "Bash", Json{{"command", "ls"}}});
        QTest::keyClick(rig.view.get(), Qt::Key_Escape);
        QCOMPARE(rig.sentOf("session:interrupt").size(), interrupts ? 1 : 0);
        if (interrupts) {
            // The notice need not be there when the key event returns, so it is waited for before
            // last() is called, which needs a list that is not empty.
            QTRY_VERIFY(!rig.session()->messages.isEmpty());
            QCOMPARE(dump(rig.session()->messages.last()->content),
                     R"([{"type":"text","text":"Session interrupted by user"}])");
        }
    }

    // Escape and Shift+Tab belong to the session only when nothing else takes them: an open menu
    // or dialog, or another field being edited (a rename cancels with Escape).
    void keysLeaveOthersAlone_data()
    {
        QTest::addColumn<QString>("focus");   // what has the keyboard
        QTest::addColumn<bool>("popup");      // a menu is open
        QTest::addColumn<bool>("interrupts"); // Escape interrupts the running session
        QTest::addColumn<bool>("cyclesMode"); // Shift+Tab changes its mode
        QTest::newRow("the composer") << "composerInput" << false << true << true;
        QTest::newRow("a button") << "otherButton" << false << true << true;
        // A text field being edited keeps Escape for itself, but Shift+Tab still changes the mode,
        // so the two keys follow different rules.
        QTest::newRow("another field") << "otherField" << false << false << true;
        QTest::newRow("a menu is open") << "composerInput" << true << false << false;
    }

    void keysLeaveOthersAlone()
    {
        QFETCH(QString, focus);
        QFETCH(bool, popup);
        QFETCH(bool, interrupts);
        QFETCH(bool, cyclesMode);
        Rig rig;
        QVERIFY(rig.load(R"(
import QtQuick
import QtQuick.Controls.Basic
import Orvan
Rectangle {
    width: 900; height: 700; color: Theme.bg
    TextField { objectName: "otherField"; width: 200 }
    Button { objectName: "otherButton"; y: 60; text: "x" }
    Popup { objectName: "menu"; y: 100; width: 100; height: 100; focus: true }
    Composer { objectName: "composer"; sessionId: "s1"; width: parent.width; y: 400 }
    SessionKeys { objectName: "keys"; sessionId: "s1" }
}
)"));
        // The session must be running, since Escape would not interrupt an idle one and the rows
        // could not be told apart.
        rig.store.setSessionStatus(Sid, SessionStatus::Running);
        rig.item(focus)->forceActiveFocus();
        QTRY_VERIFY(rig.item(focus)->hasActiveFocus());
        if (popup) {
            // A Popup is not a visual item, so item() cannot find it and the object tree is
            // searched instead.
            QObject* menu = rig.view->rootObject()->findChild<QObject*>("menu");
            QMetaObject::invokeMethod(menu, "open");
            // "opened" turns true only when the menu is fully open, so the key is not sent halfway
            // through its opening.
            QTRY_VERIFY(menu->property("opened").toBool());
        }
        QTest::keyClick(rig.view.get(), Qt::Key_Escape);
        QCOMPARE(rig.sentOf("session:interrupt").size(), interrupts ? 1 : 0);
        if (popup) // Escape closed the menu; the next one is the session's
            QTRY_VERIFY(
                !rig.view->rootObject()->findChild<QObject*>("menu")->property("opened").toBool());
        // The Escape above closed the menu. It is opened again so that Shift+Tab also meets an
        // open one.
        if (popup)
            QMetaObject::invokeMethod(rig.view->rootObject()->findChild<QObject*>("menu"), "open");
        QTest::keyClick(rig.view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(modeOf(rig.session()), cyclesMode ? QString("plan") : QString("default"));
        if (!popup)
            QVERIFY(rig.item(focus)->hasActiveFocus()); // the mode changed, the focus stayed
    }

    // A command that could not reach the sidecar says why where it was given, and a prompt's
    // answer that could not be written says so in the prompt, which stays to be answered again.
    void failuresAreShown()
    {
        Rig rig;
        QVERIFY(rig.load(SessionScene));
        // Has to be set before the sidecar is killed, because the warning comes as a result. QTest
        // also fails the test if the expected message never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*sidecar closed.*"));
        QVERIFY(rig.fake.killAndReap());
        QVERIFY(rig.click(QStringLiteral("composerInput")));
        typeText(rig.view.get(), "hello");
        QTest::keyClick(rig.view.get(), Qt::Key_Return);
        // The reason is kept on the session itself, where the view of that session can show it.
        QTRY_COMPARE(rig.session()->actionError, std::optional<QString>("Sidecar not started"));
        QCOMPARE(rig.session()->messages.size(), 1); // the message stays in the conversation

        // The request is put into the store directly, so a prompt can be shown although no sidecar
        // is left to ask for one.
        rig.store.setSessionStatus(Sid, SessionStatus::WaitingPermission);
        rig.store.pushPermissionRequest(Sid, {"r1", "Bash", Json{{"command", "ls"}}});
        QVERIFY(rig.click(QStringLiteral("allowButton")));
        QTRY_COMPARE(rig.item(QStringLiteral("promptError"))->property("text").toString(),
                     QString("Sidecar not started"));
        QVERIFY(rig.item(QStringLiteral("promptError"))->isVisible());
        // An answer that was not written leaves the request in the queue, and with it the prompt.
        // Removing it first would lose the question without an answer.
        QCOMPARE(rig.session()->permissionRequests.size(), 1);
    }

    void modeBarAndBranch()
    {
        Rig rig;
        QVERIFY(rig.load(SessionScene));
        // The buttons are named after the mode, "modeButton_" followed by the name that modeOf()
        // returns.
        QVERIFY(rig.click(QStringLiteral("modeButton_auto-accept")));
        QCOMPARE(modeOf(rig.session()), "auto-accept");
        // The current mode's button sets it again.
        QVERIFY(rig.click(QStringLiteral("modeButton_auto-accept")));
        QVERIFY(rig.click(QStringLiteral("modeButton_plan")));
        QCOMPARE(modeOf(rig.session()), "plan");
        // Three clicks give three messages. The repeated click is sent again and not dropped as no
        // change, and "auto-accept" goes out as "default" both times.
        QCOMPARE(rig.sentOf("session:set_permission_mode"),
                 (QStringList{R"({"permissionMode":"default"})", R"({"permissionMode":"default"})",
                              R"({"permissionMode":"plan"})"}));
        QCOMPARE(rig.item(QStringLiteral("branchName"))->property("text").toString(),
                 "feature/composer");
        QVERIFY(rig.item(QStringLiteral("worktreeBadge"))->isVisible());
    }

    // A request, the user's steps in its prompt, and the answer that reaches the sidecar.
    // Steps: "click:NAME", "type:NAME:TEXT" (click into the field, type), "enter:NAME".
    void promptOutcomes_data()
    {
        // "answer" is the payload without its request id, which the test checks apart. The modes
        // are the session's in the store before and after the answer.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("modeBefore");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("modeAfter");

        const QString edit = R"({"file_path":"/p/a.txt","old_string":"A\nB","new_string":"A\nX"})";
        const QString write = R"({"file_path":"/p/n.txt","content":"x\ny\n"})";
        const QString one =
            R"({"questions":[{"question":"Which?","options":[{"label":"A"},{"label":"B","description":"the second"}]}]})";
        // The first question takes one answer and the second takes several, so one prompt covers
        // both kinds and the moves between them.
        const QString two =
            R"({"questions":[{"question":"First?","header":"One","options":[{"label":"A"},{"label":"B"}]},{"question":"Then?","multiSelect":true,"options":[{"label":"C"},{"label":"D"}]}]})";

        QTest::newRow("generic allow")
            << "Bash"
            << R"({"command":"ls"})"
            << "default" << QStringList{"click:allowButton"} << R"({"allow":true})"
            << "default";
        QTest::newRow("generic deny") << "mcp__ide__getDiagnostics"
                                      << R"({"uri":"x"})"
                                      << "default" << QStringList{"click:denyButton"}
                                      << R"({"allow":false,"denyMessage":"Denied by user"})"
                                      << "default";
        QTest::newRow("edit approve with feedback")
            << "Edit" << edit << "default"
            << QStringList{"type:feedbackField:looks good", "click:approveButton"}
            << R"({"allow":true,"feedback":"looks good"})"
            << "default";
        // Enter in the field does the same as the approve button. The feedback goes out as typed,
        // with its spaces, whereas the text asking for a plan change is trimmed.
        QTest::newRow("edit enter in feedback approves")
            << "Edit" << edit << "default"
            << QStringList{"type:feedbackField: ok ", "enter:feedbackField"}
            << R"({"allow":true,"feedback":" ok "})"
            << "default";
        QTest::newRow("edit approve all")
            << "Edit" << edit << "default" << QStringList{"click:approveAllButton"}
            << R"({"allow":true,"autoApproveEdits":true})"
            << "default";
        // The typed text is sent twice, as the reason for the denial and as feedback. Without text
        // the reason falls back to "Denied by user" and there is no feedback field.
        QTest::newRow("edit deny with feedback")
            << "Edit" << edit << "default"
            << QStringList{"type:feedbackField:use tabs", "click:denyButton"}
            << R"({"allow":false,"denyMessage":"use tabs","feedback":"use tabs"})"
            << "default";
        QTest::newRow("edit deny") << "Edit" << edit << "default" << QStringList{"click:denyButton"}
                                   << R"({"allow":false,"denyMessage":"Denied by user"})"
                                   << "default";
        // Enter in the empty field approves, and the answer leaves the feedback out and does not
        // send an empty string.
        QTest::newRow("write allow") << "Write" << write << "default"
                                     << QStringList{"enter:feedbackField"} << R"({"allow":true})"
                                     << "default";
        QTest::newRow("write deny with feedback")
            << "Write" << write << "default"
            << QStringList{"type:feedbackField:no", "click:denyButton"}
            << R"({"allow":false,"denyMessage":"no","feedback":"no"})"
            << "default";
        // The first option both clears the context and accepts later edits, so the session leaves
        // plan mode for "auto-accept". The second only clears the context and ends in "default".
        QTest::newRow("plan option 1")
            << "ExitPlanMode"
            << "{}"
            << "plan" << QStringList{"click:planOption_1"}
            << R"({"allow":true,"autoApproveEdits":true,"clearContext":true})"
            << "auto-accept";
        QTest::newRow("plan option 2") << "ExitPlanMode"
                                       << "{}"
                                       << "plan" << QStringList{"click:planOption_2"}
                                       << R"({"allow":true,"clearContext":true})"
                                       << "default";
        QTest::newRow("plan option 4 in manual mode")
            << "ExitPlanMode"
            << "{}"
            << "default" << QStringList{"click:planOption_4"} << R"({"allow":true})"
            << "default";
        // Enter and the send button both do nothing while the field is empty. Had either sent an
        // answer, the test would find a different payload or more than the one it allows.
        QTest::newRow("plan change by enter, trimmed")
            << "ExitPlanMode"
            << "{}"
            << "plan"
            << QStringList{"enter:changeField", "click:sendButton",
                           "type:changeField:  fewer steps  ", "enter:changeField"}
            << R"({"allow":false,"denyMessage":"fewer steps"})"
            << "plan";
        QTest::newRow("plan change by send")
            << "ExitPlanMode"
            << "{}"
            << "plan" << QStringList{"type:changeField:smaller", "click:sendButton"}
            << R"({"allow":false,"denyMessage":"smaller"})"
            << "plan";
        // The first submit is clicked with nothing chosen and must send nothing. Option names are
        // counted from 0, question first, so option_0_1 is "B".
        QTest::newRow("question: submit waits for an answer")
            << "AskUserQuestion" << one << "default"
            << QStringList{"click:submitButton", "click:option_0_1", "click:submitButton"}
            << R"({"allow":true,"answers":{"Which?":"B"}})"
            << "default";
        // The question takes one answer, so picking "A" afterwards replaces the typed text and
        // does not add to it.
        QTest::newRow("question: typed Other, then an option")
            << "AskUserQuestion" << one << "default"
            << QStringList{"type:otherInput_0:mine", "click:option_0_0", "click:submitButton"}
            << R"({"allow":true,"answers":{"Which?":"A"}})"
            << "default";
        QTest::newRow("question: Other typed")
            << "AskUserQuestion" << one << "default"
            << QStringList{"type:otherInput_0:  my own  ", "click:submitButton"}
            << R"({"allow":true,"answers":{"Which?":"my own"}})"
            << "default";
        QTest::newRow("question: skip")
            << "AskUserQuestion" << one << "default" << QStringList{"click:skipButton"}
            << R"({"allow":false,"denyMessage":"Skipped by user"})"
            << "default";
        QTest::newRow("no questions: submit answers nothing")
            << "AskUserQuestion"
            << "{}"
            << "default" << QStringList{"click:submitButton"} << R"({"allow":true,"answers":{}})"
            << "default";
        // The first click on next comes before an answer and must stay put, or option_0_1 would
        // not be there to click. On the second question the choices are D, the typed E and C, and
        // the answer "D, E, C" keeps the order in which they were made, not that of the options.
        QTest::newRow("two questions, next, several answers")
            << "AskUserQuestion" << two << "default"
            << QStringList{"click:nextButton",  "click:option_0_1",    "click:nextButton",
                           "click:option_1_1",  "type:otherInput_1:E", "click:option_1_0",
                           "click:submitButton"}
            << R"({"allow":true,"answers":{"First?":"B","Then?":"D, E, C"}})"
            << "default";
        // A tab opens the second question although the first has no answer yet, which the next
        // button refuses. Each choice survives leaving its question, so both are in the final
        // answer.
        QTest::newRow("two questions, tabs and previous")
            << "AskUserQuestion" << two << "default"
            << QStringList{"click:questionTab_1", "click:option_1_0",    "click:previousButton",
                           "click:option_0_0",    "click:questionTab_1", "click:submitButton"}
            << R"({"allow":true,"answers":{"First?":"A","Then?":"C"}})"
            << "default";
        QTest::newRow("two questions, cancel")
            << "AskUserQuestion" << two << "default" << QStringList{"click:cancelButton"}
            << R"({"allow":false,"denyMessage":"Skipped by user"})"
            << "default";
    }

    void promptOutcomes()
    {
        QFETCH(QString, tool);
        QFETCH(QString, input);
        QFETCH(QString, modeBefore);
        QFETCH(QStringList, steps);
        QFETCH(QString, answer);
        QFETCH(QString, modeAfter);
        Rig rig;
        QVERIFY(rig.load(SessionScene));
        auto* prompt = rig.view->rootObject()->findChild<PermissionPromptController*>();
        QVERIFY(prompt);
        // The tester checks the model at every signal while the steps run, so an inconsistent
        // change of the options fails the test where it happens.
        QAbstractItemModelTester optionsTester(
            prompt->options(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        rig.store.setPermissionMode(Sid, *PermissionModes::parse(modeBefore));
        rig.store.setSessionStatus(Sid, SessionStatus::WaitingPermission);
        rig.store.pushPermissionRequest(Sid, {"req-1", tool, Json::parse(input.toStdString())});
        // Prompt and composer trade places as soon as the store has a request. There is no wait,
        // so the views must follow the store at once.
        QVERIFY(rig.item(QStringLiteral("prompt"))->isVisible());
        QVERIFY(!rig.item(QStringLiteral("composer"))->isVisible());
        for (const QString& step : steps) {
            // The second part is the item's name. Text to type may hold colons itself, so the
            // remaining parts are joined with them again.
            const QStringList parts = step.split(QLatin1Char(':'));
            // Every kind of step begins with a click, so "type" and "enter" have the focus in
            // their field before any key is sent.
            QVERIFY2(rig.click(parts[1]), qPrintable("no " + parts[1]));
            if (parts[0] == QLatin1String("type"))
                typeText(rig.view.get(), parts.mid(2).join(QLatin1Char(':')));
            else if (parts[0] == QLatin1String("enter"))
                QTest::keyClick(rig.view.get(), Qt::Key_Return);
        }
        // The request leaves the queue only once its answer has been written, so an empty queue
        // shows that the sidecar was reached.
        QTRY_VERIFY_WITH_TIMEOUT(rig.session()->permissionRequests.isEmpty(), WaitMs);
        const QStringList sent = rig.sentOf("session:permission_response");
        QCOMPARE(sent.size(), 1);
        Json got = Json::parse(sent.first().toStdString());
        // Checked here once for all rows and then removed, so the table need not repeat it.
        QCOMPARE(got.value("requestId", ""), "req-1");
        got.erase("requestId");
        QCOMPARE(dump(got), answer);
        QCOMPARE(modeOf(rig.session()), modeAfter);
        QVERIFY(!rig.item(QStringLiteral("prompt"))->isVisible());
    }

    void everyRequestStartsAfresh()
    {
        Rig rig;
        QVERIFY(rig.load(SessionScene));
        const Json edit = Json::parse(R"({"file_path":"/p/a","old_string":"a","new_string":"b"})");
        // All three wait in one queue, and the prompt shows the one at its front.
        for (const char* id : {"r1", "r2", "r3"})
            rig.store.pushPermissionRequest(Sid, {id, "Edit", edit});
        QQuickItem* banner = rig.item(QStringLiteral("pendingBanner"));
        QVERIFY(banner->isVisible());
        // The count includes the request on screen: three are queued, so it says 3 and not 2.
        QCOMPARE(rig.view->rootObject()
                     ->findChild<PermissionPromptController*>()
                     ->property("bannerText")
                     .toString(),
                 "3 permission requests pending");
        // No prompt takes the focus.
        QVERIFY(!rig.item(QStringLiteral("feedbackField"))->hasActiveFocus());

        QVERIFY(rig.click(QStringLiteral("feedbackField")));
        typeText(rig.view.get(), QStringLiteral("first"));
        QVERIFY(rig.click(QStringLiteral("approveButton")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.session()->permissionRequests.size(), 2, WaitMs);
        // The second request uses the same field as the first, so the text has to be cleared when
        // the front of the queue changes, or "first" would go out with r2 as well.
        QCOMPARE(rig.item(QStringLiteral("feedbackField"))->property("text").toString(), "");
        QVERIFY(rig.click(QStringLiteral("approveButton")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.session()->permissionRequests.size(), 1, WaitMs);
        // One request is left and it is the one on screen, so there is nothing more to announce.
        QVERIFY(!banner->isVisible());

        // Typed text does not follow the prompt to another session's request either.
        QVERIFY(rig.click(QStringLiteral("feedbackField")));
        typeText(rig.view.get(), QStringLiteral("draft"));
        rig.store.addSession(QStringLiteral("s2"), QStringLiteral("/tmp/other"));
        // Its id is "r3" too, like the one still open in the first session. A field that was
        // cleared only when the request id changes would keep "draft" here.
        rig.store.pushPermissionRequest(QStringLiteral("s2"), {"r3", "Edit", edit});
        rig.item(QStringLiteral("prompt"))->setProperty("sessionId", QStringLiteral("s2"));
        QCOMPARE(rig.item(QStringLiteral("feedbackField"))->property("text").toString(), "");

        // r3 was never answered, so only two responses exist, and the second carries no feedback.
        QCOMPARE(rig.sentOf("session:permission_response"),
                 (QStringList{R"({"requestId":"r1","allow":true,"feedback":"first"})",
                              R"({"requestId":"r2","allow":true})"}));
    }

    void editAndWriteLines()
    {
        Rig rig;
        QVERIFY(rig.load(SessionScene));
        auto* prompt = rig.view->rootObject()->findChild<PermissionPromptController*>();
        // Only the middle line differs, so B is shown as removed and X as added, between the
        // unchanged A and C.
        rig.store.pushPermissionRequest(
            Sid,
            {"r1", "Edit",
             Json::parse(
                 R"({"file_path":"/p/a","old_string":"A\nB\nC","new_string":"A\nX\nC","replace_all":true})")});
        QVERIFY(rig.item(QStringLiteral("replaceAllChip"))->isVisible());
        QAbstractItemModel* lines = prompt->lines();
        QAbstractItemModelTester diffTester(lines,
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList shown;
        for (int row = 0; row < lines->rowCount(); ++row)
            shown << lines->index(row, 0).data(PromptLinesModel::MarkerRole).toString() +
                         lines->index(row, 0).data(PromptLinesModel::TextRole).toString();
        QCOMPARE(shown, (QStringList{" A", "-B", "+X", " C"}));

        // Takes the request off the queue without answering it, which brings the next one pushed
        // to the front.
        rig.store.shiftPermissionRequest(Sid, QStringLiteral("r1"));
        rig.store.pushPermissionRequest(
            Sid, {"r2", "Write", Json::parse(R"({"file_path":"/p/n","content":"x\ny\n"})")});
        // The text "x\ny\n" is split at its line ends into "x", "y" and an empty last line, which
        // counts as the third.
        QCOMPARE(rig.item(QStringLiteral("promptNote"))->property("text").toString(), "3 lines");
        QAbstractItemModelTester contentTester(
            prompt->lines(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(prompt->lines()->rowCount(), 3);
        // The blank line holds a no-break space where an empty string might be expected, so code
        // that reads this role must not test for empty text.
        QCOMPARE(prompt->lines()->index(2, 0).data(PromptLinesModel::TextRole).toString(),
                 QString(QChar(0x00A0)));
    }

    void taskStrip()
    {
        Rig rig;
        Message m;
        m.role = MessageRole::Assistant;
        Json content = Json::array();
        // None of the creations has a result yet, so the tasks go by their position: the updates
        // below reach the first and the second by the ids "1" and "2".
        for (int i = 1; i <= 25; ++i) {
            Json input = {{"subject", QStringLiteral("Task %1").arg(i).toStdString()},
                          {"activeForm", QStringLiteral("Doing %1").arg(i).toStdString()}};
            content.push_back({{"type", "tool_use"},
                               {"toolUseId", QStringLiteral("c%1").arg(i).toStdString()},
                               {"toolName", "TaskCreate"},
                               {"toolInput", input}});
        }
        content.push_back({{"type", "tool_use"},
                           {"toolUseId", "u1"},
                           {"toolName", "TaskUpdate"},
                           {"toolInput", {{"taskId", "1"}, {"status", "completed"}}}});
        content.push_back({{"type", "tool_use"},
                           {"toolUseId", "u2"},
                           {"toolName", "TaskUpdate"},
                           {"toolInput", {{"taskId", "2"}, {"status", "in_progress"}}}});
        m.content = SessionRecords::contentFromJson(std::move(content));
        // Added before the scene loads, so the strip has to build its list from a conversation
        // that is already there.
        rig.store.addMessage(Sid, m);
        QVERIFY(rig.load(SessionScene));
        auto* strip = rig.view->rootObject()->findChild<TaskStripController*>();
        QVERIFY(strip);
        QAbstractItemModelTester markersTester(
            strip->markers(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester tasksTester(
            strip->tasks(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        QVERIFY(rig.item(QStringLiteral("strip"))->isVisible());
        // The task in progress is the second, and its active form is shown in place of its
        // subject.
        QCOMPARE(rig.item(QStringLiteral("taskStatus"))->property("text").toString(),
                 "Step 2: Doing 2");
        QCOMPARE(rig.item(QStringLiteral("taskCount"))->property("text").toString(), "1/25");
        // Markers are counted from 0 and end at 19, so 20 are shown and the other 5 of the 25
        // appear as "+5".
        QVERIFY(rig.item(QStringLiteral("stepMarker_19")));
        QVERIFY(!rig.item(QStringLiteral("stepMarker_20")));
        QCOMPARE(rig.item(QStringLiteral("taskOverflow"))->property("text").toString(), "+5");

        QVERIFY(rig.click(QStringLiteral("taskStatus")));
        auto* dialog = rig.view->rootObject()->findChild<QObject*>(QStringLiteral("taskDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), "Tasks (1/25)");

        // The dialog follows the list while it is open.
        Message update;
        update.role = MessageRole::Assistant;
        update.content = SessionRecords::contentFromJson(
            Json::array({{{"type", "tool_use"},
                          {"toolUseId", "u3"},
                          {"toolName", "TaskUpdate"},
                          {"toolInput", {{"taskId", "3"}, {"status", "deleted"}}}}}));
        rig.store.addMessage(Sid, update);
        // A deleted task leaves the total but not the number done: 25 becomes 24 with one still
        // completed. The overflow follows, 24 less 20 markers being 4.
        QCOMPARE(dialog->property("title").toString(), "Tasks (1/24)");
        QCOMPARE(rig.item(QStringLiteral("taskOverflow"))->property("text").toString(), "+4");

        // Streamed text leaves the list alone; a result that names a task's id is taken in, so
        // the update of task "1" no longer finds it.
        rig.store.appendTextDelta(Sid, QStringLiteral("stream-1"), QStringLiteral("Working"));
        // Deltas are buffered, so without the flush the text might not have reached the
        // conversation and the check after it would show nothing.
        rig.store.flushStreamingBuffer(QStringLiteral("stream-1"));
        QCOMPARE(dialog->property("title").toString(), "Tasks (1/24)");
        Message result;
        result.role = MessageRole::User;
        // The tool use id "c1" ties this result to the first creation. That task becomes "T-1",
        // the earlier completion of "1" matches nothing any more, and the count of finished tasks
        // falls from 1 to 0.
        result.content = SessionRecords::contentFromJson(Json::array({{{"type", "tool_result"},
                                                                       {"toolUseId", "c1"},
                                                                       {"text", R"({"id":"T-1"})"},
                                                                       {"isError", false}}}));
        rig.store.addMessage(Sid, result);
        QCOMPARE(dialog->property("title").toString(), "Tasks (0/24)");
    }

    // A new list keeps the rows of the tasks it keeps, by id, and redraws only what changed.
    void taskRowsFollowTheList_data()
    {
        // A limit of 0 shows every task; any other value is the number of rows shown. "told" is
        // what signalsOf() must record, in order.
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("statuses change") << 0 << "1:pending 2:pending 3:pending"
                                         << "1:completed 2:in_progress 3:pending"
                                         << QStringList{"change 0 status", "change 1 status"};
        // The ids are the same before and after, so a task whose subject went from "Fix" to "Test"
        // keeps its row and only the subject is redrawn.
        QTest::newRow("a to-do list rewritten in place")
            << 0 << "0:pending:Read 1:pending:Fix"
            << "0:completed:Read 1:pending:Test"
            << QStringList{"change 0 status", "change 1 subject"};
        QTest::newRow("the same list") << 0 << "1:pending 2:pending"
                                       << "1:pending 2:pending" << QStringList{};
        QTest::newRow("a task created") << 0 << "1:pending"
                                        << "1:pending 2:pending" << QStringList{"insert 1-1"};
        QTest::newRow("a task deleted") << 0 << "1:pending 2:pending 3:pending"
                                        << "1:pending 3:pending" << QStringList{"remove 1-1"};
        // Rows are matched by id alone. A task that gets another id counts as a new one, so its
        // row is removed and a new one inserted at the same place.
        QTest::newRow("a task takes the id its result names")
            << 0 << "1:pending 2:pending"
            << "T-1:pending 2:pending" << QStringList{"remove 0-0", "insert 0-0"};
        // With two rows the list first shows 1 and 2. Once 2 is gone, 3 moves up into the limit
        // and is inserted as a new row, since it had none before.
        QTest::newRow("a deletion brings the next task under the limit")
            << 2 << "1:pending 2:pending 3:pending"
            << "1:pending 3:pending" << QStringList{"remove 1-1", "insert 1-1"};
    }

    void taskRowsFollowTheList()
    {
        QFETCH(int, limit);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, told);
        TaskListModel model(limit);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setTasks(tasksOf(before));
        // The first setTasks() ran before any signal was recorded, so only the change from one
        // list to the other is compared.
        QCOMPARE(signalsOf(&model, [&] { model.setTasks(tasksOf(after)); }), told);
        // A model that was given only the second list shows what the rows must be. This catches an
        // update that sends the right signals but leaves the wrong contents.
        TaskListModel fresh(limit);
        fresh.setTasks(tasksOf(after));
        QCOMPARE(shownTasks(model), shownTasks(fresh));
    }

    // Lines keep their rows by kind and text; a line that moves redraws its number only.
    void promptLinesFollowTheirText_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("the first lines") << ""
                                         << "diff: a|-b|+c" << QStringList{"insert 0-2"};
        QTest::newRow("the same lines") << "diff: a|-b|+c"
                                        << "diff: a|-b|+c" << QStringList{};
        // The new line takes row 1, so b and c move to rows 2 and 3 and need new numbers. Their
        // text is not redrawn.
        QTest::newRow("a line added above others")
            << "content:a|b|c"
            << "content:a|x|b|c" << QStringList{"insert 1-1", "change 2 number", "change 3 number"};
        QTest::newRow("a line removed")
            << "content:a|b|c"
            << "content:a|c" << QStringList{"remove 1-1", "change 1 number"};
        // Of two equal blank lines the first keeps its row and the second is removed, at row 2.
        // The last line then goes from number 4 to 3.
        QTest::newRow("equal blank lines keep their order")
            << "content:a|||b"
            << "content:a||b" << QStringList{"remove 2-2", "change 2 number"};
        // A context line and a removed line with the same text are not the same line, so the row
        // is replaced and not changed in place.
        QTest::newRow("a kept line becomes a removed one")
            << "diff: a| b"
            << "diff:-a| b" << QStringList{"remove 0-0", "insert 0-0"};
        // An added line and a content line with the same text do match, so the rows stay and only
        // their kind is redrawn.
        QTest::newRow("added lines become content")
            << "diff:+a|+b"
            << "content:a|b" << QStringList{"change 0 kind", "change 1 kind"};
        // Neighbouring rows go in one signal, "remove 0-1", and the model reports no reset.
        QTest::newRow("cleared") << "content:a|b"
                                 << "" << QStringList{"remove 0-1"};
    }

    void promptLinesFollowTheirText()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, told);
        PromptLinesModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        setLines(model, before);
        // Emptying the lines goes through clear() inside setLines(), so that path is recorded in
        // the same way as the others.
        QCOMPARE(signalsOf(&model, [&] { setLines(model, after); }), told);
        PromptLinesModel fresh;
        setLines(fresh, after);
        QCOMPARE(shownLines(model), shownLines(fresh));
    }

    void modelPicker()
    {
        Rig rig;
        // The picker's value is bound to "current", while a pick is only stored in "chosen".
        // Picking therefore leaves the label alone, and the test can change the two independently.
        QVERIFY(rig.load(R"(
import QtQuick
import Orvan
Rectangle {
    width: 400; height: 400; color: Theme.bg
    property string chosen
    property string current: "claude-opus-4-6"
    ModelPicker { objectName: "picker"; x: 20; y: 20; size: "sm"; value: parent.current
                  onPicked: function (id) { parent.chosen = id } }
    Rectangle { objectName: "elsewhere"; x: 300; y: 300; width: 50; height: 50 }
}
)"));
        QObject* root = rig.view->rootObject();
        QQuickItem* label = rig.item(QStringLiteral("modelPickerLabel"));
        auto* menu = root->findChild<QObject*>(QStringLiteral("modelPickerMenu"));
        QCOMPARE(label->property("text").toString(), "Opus 4.6");

        QVERIFY(rig.click(QStringLiteral("modelPickerButton")));
        QTRY_VERIFY(menu->property("opened").toBool());
        QVERIFY(rig.item(QStringLiteral("modelOption_claude-haiku-4-5-20251001")));
        QVERIFY(!rig.item(QStringLiteral("modelOption_claude-opus-4-5-20251101")));
        QVERIFY(rig.click(QStringLiteral("modelOption_claude-haiku-4-5-20251001")));
        QCOMPARE(root->property("chosen").toString(), "claude-haiku-4-5-20251001");
        // "visible" turns false only when the closing has finished, while "opened" already does so
        // when it begins. Waiting for it keeps the next click from meeting a menu that is half
        // closed.
        QTRY_VERIFY(!menu->property("visible").toBool());

        // The button toggles; Escape and an outside click close without a choice.
        root->setProperty("chosen", QString());
        QVERIFY(rig.click(QStringLiteral("modelPickerButton")));
        QTRY_VERIFY(menu->property("opened").toBool());
        // A press on the button is also a press outside the menu, which may close it by itself.
        // The same click must not then open it again.
        QVERIFY(rig.click(QStringLiteral("modelPickerButton")));
        QTRY_VERIFY(!menu->property("visible").toBool());
        QVERIFY(rig.click(QStringLiteral("modelPickerButton")));
        QTRY_VERIFY(menu->property("opened").toBool());
        QTest::keyClick(rig.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QVERIFY(rig.click(QStringLiteral("modelPickerButton")));
        QTRY_VERIFY(menu->property("opened").toBool());
        // The rectangle lies at 300,300, away from the button, so only the outside click can be
        // what closes the menu.
        QVERIFY(rig.click(QStringLiteral("elsewhere")));
        QTRY_VERIFY(!menu->property("visible").toBool());
        // "chosen" was emptied before these three ways of closing, so any pick made along the way
        // would still be seen here.
        QCOMPARE(root->property("chosen").toString(), QString());

        // A legacy model shows by its id until legacy models are on; an unknown one always.
        root->setProperty("current", QStringLiteral("claude-3-haiku-20240307"));
        QCOMPARE(label->property("text").toString(), "claude-3-haiku-20240307");
        // The label is read again right after this with no change to the value, so it has to
        // follow the setting in the store at once.
        rig.store.setShowLegacyModels(true);
        QCOMPARE(label->property("text").toString(), "Haiku 3 (Legacy)");
        root->setProperty("current", QStringLiteral("claude-unknown"));
        QCOMPARE(label->property("text").toString(), "claude-unknown");
    }
};

// Supplies main() with the application object that the windows need. The class is declared in a
// source file, so its moc output has to be included after it; without that its meta-object would
// be undefined when linking.
QTEST_MAIN(TestSessionControls)
#include "tst_sessioncontrols.moc"
