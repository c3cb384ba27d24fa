/*
 * Tests the sidecar's line protocol from two sides. The table of answers and the ping series start
 * the built program and speak to it over its standard streams; the other tests run a SidecarServer
 * inside the test process on pipes, which lets them look at the exact bytes and at the moment they
 * are written. Messages are JSON objects, one to a line, so most checks compare whole lines with
 * the line feed included. Closing the input is part of the protocol: the program must then finish
 * by itself with exit code 0.
 */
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

    // Collects parsed replies until there are `count` of them, the program has stopped or ten
    // seconds are over. The list may come back shorter than asked, or longer when one read brings
    // more lines, so callers compare its size before they index it.
    static QList<Json> readReplies(QProcess& process, int count)
    {
        QList<Json> replies;
        LineBuffer buffer;
        QElapsedTimer timer;
        timer.start();
        while (replies.size() < count && timer.elapsed() < 10000) {
            // A wait that ends without data is no failure while the program still runs; the loop
            // goes round again until the ten seconds are up. It gives up early only when nothing
            // came and the process is gone.
            if (!process.waitForReadyRead(200) && process.state() != QProcess::Running)
                break;
            // A read can end in the middle of a line. The buffer outlives the loop's rounds, so
            // the rest of the line joins its beginning on a later read.
            buffer.append(process.readAllStandardOutput());
            buffer.takeLines([&](const QByteArray& line) {
                auto parsed =
                    JsonLines::parseObject(std::string_view(line.constData(), line.size()));
                // A line that does not parse is left out without a word, so it shows up in the
                // caller as a missing reply.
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
        // Neither broken line has an id that could be read, so neither is answered; the pong that
        // follows shows that the program went on reading after them.
        QTest::newRow("ping after a broken line")
            << QByteArray("not json\n{\"type\":\n\n{\"type\":\"ping\",\"id\":\"msg-2\"}\n")
            << QByteArray("{\"type\":\"pong\",\"id\":\"msg-2\"}");
        // The carriage return before the line feed must not spoil the message or turn up in the
        // reply.
        QTest::newRow("ping in two pieces and crlf")
            << QByteArray("{\"type\":\"pi") + QByteArray("ng\",\"id\":\"msg-9\"}\r\n")
            << QByteArray("{\"type\":\"pong\",\"id\":\"msg-9\"}");
        QTest::newRow("unknown type with id gets an error reply")
            << QByteArray("{\"type\":\"nope:x\",\"id\":\"msg-4\"}\n")
            << QByteArray("{\"type\":\"error\",\"id\":\"msg-4\",\"success\":false,"
                          "\"error\":\"Unknown message type: nope:x\"}");
        // The end of input completes the unfinished last line. This works because answers() closes
        // the write channel right after writing.
        QTest::newRow("last line without its line feed before the end of input")
            << QByteArray("{\"type\":\"ping\",\"id\":\"msg-5\"}")
            << QByteArray("{\"type\":\"pong\",\"id\":\"msg-5\"}");

        // A broken line whose id can be read is answered, so that the app need not time out.
        QTest::newRow("broken line with an id")
            << QByteArray("{\"type\":\"git:status\",\"id\":\"msg-7\",\"cwd\":\"/tm\n")
            << QByteArray("{\"type\":\"error\",\"id\":\"msg-7\",\"success\":false,"
                          "\"error\":\"The message could not be read: it is not valid JSON (at "
                          "byte 45).\"}");
        // The position in the error text counts bytes from 1. Here the 52nd byte is the closing
        // brace, which stands where a value was due; in the row above, the line has 44 bytes and
        // byte 45 is the one after its end.
        QTest::newRow("broken line with spaces around its id")
            << QByteArray("{ \"type\" : \"git:status\" , \"id\" : \"msg-8\" , \"cwd\" : }\n")
            << QByteArray("{\"type\":\"error\",\"id\":\"msg-8\",\"success\":false,"
                          "\"error\":\"The message could not be read: it is not valid JSON (at "
                          "byte 52).\"}");
        // Just the last ping is answered. The first line does hold msg-1 inside a text and msg-2
        // inside a nested object, but an error sent to either would reach a request that has
        // nothing to do with this line.
        QTest::newRow("an id in a text or a nested object is not the broken line's")
            << QByteArray("{\"type\":\"session:send_message\",\"message\":\"\\\"id\\\":"
                          "\\\"msg-1\\\"\",\"inner\":{\"id\":\"msg-2\"},\n"
                          "{\"type\":\"ping\",\"id\":\"msg-3\"}\n")
            << QByteArray("{\"type\":\"pong\",\"id\":\"msg-3\"}");

        // A request without an id is refused and not run; a notice needs none.
        QTest::newRow("ping without an id")
            << QByteArray("{\"type\":\"ping\"}\n")
            << QByteArray("{\"type\":\"error\",\"success\":false,\"error\":\"ping needs an id\"}");
        QTest::newRow("session:create without an id")
            << QByteArray("{\"type\":\"session:create\",\"cwd\":\"/\"}\n")
            << QByteArray("{\"type\":\"error\",\"success\":false,"
                          "\"error\":\"session:create needs an id\"}");
        QTest::newRow("git request with an empty id")
            << QByteArray("{\"type\":\"git:status\",\"id\":\"\",\"cwd\":\"/\"}\n")
            << QByteArray("{\"type\":\"error\",\"success\":false,"
                          "\"error\":\"git:status needs an id\"}");
        // The number 7 is not taken as an id, nor is it copied into the error, which therefore has
        // no id field at all.
        QTest::newRow("agents:list with an id that is no text")
            << QByteArray("{\"type\":\"agents:list\",\"id\":7,\"cwd\":\"/\"}\n")
            << QByteArray("{\"type\":\"error\",\"success\":false,"
                          "\"error\":\"agents:list needs an id\"}");
        // With no request to answer, the error is tied to its session by sessionId and has the
        // type of an event, not of a plain error reply.
        QTest::newRow("a notice without an id is handled")
            << QByteArray("{\"type\":\"session:send_message\",\"sessionId\":\"s-1\","
                          "\"message\":\"hi\"}\n")
            << QByteArray("{\"type\":\"session:error\",\"sessionId\":\"s-1\","
                          "\"error\":\"This session is not open in the sidecar any more.\"}");

        // A session is opened only in a folder it can run in.
        QTest::newRow("session:create in a folder that does not exist")
            << QByteArray("{\"type\":\"session:create\",\"id\":\"msg-1\","
                          "\"cwd\":\"/nonexistent/orvan\"}\n")
            << QByteArray("{\"type\":\"error\",\"id\":\"msg-1\",\"success\":false,"
                          "\"error\":\"The folder /nonexistent/orvan does not exist.\"}");
        // /dev/null exists but is no directory, which tells this check apart from the one for a
        // missing folder.
        QTest::newRow("session:create in a file")
            << QByteArray("{\"type\":\"session:create\",\"id\":\"msg-1\",\"cwd\":\"/dev/null\"}\n")
            << QByteArray("{\"type\":\"error\",\"id\":\"msg-1\",\"success\":false,"
                          "\"error\":\"/dev/null is not a folder.\"}");
        // A relative path would depend on the folder the sidecar happens to run in, so it is
        // refused whether or not such a folder exists.
        QTest::newRow("session:create in a relative folder")
            << QByteArray("{\"type\":\"session:create\",\"id\":\"msg-1\",\"cwd\":\"tmp\"}\n")
            << QByteArray("{\"type\":\"error\",\"id\":\"msg-1\",\"success\":false,"
                          "\"error\":\"session:create needs an absolute cwd\"}");
    }

    // Everything the program writes for `input`, up to its end, is `expected`.
    void answers()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);

        QProcess process;
        process.start(program(), {});
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        process.write(input);
        // The channel closes once the written bytes have gone out. Without this the program would
        // wait for more input and the wait below would run out.
        process.closeWriteChannel();
        // The end of input ends the program cleanly.
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // The whole output is compared, so an extra line, a second reply or a missing line feed
        // fails the row too.
        QCOMPARE(process.readAllStandardOutput(), expected + "\n");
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
        // The spy is connected before the server starts, so that an early end of input would be
        // counted as well.
        QSignalSpy closed(&server, &SidecarServer::inputClosed);
        server.start(fds[0], devNull);
        const QByteArray first = "{\"type\":\"touch\",\"id\":\"msg-1\"}\n";
        QCOMPARE(::write(fds[1], first.constData(), size_t(first.size())), ssize_t(first.size()));
        // The first message must be handled before the second is written. Sent together, both
        // could arrive in one read, and no read would then follow the handler that changed errno.
        QTRY_COMPARE(handled.size(), 1);
        const QByteArray second = "{\"type\":\"touch\",\"id\":\"msg-2\"}\n";
        QCOMPARE(::write(fds[1], second.constData(), size_t(second.size())),
                 ssize_t(second.size()));
        QTRY_COMPARE(handled, (QStringList{"msg-1", "msg-2"}));
        // Still zero here: the value of errno left by the handler was not mistaken for a failed
        // read. The count goes to one after the write end is closed.
        QCOMPARE(closed.size(), 0);
        ::close(fds[1]);
        QTRY_COMPARE(closed.size(), 1);
        ::close(fds[0]);
        ::close(devNull);
    }

    // A copy of traffic is put into the message as the text it was, not encoded again; text that
    // could break the line is encoded after all. Every result is one valid JSON line.
    void rawFieldGivesOneLine_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("expected");

        // The raw text keeps its key order, b before a, and the spelling -1.5e3; parsing and
        // encoding it again could change the number's form.
        QTest::newRow("object kept as written")
            << QByteArray(R"({"type":"t","n":1})")
            << QByteArray(R"({"b":1,"a":[true,null,-1.5e3]})")
            << QByteArray(R"({"type":"t","n":1,"data":{"b":1,"a":[true,null,-1.5e3]}})");
        // Braces and an escaped quote inside strings, spaces between tokens, U+2028, a four-byte
        // character and a raw 0x7f are all legal in JSON and cannot end the line, so the bytes
        // stay as they are.
        QTest::newRow("unusual but valid")
            << QByteArray(R"({"type":"t"})")
            << QByteArray(
                   "{ \"}{\" : \"\\\"}\\u0000\\n\" , \"\xe2\x80\xa8\xf0\x9f\x98\x80\x7f\":[ ] ,"
                   "\"n\":1E40 }")
            << QByteArray("{\"type\":\"t\",\"data\":{ \"}{\" : \"\\\"}\\u0000\\n\" , "
                          "\"\xe2\x80\xa8\xf0\x9f\x98\x80\x7f\":[ ] ,\"n\":1E40 }}");
        // An empty head must not leave a comma before the added field, and a bare string is as
        // good a value as an object.
        QTest::newRow("a plain value and an empty head")
            << QByteArray("{}") << QByteArray(R"("text")") << QByteArray(R"({"data":"text"})");
        // Valid JSON, yet it is encoded anew: the tab and the carriage return vanish from between
        // the tokens, and the result is still an object.
        QTest::newRow("tab and carriage return between tokens")
            << QByteArray(R"({"type":"t"})") << QByteArray("{\"a\":\t1,\r\"b\":[2]}")
            << QByteArray(R"({"type":"t","data":{"a":1,"b":[2]}})");
        QTest::newRow("byte order mark")
            << QByteArray(R"({"type":"t"})") << QByteArray("\xef\xbb\xbf{\"a\":1}")
            << QByteArray(R"({"type":"t","data":{"a":1}})");
        // Text that is not UTF-8 cannot be copied into a JSON line. It is sent as one string, its
        // quotes escaped and the byte 0xff replaced by U+FFFD.
        QTest::newRow("invalid UTF-8 becomes a string")
            << QByteArray(R"({"type":"t"})") << QByteArray("{\"a\":\"\xff\"}")
            << QByteArray("{\"type\":\"t\",\"data\":\"{\\\"a\\\":\\\"\xef\xbf\xbd\\\"}\"}");
        // The three bytes ED A0 80 would spell the surrogate U+D800, which UTF-8 forbids; they
        // come out as three replacement characters, one for each byte.
        QTest::newRow("an encoded surrogate is invalid UTF-8")
            << QByteArray(R"({"type":"t"})") << QByteArray("[\"\xed\xa0\x80\"]")
            << QByteArray(
                   "{\"type\":\"t\",\"data\":\"[\\\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\\\"]\"}");
        QTest::newRow("a line feed in text that is no JSON")
            << QByteArray(R"({"type":"t"})") << QByteArray("one\ntwo")
            << QByteArray(R"({"type":"t","data":"one\ntwo"})");
    }

    void rawFieldGivesOneLine()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, expected);

        int in[2], out[2];
        QVERIFY(::pipe(in) == 0 && ::pipe(out) == 0);
        {
            SidecarServer server;
            server.start(in[0], out[1]);
            server.sendWithRawField(*JsonLines::parseObject(head.toStdString()), "data",
                                    std::string_view(raw.constData(), size_t(raw.size())));
        }
        ::close(out[1]);
        QByteArray written;
        char chunk[4096];
        // Reading goes on until the end of the pipe, which comes because the test closed the write
        // end above. With that end still open, the last read would block.
        for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
            written.append(chunk, n);
        for (int fd : {in[0], in[1], out[0]})
            ::close(fd);

        QCOMPARE(written, expected + "\n");
        QCOMPARE(written.count('\n'), 1);
        const auto parsed =
            JsonLines::parseObject(std::string_view(written.constData(), size_t(written.size())));
        QVERIFY(parsed.has_value());
        // Decoding replaces invalid bytes, so the text equals itself after the round trip only if
        // it was valid UTF-8.
        QVERIFY(QString::fromUtf8(written).toUtf8() == written);
    }

    // Messages sent in a batch, nested or not, come out together when the outer one ends.
    void batchWritesOnceInOrder()
    {
        int in[2], out[2];
        QVERIFY(::pipe(in) == 0 && ::pipe(out) == 0);
        ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
        // The read end was made non-blocking above, so a look into the empty pipe returns -1 at
        // once instead of hanging the test.
        char chunk[4096];
        SidecarServer server;
        server.start(in[0], out[1]);
        {
            const SidecarServer::Batch outer(server);
            server.send(Json{{"n", 1}});
            {
                const SidecarServer::Batch inner(server);
                server.sendWithRawField(Json{{"n", 2}}, "data", "[]");
            }
            // The inner batch has ended but the outer one has not, so nothing may be in the pipe
            // yet.
            QCOMPARE(::read(out[0], chunk, sizeof chunk), ssize_t(-1));
            server.send(Json{{"n", 3}});
        }
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        // A failed read gives -1, and QByteArray would take a negative size as a request to search
        // for a terminating zero in an unfilled buffer; hence the lower bound of 0.
        QCOMPARE(QByteArray(chunk, int(qMax(n, ssize_t(0)))),
                 QByteArray("{\"n\":1}\n{\"n\":2,\"data\":[]}\n{\"n\":3}\n"));
        // Outside a batch every message goes out at once.
        server.send(Json{{"n", 4}});
        // Eight bytes are {"n":4} and its line feed.
        QCOMPARE(::read(out[0], chunk, sizeof chunk), ssize_t(8));
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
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
        // The input is still open here, so the 200 replies must come without the end of input to
        // push them out.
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
