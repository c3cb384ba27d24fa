// render_controls OUTDIR: draws the composer, the task strip, the model picker and each
// permission prompt with sample data into PNG files, to look at them.
#include "ui/common/AppServices.h"
#include "ui/state/AppStore.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// Fills an in-memory store with one sample session, shows a small QML scene bound to it and saves
// grabs of the window as PNG files. The store is filled before the scene is loaded, so the
// controls come up with their data in place. From then on the scene is driven through the store: a
// request is pushed, grabbed and shifted off before the next one goes in. The last picture comes
// from a mouse click on the model picker instead. The macro here links in the statically built QML
// module that the scene imports.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

Json parse(const char* text)
{
    return Json::parse(text);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The argument arrives as bytes in the locale's encoding. Without one the pictures go to the
    // current folder.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    // The view is declared further down, so it is destroyed first, while the store and the
    // services attached to its engine still exist.
    AppStore store(nullptr);
    AppServices services({.store = &store});
    AppStore::NewSession options;
    options.gitBranch = QStringLiteral("feature/session-controls-with-a-rather-long-name");
    options.isWorktree = true;
    store.addSession(QStringLiteral("s1"), QStringLiteral("/tmp/project"), options);
    Message user;
    user.role = MessageRole::User;
    user.content = SessionRecords::textContent(QStringLiteral("Plan the work"));
    store.addMessage(QStringLiteral("s1"), user);
    Message tasks;
    tasks.role = MessageRole::Assistant;
    tasks.content = SessionRecords::contentFromJson(
        parse(R"([{"type":"tool_use","toolUseId":"t","toolName":"TodoWrite","toolInput":{"todos":[
        {"content":"Read the code","activeForm":"Reading the code","status":"completed"},
        {"content":"Write the tests","activeForm":"Writing the tests","status":"completed"},
        {"content":"Build the views","activeForm":"Building the views","status":"in_progress"},
        {"content":"Measure","activeForm":"Measuring","status":"pending"},
        {"content":"Report","activeForm":"Reporting","status":"pending"}]}}])"));
    store.addMessage(QStringLiteral("s1"), tasks);
    store.setSessionSuggestion(QStringLiteral("s1"),
                               QStringLiteral("Run the tests and fix what fails"));
    store.setPermissionMode(QStringLiteral("s1"), PermissionMode::Plan);

    // The folder and the scene in it are deleted when this object goes out of scope at the end of
    // main.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("scene.qml"));
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(R"(
import QtQuick
import Orvan
Rectangle {
    width: 820; height: 720; color: Theme.bg
    ModelPicker { objectName: "picker"; x: 16; y: 8; size: "sm"; value: "claude-opus-4-6" }
    ModelPicker { x: 200; y: 8; value: "claude-sonnet-4-5-20250929" }
    Column {
        y: 50
        width: parent.width
        TaskStrip { sessionId: "s1"; width: parent.width }
    }
    Column {
        width: parent.width
        anchors.bottom: parent.bottom
        PermissionPrompt { sessionId: "s1"; width: parent.width; maximumHeight: 500 }
        Composer { sessionId: "s1"; width: parent.width }
        Item { width: 1; height: 6 }
    }
}
)");
    // Closing writes out what is still buffered, so the view, which opens the file by its path,
    // reads the whole scene.
    f.close();

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    // setSource loads a local file and creates its items at once, so the import path and the
    // services have to be in place before it.
    AppServices::attach(view.engine(), &services);
    view.setSource(QUrl::fromLocalFile(file));
    // A QML error does not throw; it shows in the status and ends the program with 1 before any
    // picture is taken.
    if (view.status() != QQuickView::Ready)
        return 1;
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    // The wait runs the event loop for 300 ms, so bindings, layout and short animations can catch
    // up with the store before the window is grabbed.
    auto shot = [&](const QString& name) {
        QTest::qWait(300);
        view.grabWindow().save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    shot(QStringLiteral("composer"));

    // A row holds the picture's name, the tool's name and the tool's input. Within the raw strings
    // \n and \t reach the JSON parser as escapes, and it turns them into line breaks and tabs.
    const char* requests[][3] = {
        {"edit", "Edit",
         R"({"file_path":"/tmp/project/src/main.cpp","replace_all":true,"old_string":"int main()\n{\n    return  run(argc,\targv);\n}\n","new_string":"int main(int argc, char** argv)\n{\n    QGuiApplication app(argc, argv);\n    return run(argc, argv);\n}\n"})"},
        {"write", "Write",
         R"({"file_path":"/tmp/project/notes.md","content":"# Notes\n\n    indented line kept\nA very long line that goes on and on so that it must wrap somewhere in the middle of the box because it is far too long for one line.\n"})"},
        {"generic", "Bash",
         R"({"command":"git status --short && make -j2 test","description":"Run the tests"})"},
        {"mcp", "mcp__ide__getDiagnostics", R"({"uri":"file:///tmp/project/src/main.cpp"})"},
        {"plan", "ExitPlanMode", "{}"},
        {"question", "AskUserQuestion",
         R"({"questions":[{"question":"Which database should the cache use?","header":"Database","options":[{"label":"SQLite","description":"One file, no server"},{"label":"PostgreSQL"}]}]})"},
        {"questions", "AskUserQuestion",
         R"({"questions":[{"question":"Which database?","header":"Database","options":[{"label":"SQLite"},{"label":"PostgreSQL"}]},{"question":"Which features?","multiSelect":true,"options":[{"label":"Search","description":"Full text"},{"label":"Export"}]}]})"},
    };
    int n = 0;
    for (const auto& r : requests) {
        // The count goes up before it is used, so the ids run from r1 to r7 and n is 1 during the
        // first row.
        const QString id = QStringLiteral("r%1").arg(++n);
        store.pushPermissionRequest(QStringLiteral("s1"),
                                    {id, QString::fromLatin1(r[1]), Json::parse(r[2])});
        // During the first row a second request waits behind the first, so edit.png is taken with
        // two in the queue.
        if (n == 1)
            store.pushPermissionRequest(
                QStringLiteral("s1"),
                {QStringLiteral("extra"), QStringLiteral("Bash"), Json::object()});
        shot(QString::fromLatin1(r[0]));
        // The request has to leave the queue, or the next row's request would wait behind it. The
        // "extra" id is there to be removed in the first round alone.
        store.shiftPermissionRequest(QStringLiteral("s1"), id);
        store.shiftPermissionRequest(QStringLiteral("s1"), QStringLiteral("extra"));
    }

    // The picker's menu, open.
    if (QQuickItem* picker = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("picker"))) {
        // The click needs window coordinates: the picker sits at 16,8, so the point 10,10 inside
        // it becomes 26,18.
        QTest::mouseClick(&view, Qt::LeftButton, {}, picker->mapToScene(QPointF(10, 10)).toPoint());
        shot(QStringLiteral("picker"));
    }
    return 0;
}
