// The real app under real faults: a sidecar or a CLI killed while a reply streams, the app itself
// killed mid-reply, a full or read-only disk, a damaged session database, a data folder that
// cannot be used. Each case checks what the user sees and what is on disk afterwards.
#include "AppDriver.h"
#include "common/JsonRead.h"
#include "support/Processes.h"
#include "ui/sidecar/SidecarClient.h"
#include "ui/state/SessionSql.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QtQml/QQmlExtensionPlugin>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(OrvanPlugin)

using namespace AppDriving;

namespace {

// A streamed reply of `chunks` pieces of seven characters, `delayMs` apart.
QString longReply(int chunks, int delayMs)
{
    return QStringLiteral("mock:long chunks=%1 delay=%2").arg(chunks).arg(delayMs);
}

// The `claude` process a session runs in, among the sidecar's children.
qint64 cliOf(qint64 sidecarPid)
{
    for (const Processes::Live& p : Processes::descendantsOf(sidecarPid)) {
        const qint64 pid = p.pid;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("stream-json"))
            return pid;
    }
    return 0;
}

QString textOfMessage(const Message& message)
{
    QString text;
    for (const ContentBlock& block : message.content)
        text += block.text();
    return text;
}

// The assistant text of a session, all messages together.
qsizetype assistantText(const SessionPtr& session)
{
    qsizetype size = 0;
    if (session)
        for (const MessagePtr& m : session->messages)
            if (m->isAssistant())
                size += textOfMessage(*m).size();
    return size;
}

// The test's own small file system, for running out of room and going read-only. Needs the right
// to mount (the tests run as root here and in CI); without it the cases that need it are skipped.
class TinyDisk {
public:
    explicit TinyDisk(const QString& where, int kilobytes)
        : m_where(where)
    {
        QDir().mkpath(where);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        m_mounted = ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0,
                            options.constData()) == 0;
    }
    ~TinyDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_where).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", QFile::encodeName(m_where).constData(), "tmpfs", flags, nullptr) ==
               0;
    }
    // Takes every byte that is left, in a file that can be removed again.
    void fill()
    {
        QFile filler(m_where + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(64 * 1024, 'f');
        while (filler.write(block) > 0) {
        }
        const QByteArray byte(1, 'f');
        while (filler.write(byte) > 0) {
        }
    }
    void empty() { QFile::remove(m_where + QStringLiteral("/filler")); }

private:
    QString m_where;
    bool m_mounted = false;
};

// The child of appKilledMidReply: the app with a session that streams a long reply, writing how
// much of it the window shows until it is killed.
int runKilledChild()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(AppConfig::productName));
    AppDriver driver;
    driver.m_repo = qEnvironmentVariable("ORVAN_FAULTS_REPO");
    const QString shownFile = qEnvironmentVariable("ORVAN_FAULTS_SHOWN");
    if (!driver.startApp() || !driver.newSessionByHand() || !driver.send(longReply(3000, 10)))
        return 2;
    for (;;) {
        QTest::qWait(50);
        const qsizetype shown = assistantText(driver.session());
        QFile out(shownFile + QStringLiteral(".new"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QByteArray::number(shown));
            out.close();
            ::rename(QFile::encodeName(out.fileName()).constData(),
                     QFile::encodeName(shownFile).constData());
        }
    }
}

} // namespace

class TestFaults : public QObject, public AppDriver {
    Q_OBJECT

    // A new data folder for the next start, so that each case begins from nothing.
    void useDataFolder(const QString& path)
    {
        QDir().mkpath(path);
        qputenv("XDG_DATA_HOME", path.toUtf8());
    }

    SidecarClient& sidecar() { return *m_app->services()->sidecar(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }

    void cleanup() { quit(); }

    // The companion dies (kill -9) while a reply streams: the app notices at once, the session
    // stops with a line and keeps what it showed, the sidecar comes back on its own, its CLI died
    // with it, and the next message continues Claude's conversation.
    void sidecarKilledMidReply()
    {
        useDataFolder(m_dir.filePath("sidecar-killed"));
        QVERIFY(startApp());
        QVERIFY(newSessionByHand());
        QVERIFY(send(longReply(3000, 10)));
        QTRY_VERIFY_WITH_TIMEOUT(assistantText(session()) > 200, WaitMs);
        const qint64 sidecarPid = sidecar().processId();
        const qint64 cliPid = cliOf(sidecarPid);
        QVERIFY(sidecarPid > 0 && cliPid > 0);
        const qsizetype shownBefore = assistantText(session());

        QElapsedTimer clock;
        clock.start();
        QVERIFY(::kill(pid_t(sidecarPid), SIGKILL) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QString("stopped"), WaitMs);
        const qint64 noticedMs = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(sidecar().isReady() && sidecar().processId() != sidecarPid,
                                 WaitMs);
        const qint64 backMs = clock.elapsed();
        QTRY_VERIFY(!shown("sidecarProblem"));
        qInfo("noticed after %lld ms; the app could send again after %lld ms", noticedMs, backMs);
        QTRY_VERIFY_WITH_TIMEOUT(!Processes::alive(cliPid), 5000);

        // Nothing that was shown is gone, and the session says what happened.
        QVERIFY(assistantText(session()) >= shownBefore);
        QVERIFY(textOfMessage(*session()->messages.last()).contains("companion program stopped"));
        QVERIFY(shown("composerInput"));

        QVERIFY(sendAndFinish("mock:text after the crash"));
        const std::vector<Json> turns = requestsFor("after the crash");
        QVERIFY(!turns.empty());
        QVERIFY(userTexts(turns.front()).join('\n').contains("mock:long"));
    }

    // A session's CLI dies while it streams: the session shows the CLI's words, its composer
    // stays, and the next message continues the conversation.
    void cliKilledMidReply()
    {
        useDataFolder(m_dir.filePath("cli-killed"));
        QVERIFY(startApp());
        QVERIFY(newSessionByHand());
        QVERIFY(send(longReply(3000, 10)));
        QTRY_VERIFY_WITH_TIMEOUT(assistantText(session()) > 200, WaitMs);
        const qint64 cliPid = cliOf(sidecar().processId());
        QVERIFY(cliPid > 0);
        QVERIFY(::kill(pid_t(cliPid), SIGKILL) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QString("errored"), WaitMs);
        QVERIFY(std::any_of(session()->messages.begin(), session()->messages.end(),
                            [](const MessagePtr& m) {
                                return textOfMessage(*m).contains("stopped unexpectedly");
                            }));
        QVERIFY(shown("composerInput"));
        QVERIFY(find("composerInput")->isEnabled());

        QVERIFY(sendAndFinish("mock:text after the cli"));
        const std::vector<Json> turns = requestsFor("after the cli");
        QVERIFY(!turns.empty());
        QVERIFY(userTexts(turns.front()).join('\n').contains("mock:long"));
    }

    // The app itself is killed mid-reply (a child process of this test runs it): at the next
    // start the reply is there, all but what streamed in its last two seconds.
    void appKilledMidReply()
    {
        const QString data = m_dir.filePath("app-killed");
        useDataFolder(data);
        const QString shownFile = m_dir.filePath("shown.txt");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVAN_FAULTS_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORVAN_FAULTS_REPO"), m_repo);
        env.insert(QStringLiteral("ORVAN_FAULTS_SHOWN"), shownFile);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        auto shownNow = [&] {
            QFile file(shownFile);
            return file.open(QIODevice::ReadOnly) ? file.readAll().toLongLong() : 0;
        };
        // About four seconds of reply on screen, then the kill.
        QTRY_VERIFY_WITH_TIMEOUT(shownNow() > 2800, WaitMs);
        const qint64 shownAtKill = shownNow();
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));

        QVERIFY(startApp());
        const QList<SessionPtr> sessions = store()->getState()->sessions.all.list();
        QCOMPARE(sessions.size(), 1);
        const qsizetype kept = assistantText(readSession(sessions.first()->id));
        // The reply streams about 700 characters a second.
        qInfo("characters kept: %lld of %lld shown", qint64(kept), shownAtKill);
        QVERIFY2(kept >= shownAtKill - 1400,
                 qPrintable(QStringLiteral("%1 of %2").arg(kept).arg(shownAtKill)));
    }

    // A full disk: saves fail without touching what was saved, one line says so until a save
    // works again, and nothing shown is lost.
    void fullDisk()
    {
        TinyDisk disk(m_dir.filePath("full"), 2048);
        if (!disk.mounted())
            QSKIP("no right to mount a small file system here");
        useDataFolder(m_dir.filePath("full"));
        QVERIFY(startApp());
        QVERIFY(newSessionByHand());
        QVERIFY(sendAndFinish("mock:text before the disk fills"));
        QTest::qWait(2500); // saved

        disk.fill();
        QVERIFY(sendAndFinish("mock:text while the disk is full"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("saveProblem"), 10000);
        QVERIFY(textOf(find("saveProblemText")).startsWith("Orvan cannot save: "));
        const qsizetype messages = session()->messages.size();

        disk.empty();
        QTRY_VERIFY_WITH_TIMEOUT(!shown("saveProblem"), 20000);
        quit();
        QVERIFY(startApp());
        QCOMPARE(readSession(m_sessionId)->messages.size(), messages);
    }

    // The data folder turns read-only while the app runs: what cannot be written says so in one
    // line until it can be again, and nothing shown is lost.
    void readOnlyDataFolder()
    {
        const QString data = m_dir.filePath("readonly");
        useDataFolder(data);
        QVERIFY(startApp());
        QVERIFY(newSessionByHand());
        QVERIFY(sendAndFinish("mock:text before read-only"));
        QTest::qWait(2500);

        const QByteArray where = QFile::encodeName(data);
        if (::mount(where.constData(), where.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("no right to mount here");
        QVERIFY(::mount(nullptr, where.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                        nullptr) == 0);
        // A second session changes the settings file (the sidebar's order) and saves.
        const QString first = m_sessionId;
        QVERIFY(newSessionByHand());
        QVERIFY(sendAndFinish("mock:text while read-only"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("settingsProblem") || shown("saveProblem"), 15000);
        const qsizetype messages = session()->messages.size();
        QVERIFY(::umount2(where.constData(), MNT_DETACH) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!shown("settingsProblem") && !shown("saveProblem"), 20000);

        quit();
        QVERIFY(startApp());
        QVERIFY(store()->getState()->sessions.all.contains(first));
        QCOMPARE(readSession(m_sessionId)->messages.size(), messages);
    }

    // A damaged session database: what still reads comes back, the damaged file is kept, and
    // the user is told once where it went.
    void damagedDatabase_data()
    {
        QTest::addColumn<bool>("garbage");
        QTest::newRow("overwritten with garbage") << true;
        QTest::newRow("a few damaged pages") << false;
    }

    void damagedDatabase()
    {
        QFETCH(bool, garbage);
        const QString data = m_dir.filePath(garbage ? "garbage" : "pages");
        useDataFolder(data);
        const QString folder = data + QStringLiteral("/Orvan");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/orvan-sessions.sqlite3");
        if (garbage) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("not a database at all\n").repeated(500));
        } else {
            {
                auto sql = SessionSql::open(path);
                QVERIFY(sql.ok());
                for (int i = 0; i < 5; ++i) {
                    Session s;
                    s.id = QStringLiteral("live-%1").arg(i);
                    s.cwd = m_repo;
                    s.projectPath = m_repo;
                    s.title = QStringLiteral("Live %1").arg(i);
                    Message m;
                    m.role = MessageRole::User;
                    m.content = SessionRecords::textContent(QString(3000, QChar('a' + i)));
                    s.messages.append(std::make_shared<const Message>(m));
                    QVERIFY(sql.value()->putActiveSession(s).ok());
                }
                QVERIFY(sql.value()->exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
            }
            // The last page of the file: the newest saved session is lost, the rest reads.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 8 * 4096);
            file.seek(file.size() - 4096);
            file.write(QByteArray(4096, '\xff'));
        }

        QVERIFY(startApp());
        QTRY_VERIFY_WITH_TIMEOUT(shown("setAsideNotice"), WaitMs);
        QVERIFY(textOf(find("setAsideNoticeText")).contains("was damaged; it is kept as"));
        const QStringList aside =
            QDir(folder).entryList({"orvan-sessions.sqlite3.unreadable-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        const int back = int(store()->getState()->sessions.all.size());
        if (garbage)
            QCOMPARE(back, 0);
        else
            QVERIFY2(back >= 3 && back <= 5, qPrintable(QString::number(back)));
        // Told once: put away, it stays away, and the app works on.
        QVERIFY(click("setAsideNoticeDismiss"));
        QTRY_VERIFY(!shown("setAsideNotice"));
        QVERIFY(newSessionByHand());
    }

    // A data folder that cannot be used: the app says so in a window, with where and why.
    void dataFolderCannotBeUsed()
    {
        const QString blocker = m_dir.filePath("blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_DATA_HOME", blocker.toUtf8());
        AppInstance app;
        const Result<void> started = app.start();
        QVERIFY(!started.ok());
        QVERIFY2(started.error().contains(blocker) && started.error().contains("is a file"),
                 qPrintable(started.error()));
        QMessageBox* window = startFailureWindow(started.error());
        QCOMPARE(window->text(), started.error());
        delete window;
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("ORVAN_FAULTS_CHILD"))
        return runKilledChild();
    TestFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
