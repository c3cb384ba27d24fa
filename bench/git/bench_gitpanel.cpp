// The git panel's figures, each in one process:
//  1. a 20,000-line diff from the click to the first frame of the diff viewer, against a 20-line
//     diff shown the same way (the two take turns; medians and their ratio are printed);
//  2. the UI thread's time to apply a refresh that changed nothing, with 200 files listed, and
//     how many rows it touched (it should touch none);
//  3. the CPU share of one core that the app and the sidecar (with the git it runs) spend while
//     the panel is open and idle in a repository of 20,000 tracked files with 200 changes.
// Run with QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software.
#include "bench/BenchClock.h"
#include "ui/common/AppServices.h"
#include "ui/git/GitPanelController.h"
#include "ui/state/AppStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

QString diffOf(int lines, int salt)
{
    QString diff = QStringLiteral("diff --git a/big.cpp b/big.cpp\n--- a/big.cpp\n+++ b/big.cpp\n"
                                  "@@ -1,%1 +1,%1 @@\n")
                       .arg(lines);
    for (int i = 0; i < lines; ++i) {
        const QString text =
            QStringLiteral("    int value%1 = compute(%1, \"text\", %2);\n").arg(i).arg(salt);
        if (i % 40 == 7)
            diff += QLatin1Char('-') + text + QLatin1Char('+') + text;
        else
            diff += QLatin1Char(' ') + text;
    }
    return diff;
}

void run(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("git"), QStringList{"-c", "user.name=b", "-c", "user.email=b@b"} + args);
    p.waitForFinished(-1);
}

// CPU seconds of a process (or, with `children`, of the children it waited for), from /proc.
double processCpuSeconds(qint64 pid, bool children)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime, stime, cutime, cstime are fields 14-17 of the line, 12-15 after the name.
    double ticks = 0;
    for (int i = children ? 13 : 11; i <= (children ? 14 : 12) && i < fields.size(); ++i)
        ticks += fields[i].toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double selfCpuSeconds()
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto secs = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return secs(self.ru_utime) + secs(self.ru_stime) - secs(children.ru_utime) -
           secs(children.ru_stime);
}

void diffToFirstFrame()
{
    AppStore store(nullptr);
    AppServices services({.store = &store});
    store.addSession("s", "/nowhere");
    GitPanelController controller(&services);
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    AppServices::attach(view.engine(), &services);
    view.setInitialProperties({{"controller", QVariant::fromValue<QObject*>(&controller)}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/Orvan/DiffViewer.qml")));
    view.resize(700, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return;

    // The text comes from the sidecar's reply; what is timed is everything after it.
    const auto show = [&](const QString& path, const QString& text) {
        QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
        QElapsedTimer clock;
        clock.start();
        store.setGitActiveDiff(path, text);
        frame.wait(5000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        store.setGitActiveDiff(std::nullopt, std::nullopt);
        QSignalSpy closed(&view, &QQuickWindow::frameSwapped);
        closed.wait(5000);
        return ms;
    };
    std::vector<double> big, small, ratios;
    for (int round = 0; round < 15; ++round) {
        const double s = show(QStringLiteral("small.cpp"), diffOf(20, round));
        const double b = show(QStringLiteral("big.cpp"), diffOf(20000, round));
        small.push_back(s);
        big.push_back(b);
        ratios.push_back(b / std::max(s, 1e-6));
    }
    std::printf("Diff click to first frame: 20,000 lines %.1f ms, 20 lines %.1f ms, ratio %.2fx\n",
                BenchClock::median(big), BenchClock::median(small), BenchClock::median(ratios));
}

void unchangedRefresh()
{
    AppStore store(nullptr);
    AppServices services({.store = &store});
    store.addSession("s", "/nowhere");
    GitPanelController controller(&services);
    QList<GitFile> files;
    for (int i = 0; i < 200; ++i)
        files.append(GitFile{QStringLiteral("src/dir%1/file%2.cpp").arg(i / 20).arg(i),
                             i % 7 ? QStringLiteral("M") : QStringLiteral("?")});
    store.setGitFiles(files);
    store.setGitAheadBehind(1, 0);
    int touched = 0;
    const auto count = [&] {
        ++touched;
    };
    QObject::connect(controller.files(), &QAbstractItemModel::dataChanged, count);
    QObject::connect(controller.files(), &QAbstractItemModel::rowsInserted, count);
    QObject::connect(controller.files(), &QAbstractItemModel::rowsRemoved, count);
    QObject::connect(controller.files(), &QAbstractItemModel::modelReset, count);
    std::vector<double> ms;
    for (int round = 0; round < 200; ++round) {
        // What the reply to a refresh applies, the list copied as a reply would bring it.
        const QList<GitFile> again(files.begin(), files.end());
        const double t0 = BenchClock::threadCpuMs();
        store.setGitLoading(true);
        store.setGitFiles(again);
        store.setGitAheadBehind(1, 0);
        store.setGitLoading(false);
        ms.push_back(BenchClock::threadCpuMs() - t0);
    }
    std::printf("Refresh that changed nothing (200 files): %.3f ms of UI thread, %d row changes\n",
                BenchClock::median(ms), touched);
}

void idlePoll(int seconds)
{
    QTemporaryDir repo;
    const QString dir = repo.path();
    run(dir, {"init", "-q", "-b", "main"});
    for (int i = 0; i < 20000; ++i) {
        QDir().mkpath(dir + QStringLiteral("/d%1").arg(i / 200));
        QFile f(dir + QStringLiteral("/d%1/file%2.txt").arg(i / 200).arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("line\n").repeated(10));
    }
    run(dir, {"add", "-A"});
    run(dir, {"commit", "-q", "-m", "init"});
    for (int i = 0; i < 200; ++i) {
        QFile f(dir + QStringLiteral("/d%1/file%2.txt").arg(i * 100 / 200).arg(i * 100));
        f.open(QIODevice::Append);
        f.write("changed\n");
    }

    SidecarClient client(QStringLiteral(ORVAN_BIN_DIR "/orvan-sidecar"), {});
    bool started = false;
    client.start([&](Result<void> r) { started = r.ok(); });
    if (!QTest::qWaitFor([&] { return started; }, 30000)) {
        std::printf("the sidecar did not start\n");
        return;
    }
    AppStore store(nullptr);
    AppServices services({.store = &store, .sidecar = &client});
    store.addSession("s", dir);
    GitPanelController controller(&services);
    controller.setShown(true);
    (void)QTest::qWaitFor([&] { return controller.fileCount() == 200; }, 30000);
    QTest::qWait(1000);

    const qint64 sidecar = client.processId();
    const double app0 = selfCpuSeconds(), side0 = processCpuSeconds(sidecar, false),
                 git0 = processCpuSeconds(sidecar, true);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double elapsed = double(wall.elapsed()) / 1000.0;
    const double app = selfCpuSeconds() - app0, side = processCpuSeconds(sidecar, false) - side0,
                 git = processCpuSeconds(sidecar, true) - git0;
    std::printf("Open, idle panel over 20,000 files with 200 changes, %.0f s: app %.2f%%, sidecar "
                "%.2f%%, the git it ran %.2f%% of one core (%d files listed)\n",
                elapsed, 100 * app / elapsed, 100 * side / elapsed, 100 * git / elapsed,
                controller.fileCount());
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    diffToFirstFrame();
    unchangedRefresh();
    idlePoll(argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 30);
    return 0;
}
