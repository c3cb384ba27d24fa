#include "host/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>

namespace {

// Claims from another thread, as a second process would, while this thread serves.
SingleInstance::Role claimElsewhere(const QString& path)
{
    std::atomic<int> role{-1};
    QThread* thread = QThread::create([&] {
        SingleInstance other(path);
        role = int(other.claim(5000));
    });
    thread->start();
    // This thread must keep serving while the other one waits for the answer.
    while (!thread->wait(QDeadlineTimer(10)))
        QCoreApplication::processEvents();
    delete thread;
    return SingleInstance::Role(role.load());
}

QProcessEnvironment isolatedEnvironment(const QTemporaryDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    env.insert("QT_LOGGING_RULES", "orvan.instance.debug=true");
    return env;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondClaimHandsOver()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("instance");
        SingleInstance first(path);
        QCOMPARE(first.claim(), SingleInstance::Role::Primary);
        QVERIFY(first.isServing());
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        QCOMPARE(claimElsewhere(path), SingleInstance::Role::Secondary);
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(claimElsewhere(path), SingleInstance::Role::Secondary);
        QTRY_COMPARE(activated.size(), 2);
    }

    void leftoverSocketFileIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("instance");
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance instance(path);
        QCOMPARE(instance.claim(1000), SingleInstance::Role::Primary);
        QVERIFY(instance.isServing());
    }

    void strangersAreIgnored()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("instance");
        SingleInstance first(path);
        QCOMPARE(first.claim(), SingleInstance::Role::Primary);
        QSignalSpy activated(&first, &SingleInstance::activationRequested);
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(2000));
        socket.write(QByteArray(200, 'x') + "\nactivate\n");
        socket.flush();
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(activated.size(), 0);
    }

    // The real app: a second launch brings the first to the front and ends; after the first
    // dies without cleaning up, the next launch takes over.
    void secondLaunchOfTheApp()
    {
        QTemporaryDir dir;
        const QString app = QStringLiteral(ORVAN_BIN_DIR "/orvan");
        QProcess first;
        first.setProcessEnvironment(isolatedEnvironment(dir));
        first.start(app, {});
        QVERIFY(first.waitForStarted());
        const QString socketPath = dir.filePath("run/dev.orvan.Orvan.instance");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketPath), 20000);

        QProcess second;
        second.setProcessEnvironment(isolatedEnvironment(dir));
        second.start(app, {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QByteArray firstLog;
        QTRY_VERIFY_WITH_TIMEOUT(
            (firstLog += first.readAllStandardError()).contains("activation requested"), 10000);
        QCOMPARE(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        QVERIFY(QFile::exists(socketPath)); // left behind

        QProcess third;
        third.setProcessEnvironment(isolatedEnvironment(dir));
        third.start(app, {});
        QVERIFY(third.waitForStarted());
        QVERIFY(!third.waitForFinished(3000)); // it stays: it is the running instance now
        third.terminate();
        QVERIFY(third.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
