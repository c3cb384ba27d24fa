#include "common/JsonLines.h"
#include "sidecar/SidecarServer.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Runs the real companion program and talks to it as the app does.
class TestSidecarServer : public QObject {
    Q_OBJECT

    static QString program() { return QStringLiteral(ORVAN_BIN_DIR "/orvan-sidecar"); }

    static QList<Json> readReplies(QProcess& process, int count)
    {
        QList<Json> replies;
        LineBuffer buffer;
        QElapsedTimer timer;
        timer.start();
        while (replies.size() < count && timer.elapsed() < 10000) {
            if (!process.waitForReadyRead(200) && process.state() != QProcess::Running)
                break;
            buffer.append(process.readAllStandardOutput());
            buffer.takeLines([&](const QByteArray& line) {
                auto parsed =
                    JsonLines::parseObject(std::string_view(line.constData(), line.size()));
                if (parsed)
                    replies.append(*parsed);
            });
        }
        return replies;
    }

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("ping") << QByteArray("{\"type\":\"ping\",\"id\":\"msg-1\"}\n")
                              << QByteArray("{\"type\":\"pong\",\"id\":\"msg-1\"}");
        QTest::newRow("ping after a broken line")
            << QByteArray("not json\n{\"type\":\n\n{\"type\":\"ping\",\"id\":\"msg-2\"}\n")
            << QByteArray("{\"type\":\"pong\",\"id\":\"msg-2\"}");
        QTest::newRow("ping in two pieces and crlf")
            << QByteArray("{\"type\":\"pi") + QByteArray("ng\",\"id\":\"msg-9\"}\r\n")
            << QByteArray("{\"type\":\"pong\",\"id\":\"msg-9\"}");
        QTest::newRow("unknown type with id gets an error reply")
            << QByteArray("{\"type\":\"nope:x\",\"id\":\"msg-4\"}\n")
            << QByteArray("{\"type\":\"error\",\"id\":\"msg-4\",\"success\":false,"
                          "\"error\":\"Unknown message type: nope:x\"}");
        QTest::newRow("last line without its line feed before the end of input")
            << QByteArray("{\"type\":\"ping\",\"id\":\"msg-5\"}")
            << QByteArray("{\"type\":\"pong\",\"id\":\"msg-5\"}");
    }

    void answers()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);

        QProcess process;
        process.start(program(), {});
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        process.write(input);
        process.closeWriteChannel();
        const QList<Json> replies = readReplies(process, 1);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(QByteArray::fromStdString(replies.first().dump()), expected);
        // The end of input ends the program cleanly.
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    // A handler that leaves errno set (a missing file, a failed spawn) must not end the input.
    void handlerErrorsDoNotEndTheInput()
    {
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        const int devNull = ::open("/dev/null", O_WRONLY);
        SidecarServer server;
        QStringList handled;
        server.on("touch", [&](const Json& message) {
            handled << QString::fromStdString(message["id"].get<std::string>());
            errno = ENOENT;
        });
        QSignalSpy closed(&server, &SidecarServer::inputClosed);
        server.start(fds[0], devNull);
        const QByteArray first = "{\"type\":\"touch\",\"id\":\"msg-1\"}\n";
        QCOMPARE(::write(fds[1], first.constData(), size_t(first.size())), ssize_t(first.size()));
        QTRY_COMPARE(handled.size(), 1);
        const QByteArray second = "{\"type\":\"touch\",\"id\":\"msg-2\"}\n";
        QCOMPARE(::write(fds[1], second.constData(), size_t(second.size())),
                 ssize_t(second.size()));
        QTRY_COMPARE(handled, (QStringList{"msg-1", "msg-2"}));
        QCOMPARE(closed.size(), 0);
        ::close(fds[1]);
        QTRY_COMPARE(closed.size(), 1);
        ::close(fds[0]);
        ::close(devNull);
    }

    void manyPingsInOneWriteAnswerInOrder()
    {
        QProcess process;
        process.start(program(), {});
        QVERIFY(process.waitForStarted());
        QByteArray input;
        for (int i = 1; i <= 200; ++i)
            input += "{\"type\":\"ping\",\"id\":\"msg-" + QByteArray::number(i) + "\"}\n";
        process.write(input);
        const QList<Json> replies = readReplies(process, 200);
        QCOMPARE(replies.size(), 200);
        for (int i = 0; i < 200; ++i)
            QCOMPARE(replies[i]["id"].get<std::string>(), "msg-" + std::to_string(i + 1));
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(5000));
    }
};

QTEST_GUILESS_MAIN(TestSidecarServer)
#include "tst_sidecarserver.moc"
