// The conversation view on long sessions: opening one of 2,000 messages, switching between such
// sessions, streaming a reply into it at 200 pieces a second, and the memory of 20 sessions of
// 1,000 messages.
//
// Run by hand: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software QSG_RENDER_LOOP=basic
// build-rel/bench/conversation/bench_conversation. The basic render loop renders on the UI
// thread, so the figures below include drawing.
#include "bench/BenchClock.h"
#include "bench/LongSession.h"
#include "support/QuickItems.h"
#include "ui/common/AppServices.h"
#include "ui/state/AppStore.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <unistd.h>

// Refers to the statically linked plugin so that the linker keeps it and the QML import finds its
// types.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

// Resident pages times the page size in kB: 25,600 pages of 4 kB are 102,400. Gives 0 when the
// file cannot be read.
long rssKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The one window and store that all benchmarks here share. Members are destroyed in reverse order,
// so the view goes before its engine, and both before the services and store they use; keep the
// order.
struct Bench {
    AppStore store{nullptr};
    AppServices services{{.store = &store}};
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;

    // Returns after a first frame, so the first benchmark does not pay for loading the view. A
    // view that fails to load ends the program, as no figure would mean anything.
    Bench()
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        AppServices::attach(&engine, &services);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(900, 800);
        view->setSource(QUrl(QStringLiteral("qrc:/Orvan/SessionView.qml")));
        if (view->status() != QQuickView::Ready)
            qFatal("SessionView did not load: %s",
                   qPrintable(view->errors().isEmpty() ? QString()
                                                       : view->errors().first().toString()));
        view->show();
        nextFrame();
    }

    // Runs the event loop until the window has swapped a frame. update() asks for one even when
    // nothing changed, and the timer ends the wait after five seconds if none comes, in which case
    // the caller's time includes those seconds.
    void nextFrame()
    {
        QEventLoop loop;
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        view->update();
        loop.exec();
    }
};

// Benchmarks are plain functions registered before main() runs, so they reach the fixture through
// this pointer. It is set only while they run.
Bench* bench = nullptr;

void BM_OpenLongSession(benchmark::State& state)
{
    bench->store.restoreSessions({LongSession::make(QStringLiteral("big"), 2000)});
    for (auto _ : state) {
        // Closes the session and draws the empty view before the clock starts, so each round times
        // a full opening.
        bench->store.setActiveSession(std::nullopt);
        bench->nextFrame();
        QElapsedTimer timer;
        timer.start();
        bench->store.setActiveSession(QStringLiteral("big"));
        bench->nextFrame();
        // Manual time is given in seconds, hence nanoseconds over 1e9.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_OpenLongSession)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Switching between sessions of 2,000 messages, from the click to the frame that shows the
// shown session's end: range(0) 1 to one shown just before (its conversation kept), 0 to one
// not shown lately (six sessions in turn, more than are kept). BENCH_TRACE=1 prints each switch.
void BM_SwitchSessions(benchmark::State& state)
{
    QList<SessionPtr> sessions;
    for (int i = 0; i < 6; ++i)
        sessions.append(LongSession::make(QStringLiteral("switch%1").arg(i), 2000));
    bench->store.restoreSessions(sessions);
    // The shown session's list: each session shown lately keeps one.
    const auto atEnd = [&] {
        QQuickItem* list =
            QuickItems::find(bench->view->rootObject(), QStringLiteral("conversationList"));
        // At the end when the viewport's bottom reaches the content's bottom, within 2 pixels:
        // with origin 0, content 50,000 and height 800, contentY must be at least 49,198. originY
        // is added because a ListView's content need not start at 0.
        return list && list->property("contentY").toReal() + list->height() >=
                           list->property("originY").toReal() +
                               list->property("contentHeight").toReal() - 2;
    };
    const bool back = state.range(0) == 1;
    int next = 0;
    std::vector<double> settledMs;
    for (auto _ : state) {
        // For next = 8 this picks switch0 when going back and forth between two, and switch2 when
        // going round all six.
        const QString id = QStringLiteral("switch%1").arg(back ? next % 2 : next % 6);
        ++next;
        QElapsedTimer timer;
        timer.start();
        bench->store.setActiveSession(id);
        const double set = double(timer.nsecsElapsed()) / 1e6;
        bench->nextFrame();
        const double first = double(timer.nsecsElapsed()) / 1e6;
        int frames = 0;
        // The first frame may not show the end yet, so up to ten more are drawn until it does.
        // After ten the time is taken as it stands.
        for (; frames < 10 && !atEnd(); ++frames) {
            QCoreApplication::processEvents();
            bench->nextFrame();
        }
        if (qEnvironmentVariableIsSet("BENCH_TRACE"))
            std::fprintf(stderr, "%s set %.1f first frame %.1f settled %.1f after %d more\n",
                         qPrintable(id), set, first, double(timer.nsecsElapsed()) / 1e6, frames);
        settledMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.SetIterationTime(settledMs.back() / 1e3);
    }
    // The first switches also make the lists kept for later ones.
    state.counters["median_ms"] = BenchClock::median(settledMs);
    // Leaves no session open, so the next benchmark starts from an empty view.
    bench->store.setActiveSession(std::nullopt);
    bench->nextFrame();
}
BENCHMARK(BM_SwitchSessions)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(24);

// Feeds a reply in through two timers, as the app would receive and flush it, while frames, flush
// times and list resets are recorded. The benchmark's own time is about three seconds by design;
// the counters are the result.
void BM_StreamIntoLongSession(benchmark::State& state)
{
    bench->store.restoreSessions({LongSession::make(QStringLiteral("big"), 2000)});
    bench->store.setActiveSession(QStringLiteral("big"));
    bench->nextFrame();

    std::vector<double> flushMs;
    std::vector<double> frameGapsMs;
    int resets = 0;
    // With a handler connected, Qt leaves scene graph errors to the program instead of ending it.
    QObject::connect(bench->view.get(), &QQuickWindow::sceneGraphError, [] {});
    QElapsedTimer clock;
    clock.start();
    qint64 lastFrame = -1;
    // The lambda runs on the thread that renders. The basic render loop makes that the UI thread,
    // so the vector needs no lock.
    auto frames = QObject::connect(bench->view.get(), &QQuickWindow::frameSwapped, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastFrame >= 0)
            frameGapsMs.push_back(double(now - lastFrame) / 1e6);
        lastFrame = now;
    });
    auto* list = bench->view->rootObject()->findChild<QObject*>(QStringLiteral("conversationList"));
    // Without a list or model nothing is watched, and list_resets stays 0.
    auto* model = list ? qvariant_cast<QAbstractItemModel*>(list->property("model")) : nullptr;
    QMetaObject::Connection resetWatch;
    if (model)
        resetWatch = QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });

    double cpuMs = 0;
    int flushes = 0;
    for (auto _ : state) {
        const QString stream = QStringLiteral("stream-%1").arg(state.iterations());
        // CPU time leaves out the loop's idle waiting. It covers sending the pieces and, with the
        // basic render loop, drawing as well.
        const double cpuStart = BenchClock::threadCpuMs();
        // 200 pieces a second for three seconds, flushed at the store's 32 ms pace.
        QTimer pieces;
        pieces.setInterval(5);
        int sent = 0;
        QObject::connect(&pieces, &QTimer::timeout, [&] {
            // Every fortieth piece is a paragraph break after 39 words, so the reply grows by
            // whole blocks as well as within one.
            bench->store.appendTextDelta(QStringLiteral("big"), stream,
                                         sent % 40 == 39 ? QStringLiteral("\n\n")
                                                         : QStringLiteral("word "));
            ++sent;
        });
        QTimer flush;
        flush.setInterval(32); // the store's own pace
        QObject::connect(&flush, &QTimer::timeout, [&] {
            QElapsedTimer t;
            t.start();
            // Times only what the flush does before it returns; drawing that follows later shows
            // in the frame gaps.
            bench->store.flushStreamingBuffer(stream);
            flushMs.push_back(double(t.nsecsElapsed()) / 1e6);
            ++flushes;
        });
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        pieces.start();
        flush.start();
        loop.exec();
        cpuMs += BenchClock::threadCpuMs() - cpuStart;
    }
    // Both lambdas refer to locals of this function while the view lives on, so they must be
    // disconnected before it returns.
    QObject::disconnect(frames);
    QObject::disconnect(resetWatch);

    std::sort(flushMs.begin(), flushMs.end());
    auto at = [&](double q) {
        // Picks by rank from the sorted times: with 186 flushes, 0.99 gives index 183. Without
        // flushes it gives 0.
        return flushMs.empty() ? 0 : flushMs[size_t(q * (flushMs.size() - 1))];
    };
    state.counters["flush_update_p50_ms"] = at(0.5);
    state.counters["flush_update_p99_ms"] = at(0.99);
    state.counters["ui_thread_ms_per_flush"] = flushes ? cpuMs / flushes : 0;
    state.counters["frames"] = double(frameGapsMs.size());
    state.counters["frames_over_33ms"] = double(
        std::count_if(frameGapsMs.begin(), frameGapsMs.end(), [](double g) { return g > 33.4; }));
    state.counters["list_resets"] = resets;
}
BENCHMARK(BM_StreamIntoLongSession)->Unit(benchmark::kMillisecond)->Iterations(2);

// Debug mode on a long session: one more line of traffic (range(1) 1: newer than every row, as
// lines arrive; 0: older than the rows, which makes every row again, as every line did before).
void BM_DebugEntryInDebugMode(benchmark::State& state)
{
    bench->store.restoreSessions({LongSession::make(QStringLiteral("big"), 2000)});
    bench->store.setActiveSession(QStringLiteral("big"));
    bench->store.setDebugMode(true);
    // Far beyond the messages' timestamps, which start at 1,000,000, so these entries sort after
    // every row. The 1.0 used below sorts before them all.
    double at = 2e12;
    const Json line = {{"type", "stream_event"}, {"event", {{"type", "content_block_delta"}}}};
    // These entries are added before timing starts, so a timed call meets a list that is already
    // long.
    for (int64_t i = 0; i < state.range(0); ++i)
        bench->store.addDebugMessage(QStringLiteral("big"),
                                     DebugEntry{DebugEntry::Received, ++at, line});
    bench->nextFrame();
    for (auto _ : state) {
        bench->store.addDebugMessage(
            QStringLiteral("big"),
            DebugEntry{DebugEntry::Received, state.range(1) ? ++at : 1.0, line});
    }
    // The store is shared, so debug mode must not stay on for the next benchmark.
    bench->store.setDebugMode(false);
    bench->nextFrame();
}
BENCHMARK(BM_DebugEntryInDebugMode)
    ->Args({20000, 1})
    ->Args({20000, 0})
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

void BM_MemoryOfTwentySessions(benchmark::State& state)
{
    for (auto _ : state) {
        // Earlier benchmarks run in the same process, so this already contains what they left; run
        // this one alone for a clean difference.
        const long before = rssKb();
        QList<SessionPtr> sessions;
        for (int i = 0; i < 20; ++i)
            sessions.append(LongSession::make(QStringLiteral("s%1").arg(i), 1000));
        bench->store.restoreSessions(sessions);
        // Only one of the twenty is shown; the others cost what the store holds for them.
        bench->store.setActiveSession(QStringLiteral("s0"));
        bench->nextFrame();
        state.counters["rss_before_mb"] = double(before) / 1024;
        state.counters["rss_after_mb"] = double(rssKb()) / 1024;
        state.counters["rss_added_mb"] = double(rssKb() - before) / 1024;
    }
}
BENCHMARK(BM_MemoryOfTwentySessions)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// Both variables are set before QGuiApplication is made, since Qt reads them from then on, and
// values given by the user are kept.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    // Needs the application object to exist, and being declared after it, is destroyed first.
    Bench fixture;
    bench = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench = nullptr;
    return 0;
}
