// A user's day with Orvan, walked through the real main window as the app's own start-up code
// builds it: the real sidecar, the pinned `claude` CLI against the mock Messages API, a real git
// repository. Everything is done with key presses and clicks on what the window shows; the store
// and the mock's request log are only read, to check what happened. The steps run in order and
// build on each other.
#include "host/AppConfig.h"
#include "host/Application.h"
#include "support/MockApi.h"
#include "support/QuickItems.h"
#include "ui/state/AppStore.h"
#include "ui/workspace/AppServices.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

constexpr int WaitMs = 90000;

QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// Every text block of the user messages of one request to the Messages API.
QStringList userTexts(const Json& request)
{
    QStringList out;
    const Json& messages = request["body"].value("messages", Json::array());
    for (const Json& m : messages) {
        if (m.value("role", "") != "user")
            continue;
        const Json& content = m.value("content", Json());
        if (content.is_string()) {
            out << QString::fromStdString(content.get<std::string>());
            continue;
        }
        if (!content.is_array())
            continue;
        for (const Json& block : content) {
            if (block.value("type", "") == "text")
                out << QString::fromStdString(block.value("text", ""));
            else if (block.value("type", "") == "tool_result") {
                const Json& c = block.value("content", Json());
                if (c.is_string())
                    out << QString::fromStdString(c.get<std::string>());
                else if (c.is_array())
                    for (const Json& part : c)
                        out << QString::fromStdString(part.value("text", ""));
            }
        }
    }
    return out;
}

} // namespace

class TestJourney : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    MockApi m_mock;
    std::unique_ptr<AppInstance> m_app;
    QString m_repo;
    QString m_sessionId;
    int m_turnsStarted = 0; // how often the session went to "running"
    std::function<void()> m_unsubscribe;

    QQuickWindow* window() const { return m_app ? m_app->mainWindow() : nullptr; }
    AppStore* store() const
    {
        return AppServices::instance() ? AppServices::instance()->store() : nullptr;
    }
    SessionPtr session() const
    {
        return store() ? store()->getState()->sessions.value(m_sessionId) : SessionPtr();
    }
    QString status() const { return session() ? session()->status : QString(); }

    // The first item of that name that is shown, popups included.
    QQuickItem* find(const QString& name) const
    {
        QList<QQuickItem*> pending{window() ? window()->contentItem() : nullptr};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (!item)
                continue;
            if (item->objectName() == name && item->isVisible())
                return item;
            pending << item->childItems();
        }
        return nullptr;
    }

    bool shown(const QString& name) const { return find(name) != nullptr; }

    // Lets the scene lay out what changed, so that an item is where the next frame draws it.
    void settle()
    {
        QSignalSpy frame(window(), &QQuickWindow::frameSwapped);
        window()->update();
        frame.wait(2000);
    }

    // What the session holds, for a step that did not get what it waited for.
    void report(const QString& waitedFor) const
    {
        qWarning().noquote() << "waited in vain for" << waitedFor << "- status" << status();
        if (const SessionPtr s = session()) {
            for (qsizetype i = std::max<qsizetype>(0, s->messages.size() - 6);
                 i < s->messages.size(); ++i)
                qWarning().noquote() << " " << s->messages[i]->role
                                     << QString::fromStdString(s->messages[i]->content.dump()).left(400);
            for (const PermissionRequest& r : s->permissionRequests)
                qWarning().noquote() << "  waiting:" << r.toolName;
        }
    }

    bool click(const QString& name, Qt::MouseButton button = Qt::LeftButton)
    {
        if (!QTest::qWaitFor([&] { return shown(name); }, WaitMs)) {
            report(name);
            return false;
        }
        settle();
        QQuickItem* item = find(name);
        if (!item)
            return false;
        QTest::mouseClick(window(), button, {}, QuickItems::centreOf(item));
        return true;
    }

    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

    // Types a request into the composer and sends it with Enter.
    bool send(const QString& text)
    {
        if (!click(QStringLiteral("composerInput")))
            return false;
        type(text);
        QTest::keyClick(window(), Qt::Key_Return);
        return true;
    }

    bool waitForStatus(const QString& wanted)
    {
        return QTest::qWaitFor([&] { return status() == wanted; }, WaitMs);
    }

    // Sends `text` and waits until the turn it started has ended.
    bool sendAndFinish(const QString& text)
    {
        const int before = m_turnsStarted;
        if (!send(text))
            return false;
        return QTest::qWaitFor([&] { return m_turnsStarted > before; }, WaitMs) &&
               waitForStatus("idle");
    }

    // The mock's streamed requests whose user texts hold `text`: as the newest one only (the
    // turn it starts), or anywhere (that turn and every later call that carries it).
    std::vector<Json> requestsFor(const QString& text, bool newestOnly = true) const
    {
        std::vector<Json> out;
        for (const Json& request : m_mock.requests()) {
            if (!request["body"].value("stream", false))
                continue;
            const QStringList texts = userTexts(request);
            if (texts.isEmpty())
                continue;
            if (newestOnly ? texts.last().contains(text) : texts.join('\n').contains(text))
                out.push_back(request);
        }
        return out;
    }

    void quit()
    {
        if (m_unsubscribe && store())
            m_unsubscribe();
        m_unsubscribe = nullptr;
        m_app.reset();
    }

    bool startApp()
    {
        m_app = std::make_unique<AppInstance>();
        if (auto started = m_app->start(); !started) {
            qWarning() << started.error();
            return false;
        }
        if (!QTest::qWaitForWindowExposed(window()))
            return false;
        window()->requestActivate();
        if (!QTest::qWaitFor([&] { return shown(QStringLiteral("workspace")); }, WaitMs))
            return false;
        m_unsubscribe = store()->subscribe([this](const StatePtr& next, const StatePtr& previous) {
            const SessionPtr now = next->sessions.value(m_sessionId);
            const SessionPtr was = previous->sessions.value(m_sessionId);
            if (now && now->status == QLatin1String("running") &&
                (!was || was->status != QLatin1String("running")))
                ++m_turnsStarted;
        });
        return true;
    }

    void git(const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_repo);
        process.start(QStringLiteral("git"), arguments);
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setApplicationName(QString::fromLatin1(AppConfig::productName));
        // A blinking caret in the focused composer is the one thing that may draw when idle;
        // it stands still here, so the idle window can be held to no frames at all.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        for (const char* sub : {"home", "data", "clitmp", "repo"})
            QVERIFY(QDir(m_dir.path()).mkpath(QString::fromLatin1(sub)));
        const QString started = m_mock.start(m_dir.filePath("mock.log"));
        QVERIFY2(started.isEmpty(), qPrintable(started));
        // The app's data, the CLI's home and the sidecar's environment are the test's own.
        qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("home/.config").toUtf8());
        for (const auto& [name, value] :
             m_mock.cliEnvironment(m_dir.filePath("home"), m_dir.filePath("clitmp")))
            qputenv(name.toUtf8().constData(), value.toUtf8());
        qputenv("GIT_AUTHOR_NAME", "Journey");
        qputenv("GIT_AUTHOR_EMAIL", "journey@example.com");
        qputenv("GIT_COMMITTER_NAME", "Journey");
        qputenv("GIT_COMMITTER_EMAIL", "journey@example.com");

        m_repo = QDir(m_dir.filePath("repo")).canonicalPath();
        git({"init", "-q", "-b", "main"});
        QFile readme(m_repo + "/README.md");
        QVERIFY(readme.open(QIODevice::WriteOnly));
        readme.write("# Journey\n");
        readme.close();
        git({"add", "README.md"});
        git({"commit", "-q", "-m", "First"});

        QVERIFY(startApp());
    }

    void cleanupTestCase()
    {
        quit();
        m_mock.stop();
    }

    void createSessionInARepository()
    {
        QVERIFY(click("newButton"));
        QVERIFY(click("contextMenuEntry:New Session"));
        QTRY_VERIFY_WITH_TIMEOUT(find("directoryField") && find("directoryField")->hasActiveFocus(),
                                 WaitMs);
        type(m_repo);
        // The dialog learns the repository's branch before it starts.
        QTRY_VERIFY_WITH_TIMEOUT(shown("branchSection"), WaitMs);
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(store() && store()->getState()->activeSessionId, WaitMs);
        m_sessionId = *store()->getState()->activeSessionId;
        QCOMPARE(session()->cwd, m_repo);
        QCOMPARE(session()->gitBranch, std::optional<QString>("main"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("sessionRow:" + m_sessionId), WaitMs);
        // Ready to type: the new session's composer has the keyboard.
        QTRY_VERIFY_WITH_TIMEOUT(find("composerInput") && find("composerInput")->hasActiveFocus(),
                                 WaitMs);
    }

    // The sidebar's head and tabs end where the headers beside them end.
    void bordersLineUp()
    {
        settle();
        auto bottom = [&](const char* name) {
            QQuickItem* item = find(name);
            return item ? item->mapToScene(QPointF(0, item->height())).y() : -1.0;
        };
        QCOMPARE(bottom("sidebarHead"), bottom("workspaceHeader"));
        QCOMPARE(bottom("sidebarTabs") + 1, bottom("sessionHeader"));
    }

    void writeAFileThroughItsPrompt()
    {
        const QString file = m_repo + "/hello.txt";
        const int before = m_turnsStarted;
        QVERIFY(send("mock:write file=" + file));
        QVERIFY(click("allowButton"));
        QTRY_VERIFY_WITH_TIMEOUT(m_turnsStarted > before, WaitMs);
        QVERIFY(waitForStatus("idle"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(session()->claudeSessionId.has_value(), WaitMs);
    }

    // After a reply the window draws nothing until something changes.
    void idleWindowDrawsNothing()
    {
        QTest::qWait(1000); // hover fades and the scroll to the end run out
        QSignalSpy frames(window(), &QQuickWindow::frameSwapped);
        QTest::qWait(2000);
        QCOMPARE(frames.size(), 0);
    }

    void switchTheModel()
    {
        QVERIFY(click("modelPickerButton"));
        QVERIFY(click("modelOption_claude-haiku-4-5-20251001"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(find("modelPickerLabel")), QString("Haiku 4.5"), WaitMs);
        QVERIFY(sendAndFinish("which model answers?"));
        const std::vector<Json> turns = requestsFor("which model answers?");
        QVERIFY(!turns.empty());
        QCOMPARE(QString::fromStdString(turns.front()["body"].value("model", "")),
                 QString("claude-haiku-4-5-20251001"));
    }

    void denyAnEditWithFeedback()
    {
        const QString file = m_repo + "/hello.txt";
        const int before = m_turnsStarted;
        QVERIFY(send("mock:edit file=" + file + " old=hello new=goodbye"));
        QVERIFY(click("feedbackField"));
        type("keep the greeting");
        QVERIFY(click("denyButton"));
        QTRY_VERIFY_WITH_TIMEOUT(m_turnsStarted > before, WaitMs);
        QVERIFY(waitForStatus("idle"));
        // Claude read the words once, and the file is as it was.
        const std::vector<Json> turns = requestsFor("mock:edit", false);
        QVERIFY(turns.size() >= 2);
        const QString told = userTexts(turns.back()).join('\n');
        QCOMPARE(told.count("keep the greeting"), 1);
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains("hello"));
        // Denying hands the keyboard back to the composer.
        QTRY_VERIFY_WITH_TIMEOUT(find("composerInput") && find("composerInput")->hasActiveFocus(),
                                 WaitMs);
    }

    void cycleModesAndKeepTyping()
    {
        QVERIFY(click("composerInput"));
        type("abc");
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_COMPARE(session()->permissionMode, QString("plan"));
        type("def");
        QCOMPARE(textOf(find("composerInput")), QString("abcdef"));
        QVERIFY(!shown("modelOption_claude-opus-4-6")); // typing opened no menu
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_COMPARE(session()->permissionMode, QString("default"));
        QVERIFY(find("composerInput")->hasActiveFocus());

        // Behind a dialog the key is the dialog's: the session's mode stays.
        QVERIFY(click("newButton"));
        QVERIFY(click("contextMenuEntry:New Session"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("directoryField"), WaitMs);
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(session()->permissionMode, QString("default"));
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!shown("directoryField"));

        // Empty the composer for what follows.
        QVERIFY(click("composerInput"));
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Backspace);
    }

    void approveAPlanClearingContext()
    {
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_COMPARE(session()->permissionMode, QString("plan"));
        QVERIFY(send("mock:plan"));
        QVERIFY(click("planOption_2"));
        // The plan shows as approved, with a line saying the context was cleared, and is carried
        // out in a fresh conversation.
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor("Implement the following plan").size() > 0, WaitMs);
        QVERIFY(waitForStatus("idle"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("planCardFrame"), WaitMs);
        bool clearedLine = false;
        bool rejected = false;
        for (const MessagePtr& m : session()->messages) {
            const std::string dumped = m->content.dump();
            clearedLine |= m->role == "system" && dumped.find("Context cleared") != std::string::npos;
            rejected |= dumped.find("doesn't want to proceed") != std::string::npos;
        }
        QVERIFY(clearedLine);
        QVERIFY(!rejected);
        QCOMPARE(session()->permissionMode, QString("default"));
    }

    void escapeClosesAMenuBeforeItInterrupts()
    {
        QVERIFY(send("mock:long chunks=3000 delay=10"));
        QVERIFY(waitForStatus("running"));
        const QString entry("modelOption_claude-opus-4-6");
        QVERIFY(click("modelPickerButton"));
        QTRY_VERIFY(shown(entry));
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!shown(entry));
        QTest::qWait(300);
        QCOMPARE(status(), QString("running"));
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(waitForStatus("idle"));
        QVERIFY(std::any_of(session()->messages.begin(), session()->messages.end(),
                            [](const MessagePtr& m) {
                                return m->content.dump().find("Session interrupted by user") !=
                                       std::string::npos;
                            }));
    }

    void renameQuitAndStartAgain()
    {
        const qreal rowHeight = find("sessionRow:" + m_sessionId)->height();
        QVERIFY(click("sessionRow:" + m_sessionId, Qt::RightButton));
        QVERIFY(click("contextMenuEntry:Rename"));
        QTRY_VERIFY(find("renameField:" + m_sessionId) &&
                    find("renameField:" + m_sessionId)->hasActiveFocus());
        settle();
        QCOMPARE(find("sessionRow:" + m_sessionId)->height(), rowHeight); // the field fits the row
        type("My journey");
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(textOf(find("sessionName:" + m_sessionId)), QString("My journey"));
        const QString model = *session()->model;

        // Quit; the saves are on disk and the sidecar has stopped its sessions.
        quit();
        QVERIFY(startApp());
        QTRY_VERIFY_WITH_TIMEOUT(shown("sessionRow:" + m_sessionId), WaitMs);
        QCOMPARE(textOf(find("sessionName:" + m_sessionId)), QString("My journey"));
        QCOMPARE(session()->model, std::optional<QString>(model));
        QVERIFY(click("sessionRow:" + m_sessionId));
    }

    void continueTheRestoredSession()
    {
        QVERIFY(sendAndFinish("mock:text after the restart"));
        // Claude's memory came back with the session: the request holds the earlier turns.
        const std::vector<Json> turns = requestsFor("after the restart");
        QVERIFY(!turns.empty());
        const QStringList texts = userTexts(turns.front());
        QVERIFY2(texts.join('\n').contains("mock:long"), qPrintable(texts.join(" | ")));
        QCOMPARE(textOf(find("sessionName:" + m_sessionId)), QString("My journey"));
    }
};

QTEST_MAIN(TestJourney)
#include "tst_journey.moc"
