// How much the sidecar adds to a "git:status" (the git panel polls it every 3 s): the round trip
// of the request through the real sidecar against running the same git command directly, in a
// repository of 2000 files with 100 changed and 50 new ones.
#include "common/JsonLines.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// Times one status query two ways in a generated git repository and prints how they compare. main
// builds the repository before the benchmarks run, because both reach it through repo. Each
// benchmark leaves its mean in nanoseconds in directNs or sidecarNs, and main reads the two
// afterwards. The ratio is printed when both are above zero, so a filter that leaves one benchmark
// out also leaves out that line.
QTemporaryDir* repo = nullptr;
double directNs = 0;
double sidecarNs = 0;

// Blocks without a time limit until git has ended, so the next step finds its work complete.
void run(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("git"), args);
    p.waitForFinished(-1);
}

void makeRepository()
{
    repo = new QTemporaryDir;
    const QString dir = repo->path();
    run(dir, {"init", "-q", "-b", "main"});
    for (int i = 0; i < 2000; ++i) {
        // A hundred files per folder: file 0 to 99 go to d0, and file 1999 ends up in d19.
        QDir().mkpath(dir + QStringLiteral("/d%1").arg(i / 100));
        QFile f(dir + QStringLiteral("/d%1/file %2.txt").arg(i / 100).arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("line\n").repeated(20));
    }
    run(dir, {"add", "-A"});
    // The name and address are given on the command line, so the commit works without any git
    // settings of the user.
    run(dir, {"-c", "user.name=b", "-c", "user.email=b@b", "commit", "-q", "-m", "init"});
    for (int i = 0; i < 100; ++i) {
        QFile f(dir + QStringLiteral("/d%1/file %2.txt").arg(i / 100).arg(i * 20 % 2000));
        f.open(QIODevice::Append);
        f.write("changed\n");
    }
    for (int i = 0; i < 50; ++i) {
        QFile f(dir + QStringLiteral("/new %1.txt").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write("new\n");
    }
}

void BM_GitStatusDirect(benchmark::State& state)
{
    QElapsedTimer timer;
    qint64 total = 0;
    for (auto _ : state) {
        timer.start();
        run(repo->path(), {"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all"});
        total += timer.nsecsElapsed();
    }
    // The library may call this function several times with growing iteration counts; each call
    // overwrites the mean, so the last run's stays.
    directNs = double(total) / double(state.iterations());
}

void BM_GitStatusThroughSidecar(benchmark::State& state)
{
    QProcess sidecar;
    // Started outside the timed loop: its start-up is not part of the round trip, while the direct
    // way starts a git process per iteration.
    sidecar.start(QStringLiteral(ORVAN_BIN_DIR "/orvan-sidecar"), {});
    sidecar.waitForStarted();
    LineBuffer buffer;
    int id = 0;
    QElapsedTimer timer;
    qint64 total = 0;
    for (auto _ : state) {
        timer.start();
        // A fresh id per request (b-1, b-2, ...) tells its reply from any other line the sidecar
        // writes.
        const std::string want = "b-" + std::to_string(++id);
        sidecar.write(JsonLines::encode(
            Json{{"type", "git:status"}, {"id", want}, {"cwd", repo->path().toStdString()}}));
        bool done = false;
        size_t files = 0;
        // One read may bring part of a line or several lines, so reading goes on until the reply
        // is seen or ten seconds pass without output.
        while (!done && sidecar.waitForReadyRead(10000)) {
            buffer.append(sidecar.readAllStandardOutput());
            buffer.takeLines([&](const QByteArray& line) {
                auto reply =
                    JsonLines::parseObject(std::string_view(line.constData(), line.size()));
                if (reply && reply->value("id", "") == want) {
                    files = reply->value("files", Json::array()).size();
                    done = true;
                }
            });
        }
        total += timer.nsecsElapsed();
        // Also catches a time-out, as the count then is still 0.
        if (files != 150)
            state.SkipWithError("unexpected status reply");
    }
    sidecarNs = double(total) / double(state.iterations());
    // Ends the sidecar's input and waits for it to quit; QProcess would kill a process still
    // running when it is destroyed.
    sidecar.closeWriteChannel();
    sidecar.waitForFinished();
}

// Real time is what counts here, since the work is done in child processes whose CPU time does not
// show in this one.
BENCHMARK(BM_GitStatusDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GitStatusThroughSidecar)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    makeRepository();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (directNs > 0 && sidecarNs > 0)
        std::printf(
            "git:status through the sidecar: %.2f ms, git status alone: %.2f ms, ratio %.2f\n",
            sidecarNs / 1e6, directNs / 1e6, sidecarNs / directNs);
    delete repo;
    return 0;
}
