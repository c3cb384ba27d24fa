// The app's auxiliary windows: the settings window from the menu to its first frame, the plan
// window of a 2,000-message session from "Review Plan" to its first frame, and what an open plan
// window costs the UI thread per flush while another session streams at 200 pieces a second
// (against the same flushes with no plan window open, in the same run).
//
// Run by hand: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
// build-rel/bench/windows/bench_windows
#include "bench/BenchClock.h"
#include "bench/LongSession.h"
#include "host/HostCommands.h"
#include "host/MenuActions.h"
#include "host/WindowShell.h"
#include "ui/common/AppServices.h"
#include "ui/state/AppStore.h"
#include "ui/windows/PlanViewModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

// From `open` to the first frame of the window it makes.
double toFirstFrame(WindowShell& shell, const QString& label, const std::function<void()>& open)
{
    QElapsedTimer clock;
    clock.start();
    open();
    QQuickWindow* window = shell.find(label);
    if (!window)
        return -1;
    QSignalSpy frame(window, &QQuickWindow::frameSwapped);
    if (!frame.wait(5000))
        return -1;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    (void)shell.destroy(label);
    QTest::qWait(50);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    AppStore store(nullptr);
    HostCommands host;
    ShellPlanWindows planWindows;
    AppServices services({.store = &store, .hostCommands = &host, .planWindows = &planWindows});
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    AppServices::attach(&engine, &services);
    WindowShell shell(&engine, ShellFacilities{});
    planWindows.setShell(&shell);
    MenuActions actions(&shell, QUrl(), {});

    // A long session whose newest long text is its plan, and one to stream into.
    store.restoreSessions({LongSession::make(QStringLiteral("planned"), 2000),
                           LongSession::make(QStringLiteral("busy"), 200)});

    const int rounds = 9;
    std::vector<double> settingsMs, planMs;
    for (int i = 0; i < rounds; ++i) {
        settingsMs.push_back(
            toFirstFrame(shell, QStringLiteral("settings"), [&] { actions.openSettingsWindow(); }));
        planMs.push_back(toFirstFrame(shell, PlanWindows::label(QStringLiteral("planned")), [&] {
            planWindows.openPlanWindow(QStringLiteral("planned"),
                                       PlanWindows::title(std::nullopt, QString()));
        }));
    }
    std::printf("Settings window, menu to first frame: median %.1f ms\n",
                BenchClock::median(settingsMs));
    std::printf("Plan window of a 2,000-message session, Review Plan to first frame: median "
                "%.1f ms\n",
                BenchClock::median(planMs));

    // Streaming into "busy": 200 pieces a second, flushed every 16 ms (about 3 pieces a flush).
    const auto stream = [&](int flushes) {
        double cpu = 0;
        for (int f = 0; f < flushes; ++f) {
            const double start = BenchClock::threadCpuMs();
            for (int p = 0; p < 3; ++p)
                store.appendTextDelta(QStringLiteral("busy"), QStringLiteral("stream"),
                                      QStringLiteral("piece %1 ").arg(f * 3 + p));
            store.flushStreamingBuffer(QStringLiteral("stream"));
            cpu += BenchClock::threadCpuMs() - start;
        }
        return cpu / flushes;
    };
    const int flushes = 2000;
    (void)stream(200); // warm
    const double without = stream(flushes);
    planWindows.openPlanWindow(QStringLiteral("planned"), QStringLiteral("Plan"));
    QQuickWindow* plan = shell.find(PlanWindows::label(QStringLiteral("planned")));
    QSignalSpy(plan, &QQuickWindow::frameSwapped).wait(5000);
    auto* model = plan->findChild<PlanViewModel*>();
    const int computedBefore = model ? model->computations() : -1;
    const double with = stream(flushes);
    const int computed = model ? model->computations() - computedBefore : -1;
    std::printf(
        "Another session streaming, UI-thread time per flush: %.1f us without a plan window, "
        "%.1f us with one open (ratio %.2f); plan text computed %d times in %d flushes\n",
        without * 1000, with * 1000, with / without, computed, flushes);
    return 0;
}
