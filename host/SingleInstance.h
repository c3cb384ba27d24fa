#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running Orvan per user: a later launch asks the running one to come to the front and ends.
// The two talk over a local socket that only the same user can reach.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process serves; later launches hand over to it
        Secondary, // a running instance took the hand-over; this process should end
    };

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands over to a running instance if there is one, else starts serving. A socket left by a
    // crashed instance is replaced.
    Role claim(int handOverTimeoutMs = 3000);

    bool isServing() const;
    // Stops serving, so a new process can claim the instance while this one ends.
    void release();

Q_SIGNALS:
    // A later launch asked this instance to bring its windows to the front.
    void activationRequested();

private:
    bool handOver(int timeoutMs);
    bool listen();
    void acceptConnections();

    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};
