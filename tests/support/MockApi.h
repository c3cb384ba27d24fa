#pragma once

#include "common/JsonLines.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <vector>

// The mock of the Messages API on loopback (tests/support/mockapi), and the environment under
// which the pinned `claude` CLI talks to it and to nothing else.
class MockApi {
public:
    ~MockApi() { stop(); }

    // Starts the mock, logging every request to `logPath`; an empty text means success.
    QString start(const QString& logPath)
    {
        m_logPath = logPath;
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            return QStringLiteral("node is not installed (scripts/setup installs it)");
        m_process.setProgram(node);
        m_process.setArguments({QStringLiteral(ORVAN_TEST_SUPPORT_DIR "/mockapi/mockapi.mjs"),
                                QStringLiteral("--log"), logPath});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForReadyRead(15000))
            return QStringLiteral("the mock did not start");
        const QByteArray first = m_process.readLine().trimmed();
        if (!first.startsWith("listening "))
            return QStringLiteral("unexpected mock output: ") + QString::fromUtf8(first);
        m_port = first.mid(10).toInt();
        return QString();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    int port() const { return m_port; }

    // What the CLI needs to reach the mock offline, with `home` as its home folder (transcripts,
    // plans) and `cliTemp` for its temporary files.
    std::vector<std::pair<QString, QString>> cliEnvironment(const QString& home,
                                                            const QString& cliTemp) const
    {
        return {
            {QStringLiteral("ANTHROPIC_BASE_URL"),
             QStringLiteral("http://127.0.0.1:%1").arg(m_port)},
            {QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("test")},
            {QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), QStringLiteral("1")},
            {QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1")},
            {QStringLiteral("DISABLE_TELEMETRY"), QStringLiteral("1")},
            {QStringLiteral("DISABLE_ERROR_REPORTING"), QStringLiteral("1")},
            {QStringLiteral("CLAUDE_CODE_MAX_RETRIES"), QStringLiteral("1")},
            {QStringLiteral("HOME"), home},
            {QStringLiteral("CLAUDE_CODE_TMPDIR"), cliTemp},
            {QStringLiteral("ORVAN_CLAUDE_PATH"),
             QStringLiteral(ORVAN_SOURCE_DIR "/node_modules/.bin/claude")},
        };
    }

    // Every request the CLI made, in order.
    std::vector<Json> requests() const
    {
        std::vector<Json> out;
        QFile file(m_logPath);
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            Json parsed = Json::parse(line.toStdString(), nullptr, false);
            if (!parsed.is_discarded())
                out.push_back(std::move(parsed));
        }
        return out;
    }

private:
    QProcess m_process;
    QString m_logPath;
    int m_port = 0;
};
