#pragma once

// Starting the whole app in the benchmark's process, as a user does, and reading what it costs.
#include "host/Application.h"
#include "support/QuickItems.h"

#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace AppStart {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// From the app's start to the first frame that shows its workspace; -1 when it never did.
// `running`, when given, is called with the app still running after that frame.
inline double startToWorkspaceMs(AppInstance::Options options,
                                 const std::function<void(AppInstance&)>& running = {})
{
    QElapsedTimer clock;
    clock.start();
    AppInstance app(std::move(options));
    if (!app.start())
        return -1;
    QQuickWindow* window = app.mainWindow();
    const bool drawn = QTest::qWaitFor(
        [&] {
            QQuickItem* workspace =
                QuickItems::find(window->contentItem(), QStringLiteral("workspace"));
            return workspace && workspace->isVisible();
        },
        20000);
    if (!drawn)
        return -1;
    QSignalSpy frame(window, &QQuickWindow::frameSwapped);
    frame.wait(5000);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (running)
        running(app);
    return ms;
}

} // namespace AppStart
