// The archive browser over 10,000 archived sessions of about 20 KB of text each (one in a hundred
// of 1 MB): the time from a search's start to its cards drawn, for a four-letter word, a
// two-letter word and a filter alone, and the app's memory growth over ten searches with the tab
// open; and "View Details" of a 2,000-message session to its first frame. The archive is built once
// into ORVAN_BENCH_ARCHIVE (default /tmp/orvan-bench-archive) and reused. Run with
// QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software.
#include "bench/BenchClock.h"
#include "bench/LongSession.h"
#include "ui/archive/ArchiveBrowser.h"
#include "ui/common/AppServices.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionDatabase.h"
#include "ui/state/SessionSql.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

const QStringList words{"parser", "commit", "build",  "token",  "thread", "cache",  "index",
                        "query",  "render", "socket", "buffer", "window", "layout", "model",
                        "stream", "queue",  "vector", "branch", "merge",  "patch"};

// Makes record number i. Everything but the filler words follows from i, and those come from the
// generator passed in, so records must be made in the same order to come out the same.
Json record(int i, QRandomGenerator& random)
{
    // Records 99, 199 and so on are the large ones. The words are plain ASCII, so characters and
    // bytes agree, and the text ends at most six characters past the target.
    const int bytes = i % 100 == 99 ? 1'000'000 : 20'000;
    QString text;
    while (text.size() < bytes)
        text += words.at(random.bounded(words.size())) + QLatin1Char(' ');
    // One session in fifty speaks of "glyph", one in five hundred of "ox".
    if (i % 50 == 0)
        text += QStringLiteral(" glyph");
    // Multiples of 500 are also multiples of 50, so these records hold both words. Over 10,000
    // records that gives 200 with "glyph" and 20 with "ox", and no filler word contains either.
    if (i % 500 == 0)
        text += QStringLiteral(" ox");
    Json messages = Json::array();
    messages.push_back(Json{
        {"role", "user"},
        {"content", Json::array({Json{{"type", "text"}, {"text", text.left(400).toStdString()}}})},
        {"timestamp", 1}});
    messages.push_back(
        Json{{"role", "assistant"},
             {"content", Json::array({Json{{"type", "text"}, {"text", text.toStdString()}}})},
             {"timestamp", 2}});
    // Ids are padded to five digits, as in s00001, which main() opens by name. Costs run from 0.00
    // to 2.99 in a cycle of 300, so a minimum of 2.5 keeps about one record in six.
    return Json{{"id", QStringLiteral("s%1").arg(i, 5, 10, QChar('0')).toStdString()},
                {"cwd", QStringLiteral("/work/project%1").arg(i % 12).toStdString()},
                {"title", QStringLiteral("Session %1").arg(i).toStdString()},
                {"status", "completed"},
                {"permissionMode", "default"},
                {"messages", messages},
                {"result", Json{{"costUsd", (i % 300) / 100.0}}},
                {"createdAt", qint64(1'700'000'000'000) + qint64(i) * 60'000},
                {"completedAt", qint64(1'700'000'000'000) + qint64(i) * 60'000 + 1000},
                {"archivedAt", qint64(1'700'000'000'000) + qint64(i) * 60'000 + 1000},
                {"messageText", text.toStdString()},
                {"toolsUsed", Json::array({"Read", "Edit"})},
                {"totalCost", (i % 300) / 100.0},
                {"totalTokens", 1000 + i},
                {"duration", 60'000}};
}

// Fills a file under a temporary name and renames it once the last record is in, so an interrupted
// build is not taken for a finished archive.
bool buildArchive(const QString& path)
{
    // Existence is the only check: after a change to record() or the word list, the old archive
    // must be deleted to be built anew.
    if (QFile::exists(path))
        return true;
    auto opened = SessionSql::open(path + ".part");
    if (!opened)
        return false;
    // The fixed seed gives the same texts on every build, so figures from separate builds can be
    // compared.
    QRandomGenerator random(42);
    for (int i = 0; i < 10'000; ++i) {
        if (!opened.value()->putArchiveRecord(record(i, random)))
            return false;
        if (i % 1000 == 999)
            std::printf("archived %d\n", i + 1);
    }
    // Lets go of the database before its file changes name.
    opened.value().reset();
    return QFile::rename(path + ".part", path);
}

// Resident memory from the second field of statm, which counts pages: 25,600 pages of 4,096 bytes
// are 100 MB. Gives 0 when the file cannot be read.
double rssMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

// Runs the measurements in turn on one process and one store: timed searches, then memory, then
// the details view. Any setup step that fails or times out ends the run with 1.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString path = qEnvironmentVariableIsSet("ORVAN_BENCH_ARCHIVE")
                             ? qEnvironmentVariable("ORVAN_BENCH_ARCHIVE")
                             : QStringLiteral("/tmp/orvan-bench-archive");
    if (!buildArchive(path)) {
        std::printf("could not build the archive at %s\n", qPrintable(path));
        return 1;
    }
    SessionDatabase db(path);
    bool opened = false;
    // The result arrives through the event loop, which qWaitFor() keeps running. A failed init
    // leaves the flag false, so it shows up as the timeout.
    db.init([&](Result<void> r) { opened = r.ok(); });
    if (!QTest::qWaitFor([&] { return opened; }, 60000))
        return 1;
    // The database, store and services are declared before the views, so they are destroyed after
    // the views that use them.
    AppStore store(nullptr);
    AppStore::Hooks hooks;
    hooks.database = &db;
    store.setHooks(hooks);
    AppServices services({.store = &store, .database = &db});

    // Taken with the database open but before any QML engine exists, so the cost of the engine
    // counts towards the open tab.
    const double before = rssMb();
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    AppServices::attach(view.engine(), &services);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/Orvan/ArchiveBrowserView.qml")));
    view.resize(300, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    auto* browser = view.rootObject()->findChild<ArchiveBrowser*>("archiveBrowserController");
    // The tab searches on its own when it opens; the first cards mark the end of that.
    if (!QTest::qWaitFor(
            [&] { return !browser->showSpinner() && !browser->cards()->rows().isEmpty(); }, 60000))
        return 1;
    // Lets work left over from opening finish before the first timing.
    QTest::qWait(500);

    // From the search's start (what the 300 ms wait ends in) to the frame that shows its cards.
    const auto timed = [&](const std::function<void()>& set) {
        set();
        // The setter has already run by now, so the clock covers the search and the drawing but
        // not the change of query or filter.
        QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
        QElapsedTimer clock;
        clock.start();
        // Starts the search directly, without the typing delay.
        browser->searchNow();
        (void)QTest::qWaitFor([&] { return !browser->searching(); }, 60000);
        // Only a frame swapped from here on ends the timing, not one drawn while the search ran.
        // update() asks for that frame even when the cards did not change.
        frame.clear();
        view.update();
        frame.wait(5000);
        return double(clock.nsecsElapsed()) / 1e6;
    };
    // Clears both query and filters, since a case may have set either.
    const auto reset = [&] {
        browser->setQuery(QString());
        browser->clearFilters();
    };
    struct Case {
        const char* name;
        std::function<void()> set;
    };
    const std::vector<Case> cases{
        {"four-letter word",
         [&] {
             browser->setQuery(QStringLiteral("glyp"));
         }},
        {"two-letter word",
         [&] {
             browser->setQuery(QStringLiteral("ox"));
         }},
        {"two letters, everywhere",
         [&] {
             browser->setQuery(QStringLiteral("er"));
         }},
        {"filter only",
         [&] {
             browser->setMinCost(QStringLiteral("2.5"));
         }},
    };
    for (const Case& c : cases) {
        std::vector<double> ms;
        for (int round = 0; round < 7; ++round) {
            // The unfiltered search in between is run and its time dropped, so every timed search
            // starts from the full list and not from its own earlier result.
            reset();
            timed([] {});
            ms.push_back(timed(c.set));
        }
        std::printf("%-23s search start to cards drawn: median %.1f ms (%d cards)\n", c.name,
                    BenchClock::median(ms), int(browser->cards()->rows().size()));
    }
    // Read after the timed cases, so what they left in memory counts as the open tab and not as
    // growth over the ten searches.
    const double open = rssMb();
    const QStringList queries{"pars", "glyph", "ox", "commit", "stream",
                              "x",    "merge", "zz", "render", "queue"};
    for (const QString& q : queries)
        timed([&] { browser->setQuery(q); });
    std::printf("Memory: %.1f MB before the tab, %.1f MB with it open, %.1f MB after ten searches "
                "(growth over the searches %.1f MB)\n",
                before, open, rssMb(), rssMb() - open);

    // "View Details" of a 2,000-message session: from the click to the conversation's first
    // frame, the record read from the database and built into the read-only view.
    {
        // Archived only after the searches are timed, and through the database the store reads
        // from, so the details view can load it by id.
        auto big = LongSession::make(QStringLiteral("details-2000"), 2000);
        bool archived = false;
        db.archiveSession(big, [&](Result<void> r) { archived = r.ok(); });
        if (!QTest::qWaitFor([&] { return archived; }, 60000))
            return 1;
        // This view has an engine of its own, so the import path and services have to be given
        // again.
        QQuickView conversation;
        conversation.engine()->addImportPath(QStringLiteral("qrc:/"));
        AppServices::attach(conversation.engine(), &services);
        conversation.setResizeMode(QQuickView::SizeRootObjectToView);
        conversation.setSource(QUrl(QStringLiteral("qrc:/Orvan/SessionView.qml")));
        conversation.resize(900, 800);
        conversation.show();
        if (!QTest::qWaitForWindowExposed(&conversation))
            return 1;
        const auto shown = [&](const QString& id) {
            QSignalSpy frame(&conversation, &QQuickWindow::frameSwapped);
            QElapsedTimer clock;
            clock.start();
            store.loadArchivedSession(id);
            (void)QTest::qWaitFor(
                [&] {
                    // The previously opened session can still be there when the wait begins, so
                    // the id is compared too.
                    const auto& viewing = store.getState()->sessions.viewingArchived;
                    return viewing && viewing->id == id;
                },
                60000);
            frame.clear();
            frame.wait(5000);
            return double(clock.nsecsElapsed()) / 1e6;
        };
        std::vector<double> ms;
        for (int round = 0; round < 7; ++round) {
            // Opening a small session in between makes the large one load again in each round;
            // otherwise its id would already match and the wait would end at once.
            shown(QStringLiteral("s00001"));
            ms.push_back(shown(big->id));
        }
        std::printf("View Details of a 2,000-message session to its first frame: median %.1f ms\n",
                    BenchClock::median(ms));
    }
    return 0;
}
