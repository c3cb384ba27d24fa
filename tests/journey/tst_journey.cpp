// A user's day with Orvan, walked through the real main window as the app's own start-up code
// builds it: the real sidecar, the pinned `claude` CLI against the mock Messages API, a real git
// repository. Everything is done with key presses and clicks on what the window shows; the store
// and the mock's request log are only read, to check what happened. The steps run in order and
// build on each other.
#include "AppDriver.h"
#include "host/update/InstallFolder.h"
#include "host/update/UpdateFixtures.h"
#include "host/update/UpdateRules.h"
#include "support/FakeDesktop.h"
#include "support/PrivateBus.h"
#include "ui/git/GitPanelController.h"
#include "ui/settings/SettingsController.h"
#include "ui/windows/UpdateBanner.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(OrvanPlugin)

using namespace AppDriving;

class TestJourney : public QObject, public AppDriver {
    Q_OBJECT

    // The desktop's notification service, on a bus of the test's own.
    PrivateBus m_bus;
    FakeNotifications m_notices;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(prepare());
        if (!m_bus.address().isEmpty()) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
            QDBusConnection desktop =
                QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("desktop"));
            QVERIFY(desktop.registerObject(
                QStringLiteral("/org/freedesktop/Notifications"), &m_notices,
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
            QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
        }
        QVERIFY(startApp());
    }

    void cleanupTestCase()
    {
        quit();
        m_mock.stop();
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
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
        QTRY_VERIFY_WITH_TIMEOUT(store() && store()->getState()->sessions.activeId, WaitMs);
        m_sessionId = *store()->getState()->sessions.activeId;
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
        QTRY_COMPARE(PermissionModes::name(session()->permissionMode), QString("plan"));
        type("def");
        QCOMPARE(textOf(find("composerInput")), QString("abcdef"));
        QVERIFY(!shown("modelOption_claude-opus-4-6")); // typing opened no menu
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_COMPARE(PermissionModes::name(session()->permissionMode), QString("default"));
        QVERIFY(find("composerInput")->hasActiveFocus());

        // Behind a dialog the key is the dialog's: the session's mode stays.
        QVERIFY(click("newButton"));
        QVERIFY(click("contextMenuEntry:New Session"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("directoryField"), WaitMs);
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(PermissionModes::name(session()->permissionMode), QString("default"));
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
        QTRY_COMPARE(PermissionModes::name(session()->permissionMode), QString("plan"));
        QVERIFY(send("mock:plan"));
        // Read the plan in its own window first.
        QTRY_VERIFY_WITH_TIMEOUT(shown("reviewPlanButton"), WaitMs);
        // Clicked once it has scrolled into the conversation's view.
        const auto inView = [this] {
            QQuickItem* button = find("reviewPlanButton");
            QQuickItem* list = find("conversationList");
            return button && list &&
                   list->mapRectToScene(QRectF(0, 0, list->width(), list->height()))
                       .contains(
                           button->mapRectToScene(QRectF(0, 0, button->width(), button->height())));
        };
        QTRY_VERIFY_WITH_TIMEOUT(inView(), WaitMs);
        QVERIFY(click("reviewPlanButton"));
        QQuickWindow* plan = nullptr;
        QTRY_VERIFY((plan = windowTitled(
                         [](const QString& t) { return t.endsWith(" - Add a greeting file"); })));
        QTRY_VERIFY(findIn(plan, "planMarkdown"));
        QVERIFY(textOf(findIn(plan, "planMarkdown")).contains("1. Create hello.txt"));
        plan->close();
        QVERIFY(click("planOption_2"));
        // The plan shows as approved, with a line saying the context was cleared, and is carried
        // out in a fresh conversation.
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor("Implement the following plan").size() > 0, WaitMs);
        QVERIFY(waitForStatus("idle"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("planCardFrame"), WaitMs);
        bool clearedLine = false;
        bool rejected = false;
        for (const MessagePtr& m : session()->messages) {
            const std::string dumped = SessionRecords::contentToJson(m->content).dump();
            clearedLine |= m->role == MessageRole::System &&
                           dumped.find("Context cleared") != std::string::npos;
            rejected |= dumped.find("doesn't want to proceed") != std::string::npos;
        }
        QVERIFY(clearedLine);
        QVERIFY(!rejected);
        QCOMPARE(PermissionModes::name(session()->permissionMode), QString("default"));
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
        QVERIFY(std::any_of(
            session()->messages.begin(), session()->messages.end(), [](const MessagePtr& m) {
                return SessionRecords::contentToJson(m->content)
                           .dump()
                           .find("Session interrupted by user") != std::string::npos;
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
        const qsizetype messages = session()->messages.size();

        // Quit; the saves are on disk and the sidecar has stopped its sessions.
        quit();
        QVERIFY(startApp());
        QTRY_VERIFY_WITH_TIMEOUT(shown("sessionRow:" + m_sessionId), WaitMs);
        QCOMPARE(textOf(find("sessionName:" + m_sessionId)), QString("My journey"));
        QCOMPARE(session()->model, std::optional<QString>(model));
        // The start read no conversation; showing the session reads it, straight to its end.
        QVERIFY(!session()->messagesLoaded);
        QVERIFY(click("sessionRow:" + m_sessionId));
        QTRY_VERIFY_WITH_TIMEOUT(session()->messagesLoaded, WaitMs);
        QCOMPARE(session()->messages.size(), messages);
        QVERIFY(!shown("emptyConversation"));
        QQuickItem* list = find("conversationList");
        QTRY_VERIFY(list->property("contentY").toReal() + list->height() >=
                    list->property("originY").toReal() + list->property("contentHeight").toReal() -
                        2);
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

    // Review what the session changed, read a diff, commit it, push it and find it in the history.
    void commitAndPushFromTheGitPanel()
    {
        QVERIFY(git({"init", "-q", "--bare", "-b", "main", m_repo + "/../remote.git"}));
        QVERIFY(git({"remote", "add", "origin", m_repo + "/../remote.git"}));
        QVERIFY(git({"push", "-q", "-u", "origin", "main"}));
        QVERIFY(click("gitPanelButton"));
        auto* git = window()->findChild<GitPanelController*>("gitPanelController");
        QVERIFY(git);
        // hello.txt, written through its prompt, is new; nothing else changed.
        QTRY_COMPARE_WITH_TIMEOUT(git->fileCount(), 1, WaitMs);
        QCOMPARE(git->files()->rows().at(0).path, QString("hello.txt"));
        QCOMPARE(git->files()->rows().at(0).chipText, QString("N"));
        QVERIFY(click("fileRow0"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("diffViewer") && shown("diffLine0"), WaitMs);
        QCOMPARE(textOf(find("diffPath")), QString("hello.txt"));

        QVERIFY(click("commitMessage"));
        type("Say hello");
        QTest::keyClick(window(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(git->fileCount(), 0, WaitMs);
        QVERIFY(!shown("diffViewer")); // committing closes the diff
        QTRY_COMPARE_WITH_TIMEOUT(git->ahead(), 1, WaitMs);
        QVERIFY(click("pushButton"));
        QTRY_COMPARE_WITH_TIMEOUT(git->ahead(), 0, WaitMs);
        QVERIFY(click("historyTab"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("commitRow1"), WaitMs);
        QCOMPARE(git->history()->rows().at(0).message, QString("Say hello"));

        // An open panel polls git without drawing a frame while nothing changes.
        QTest::qWait(1000);
        QSignalSpy frames(window(), &QQuickWindow::frameSwapped);
        QTest::qWait(GitPanelController::pollMs + 1000);
        QCOMPARE(frames.size(), 0);
    }

    // The settings show the CLI's account and the global git identity; a setting changed there
    // shows in the main window at once.
    void readAndChangeTheSettings()
    {
        QVERIFY(git({"config", "--global", "user.name", "Journey Walker"}));
        QTest::keyClick(window(), Qt::Key_Comma, Qt::ControlModifier);
        QQuickWindow* settings = nullptr;
        QTRY_VERIFY((settings = windowTitled([](const QString& t) { return t == "Settings"; })));
        // Signed in with the API key the CLI is given.
        QTRY_VERIFY_WITH_TIMEOUT(findIn(settings, "accountRow"), WaitMs);
        QCOMPARE(textOf(findIn(settings, "accountPlan")), QString("Unknown"));
        QVERIFY(clickIn(settings, "settingsNav-git"));
        QTRY_VERIFY_WITH_TIMEOUT(findIn(settings, "gitRow0"), WaitMs);
        auto* controller = settings->findChild<SettingsController*>();
        QVERIFY(controller);
        QCOMPARE(controller->gitRows().at(0).toMap().value("value").toString(),
                 QString("Journey Walker"));
        QVERIFY(clickIn(settings, "settingsNav-claude"));
        QTRY_VERIFY(findIn(settings, "legacyModels"));
        QVERIFY(clickIn(settings, "legacyModels"));
        QTRY_VERIFY(store()->getState()->settings.showLegacyModels);
        settings->close();
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QVERIFY(click("sessionModelPicker"));
        QTRY_VERIFY(shown("modelOption_claude-opus-4-20250514"));
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!shown("modelOption_claude-opus-4-20250514"));
    }

    // The project's own agent goes into the composer from the extensions panel; a server pasted
    // as a `claude mcp add` line is added, listed and connected to for its tools.
    void useTheExtensionsPanel()
    {
        QDir().mkpath(m_repo + "/.claude/agents");
        QFile agent(m_repo + "/.claude/agents/reviewer.md");
        QVERIFY(agent.open(QIODevice::WriteOnly));
        agent.write("---\nname: reviewer\ndescription: Reviews code\ncolor: green\n---\nReview.\n");
        agent.close();
        QVERIFY(click("extensionsButton"));
        // The folder's agents were read when the session was first shown, before this one was
        // written: the list is read again on request.
        QVERIFY(click("extensionsRefresh"));
        QVERIFY(click("extensionsRow:reviewer"));
        QTRY_COMPARE(textOf(find("extensionDetailName")), QString("reviewer"));
        QVERIFY(click("actionsButton"));
        QVERIFY(click("actionsEntry:Invoke"));
        QTRY_VERIFY(!shown("extensionsPanel"));
        QTRY_COMPARE(textOf(find("composerInput")), QString("use reviewer"));
        QTRY_VERIFY(find("composerInput")->hasActiveFocus());
        // Back to an empty composer for the steps after this one.
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Delete);

        QVERIFY(click("extensionsButton"));
        QVERIFY(click("extensionsTab:MCPs"));
        QVERIFY(click("mcpAddButton"));
        QVERIFY(click("mcpPaste"));
        type("claude mcp add everything -- " ORVAN_NODE_BIN_DIR "/mcp-server-everything");
        QVERIFY(click("mcpParse"));
        QTRY_COMPARE(textOf(find("mcpName")), QString("everything"));
        QVERIFY(click("mcpAddServer"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(find("mcpDetailName")), QString("everything"), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(shown("mcpTool:echo"), WaitMs);
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!shown("extensionsPanel"));
        // The key closed the panel and did nothing else.
        QCOMPARE(status(), QString("idle"));
    }

    // With another session shown, this one asks to run a command: it is marked and counted, and
    // Ctrl+J shows it with the keyboard on the answer.
    void jumpToTheSessionThatNeedsYou()
    {
        QVERIFY(send("mock:bash name=attention.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("allowButton"), WaitMs);
        // A second session in the same folder takes the view.
        QTest::keyClick(window(), Qt::Key_T, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(
            store()->getState()->sessions.activeId.value_or(m_sessionId) != m_sessionId, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(shown("attentionMark:" + m_sessionId), WaitMs);
        QCOMPARE(textOf(find("needsYou")->childItems().value(0)), QString("Needs you 1"));
        // The desktop is told what it waits for, with the real command.
        if (!m_bus.address().isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_notices.standing().isEmpty(), WaitMs);
            QCOMPARE(m_notices.standing().first(),
                     QString("My journey | Wants to run: touch attention.txt"));
        }
        QTest::keyClick(window(), Qt::Key_J, Qt::ControlModifier);
        QTRY_COMPARE(store()->getState()->sessions.activeId.value_or(""), m_sessionId);
        QTRY_VERIFY(find("allowButton") && find("allowButton")->hasActiveFocus());
        // The focused option answers.
        QTest::keyClick(window(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_repo + "/attention.txt"), WaitMs);
        QVERIFY(waitForStatus("idle"));
        QTRY_VERIFY(!shown("needsYou"));
        // Shown and answered: the notice is gone.
        QTRY_VERIFY(m_notices.standing().isEmpty());
    }

    // Archive the session, find it again by a word of the conversation, and read it.
    void archiveAndFindItInHistory()
    {
        QVERIFY(click("sessionRow:" + m_sessionId, Qt::RightButton));
        QVERIFY(click("contextMenuEntry:Archive Session"));
        if (shown("confirmAccept"))
            QVERIFY(click("confirmAccept"));
        QTRY_VERIFY_WITH_TIMEOUT(!store()->getState()->sessions.all.value(m_sessionId), WaitMs);
        QVERIFY(click("tabHistory"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(find("tabHistoryLabel")), QString("History (1)"), WaitMs);
        QVERIFY(click("archiveSearch"));
        type("restart");
        QTRY_VERIFY_WITH_TIMEOUT(shown("archiveCard0"), WaitMs);
        QCOMPARE(textOf(find("cardTitle")), QString("My journey"));
        QVERIFY(click("archiveCard0"));
        QTRY_VERIFY_WITH_TIMEOUT(store()->getState()->sessions.viewingArchived, WaitMs);
        QCOMPARE(store()->getState()->sessions.viewingArchived->id, m_sessionId);
    }

    // A session run earlier in the terminal is found by a word of it, read, and continued here,
    // with Claude remembering it.
    void continueASessionFromTheTerminal()
    {
        const QString folder = QDir(m_dir.filePath("terminal-notes")).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        QProcess claude;
        claude.setWorkingDirectory(folder);
        claude.setStandardInputFile(QProcess::nullDevice());
        claude.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        claude.start(QStringLiteral(ORVAN_SOURCE_DIR "/node_modules/.bin/claude"),
                     {"-p", "Keep the word kumquat in mind mock:text"});
        QVERIFY(claude.waitForFinished(60000));
        QCOMPARE(claude.exitCode(), 0);

        // Coming back to the tab looks at what the terminal did meanwhile.
        QVERIFY(click("tabActive"));
        QVERIFY(click("tabHistory"));
        QVERIFY(click("archiveSearch"));
        type("kumquat");
        QTRY_VERIFY_WITH_TIMEOUT(shown("archiveCard0") && !shown("archiveCard1"), WaitMs);
        QCOMPARE(textOf(find("cardTitle")), QString("Keep the word kumquat in mind mock:text"));
        QVERIFY(textOf(find("cardDetails")).startsWith("terminal-notes  Terminal  "));
        QVERIFY(click("archiveCard0"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("continueInOrvan") && find("continueInOrvan")->isEnabled(),
                                 WaitMs);
        QVERIFY(!shown("composerInput"));
        QVERIFY(click("continueInOrvan"));
        QTRY_VERIFY_WITH_TIMEOUT(store()->getState()->sessions.activeId, WaitMs);
        m_sessionId = *store()->getState()->sessions.activeId;
        // Listed with the live sessions, holding what was said in the terminal.
        QTRY_VERIFY_WITH_TIMEOUT(shown("sessionRow:" + m_sessionId), WaitMs);
        QCOMPARE(store()->getState()->sessions.all.value(m_sessionId)->cwd, folder);
        QCOMPARE(store()->getState()->sessions.all.value(m_sessionId)->messages.size(), 2);

        QVERIFY(sendAndFinish("mock:text which word was it?"));
        const std::vector<Json> turns = requestsFor("which word was it?");
        QVERIFY(!turns.empty());
        const QStringList texts = userTexts(turns.front());
        QVERIFY2(texts.join('\n').contains("kumquat"), qPrintable(texts.join(" | ")));
    }

    // Installed per user, the app finds a newer signed release on its server, installs it with
    // its progress showing and asks to be started again; started from the new version, it offers
    // nothing and says it has started, the old one kept until it has quit cleanly.
    void updateToANewRelease()
    {
        using namespace UpdateFixtures;
        QTemporaryDir dir;
        const QString www = dir.filePath("www");
        QVERIFY(QDir().mkpath(www));
        const QString certificate = makeCertificate(dir.path());
        const Key key = Key::make(dir.path(), "release");
        QVERIFY(writeArchive(www + "/orvan-1.1.0.tar.gz", release("1.1.0")));
        const QString signature = key.sign(www + "/orvan-1.1.0.tar.gz", false,
                                           releaseComment("1.1.0", UpdateRules::currentTarget()));
        ReleaseServer server;
        QVERIFY(server.start(www, certificate));
        const QJsonObject manifest{
            {"version", "1.1.0"},
            {"platforms", QJsonObject{{UpdateRules::currentTarget(),
                                       QJsonObject{{"url", server.address("orvan-1.1.0.tar.gz")},
                                                   {"signature", signature}}}}}};
        QFile manifestFile(www + "/update.json");
        QVERIFY(manifestFile.open(QIODevice::WriteOnly));
        manifestFile.write(QJsonDocument(manifest).toJson());
        manifestFile.close();

        // This build, installed per user as version 1.0.0.
        const InstallFolder install(dir.filePath("install"));
        QVERIFY(QDir().mkpath(install.versionFolder("1.0.0") + "/bin"));
        QFile::copy(QCoreApplication::applicationFilePath(),
                    install.versionFolder("1.0.0") + "/bin/orvan");
        QVERIFY(install.makeCurrent("1.0.0"));
        UpdaterConfig release;
        release.endpoint = QUrl(server.address("update.json"));
        release.publicKey = key.setting();
        release.currentVersion = "1.0.0";
        release.target = UpdateRules::currentTarget();
        release.trusted = QSslCertificate::fromPath(certificate);

        quit();
        QVERIFY(startApp({install.versionFolder("1.0.0") + "/bin", release}));
        QTRY_VERIFY_WITH_TIMEOUT(shown("updateBanner"), WaitMs);
        QCOMPARE(textOf(find("updateVersion")), QString("v1.1.0"));
        QVERIFY(shown("updateDismiss"));
        QVERIFY(click("updateInstall"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("updateInstalling"), WaitMs);
        QVERIFY(!shown("updateInstall"));
        QTRY_COMPARE_WITH_TIMEOUT(m_app->relaunchProgram(), install.program(), WaitMs);
        QCOMPARE(install.currentVersion(), QString("1.1.0"));
        QCOMPARE(textOf(find("updatePercent")), QString("100%"));
        QVERIFY(!shown("updateError"));

        // What starts next is the new version: nothing newer, the old one gone.
        quit();
        release.currentVersion = "1.1.0";
        QVERIFY(startApp({install.versionFolder("1.1.0") + "/bin", release}));
        QTRY_COMPARE_WITH_TIMEOUT(install.startedVersion(), QString("1.1.0"), WaitMs);
        QCOMPARE(install.previousVersion(), QString("1.0.0"));
        QTest::qWait(UpdateBanner::CheckDelayMs + 1000);
        QVERIFY(!shown("updateBanner"));
    }
};

QTEST_MAIN(TestJourney)
#include "tst_journey.moc"
