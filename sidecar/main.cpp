#include "sidecar/Services.h"
#include "sidecar/SidecarServer.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>

int main(int argc, char** argv)
{
    // A vanished reader must not kill us mid-write; the failed write is reported instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Qt's own event loop instead of GLib's: it is lighter, and every line of a streamed reply
    // costs one turn of it. Children (claude, git) do not inherit the switch.
    const bool loopChosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!loopChosen)
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    if (!loopChosen)
        qunsetenv("QT_NO_GLIB");
    SidecarServer server;
    registerServices(server);
    // The app went away: its sessions are stopped in order (their CLIs end their tools) before
    // the program ends, though never later than this.
    constexpr int StopLimitMs = 4000;
    QObject::connect(&server, &SidecarServer::inputClosed, &app, [&server, &app] {
        QTimer::singleShot(StopLimitMs, &app, &QCoreApplication::quit);
        server.stop([&app] { QTimer::singleShot(0, &app, &QCoreApplication::quit); });
    });
    server.start();
    return app.exec();
}
