/*
 * Runs one commit message request through a sidecar started by a SidecarHarness, then checks both
 * the reply and what the mock received. The repository gets one commit and then an uncommitted
 * edit, so there is a change to describe. The text added by that edit carries the token the mock
 * acts on, which makes the expected message a fixed string.
 */
#include "sidecar/sessions/SidecarHarness.h"

#include <QProcess>
#include <QTest>

// "git:generate_commit_message" end to end: the real sidecar asks the pinned claude CLI, which
// talks to the mock Messages API on loopback.
class TestCommitMessage : public QObject {
    Q_OBJECT

    static bool git(const QString& dir, const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(QStringLiteral("git"), args);
        // A git that cannot start or outlasts 30 seconds makes waitForFinished false, so the exit
        // status is read only after a finished run.
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    static bool write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

private Q_SLOTS:
    void claudeWritesTheMessage()
    {
        SidecarHarness harness;
        const QString failure = harness.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString repo = harness.path("project");
        QVERIFY(git(repo, {"init", "-q", "-b", "main"}));
        QVERIFY(git(repo, {"config", "user.email", "t@example.com"}));
        QVERIFY(git(repo, {"config", "user.name", "Tester"}));
        QVERIFY(write(repo + "/README.md", "Hello\n"));
        QVERIFY(git(repo, {"add", "README.md"}));
        QVERIFY(git(repo, {"commit", "-q", "-m", "first"}));
        // The token in the diff picks the mock's scripted reply.
        QVERIFY(write(repo + "/README.md", "Hello\nSay hello to the mock. mock:text\n"));

        const Json reply = harness.request({{"type", "git:generate_commit_message"},
                                            {"cwd", repo.toStdString()},
                                            {"files", Json::array({"README.md"})}},
                                           60000);
        QVERIFY2(reply.value("success", false), reply.dump().c_str());
        QCOMPARE(reply.value("message", std::string()),
                 std::string("Hello from the mock. This reply streams in pieces."));
        // Proves that the edited text itself reached the mock, which the matching reply alone does
        // not show.
        QVERIFY(harness.mockSaw("mock:text"));
    }
};

QTEST_GUILESS_MAIN(TestCommitMessage)
#include "tst_commitmessage.moc"
