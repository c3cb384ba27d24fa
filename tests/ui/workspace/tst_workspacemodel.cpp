// What the workspace around the session view shows besides the session: the line that says
// sessions cannot be saved, and why a new session of the keyboard could not start.
#include "ui/common/AppServices.h"
#include "ui/sidecar/SidecarTestSupport.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"
#include "ui/workspace/WorkspaceModel.h"

#include <QSignalSpy>
#include <QTest>

class TestWorkspaceModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saveProblemIsShownWhileItLasts()
    {
        AppStore store(nullptr);
        AppServices services({.store = &store});
        WorkspaceModel model(&services);
        QSignalSpy changed(&model, &WorkspaceModel::changed);
        QCOMPARE(model.saveProblem(), QString());
        store.setSaveProblem(QString("Orvan cannot save: disk full"));
        QCOMPARE(model.saveProblem(), QString("Orvan cannot save: disk full"));
        QCOMPARE(changed.size(), 1);
        store.setSaveProblem(std::nullopt);
        QCOMPARE(model.saveProblem(), QString());
    }

    // The sidecar's own words, until another session is shown or the next try.
    void newSessionFailureSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("refused in its words")
            << QByteArray(
                   R"({"type":"error","success":false,"error":"session:create needs an absolute cwd"})")
            << "Could not start a session: session:create needs an absolute cwd";
        QTest::newRow("a reply without a session")
            << QByteArray(R"({"type":"session:created"})")
            << "Could not start a session: The sidecar's reply to session:create has no sessionId";
    }

    void newSessionFailureSaysWhy()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        // git:info first (not a repository), then the refused session:create.
        FakeSidecar fake(
            "pong\nread\nreply {\"type\":\"git:info\",\"isRepo\":false}\nread\nreply " + reply +
            "\n");
        QVERIFY(fake.start());
        AppStore store(nullptr);
        SessionCommands commands(&fake.client(), &store);
        AppServices services({.store = &store, .commands = &commands});
        store.addSession("s1", "/work");
        WorkspaceModel model(&services);

        QVERIFY(model.newSessionInActiveFolder());
        QTRY_COMPARE(model.newSessionError(), shown);
        QCOMPARE(store.getState()->sessions.all.size(), 1);

        // Showing another session puts the line away.
        store.addSession("s2", "/work");
        QCOMPARE(model.newSessionError(), QString());
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceModel)
#include "tst_workspacemodel.moc"
