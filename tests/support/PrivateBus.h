/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it as a child process
 * and keeps the address it prints. All of this happens in the constructor, and each early return
 * leaves the address empty, so callers check that before connecting. stop() ends the daemon but
 * keeps the address text, so running() tells whether the bus is still up.
 */
#pragma once

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// A D-Bus session bus of the test's own (dbus-daemon), where anyone may own any name. Not
// running when dbus-daemon is not installed: address() is then empty.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !m_dir.isValid())
            return;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:path=" +
                   m_dir.filePath(QStringLiteral("bus")).toUtf8() +
                   "</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
        // Flushes the configuration to disk before the daemon reads it.
        file.close();
        // Without --nofork the daemon could detach, and m_process would no longer be the one to
        // watch and terminate.
        m_process.start(daemon, {QStringLiteral("--config-file=") + config,
                                 QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_process.waitForStarted() ||
            !QTest::qWaitFor([this] { return m_process.canReadLine(); }, 10000)) {
            qWarning() << "no private session bus:" << m_process.readAllStandardError();
            return;
        }
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~PrivateBus() { stop(); }

    QString address() const { return m_address; }
    bool running() const { return m_process.state() == QProcess::Running; }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

private:
    // Declared before m_process so that it is destroyed after it: the folder holds the daemon's
    // socket.
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
};
