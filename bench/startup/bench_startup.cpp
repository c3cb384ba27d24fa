// Start-up at any number of saved sessions: from the app's start to its first workspace frame
// with 0, 50 and 1,000 saved sessions of 1,000 messages each, and the app's memory once the
// workspace shows (each in a process of its own). Beside them, in the same run, what reading every
// saved conversation costs: the work a start did before conversations were read only when needed.
//
// Run by hand: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build-rel/bin/bench_startup
// [folder for the databases; the 1,000 sessions take about 5 GB]
#include "bench/AppStart.h"
#include "bench/BenchClock.h"
#include "bench/LongSession.h"
#include "ui/state/SessionDatabase.h"
#include "ui/state/SessionSql.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

struct Home {
    QTemporaryDir dir;
    explicit Home(const QString& under)
        : dir(under + QStringLiteral("/orvan-start-XXXXXX"))
    {
    }
    void enter() const
    {
        qputenv("HOME", dir.filePath("home").toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    }
};

// `count` saved sessions of 1,000 messages in ten projects; every conversation is the same
// text, copied inside the database.
bool fill(const Home& home, int count)
{
    home.enter();
    const auto path = SessionDatabase::defaultPath();
    if (!path || !QDir().mkpath(QFileInfo(path.value()).absolutePath()))
        return false;
    auto sql = SessionSql::open(path.value());
    if (!sql || count == 0)
        return bool(sql);
    const SessionPtr first = LongSession::make(QStringLiteral("s0000"), 1000);
    auto placed = std::make_shared<Session>(*first);
    placed->cwd = placed->projectPath = home.dir.filePath("projects/p0");
    placed->title = QStringLiteral("Session 0");
    if (!sql.value()->exec("BEGIN") || !sql.value()->putActiveSession(*placed))
        return false;
    for (int i = 1; i < count; ++i) {
        const QString id = QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0'));
        const QString project = home.dir.filePath(QStringLiteral("projects/p%1").arg(i % 10));
        const QString insert =
            QStringLiteral("INSERT INTO active_sessions(id, record, messages) SELECT '%1', "
                           "json_set(record, '$.id', '%1', '$.title', 'Session %2', '$.cwd', "
                           "'%3', '$.projectPath', '%3'), messages FROM active_sessions WHERE "
                           "id = 's0000'")
                .arg(id)
                .arg(i)
                .arg(project);
        if (!sql.value()->exec(insert.toUtf8().constData()))
            return false;
    }
    return bool(sql.value()->exec("COMMIT"));
}

// Every saved session with its conversation, as a start once read them.
double readEverythingMs(const Home& home)
{
    home.enter();
    QElapsedTimer clock;
    clock.start();
    auto sql = SessionSql::open(SessionDatabase::defaultPath().value());
    const auto sessions = sql.value()->allActiveSessions();
    qsizetype messages = 0;
    for (const SessionPtr& s : sessions.value())
        messages += sql.value()->activeSessionMessages(s->id).value().size();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("  read %lld sessions with %lld messages\n", qint64(sessions.value().size()),
                qint64(messages));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A process of its own for each memory figure: one process's earlier starts would count.
    if (argc == 3 && qstrcmp(argv[1], "--memory") == 0) {
        const QByteArray home = argv[2];
        qputenv("HOME", home + "/home");
        qputenv("XDG_DATA_HOME", home + "/data");
        qputenv("XDG_CONFIG_HOME", home + "/config");
        double mb = -1;
        AppStart::startToWorkspaceMs({}, [&](AppInstance&) {
            QTest::qWait(500); // the first frames' work settled
            mb = double(AppStart::statusKb("VmRSS:")) / 1024.0;
        });
        std::printf("%.1f\n", mb);
        return mb < 0 ? 1 : 0;
    }
    const QString under = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int counts[] = {0, 50, 1000};
    std::vector<std::unique_ptr<Home>> homes;
    for (int count : counts) {
        homes.push_back(std::make_unique<Home>(under));
        QElapsedTimer clock;
        clock.start();
        if (!homes.back()->dir.isValid() || !fill(*homes.back(), count)) {
            std::printf("could not make %d saved sessions in %s\n", count, qPrintable(under));
            return 1;
        }
        homes.back()->enter();
        const qint64 bytes = QFileInfo(SessionDatabase::defaultPath().value()).size();
        std::printf("made %4d saved sessions in %.1f s: a database of %lld MB\n", count,
                    double(clock.elapsed()) / 1e3, bytes >> 20);
    }

    homes.front()->enter();
    AppStart::startToWorkspaceMs({}); // the first start compiles what later ones find ready

    constexpr int Runs = 5;
    std::vector<std::vector<double>> starts(std::size(counts));
    std::vector<std::vector<double>> memoryMb(std::size(counts));
    for (int run = 0; run < Runs; ++run) {
        for (size_t i = 0; i < std::size(counts); ++i) {
            homes[i]->enter();
            const double ms = AppStart::startToWorkspaceMs({});
            if (ms < 0) {
                std::printf("the workspace of %d sessions never showed\n", counts[i]);
                return 1;
            }
            starts[i].push_back(ms);
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--memory"), homes[i]->dir.path()});
            if (child.waitForFinished(60000) && child.exitCode() == 0)
                memoryMb[i].push_back(child.readAllStandardOutput().trimmed().toDouble());
        }
    }
    const double none = BenchClock::median(starts[0]);
    const double noneMb = BenchClock::median(memoryMb[0]);
    for (size_t i = 0; i < std::size(counts); ++i) {
        const double ms = BenchClock::median(starts[i]);
        const double mb = BenchClock::median(memoryMb[i]);
        std::printf("%4d saved sessions: start to workspace median %7.1f ms (%+6.1f ms, %.2f x "
                    "none); memory after start %6.1f MB (%+5.1f MB)\n",
                    counts[i], ms, ms - none, ms / none, mb, mb - noneMb);
    }
    std::printf("reading every conversation of 50 saved sessions, as starts once did: %.1f ms\n",
                readEverythingMs(*homes[1]));
    return 0;
}
