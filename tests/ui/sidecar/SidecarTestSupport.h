#pragma once

#include "ui/sidecar/SidecarClient.h"

#include <QDebug>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <memory>
#include <optional>
#include <signal.h>

// Keeps the outcome of one asynchronous call for the test to wait on.
template <typename T> struct Outcome {
    std::optional<Result<T>> result;
    int calls = 0;

    SidecarClient::Callback<T> callback()
    {
        return [this](Result<T> r) {
            ++calls;
            result.emplace(std::move(r));
        };
    }
    bool done() const { return result.has_value(); }
    QString error() const { return result ? result->error() : QStringLiteral("<pending>"); }
};

// The real sidecar of this build, started with the test's environment as it is now; empty (with
// the reason logged) when it did not answer its handshake.
inline std::unique_ptr<SidecarClient> startRealSidecar()
{
    auto client = std::make_unique<SidecarClient>(QStringLiteral(ORVAN_BIN_DIR "/orvan-sidecar"),
                                                  QStringList{});
    Outcome<void> started;
    client->start(started.callback());
    if (!QTest::qWaitFor([&] { return started.done(); }, 30000) || !started.result->ok()) {
        qWarning().noquote() << "the sidecar did not start:" << started.error();
        return nullptr;
    }
    return client;
}

// A client talking to the scripted fake sidecar; every line the fake reads is recorded.
class FakeSidecar {
public:
    explicit FakeSidecar(const QByteArray& script)
    {
        QFile file(m_dir.filePath(QStringLiteral("script.txt")));
        if (file.open(QIODevice::WriteOnly))
            file.write(script);
        m_client =
            std::make_unique<SidecarClient>(QStringLiteral(ORVAN_TEST_SUPPORT_DIR "/fake-sidecar"),
                                            QStringList{file.fileName(), recordPath()});
    }

    SidecarClient& client() { return *m_client; }
    QString recordPath() const { return m_dir.filePath(QStringLiteral("record.jsonl")); }

    // The lines the fake has read so far.
    QList<QByteArray> received() const
    {
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Starts the client and waits for the handshake; true when it succeeded.
    bool start()
    {
        Outcome<void> started;
        m_client->start(started.callback());
        if (!QTest::qWaitFor([&] { return started.done(); }, 20000))
            return false;
        return started.result->ok();
    }

    // Kills the sidecar and waits until the client has taken in its end (and logged it): on a
    // busy machine that comes later than the kill.
    bool killAndReap()
    {
        const qint64 pid = m_client->processId();
        m_client->kill();
        return pid <= 0 ||
               QTest::qWaitFor([pid] { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; },
                               20000);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SidecarClient> m_client;
};

inline QByteArray line(const Json& message)
{
    return QByteArray::fromStdString(message.dump());
}
