// The extensions panel with 200 agents, 200 commands, 50 skills and 20 MCP servers cached for
// the shown session's folder: a click on "Extensions" to the panel's first frame, and a click on
// each tab to its first frame. For scale, the same window's frame after a click that changes
// nothing, in the same run.
//
// Run by hand: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
// build-rel/bench/extensions/bench_extensions
#include "bench/BenchClock.h"
#include "support/QuickItems.h"
#include "ui/common/AppServices.h"
#include "ui/extensions/ExtensionsPanel.h"
#include "ui/state/AppStore.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>

// Fills a store with made-up extension lists, shows the session view on top of it and times clicks
// up to the next swapped frame. A round takes an idle click, the opening of the panel and a click
// on each tab, then closes the panel so that the next round starts from the same state. The panel
// and tab clicks go through clickToFrame; the idle click repeats its steps by hand because it aims
// at a point, not at an item. The medians of nine rounds are printed at the end.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

// Serves both as the key of the lists and as the session's folder; the two have to match for the
// lists to belong to the shown session.
const QString Folder = QStringLiteral("/work/project");

// Calls make with 0 up to count - 1 and keeps the results in that order.
QList<Json> entries(int count, const std::function<Json(int)>& make)
{
    QList<Json> out;
    for (int i = 0; i < count; ++i)
        out << make(i);
    return out;
}

// Clicks `target` and waits for the frame that follows.
double clickToFrame(QQuickView& view, QQuickItem* target)
{
    // The spy is connected before the click. Its wait() runs the event loop, in which the frame
    // gets drawn, and returns at the next swap or after five seconds.
    QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(&view, Qt::LeftButton, {}, QuickItems::centreOf(target));
    // Asks for a frame even when the click changes nothing on screen; otherwise there might be no
    // swap to wait for.
    view.update();
    if (!frame.wait(5000))
        return -1;
    // Nanoseconds to milliseconds: 16,700,000 becomes 16.7. The -1 above cannot be mistaken for a
    // time, as the clock does not run backwards.
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    AppStore store(nullptr);
    AppServices services({.store = &store});
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    AppServices::attach(&engine, &services);

    static const char* const colours[] = {"red", "yellow", "green", "cyan", "blue", "magenta"};
    // Every third entry is a project one: 0, 3, 6 and so on up to 198 make 67 of 200, and the
    // other 133 are global.
    const auto scope = [](int i) {
        return i % 3 ? "global" : "project";
    };
    // The fields vary with the index: agent-7 is global, yellow (7 % 6 is 1) and uses sonnet, as 7
    // is odd.
    store.setExtensionList(
        ExtensionKind::Agents, Folder, entries(200, [&](int i) {
            return Json{{"name", "agent-" + std::to_string(i)},
                        {"scope", scope(i)},
                        {"color", colours[i % 6]},
                        {"model", i % 2 ? "sonnet" : "inherit"},
                        {"tools", {"Read", "Grep", "Bash"}},
                        {"description", std::string(400, 'd')},
                        {"filePath", "/home/u/.claude/agents/a" + std::to_string(i) + ".md"}};
        }));
    // With 2,000 characters of content per command, this list alone holds 400,000 characters of
    // text.
    store.setExtensionList(
        ExtensionKind::Commands, Folder, entries(200, [&](int i) {
            return Json{{"name", "command-" + std::to_string(i)},
                        {"scope", scope(i)},
                        {"content", std::string(2000, 'c')},
                        {"filePath", "/home/u/.claude/commands/c" + std::to_string(i) + ".md"}};
        }));
    store.setExtensionList(
        ExtensionKind::Skills, Folder, entries(50, [&](int i) {
            return Json{{"name", "skill-" + std::to_string(i)},
                        {"scope", scope(i)},
                        {"description", "Does things"},
                        {"filePath", "/home/u/.claude/skills/s" + std::to_string(i) + "/SKILL.md"}};
        }));
    store.setExtensionList(ExtensionKind::Mcps, Folder, entries(20, [&](int i) {
                               return Json{{"name", "server-" + std::to_string(i)},
                                           {"scope", i % 2 ? "user" : "local"},
                                           {"transport", "stdio"},
                                           {"command", "npx"},
                                           {"args", {"-y", "pkg"}},
                                           {"env", {{"TOKEN", "x"}}},
                                           {"filePath", "/home/u/.claude.json"}};
                           }));
    store.addSession(QStringLiteral("s1"), Folder);

    QQuickView view(&engine, nullptr);
    // The root item follows the window's 1100 by 750, so the fixed point clicked below lies inside
    // it.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1100, 750);
    view.setSource(QUrl(QStringLiteral("qrc:/Orvan/SessionView.qml")));
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    // Both are found by object name, so renaming either in the QML ends the program here with 1.
    auto* panel = view.rootObject()->findChild<ExtensionsPanel*>("extensionsController");
    QQuickItem* button = QuickItems::find(view.rootObject(), "extensionsButton");
    if (!panel || !button)
        return 1;
    // Lets the work that follows the first showing run out, so that it does not fall into the
    // first round's times.
    QTest::qWait(200);

    const int rounds = 9;
    std::vector<double> idle, open, tabs[4];
    for (int r = 0; r < rounds; ++r) {
        // A click on the header's empty part, for scale.
        QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
        // The same steps as in clickToFrame, for a fixed point; the update is what brings a frame,
        // as the click itself changes nothing.
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(700, 20));
        view.update();
        frame.wait(5000);
        idle.push_back(double(clock.nsecsElapsed()) / 1e6);

        // The panel is put on its first tab before the click, so the openings show the same list
        // and can be compared.
        panel->setTab(0);
        open.push_back(clickToFrame(view, button));
        QTest::qWait(50);
        // Tab 0 is already showing after the opening, so it comes last, reached from tab 3. That
        // way each click really switches tabs.
        for (int t : {1, 2, 3, 0}) {
            QQuickItem* tab =
                QuickItems::find(view.contentItem(), "extensionsTab:" + panel->tabNames().value(t));
            // A tab that cannot be found is recorded as -1, the same mark as for a frame that did
            // not come.
            tabs[t].push_back(tab ? clickToFrame(view, tab) : -1);
            QTest::qWait(50);
        }
        // The next round measures an opening, so the panel must be shut by then.
        panel->close();
        QTest::qWait(100);
    }
    std::printf("Frame after a click that changes nothing: median %.1f ms\n",
                BenchClock::median(idle));
    // The ratio divides the two medians: 30 ms against 10 ms prints 3.0 x. The first opening is
    // printed apart, since a median hides a single slow start.
    std::printf("Extensions panel with 200 agents, 200 commands, 50 skills, 20 servers: click to "
                "first frame median %.1f ms (%.1f x the idle click); the first opening of the run "
                "%.1f ms\n",
                BenchClock::median(open), BenchClock::median(open) / BenchClock::median(idle),
                open.front());
    for (int t = 0; t < 4; ++t)
        std::printf("  tab %s: click to first frame median %.1f ms\n",
                    qPrintable(panel->tabNames().value(t)), BenchClock::median(tabs[t]));
    return 0;
}
