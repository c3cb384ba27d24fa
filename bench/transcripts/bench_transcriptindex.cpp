// The app's side of the CLI's transcripts, against the real sidecar and a real archive database:
// indexing 1,000 transcripts (about 1 GB, one of them 100 MB) from nothing, with the time, the
// CPU of both processes and the longest the window's thread went without turning (a 1 ms timer
// on it, as a frame would need); indexing again after one file changed; and opening the 100 MB
// transcript to its first page in the store, with the memory the whole of it costs once read.
//
// Run by hand: build-rel/bench/transcripts/bench_transcriptindex
#include "bench/transcripts/GeneratedTranscripts.h"
#include "ui/archive/TranscriptIndex.h"
#include "ui/archive/TranscriptViewer.h"
#include "ui/sidecar/SidecarClient.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace GeneratedTranscripts;

constexpr int Files = 1000;
constexpr qint64 FileSize = 930 * 1024;
constexpr qint64 BigSize = 100 * 1024 * 1024;

double cpuMs(const QString& statPath)
{
    QFile stat(statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime, the 14th and 15th fields of the line.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 /
           double(sysconf(_SC_CLK_TCK));
}

QString sidecarStat()
{
    QFile children(QStringLiteral("/proc/self/task/%1/children").arg(getpid()));
    if (!children.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pid = children.readAll().trimmed().split(' ').value(0);
    return QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid));
}

double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The longest wait between two turns of the thread's event loop while `running` holds.
struct StallWatch {
    QElapsedTimer clock;
    QTimer tick;
    qint64 last = 0;
    qint64 longest = 0;
    int over16 = 0;
    void start()
    {
        tick.setInterval(1);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 gap = now - last;
            last = now;
            longest = std::max(longest, gap);
            if (gap > 16'000'000)
                ++over16;
        });
        clock.start();
        last = 0;
        tick.start();
    }
};

bool waitFor(const std::function<bool()>& done, int ms = 600000)
{
    QElapsedTimer clock;
    clock.start();
    // Sleeps until something happens; the timer only makes sure the check comes round.
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("claude-config"));
    QStringList paths;
    qint64 total = 0;
    if (!writeSet(config, Files, FileSize, BigSize, paths, total))
        return 1;
    qputenv("CLAUDE_CONFIG_DIR", config.toUtf8());
    SidecarClient sidecar(QStringLiteral(ORVAN_BIN_DIR "/orvan-sidecar"), {});
    std::optional<bool> started;
    sidecar.start([&](Result<void> r) { started = r.ok(); });
    if (!waitFor([&] { return started.has_value(); }) || !*started)
        return 1;
    const QString sidecarCpu = sidecarStat();
    QElapsedTimer clock;

    // From nothing, twice: once timed with nothing else running in the app, once with the
    // window thread watched (its 1 ms timer costs CPU of its own).
    std::unique_ptr<SessionDatabase> kept;
    std::unique_ptr<TranscriptIndex> keptIndex;
    StallWatch stalls;
    for (const bool watched : {false, true}) {
        auto db = std::make_unique<SessionDatabase>(dir.filePath(
            watched ? QStringLiteral("watched.sqlite3") : QStringLiteral("a.sqlite3")));
        bool open = false;
        db->init([&](Result<void>) { open = true; });
        waitFor([&] { return open; });
        auto index = std::make_unique<TranscriptIndex>(&sidecar, db.get());
        bool finished = false;
        QObject::connect(index.get(), &TranscriptIndex::finished, [&] { finished = true; });
        if (watched)
            stalls.start();
        const double appCpu0 = cpuMs(QStringLiteral("/proc/self/stat"));
        const double sideCpu0 = cpuMs(sidecarCpu);
        clock.start();
        index->refresh(true);
        waitFor([&] { return finished; });
        const double indexMs = double(clock.nsecsElapsed()) / 1e6;
        const double appCpu = cpuMs(QStringLiteral("/proc/self/stat")) - appCpu0;
        const double sideCpu = cpuMs(sidecarCpu) - sideCpu0;
        if (!watched) {
            std::printf("indexing %d transcripts, %.2f GB: %.0f ms; CPU %.0f ms in the app (its "
                        "database thread included), %.0f ms in the sidecar; %d read, error "
                        "\"%s\"\n",
                        Files, double(total) / (1 << 30), indexMs, appCpu, sideCpu,
                        index->lastRunRead(), qPrintable(index->lastError()));
        } else {
            std::printf("the same with the window thread watched: %.0f ms; longest wait %.1f ms, "
                        "%d waits over 16 ms\n",
                        indexMs, double(stalls.longest) / 1e6, stalls.over16);
            kept = std::move(db);
            keptIndex = std::move(index);
        }
    }
    TranscriptIndex& index = *keptIndex;
    bool finished = false;
    QObject::connect(&index, &TranscriptIndex::finished, [&] { finished = true; });

    // One file changed: only it is listed and read again.
    std::vector<double> again;
    for (int r = 0; r < 5; ++r) {
        QFile grow(paths.at(1 + r));
        if (!grow.open(QIODevice::Append))
            return 1;
        grow.write(QByteArray::fromStdString(turn(1 + r, 9999, id(1 + r, 0), "/home/u/x")));
        grow.close();
        finished = false;
        clock.restart();
        index.refresh(false);
        waitFor([&] { return finished; });
        again.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (index.lastRunRead() != 1)
            std::printf("expected one file read again, read %d\n", index.lastRunRead());
    }
    std::sort(again.begin(), again.end());
    std::printf("indexing again after one file changed: median %.1f ms (of %zu), longest wait "
                "on the window thread overall %.1f ms\n",
                again[again.size() / 2], again.size(), double(stalls.longest) / 1e6);

    // Opening the 100 MB one.
    AppStore store(nullptr);
    TranscriptViewer viewer(&store, &sidecar, nullptr);
    qint64 firstPageNs = 0;
    bool complete = false;
    store.subscribe([&](const StatePtr& s, const StatePtr&) {
        const SessionPtr shown = s->sessions.viewingArchived;
        if (shown && shown->messagesLoaded && firstPageNs == 0)
            firstPageNs = clock.nsecsElapsed();
        if (shown && shown->transcriptComplete)
            complete = true;
    });
    SessionRecords::ArchiveCard card;
    card.id = SessionRecords::transcriptEntryId(paths.front());
    card.cwd = QStringLiteral("/home/u/project-0");
    const double rssBefore = rssMb();
    stalls.longest = 0;
    stalls.over16 = 0;
    clock.restart();
    viewer.open(card);
    waitFor([&] { return complete; });
    const double wholeMs = double(clock.nsecsElapsed()) / 1e6;
    std::printf("opening the 100 MB transcript: first page in the store %.1f ms, all of it %.0f "
                "ms (%lld messages), memory +%.1f MB; window thread meanwhile: longest wait "
                "%.1f ms, %d waits over 16 ms\n",
                double(firstPageNs) / 1e6, wholeMs,
                static_cast<long long>(store.getState()->sessions.viewingArchived->messages.size()),
                rssMb() - rssBefore, double(stalls.longest) / 1e6, stalls.over16);
    return 0;
}
