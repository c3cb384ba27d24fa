#include "host/SingleInstance.h"
#include "ui/storage/AppConfig.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>

namespace {

// Claims from another thread, as a second process would (its own open of the lock file is
// locked out as another process's would be), while this thread serves, or, `frozen`, does not.
SingleInstance::Role claimElsewhere(const QString& dir, bool frozen = false, int timeoutMs = 5000)
{
    std::atomic<int> role{-1};
    QThread* thread = QThread::create([&] {
        SingleInstance other(dir + "/instance", dir + "/instance.lock");
        role = int(other.claim(timeoutMs));
    });
    thread->start();
    // This thread must keep serving while the other one waits for the answer.
    while (!thread->wait(QDeadlineTimer(10))) {
        if (!frozen)
            QCoreApplication::processEvents();
    }
    delete thread;
    return SingleInstance::Role(role.load());
}

// Every file under `dir` with its size and modification time.
QStringList snapshot(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        out << QStringLiteral("%1 %2 %3")
                   .arg(QDir(dir).relativeFilePath(info.filePath()))
                   .arg(info.size())
                   .arg(info.lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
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

    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The app's lock file in the isolated data folder.
    static QString lockFile(const QTemporaryDir& dir)
    {
        QDirIterator it(dir.filePath("data"), {"instance.lock"}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

private Q_SLOTS:
    void secondClaimHandsOver()
    {
        QTemporaryDir dir;
        SingleInstance first(dir.filePath("instance"), dir.filePath("instance.lock"));
        QCOMPARE(first.claim(), SingleInstance::Role::Primary);
        QVERIFY(first.isServing());
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        QCOMPARE(claimElsewhere(dir.path()), SingleInstance::Role::Secondary);
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(claimElsewhere(dir.path()), SingleInstance::Role::Secondary);
        QTRY_COMPARE(activated.size(), 2);

        // Once it lets go, the next one holds the data folder.
        first.release();
        QCOMPARE(claimElsewhere(dir.path()), SingleInstance::Role::Primary);
    }

    // The holder of the data folder that does not answer is never taken over, however long it
    // stays frozen, nor while it holds the lock but does not serve yet.
    void frozenHolderBlocks_data()
    {
        QTest::addColumn<bool>("serving");
        QTest::newRow("frozen while serving") << true;
        QTest::newRow("frozen before serving") << false;
    }
    void frozenHolderBlocks()
    {
        QFETCH(bool, serving);
        QTemporaryDir dir;
        SingleInstance first(dir.filePath("instance"), dir.filePath("instance.lock"));
        QCOMPARE(first.claim(), SingleInstance::Role::Primary);
        if (!serving)
            QLocalServer::removeServer(dir.filePath("instance"));
        const QStringList before = snapshot(dir.path());
        QCOMPARE(claimElsewhere(dir.path(), true, 1000), SingleInstance::Role::Blocked);
        QCOMPARE(snapshot(dir.path()), before);
        SingleInstance second(dir.filePath("instance"), dir.filePath("instance.lock"));
        QVERIFY(second.blockedMessage().startsWith(
            QStringLiteral("Another Orvan (process %1) is running with the same data")
                .arg(QCoreApplication::applicationPid())));
    }

    void leftoverSocketFileIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("instance");
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance instance(path, dir.filePath("instance.lock"));
        QCOMPARE(instance.claim(1000), SingleInstance::Role::Primary);
        QVERIFY(instance.isServing());
    }

    void strangersAreIgnored()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("instance");
        SingleInstance first(path, dir.filePath("instance.lock"));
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

    // The real app answers --version before anything starts: no display, no data folder.
    void versionWithoutADisplay()
    {
        QTemporaryDir dir;
        QProcessEnvironment env = isolatedEnvironment(dir);
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(ORVAN_BIN_DIR "/orvan"), {"--version"});
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(app.readAllStandardOutput(), QByteArray("Orvan ") + AppConfig::version + "\n");
        QCOMPARE(snapshot(dir.path()), QStringList());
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

        // Frozen, it is never taken over: a launch says so and ends, touching nothing.
        ::kill(pid_t(first.processId()), SIGSTOP);
        const QStringList before = snapshot(dir.filePath("data"));
        QProcess blocked;
        blocked.setProcessEnvironment(isolatedEnvironment(dir));
        blocked.start(app, {});
        QVERIFY(blocked.waitForFinished(20000));
        QCOMPARE(blocked.exitStatus(), QProcess::NormalExit);
        QCOMPARE(blocked.exitCode(), 1);
        QVERIFY2(blocked.readAllStandardError().contains(
                     QStringLiteral("Another Orvan (process %1) is running with the same data")
                         .arg(first.processId())
                         .toUtf8()),
                 "no word of the frozen instance");
        QCOMPARE(snapshot(dir.filePath("data")), before);
        QVERIFY(QFile::exists(socketPath));
        ::kill(pid_t(first.processId()), SIGCONT);

        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        QVERIFY(QFile::exists(socketPath)); // left behind

        // The lock went with the process: the next launch holds the data folder.
        QProcess third;
        third.setProcessEnvironment(isolatedEnvironment(dir));
        third.start(app, {});
        QVERIFY(third.waitForStarted());
        const QString lock = lockFile(dir);
        QTRY_VERIFY_WITH_TIMEOUT(readAll(lock).trimmed() == QByteArray::number(third.processId()),
                                 20000);
        QCOMPARE(third.state(), QProcess::Running);
        third.terminate();
        QVERIFY(third.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
