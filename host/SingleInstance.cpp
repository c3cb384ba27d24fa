#include "host/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtDebug>

namespace {
const QByteArray activateLine = QByteArrayLiteral("activate\n");
const QByteArray ackLine = QByteArrayLiteral("ok\n");
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::release()
{
    if (!m_server)
        return;
    m_server->close(); // removes the socket file too
    delete m_server;
    m_server = nullptr;
}

bool SingleInstance::isServing() const
{
    return m_server && m_server->isListening();
}

SingleInstance::Role SingleInstance::claim(int handOverTimeoutMs)
{
    if (handOver(handOverTimeoutMs))
        return Role::Secondary;
    if (listen())
        return Role::Primary;
    // Another launch may have started serving between our two attempts.
    if (handOver(handOverTimeoutMs))
        return Role::Secondary;
    // Nobody answers on the socket: it was left behind by an instance that crashed.
    QLocalServer::removeServer(m_socketPath);
    if (!listen())
        qWarning().noquote() << "Could not listen for later launches on" << m_socketPath << ":"
                             << (m_server ? m_server->errorString() : QString());
    return Role::Primary;
}

bool SingleInstance::handOver(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(activateLine);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance confirms, so that we never end while nobody came to the front.
    while (socket.bytesAvailable() < ackLine.size()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.read(ackLine.size()) == ackLine;
}

bool SingleInstance::listen()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    }
    return m_server->listen(m_socketPath);
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > 64) {
                socket->abort(); // not one of ours
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine();
            if (line == activateLine) {
                socket->write(ackLine);
                socket->flush();
                Q_EMIT activationRequested();
            }
            socket->disconnectFromServer();
        });
    }
}
