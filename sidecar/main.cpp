#include "sidecar/Services.h"
#include "sidecar/SidecarServer.h"

#include <QCoreApplication>
#include <csignal>

int main(int argc, char** argv)
{
    // A vanished reader must not kill us mid-write; the failed write is reported instead.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    SidecarServer server;
    registerServices(server);
    QObject::connect(&server, &SidecarServer::inputClosed, &app, &QCoreApplication::quit);
    server.start();
    return app.exec();
}
