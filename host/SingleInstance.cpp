/*
 * Decides whether this launch becomes the running instance or hands over to one that already runs.
 * claim() tries an exclusive file lock and, while another process holds it, asks that process over
 * a local socket to come forward. The winner keeps the lock descriptor and the socket server until
 * release() or destruction. Its answers to later launches are sent from the event loop, so a
 * launch that connects before the loop runs has to wait for its reply.
 */
#include "host/SingleInstance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtDebug>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// Both messages end in a newline because the receiving side waits for a complete line.
const QByteArray activateLine = QByteArrayLiteral("activate\n");
const QByteArray ackLine = QByteArrayLiteral("ok\n");
} // namespace

SingleInstance::SingleInstance(QString socketPath, QString lockPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_lockPath(std::move(lockPath))
{
}

SingleInstance::~SingleInstance()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void SingleInstance::release()
{
    // Serving stops before the lock is given up. In the other order, a new instance could take the
    // lock and then have its own socket file removed by this close.
    if (m_server) {
        m_server->close(); // removes the socket file too
        delete m_server;
        m_server = nullptr;
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        // Keeps the destructor from closing the number twice and lets takeLock() open the file
        // again.
        m_lockFd = -1;
    }
}

bool SingleInstance::isServing() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::takeLock()
{
    // Without a lock path nothing is excluded, and claim() always ends as Primary.
    if (m_lockPath.isEmpty())
        return true;
    // The descriptor is kept between attempts, so the retries in claim() only repeat the flock().
    if (m_lockFd < 0) {
        // Not passed on to the sidecar or the sessions: the lock ends with this process.
        m_lockFd = ::open(QFile::encodeName(m_lockPath).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // An unopenable file counts as a lock not gained, so claim() goes on to the hand-over
        // instead of becoming Primary.
        if (m_lockFd < 0) {
            qWarning().noquote() << "Cannot open" << m_lockPath << ":" << qt_error_string(errno);
            return false;
        }
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0)
        return false;
    // Who holds it, for the message a blocked launch shows.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Emptied first, because writing "99\n" over "12345\n" would leave "99\n45\n". A failed write
    // is ignored, as the lock itself does not depend on the content.
    if (::ftruncate(m_lockFd, 0) == 0)
        (void)!::pwrite(m_lockFd, pid.constData(), size_t(pid.size()), 0);
    return true;
}

SingleInstance::Role SingleInstance::claim(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (takeLock()) {
            // This process alone uses the data folder. A socket still there was left by an
            // instance that crashed, unless one of another data folder serves on it.
            if (!listen()) {
                // Connecting tells a served socket from a leftover file; removing a served one
                // would cut its owner off from later launches.
                QLocalSocket probe;
                probe.connectToServer(m_socketPath);
                if (probe.waitForConnected(200)) {
                    qWarning().noquote() << "Another data folder's Orvan answers on" << m_socketPath
                                         << "; later launches go to it";
                    return Role::Primary;
                }
                QLocalServer::removeServer(m_socketPath);
                // A second failure still ends as Primary, since holding the lock decides the role;
                // isServing() then gives false.
                if (!listen())
                    qWarning().noquote() << "Could not listen for later launches on" << m_socketPath
                                         << ":" << m_server->errorString();
            }
            return Role::Primary;
        }
        // Even with a timeout of 0 there is one try at the lock and one at the hand-over.
        switch (handOver(int(deadline.remainingTime()))) {
        case HandOver::Answered:
            return Role::Secondary;
        case HandOver::NoAnswer:
            return Role::Blocked;
        case HandOver::NoServer:
            break; // it is starting, or ending: ask again
        }
        if (deadline.hasExpired())
            return Role::Blocked;
        // The pause limits the retries: a timeout of 1000 ms allows about 20 rounds.
        QThread::msleep(50);
    }
}

QString SingleInstance::blockedMessage() const
{
    QFile lock(m_lockPath);
    // Reads what takeLock() wrote. A missing, unreadable or empty file gives the wording without a
    // number.
    const QByteArray pid = lock.open(QIODevice::ReadOnly) ? lock.read(32).trimmed() : QByteArray();
    const QString who =
        pid.isEmpty() ? QStringLiteral("Another Orvan")
                      : QStringLiteral("Another Orvan (process %1)").arg(QString::fromLatin1(pid));
    return QStringLiteral("%1 is running with the same data but does not answer. Quit it, or end "
                          "that process, then start Orvan again.")
        .arg(who);
}

SingleInstance::HandOver SingleInstance::handOver(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    // A negative timeout would make Qt wait without limit, hence the clamp to 0.
    if (!socket.waitForConnected(std::max(timeoutMs, 0)))
        return socket.error() == QLocalSocket::SocketTimeoutError ? HandOver::NoAnswer
                                                                  : HandOver::NoServer;
    // Writing and waiting for the reply share this budget: if 300 of 1000 ms go on writing, 700
    // remain.
    const QDeadlineTimer deadline(timeoutMs);
    socket.write(activateLine);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return HandOver::NoAnswer;
    // The running instance confirms, so that we never end while nobody came to the front.
    while (socket.bytesAvailable() < ackLine.size()) {
        // A connection closed before the full reply counts as no server, so claim() tries again,
        // perhaps gaining the lock the other process left.
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return socket.state() == QLocalSocket::UnconnectedState ? HandOver::NoServer
                                                                    : HandOver::NoAnswer;
    }
    return socket.read(ackLine.size()) == ackLine ? HandOver::Answered : HandOver::NoAnswer;
}

bool SingleInstance::listen()
{
    // The server is made once and reused when claim() listens a second time. Its access option has
    // to be set before listen() to take effect.
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    }
    return m_server->listen(m_socketPath);
}

void SingleInstance::acceptConnections()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A valid request has 9 bytes. The limit also stops a peer that never sends a newline
            // from filling the buffer.
            if (socket->bytesAvailable() > 64) {
                socket->abort(); // not one of ours
                return;
            }
            // A line can arrive in pieces; the rest brings another readyRead.
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine();
            if (line == activateLine) {
                // The reply goes out before the signal, so slow slots do not use up the other
                // launch's waiting time.
                socket->write(ackLine);
                socket->flush();
                Q_EMIT activationRequested();
            }
            // Any complete line ends the connection, but only the exact request activates. Pending
            // bytes are still written before the socket closes.
            socket->disconnectFromServer();
        });
    }
}
