#pragma once

#include "common/JsonLines.h"

#include <QByteArray>
#include <QProcess>
#include <QTest>
#include <map>
#include <optional>

// Compares JSON values by their compact text, which also shows both sides on a mismatch.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(QByteArray::fromStdString(Json(actual).dump()),                                       \
             QByteArray::fromStdString(Json(expected).dump()))

// Runs the real companion program and talks to it as the app does: requests with fresh ids,
// replies matched by id, several requests outstanding at once.
class SidecarPeer {
public:
    explicit SidecarPeer(const QProcessEnvironment& env)
    {
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this]() {
            m_buffer.append(m_process.readAllStandardOutput());
            m_buffer.takeLines([this](const QByteArray& line) {
                auto parsed =
                    JsonLines::parseObject(std::string_view(line.constData(), line.size()));
                if (parsed && parsed->contains("id")) {
                    m_order.push_back((*parsed)["id"].get<std::string>());
                    m_replies[(*parsed)["id"].get<std::string>()] = *parsed;
                }
            });
        });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this]() { m_stderr += m_process.readAllStandardError(); });
        m_process.start(QStringLiteral(ORVAN_BIN_DIR "/orvan-sidecar"), {});
    }

    ~SidecarPeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

    bool started() { return m_process.waitForStarted(5000); }

    // Sends `message` with a fresh id and returns the id.
    std::string send(Json message)
    {
        const std::string id = "msg-" + std::to_string(++m_counter);
        message["id"] = id;
        m_process.write(JsonLines::encode(message));
        return id;
    }

    std::optional<Json> waitReply(const std::string& id, int timeoutMs = 20000)
    {
        (void)QTest::qWaitFor([&]() { return m_replies.count(id) > 0; }, timeoutMs);
        const auto it = m_replies.find(id);
        if (it == m_replies.end())
            return std::nullopt;
        return it->second;
    }

    // Sends and waits; an empty object when no reply came in time.
    Json request(Json message, int timeoutMs = 20000)
    {
        const auto reply = waitReply(send(std::move(message)), timeoutMs);
        return reply ? *reply : Json::object();
    }

    // Ids in the order their replies arrived.
    const std::vector<std::string>& replyOrder() const { return m_order; }
    QByteArray standardError()
    {
        m_stderr += m_process.readAllStandardError();
        return m_stderr;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    LineBuffer m_buffer;
    std::map<std::string, Json> m_replies;
    std::vector<std::string> m_order;
    QByteArray m_stderr;
    int m_counter = 0;
};
