// Opening a 100 MB transcript of the CLI in the real app, as a user does from the History tab:
// from the click to the first frame that shows its conversation, then to the whole of it read,
// and the memory that costs. Five openings, each of the file afresh.
//
// Run by hand (QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software):
//   build-rel/bin/bench_transcriptopen
#include "bench/AppStart.h"
#include "bench/BenchClock.h"
#include "bench/transcripts/GeneratedTranscripts.h"
#include "ui/archive/TranscriptViewer.h"
#include "ui/common/AppServices.h"
#include "ui/state/AppStore.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

// Writes one transcript into a temporary folder, starts the app on it and measures inside the
// callback that gets the running instance. The vectors gather one value for an opening and are
// reduced to medians or first values at the end.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    for (const char* sub : {"home", "data", "config"})
        QDir(dir.path()).mkpath(QString::fromLatin1(sub));
    const QString folder = dir.filePath(QStringLiteral("claude/projects/-home-u-project-0"));
    QDir().mkpath(folder);
    const QString path =
        folder + '/' + QString::fromStdString(GeneratedTranscripts::id(0, 0)) + ".jsonl";
    // 100 << 20 is 104,857,600 bytes.
    if (!GeneratedTranscripts::writeTranscript(path, 0, 100 << 20))
        return 1;
    // Set before the app starts, so that it looks for its home, its own files and the transcripts
    // under the temporary folder and not in the user's.
    qputenv("HOME", dir.filePath("home").toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    qputenv("CLAUDE_CONFIG_DIR", dir.filePath("claude").toUtf8());

    std::vector<double> firstFrame, whole, memory, longestWait;
    const double started = AppStart::startToWorkspaceMs({}, [&](AppInstance& instance) {
        AppStore* store = instance.services()->store();
        TranscriptViewer* viewer = instance.services()->transcriptViewer();
        QQuickWindow* window = instance.mainWindow();
        SessionRecords::ArchiveCard card;
        card.id = SessionRecords::transcriptEntryId(path);
        card.cwd = QStringLiteral("/home/u/project-0");
        card.title = QStringLiteral("Bench");
        for (int run = 0; run < 5; ++run) {
            store->setActiveSession(std::nullopt);
            // Lets the event loop settle, so that work left from the start or the previous opening
            // weighs less on the memory baseline read next.
            QTest::qWait(300);
            const qint64 before = AppStart::statusKb("VmRSS:");
            bool read = false;
            QElapsedTimer clock;
            // Ends the frame connection with the run. It is declared after the locals the handler
            // captures by reference, so it is destroyed before them; without it, handlers of past
            // runs would stay on the window.
            QObject context;
            QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] {
                const SessionPtr shown = store->getState()->sessions.viewingArchived;
                // Frames keep coming while the rest is read, so the flag lets only the first one
                // with messages count.
                if (!read && shown && !shown->messages.isEmpty()) {
                    read = true;
                    firstFrame.push_back(double(clock.nsecsElapsed()) / 1e6);
                }
            });
            // The longest the window's thread went without turning while the file was read.
            QElapsedTimer turns;
            QTimer tick;
            qint64 last = 0, longest = 0;
            tick.setInterval(1);
            tick.setTimerType(Qt::PreciseTimer);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const qint64 now = turns.nsecsElapsed();
                // Ticks at 5 ms and 47 ms make a gap of 42 ms: the thread was busy or asleep in
                // between.
                longest = std::max(longest, now - last);
                last = now;
            });
            // Started before the opening with last at 0, so time spent inside open() itself falls
            // into the first gap.
            turns.start();
            tick.start();
            clock.start();
            viewer->open(card);
            // Turns the event loop until the transcript is complete; after two minutes the
            // callback gives up and no later opening is measured.
            if (!QTest::qWaitFor(
                    [&] {
                        const SessionPtr s = store->getState()->sessions.viewingArchived;
                        return s && s->transcriptComplete;
                    },
                    120000))
                return;
            whole.push_back(double(clock.nsecsElapsed()) / 1e6);
            tick.stop();
            longestWait.push_back(double(longest) / 1e6);
            QTest::qWait(300);
            memory.push_back(double(AppStart::statusKb("VmRSS:") - before) / 1024.0);
        }
    });
    // A run without a counted frame leaves fewer than five values. The check also keeps front()
    // below from meeting an empty vector.
    if (started < 0 || firstFrame.size() != 5)
        return 1;
    // Memory is taken from the first opening because later ones can reuse pages the process
    // already holds.
    std::printf("opening a 100 MB transcript in the app: first frame showing it %.1f ms median "
                "(first opening %.1f ms), all of it read %.0f ms, the window thread's longest "
                "wait meanwhile %.1f ms (median of the openings), memory +%.1f MB (first "
                "opening)\n",
                BenchClock::median(firstFrame), firstFrame.front(), BenchClock::median(whole),
                BenchClock::median(longestWait), memory.front());
    return 0;
}
