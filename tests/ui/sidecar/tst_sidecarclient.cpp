/*
 * Drives a SidecarClient from outside and checks what it routes, logs and reports. The framing and
 * handler tests start no process: they push bytes straight into handleStdout() and look at what
 * comes out. The process tests start a child, mostly the fake whose script fixes the order of
 * reads and answers, and turn the event loop until an Outcome is filled. Ids are part of what is
 * checked: the handshake ping takes msg-1, so the first request after a start is msg-2. Time
 * limits are chosen so that a failure reported at once can be told from one that came by time-out.
 */
#include "SidecarTestSupport.h"
#include "ui/sidecar/SidecarClient.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

// The channel to the sidecar: framing, routing, requests, start-up and the process's end, against
// the scripted fake sidecar and the real one.
class TestSidecarClient : public QObject {
    Q_OBJECT

    static constexpr int kWait = 20000; // generous: the machine is shared and may be slow

    // Reduces messages to their type fields in arrival order, so that a whole batch compares as
    // one short list. A message without a type shows as "?" rather than vanishing, so it still
    // upsets the comparison.
    static QStringList typesOf(const QList<Json>& messages)
    {
        QStringList types;
        for (const Json& m : messages)
            types << QString::fromStdString(m.value("type", std::string("?")));
        return types;
    }

private Q_SLOTS:
    // Qt Test calls this first and then runs framing() once per row. The second list runs parallel
    // to the chunks, with "" where a chunk routes nothing.
    void framing_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        // The types routed after each chunk, in order, joined by ","
        QTest::addColumn<QStringList>("routedAfterEach");
        // The text expected after the log prefix: the joined line without its line feed, in the
        // order in which the lines fail.
        QTest::addColumn<QStringList>("parseFailures");
        QTest::addColumn<qsizetype>("bufferedAtEnd");

        using L = QList<QByteArray>;
        QTest::newRow("one whole line")
            << L{"{\"type\":\"a\"}\n"} << QStringList{"a"} << QStringList{} << qsizetype(0);
        QTest::newRow("whole object without its line feed")
            << L{"{\"type\":\"a\"}"} << QStringList{"a"} << QStringList{} << qsizetype(0);
        QTest::newRow("two lines in one chunk")
            << L{"{\"type\":\"a\"}\n{\"type\":\"b\"}\n"} << QStringList{"a,b"} << QStringList{}
            << qsizetype(0);
        QTest::newRow("a line split across two chunks")
            << L{"{\"type\":\"a\",\"n\":", "1}\n"} << QStringList{"", "a"} << QStringList{}
            << qsizetype(0);
        // The first chunk ends in "}" but only closes the inner object, so a check of the last
        // character alone would end the line too early.
        QTest::newRow("a piece that ends in a brace but is not whole yet")
            << L{"{\"type\":\"a\",\"o\":{}", "}\n"} << QStringList{"", "a"} << QStringList{}
            << qsizetype(0);
        QTest::newRow("a brace inside a string does not end the line")
            << L{"{\"type\":\"a\",\"t\":\"}", "\"}\n"} << QStringList{"", "a"} << QStringList{}
            << qsizetype(0);
        // The first chunk is {"type":"a","t":"\"} as the client sees it. The escaped quote leaves
        // the string open, so the brace after it is still text; the second chunk closes both
        // string and object.
        QTest::newRow("an escaped quote, then the rest without its line feed")
            << L{"{\"type\":\"a\",\"t\":\"\\\"}", "\"}"} << QStringList{"", "a"} << QStringList{}
            << qsizetype(0);
        QTest::newRow("a line then the start of the next")
            << L{"{\"type\":\"a\"}\n{\"type\":", "\"b\"}\n"} << QStringList{"a", "b"}
            << QStringList{} << qsizetype(0);
        // The second object is routed before its line feed comes. That line feed then arrives
        // alone and must count as a blank line, neither routed again nor logged as a failure.
        QTest::newRow("a remainder that parses without its line feed is routed at once")
            << L{"{\"type\":\"a\"}\n{\"type\":\"b\"}", "\n"} << QStringList{"a,b", ""}
            << QStringList{} << qsizetype(0);
        QTest::newRow("blank and white-space chunks change nothing")
            << L{"", "  \n\t", "\r\n"} << QStringList{"", "", ""} << QStringList{} << qsizetype(0);
        QTest::newRow("a non-JSON line is logged and skipped")
            << L{"oops\n{\"type\":\"a\"}\n"} << QStringList{"a"} << QStringList{"oops"}
            << qsizetype(0);
        QTest::newRow("JSON that is no object is skipped too")
            << L{"42\n[1]\n{\"type\":\"a\"}\n"} << QStringList{"a"} << QStringList{"42", "[1]"}
            << qsizetype(0);
        // The failure is reported for the joined text, {"type": plus oops, and the good line
        // behind it in the same chunk is still routed.
        QTest::newRow("a broken piece waits for its line feed, then is logged")
            << L{"{\"type\":", "oops\n{\"type\":\"a\"}\n"} << QStringList{"", "a"}
            << QStringList{"{\"type\":oops"} << qsizetype(0);
        QTest::newRow("crlf endings") << L{"{\"type\":\"a\"}\r\n{\"type\":\"b\"}\r\n"}
                                      << QStringList{"a,b"} << QStringList{} << qsizetype(0);
        // The two bytes of one UTF-8 character come in different chunks. Decoding each chunk on
        // its own would spoil it, so bytes have to be joined before they are read as text.
        QTest::newRow("a character split between chunks")
            << L{"{\"type\":\"\xC3", "\xA9\"}\n"} << QStringList{"", "\xC3\xA9"} << QStringList{}
            << qsizetype(0);
        // What stays behind is {"type":"b" without its closing brace: 11 bytes.
        QTest::newRow("an unfinished line stays buffered")
            << L{"{\"type\":\"a\"}\n{\"type\":\"b\""} << QStringList{"a"} << QStringList{}
            << qsizetype(11);
        // A chunk of white space may be dropped only when nothing is buffered; here the space
        // belongs to the string and makes the type "a b".
        QTest::newRow("white space alone in a chunk is part of the line")
            << L{"{\"type\":\"a", " ", "b\"}\n"} << QStringList{"", "", "a b"} << QStringList{}
            << qsizetype(0);
        QTest::newRow("a line feed alone ends a broken piece")
            << L{"{\"type\":", "\n", "{\"type\":\"a\"}\n"} << QStringList{"", "", "a"}
            << QStringList{"{\"type\":"} << qsizetype(0);
        // The carriage return after a whole object does not hold it back: "a" is routed with the
        // first chunk and "b" with the second, and the leftover line endings route nothing.
        QTest::newRow("crlf split between chunks")
            << L{"{\"type\":\"a\"}\r", "\n{\"type\":\"b\"}\r", "\n"} << QStringList{"a", "b", ""}
            << QStringList{} << qsizetype(0);
        // The line is 17 + 65536 + 65536 + 2 = 131091 bytes before its line feed and is routed
        // only with the third chunk.
        QTest::newRow("a long line in pipe-sized pieces")
            << L{"{\"type\":\"a\",\"t\":\"" + QByteArray(65536, 'x'), QByteArray(65536, 'y'),
                 "\"}\n"}
            << QStringList{"", "", "a"} << QStringList{} << qsizetype(0);
        // The braces balance, but the comma before the last one makes it invalid JSON. The first
        // chunk therefore stays buffered without a warning, and only the line feed turns it into a
        // failure.
        QTest::newRow("a closed piece that does not parse waits for its line feed")
            << L{"{\"type\":\"a\",}", "\n"} << QStringList{"", ""}
            << QStringList{"{\"type\":\"a\",}"} << qsizetype(0);
    }

    // Feeds the chunks one at a time and compares after each, so a message routed one chunk too
    // early or too late fails the row even if the total is right.
    void framing()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, routedAfterEach);
        QFETCH(QStringList, parseFailures);
        QFETCH(qsizetype, bufferedAtEnd);

        // Any warning not announced below fails the test. Together with ignoreMessage(), which
        // fails the test when its message never comes, this pins the parse failures exactly: none
        // extra and none lacking.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        for (const QString& text : parseFailures)
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("[sidecar] Failed to parse: ") + text));
        // The program is never started; handleStdout() works on a client without a process.
        SidecarClient client(QStringLiteral("/nonexistent"), {});
        QList<Json> routed;
        (void)client.onMessage([&](const Json& m) { routed.append(m); });
        for (int i = 0; i < chunks.size(); ++i) {
            routed.clear();
            client.handleStdout(chunks[i]);
            QCOMPARE(typesOf(routed).join(QLatin1Char(',')), routedAfterEach.value(i));
        }
        // Checked once all chunks are in, so that bytes of lines already routed or skipped would
        // show up here.
        QCOMPARE(client.bufferedBytes(), bufferedAtEnd);
    }

    // Covers removal while a message is being handed out as well as removal between messages.
    void handlersRunInOrderAndCanBeRemoved()
    {
        SidecarClient client(QStringLiteral("/nonexistent"), {});
        QStringList calls;
        // Declared before the first handler because that one captures it by reference; it is
        // filled in below, before any message arrives.
        SidecarClient::Remover removeSecond;
        SidecarClient::Remover removeFirst = client.onMessage([&](const Json&) {
            calls << "first";
            removeSecond(); // removed before its turn: it must not see this message
        });
        // The third handler's remover is thrown away, yet the handler stays registered: dropping a
        // remover does not unregister anything.
        removeSecond = client.onMessage([&](const Json&) { calls << "second"; });
        (void)client.onMessage([&](const Json&) { calls << "third"; });

        client.handleStdout("{\"type\":\"a\"}\n");
        QCOMPARE(calls, (QStringList{"first", "third"}));

        calls.clear();
        // With the first handler gone nothing calls removeSecond again, so the next message
        // reaches the third handler alone.
        removeFirst();
        removeFirst(); // twice is harmless
        client.handleStdout("{\"type\":\"b\"}\n");
        QCOMPARE(calls, QStringList{"third"});
    }

    // send() reports its failure as a return value, while request() reports through its callback,
    // later, from the event loop.
    void withoutSidecar()
    {
        SidecarClient client(QStringLiteral("/nonexistent"), {});
        QCOMPARE(client.send(Json{{"type", "x"}}).error(), QStringLiteral("Sidecar not started"));

        Outcome<Json> outcome;
        // The 60 s limit lies beyond the 20 s the test waits, so a request that failed only by its
        // own time-out would fail the test.
        client.request(Json{{"type", "x"}, {"id", client.nextId()}}, outcome.callback(), 60000);
        QVERIFY(!outcome.done()); // never from inside the call
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done(), kWait);
        // At once, not after the minute-long time-out.
        QCOMPARE(outcome.error(), QStringLiteral("Sidecar not started"));
        QVERIFY(!client.isReady());
        QVERIFY(!client.isRunning());

        // A callback whose receiver has gone is dropped.
        Outcome<Json> dropped;
        auto* receiver = new QObject;
        client.request(Json{{"type", "x"}, {"id", client.nextId()}}, dropped.callback(), 5000,
                       receiver);
        // The receiver goes before the event loop has turned, while the failure of its request is
        // still to be delivered.
        delete receiver;
        Outcome<Json> after;
        // Works as a marker: it is made after the dropped request and fails the same way, so once
        // it is done the dropped one has had its chance to call back.
        client.request(Json{{"type", "x"}, {"id", client.nextId()}}, after.callback());
        QTRY_VERIFY_WITH_TIMEOUT(after.done(), kWait);
        QCOMPARE(dropped.calls, 0);
    }

    // The ids prove what was sent: the ping used msg-1, so the next free id is msg-2.
    void handshake()
    {
        FakeSidecar fake("pong\n");
        QVERIFY(fake.start());
        QVERIFY(fake.client().isReady());
        QVERIFY(fake.client().isRunning());
        QCOMPARE(fake.received().value(0), QByteArray("{\"type\":\"ping\",\"id\":\"msg-1\"}"));
        QCOMPARE(fake.client().nextId(), std::string("msg-2"));

        // Starting a running sidecar returns at once and spawns nothing.
        QVERIFY(fake.start());
        // Had the second start sent another ping, that would have taken msg-3 and this would give
        // msg-4.
        QCOMPARE(fake.client().nextId(), std::string("msg-3"));
    }

    // Starts the client directly instead of through startRealSidecar(), so that the start error
    // appears in the test's own failure text. The sidecar binary has to be built first.
    void realSidecarAnswersPing()
    {
        SidecarClient client(QStringLiteral(ORVAN_BIN_DIR "/orvan-sidecar"), {});
        Outcome<void> started;
        client.start(started.callback());
        QTRY_VERIFY_WITH_TIMEOUT(started.done(), kWait);
        QVERIFY2(started.result->ok(), qPrintable(started.error()));
        QVERIFY(client.isReady());
    }

    void secondStartWaitsForTheFirst()
    {
        FakeSidecar fake("sleep 300\npong\n");
        Outcome<void> first;
        Outcome<void> second;
        fake.client().start(first.callback());
        // Made before the first start has called back, so it must join that start rather than
        // spawn a second process.
        fake.client().start(second.callback());
        QTRY_VERIFY_WITH_TIMEOUT(first.done() && second.done(), kWait);
        QVERIFY(first.result->ok());
        QVERIFY(second.result->ok());
        QVERIFY(fake.client().isReady());
        QCOMPARE(fake.received().size(), 1); // one process, one ping
    }

    // The expected error is only a beginning, because what follows it depends on the system or on
    // how standard error was cut up.
    void startFailures_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("errorStart");
        QTest::addColumn<QStringList>("stderrLines");
        QTest::addColumn<bool>("running");

        const QString fake = QStringLiteral(ORVAN_TEST_SUPPORT_DIR "/fake-sidecar");
        QTest::newRow("no such program")
            << QStringLiteral("/nonexistent/orvan-sidecar") << QByteArray()
            << QStringLiteral("Failed to start the sidecar /nonexistent/orvan-sidecar: ")
            << QStringList{} << false;
        // The pause between the two complaints gives them the chance to arrive as separate chunks,
        // and both must still be in the error text.
        QTest::newRow("standard error, then exit before pong")
            << fake
            << QByteArray("read\nstderr first complaint\\n\nsleep 50\n"
                          "stderr second complaint\\n\nexit 1\n")
            << SidecarClient::stoppedText() + "\n\nSidecar stderr:\n"
            << QStringList{"first complaint", "second complaint"} << false;
        // A handshake that times out fails the start but does not end the process, hence true in
        // the last column.
        QTest::newRow("never answers")
            << fake << QByteArray("read\n") << QStringLiteral("Request msg-1 timed out")
            << QStringList{} << true;
    }

    // The last row waits out the 10 s handshake; a sidecar that ends fails its start at once.
    void startFailures()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, script);
        QFETCH(QString, errorStart);
        QFETCH(QStringList, stderrLines);
        QFETCH(bool, running);

        QTemporaryDir dir;
        const QString scriptPath = dir.filePath(QStringLiteral("script.txt"));
        QFile file(scriptPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        // QFile buffers its writes, so the script has to be closed before the fake is started and
        // reads it.
        file.close();

        SidecarClient client(program, {scriptPath});
        Outcome<void> started;
        client.start(started.callback());
        QVERIFY(!started.done()); // never from inside the call, a failed spawn included
        QTRY_VERIFY_WITH_TIMEOUT(started.done(), 30000);
        const QString error = started.error();
        QVERIFY2(error.startsWith(errorStart), qPrintable(error));
        if (stderrLines.isEmpty()) {
            QVERIFY2(!error.contains(QStringLiteral("Sidecar stderr:")), qPrintable(error));
        } else {
            // However the chunks were cut, the lines come after the heading, in order.
            qsizetype at = errorStart.size();
            // Each search begins behind the previous hit. "first complaint" has 15 characters, so
            // the second text is looked for from 15 past where the first was found.
            for (const QString& text : stderrLines) {
                const qsizetype found = error.indexOf(text, at);
                // indexOf() gives -1 when the text is absent, which this comparison catches as
                // well.
                QVERIFY2(found >= at, qPrintable(error));
                at = found + text.size();
            }
        }
        QVERIFY(!client.isReady());
        QTRY_COMPARE_WITH_TIMEOUT(client.isRunning(), running, kWait);
    }

    // An answer carrying the ping's id completes the start whatever its type is; readiness
    // additionally needs the right type, so callers cannot take a successful start for a ready
    // sidecar.
    void otherAnswerToPingLeavesItNotReady()
    {
        FakeSidecar fake("read\nreply {\"type\":\"hello\"}\n");
        QVERIFY(fake.start()); // the start itself succeeds
        QVERIFY(!fake.client().isReady());
        QVERIFY(fake.client().isRunning());
    }

    // The ping is the fake's first message, so "reply 3" answers msg-3, the second request, and
    // goes out before the answer to msg-2. Replies must be matched by id, not by order of arrival.
    void repliesOutOfOrderReachTheirRequests()
    {
        FakeSidecar fake("pong\nread\nread\nreply 3 {\"type\":\"r\",\"n\":2}\n"
                         "send {\"type\":\"event\"}\nreply 2 {\"type\":\"r\",\"n\":1}\n");
        QVERIFY(fake.start());
        QList<Json> handled;
        (void)fake.client().onMessage([&](const Json& m) { handled.append(m); });
        Outcome<Json> first;
        Outcome<Json> second;
        fake.client().request(Json{{"type", "q"}, {"id", fake.client().nextId()}},
                              first.callback());
        fake.client().request(Json{{"type", "q"}, {"id", fake.client().nextId()}},
                              second.callback());
        // The event is written between the two replies on the same pipe, so it has been routed by
        // the time both are in, and the handlers need no wait of their own.
        QTRY_VERIFY_WITH_TIMEOUT(first.done() && second.done(), kWait);
        QCOMPARE(first.result->value().dump(), std::string(R"({"type":"r","id":"msg-2","n":1})"));
        QCOMPARE(second.result->value().dump(), std::string(R"({"type":"r","id":"msg-3","n":2})"));
        // Only the message that answered nothing reached the handlers.
        QCOMPARE(typesOf(handled), QStringList{"event"});
    }

    void lateReplyGoesToHandlers()
    {
        // The fake answers message 2 only after message 3 arrives, which the test sends once
        // message 2 has timed out.
        FakeSidecar fake("pong\nread\nread\nreply 2 {\"type\":\"late\"}\n");
        QVERIFY(fake.start());
        QList<Json> handled;
        (void)fake.client().onMessage([&](const Json& m) { handled.append(m); });
        Outcome<Json> timedOut;
        // The 100 ms limit must run out while the fake is still waiting for a third message.
        fake.client().request(Json{{"type", "q"}, {"id", fake.client().nextId()}},
                              timedOut.callback(), 100);
        QTRY_VERIFY_WITH_TIMEOUT(timedOut.done(), kWait);
        QCOMPARE(timedOut.error(), QStringLiteral("Request msg-2 timed out"));

        QVERIFY(fake.client().send(Json{{"type", "nudge"}, {"id", fake.client().nextId()}}));
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, kWait);
        QCOMPARE(handled.first().dump(), std::string(R"({"type":"late","id":"msg-2"})"));
        // The late reply must not call the callback a second time; its id no longer belongs to a
        // waiting request.
        QCOMPARE(timedOut.calls, 1);
    }

    void sameIdTwiceIsRefused()
    {
        FakeSidecar fake("pong\nread\nreply {\"type\":\"r\"}\n");
        QVERIFY(fake.start());
        Outcome<Json> first;
        Outcome<Json> second;
        fake.client().request(Json{{"type", "q"}, {"id", "msg-9"}}, first.callback());
        // Must neither replace the entry of the first request nor use up its reply: the first
        // still succeeds below.
        fake.client().request(Json{{"type", "q"}, {"id", "msg-9"}}, second.callback());
        QTRY_VERIFY_WITH_TIMEOUT(first.done() && second.done(), kWait);
        QVERIFY(first.result->ok());
        QCOMPARE(second.error(), QStringLiteral("Request msg-9 is already waiting for its reply"));
    }

    void linesCutAndJoinedByTheProcess()
    {
        // Half a line, then (after the test's nudge) its other half with two more lines, noise
        // included.
        FakeSidecar fake(
            "pong\nraw {\"type\":\"half\",\nread\n"
            "raw \"n\":1}\\n\\n   \\nnot json\\n{\"type\":\"a\"}\\n{\"type\":\"b\"}\n");
        QVERIFY(fake.start());
        QList<Json> handled;
        (void)fake.client().onMessage([&](const Json& m) { handled.append(m); });
        // The nudge may go out only once the first half has arrived; otherwise both halves could
        // come in one chunk and the joining would not be tested.
        QTRY_VERIFY_WITH_TIMEOUT(fake.client().bufferedBytes() > 0, kWait);
        QVERIFY(handled.isEmpty());

        QTest::ignoreMessage(QtWarningMsg, "[sidecar] Failed to parse: not json");
        QVERIFY(fake.client().send(Json{{"type", "nudge"}, {"id", fake.client().nextId()}}));
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 3, kWait);
        QCOMPARE(typesOf(handled), (QStringList{"half", "a", "b"}));
        // The last object comes without a line feed and is routed all the same, which leaves
        // nothing behind.
        QCOMPARE(fake.client().bufferedBytes(), 0);
    }

    void killFailsWaitingRequests()
    {
        FakeSidecar fake("pong\n");
        QVERIFY(fake.start());
        Outcome<Json> waiting;
        fake.client().request(Json{{"type", "q"}, {"id", fake.client().nextId()}},
                              waiting.callback(), 60000);
        fake.client().kill();
        // Checked without turning the event loop: kill() calls the waiting callbacks before it
        // returns, unlike a request that fails for want of a process.
        QVERIFY(waiting.done());
        QCOMPARE(waiting.error(), QStringLiteral("Sidecar killed"));
        QVERIFY(!fake.client().isReady());
        QVERIFY(!fake.client().isRunning());
        QCOMPARE(fake.client().send(Json{{"type", "x"}}).error(),
                 QStringLiteral("Sidecar not started"));
        // Killing again, with nothing running, is harmless.
        fake.client().kill();
    }

    // The closing log carries either an exit code or a signal number, with null for the other, and
    // the stopped signal says the same in words.
    void processEndsWithRequestsWaiting_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("closedLog");
        QTest::addColumn<bool>("crashes");
        QTest::addColumn<QString>("why");
        QTest::newRow("exits") << QByteArray("pong\nread\nexit 3\n")
                               << QStringLiteral("[sidecar closed] {\"code\":3,\"signal\":null}")
                               << false << "exit status 3";
        QTest::newRow("is killed")
            << QByteArray("pong\nread\ncrash\n")
            << QStringLiteral("[sidecar closed] {\"code\":null,\"signal\":9}") << true
            << "killed by signal 9";
    }

    void processEndsWithRequestsWaiting()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, closedLog);
        QFETCH(bool, crashes);
        QFETCH(QString, why);

        FakeSidecar fake(script);
        QVERIFY(fake.start());
        QSignalSpy stopped(&fake.client(), &SidecarClient::stopped);
        // Has to be announced before the request goes out, since that request is what the fake
        // reads before it ends.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(closedLog));
        if (crashes)
            QTest::ignoreMessage(QtCriticalMsg, "[sidecar error] Process crashed");
        Outcome<Json> waiting;
        fake.client().request(Json{{"type", "q"}, {"id", fake.client().nextId()}},
                              waiting.callback(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!fake.client().isRunning(), kWait);
        QVERIFY(!fake.client().isReady());
        // Nothing will answer: what waited fails at once, not by its time-out, and the end is
        // told to whoever looks after the sidecar.
        QTRY_VERIFY_WITH_TIMEOUT(waiting.done(), 5000);
        QCOMPARE(waiting.error(), SidecarClient::stoppedText());
        // Read without waiting: the signal must have gone out, exactly once, by the time the
        // waiting request has failed.
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(stopped.at(0).at(0).toString(), why);
        QCOMPARE(fake.client().send(Json{{"type", "x"}}).error(),
                 QStringLiteral("Sidecar not started"));
    }

    // At the end of a run the sidecar is asked to end itself (it stops its own children in
    // order); one that does not is killed after the grace.
    void shutdownLetsTheSidecarEndItself_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("graceMs");
        QTest::addColumn<bool>("endsItself");
        // The long grace is only an upper limit; the test wants the end in under half of it, 7500
        // ms.
        QTest::newRow("ends when its input closes") << QByteArray("pong\n") << 15000 << true;
        // The fake is asleep and does not notice its input closing, so shutdown() has to sit out
        // the full 300 ms and then kill it.
        QTest::newRow("does not listen") << QByteArray("pong\nsleep 60000\n") << 300 << false;
    }

    void shutdownLetsTheSidecarEndItself()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, graceMs);
        QFETCH(bool, endsItself);

        FakeSidecar fake(script);
        QVERIFY(fake.start());
        auto* process = fake.client().findChild<QProcess*>();
        QVERIFY(process);
        // Taken beforehand, because QProcess no longer gives a pid once its process has ended.
        const qint64 pid = process->processId();
        Outcome<Json> waiting;
        fake.client().request(Json{{"type", "q"}, {"id", fake.client().nextId()}},
                              waiting.callback(), 60000);

        QElapsedTimer clock;
        clock.start();
        fake.client().shutdown(graceMs);
        const qint64 took = clock.elapsed();
        if (endsItself)
            QVERIFY2(took < graceMs / 2, qPrintable(QString::number(took)));
        else
            QVERIFY2(took >= graceMs, qPrintable(QString::number(took)));
        // Signal 0 only asks whether the pid exists. A dead child not yet waited for still exists,
        // so a failure here shows that it was reaped too.
        QVERIFY(::kill(pid_t(pid), 0) != 0); // gone, and reaped
        QVERIFY(!fake.client().isRunning());
        QCOMPARE(fake.client().send(Json{{"type", "x"}}).error(),
                 QStringLiteral("Sidecar not started"));
        // Turns the event loop so that a callback queued by shutdown() would get its chance to
        // run.
        QTest::qWait(50);
        QVERIFY(!waiting.done()); // dropped: nothing runs against a client that is going away
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop for processes and timers
// without a display. The moc include below is needed because the Q_OBJECT class is defined in a
// .cpp.
QTEST_GUILESS_MAIN(TestSidecarClient)
#include "tst_sidecarclient.moc"
