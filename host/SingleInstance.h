#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running Orvan per data folder. The instance that runs holds an advisory lock (flock) on a
// file in the data folder for its whole life, so a second one never writes the same files; a
// later launch asks it over a local socket (only the same user can reach it) to come to the
// front and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process holds the data folder and serves; later launches hand over
        Secondary, // a running instance took the hand-over; this process should end
        Blocked,   // another process holds the data folder but does not answer (it may be
                   // frozen): this process must end without touching anything
    };

    // `lockPath` empty: no lock is taken (the data folder could not be made; the app reports
    // that itself).
    SingleInstance(QString socketPath, QString lockPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and serves, or hands over to the instance that holds it, waiting up to
    // `timeoutMs` for its answer. A socket left by a crashed instance is replaced.
    Role claim(int timeoutMs = 3000);
    // After Blocked: what the user is told.
    QString blockedMessage() const;

    bool isServing() const;
    // Stops serving and lets go of the lock, so a new process can claim the instance while this
    // one ends (it has saved everything by then).
    void release();

Q_SIGNALS:
    // A later launch asked this instance to bring its windows to the front.
    void activationRequested();

private:
    enum class HandOver { Answered, NoServer, NoAnswer };
    HandOver handOver(int timeoutMs);
    bool takeLock();
    bool listen();
    void acceptConnections();

    QString m_socketPath;
    QString m_lockPath;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
};
