#pragma once

#include "common/JsonLines.h"
#include "support/MockApi.h"
#include "support/Processes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QTest {
// Lets QCOMPARE show the texts it compares.
template <> inline char* toString(const std::string& text)
{
    return qstrdup(text.c_str());
}
} // namespace QTest

// Runs the real sidecar with the pinned `claude` CLI against the mock Messages API on loopback,
// and talks to the sidecar over its standard input and output the way the app does.
class SidecarHarness {
public:
    using Predicate = std::function<bool(const Json&)>;

    explicit SidecarHarness(std::map<QString, QString> extraEnv = {})
        : m_extraEnv(std::move(extraEnv))
    {
    }

    ~SidecarHarness()
    {
        if (m_sidecar.state() != QProcess::NotRunning) {
            m_sidecar.closeWriteChannel();
            if (!m_sidecar.waitForFinished(10000))
                m_sidecar.kill();
        }
        m_mock.stop();
    }

    // Starts the mock and the sidecar; an empty text means success.
    QString start()
    {
        if (!m_tmp.isValid())
            return QStringLiteral("no temporary folder");
        for (const char* sub : {"home", "clitmp", "project"})
            QDir(m_tmp.path()).mkpath(QString::fromLatin1(sub));
        if (const QString started = m_mock.start(mockLogPath()); !started.isEmpty())
            return started;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"ANTHROPIC_AUTH_TOKEN", "CLAUDE_CONFIG_DIR", "ANTHROPIC_MODEL"})
            env.remove(QString::fromLatin1(name));
        for (const auto& [key, value] : m_mock.cliEnvironment(path("home"), path("clitmp")))
            env.insert(key, value);
        for (const auto& [key, value] : m_extraEnv)
            env.insert(key, value);
        m_sidecar.setProcessEnvironment(env);
        m_sidecar.setProgram(QStringLiteral(ORVAN_BIN_DIR "/orvan-sidecar"));
        m_sidecar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_sidecar, &QProcess::readyReadStandardOutput, [this] { readSidecar(); });
        m_sidecar.start();
        if (!m_sidecar.waitForStarted(10000))
            return QStringLiteral("the sidecar did not start: ") + m_sidecar.errorString();
        return QString();
    }

    // Ends the sidecar the way the app does when it quits (its input closes) and starts a new
    // one with the same home, folders and mock, as after a restart of the app. What the first
    // one said is forgotten; the mock's log stays.
    QString restartSidecar()
    {
        m_sidecar.closeWriteChannel();
        if (!m_sidecar.waitForFinished(15000))
            return QStringLiteral("the sidecar did not end when its input closed");
        readSidecar();
        m_received.clear();
        m_cursors.clear();
        m_buffer = LineBuffer();
        m_sidecar.start();
        if (!m_sidecar.waitForStarted(10000))
            return QStringLiteral("the sidecar did not start again: ") + m_sidecar.errorString();
        return QString();
    }

    QString path(const char* sub = "") const
    {
        return *sub ? m_tmp.filePath(QString::fromLatin1(sub)) : m_tmp.path();
    }
    QString mockLogPath() const { return m_tmp.filePath(QStringLiteral("mock.log")); }
    qint64 sidecarPid() const { return m_sidecar.processId(); }
    QProcess& sidecar() { return m_sidecar; }

    void send(Json message)
    {
        if (!message.contains("id"))
            message["id"] = "msg-" + std::to_string(++m_counter);
        m_sidecar.write(JsonLines::encode(message));
    }

    // Sends a request and waits for the reply that carries its id.
    Json request(Json message, int timeoutMs = 10000)
    {
        const std::string id = "msg-" + std::to_string(++m_counter);
        message["id"] = id;
        send(message);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            for (const Json& m : m_received)
                if (m.value("id", "") == id)
                    return m;
            QTest::qWait(10);
        }
        return Json();
    }

    std::string createSession(const QString& cwd, const std::string& mode = std::string(),
                              const std::string& model = "claude-sonnet-4-5")
    {
        Json message{{"type", "session:create"}, {"cwd", cwd.toStdString()}, {"model", model}};
        if (!mode.empty())
            message["permissionMode"] = mode;
        const Json reply = request(message);
        return reply.is_object() ? reply.value("sessionId", "") : std::string();
    }

    void sendMessage(const std::string& sessionId, const std::string& text)
    {
        send(Json{{"type", "session:send_message"}, {"sessionId", sessionId}, {"message", text}});
    }

    // The next event of the session of that type (after the last one waited for) that matches;
    // a null value when none came in time.
    Json waitFor(const std::string& sessionId, const std::string& type, Predicate match = {},
                 int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        size_t& cursor = m_cursors[sessionId + "\n" + type];
        for (;;) {
            for (; cursor < m_received.size(); ++cursor) {
                const Json& m = m_received[cursor];
                if (m.value("sessionId", "") == sessionId && m.value("type", "") == type &&
                    (!match || match(m)))
                    return m_received[cursor++];
            }
            if (timer.elapsed() > timeoutMs || m_sidecar.state() == QProcess::NotRunning)
                return Json();
            QTest::qWait(10);
        }
    }

    Json waitForStatus(const std::string& sessionId, const std::string& status,
                       int timeoutMs = 60000)
    {
        return waitFor(
            sessionId, "session:status",
            [&](const Json& m) { return m.value("status", "") == status; }, timeoutMs);
    }

    // Every event received for the session, of one type or of all types but debug.
    std::vector<Json> events(const std::string& sessionId, const std::string& type = {}) const
    {
        std::vector<Json> out;
        for (const Json& m : m_received) {
            if (m.value("sessionId", "") != sessionId || m.contains("id"))
                continue;
            const std::string t = m.value("type", "");
            if (type.empty() ? t != "session:debug" : t == type)
                out.push_back(m);
        }
        return out;
    }

    // Lines from the sidecar that were not one JSON object each.
    const std::vector<QByteArray>& badLines() const { return m_badLines; }

    // The requests the CLI made to the mock.
    std::vector<Json> mockRequests() const { return m_mock.requests(); }

    // True when a model request sent after the scenario started contains `text`.
    bool mockSaw(const std::string& text) const
    {
        for (const Json& r : mockRequests())
            if (r.dump().find(text) != std::string::npos)
                return true;
        return false;
    }

    // The `claude` processes the sidecar runs now.
    std::vector<qint64> claudePids() const
    {
        std::vector<qint64> out;
        for (const LiveProcess& p : liveProcesses())
            if (p.parent == m_sidecar.processId())
                out.push_back(p.pid);
        return out;
    }

    using LiveProcess = Processes::Live;

    // Every process of the system that has not ended.
    static std::vector<LiveProcess> liveProcesses() { return Processes::live(); }

    // The sidecar's children, their children and so on.
    std::vector<LiveProcess> sidecarDescendants() const
    {
        return Processes::descendantsOf(m_sidecar.processId());
    }

private:
    void readSidecar()
    {
        m_buffer.append(m_sidecar.readAllStandardOutput());
        m_buffer.takeLines([this](const QByteArray& line) {
            auto parsed = JsonLines::parseObject(std::string_view(line.constData(), line.size()));
            if (!parsed) {
                m_badLines.push_back(line);
                return;
            }
            // ORVAN_TEST_TRACE=1 shows the conversation while a test runs.
            static const bool trace = qEnvironmentVariableIsSet("ORVAN_TEST_TRACE");
            if (trace && parsed->value("type", "") != "session:debug")
                qDebug("<< %.300s", line.constData());
            m_received.push_back(std::move(*parsed));
        });
    }

    std::map<QString, QString> m_extraEnv;
    QTemporaryDir m_tmp;
    MockApi m_mock;
    QProcess m_sidecar;
    std::vector<QByteArray> m_badLines;
    int m_counter = 0;
    LineBuffer m_buffer;
    std::vector<Json> m_received;
    std::map<std::string, size_t> m_cursors;
};
