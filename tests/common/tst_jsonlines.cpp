/*
 * Checks how a byte stream becomes lines and JSON objects, and how values are read back out of
 * them. LineBuffer is driven in two ways, by append with takeLines and by feed with handlers, and
 * the same awkward splits are put to both. The remaining tests cover parsing and encoding of
 * single lines and the typed readers of JsonRead. Slots with a _data partner run once for each row
 * that partner adds, fetching the columns by name.
 */
#include "common/JsonLines.h"
#include "common/JsonRead.h"

#include <QTest>
#include <functional>

class TestJsonLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the chunks as they arrive, the lines expected over the whole run, and the
    // bytes left once no further line feed comes.
    void lineBuffer_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QByteArray>("remainder");

        using L = QList<QByteArray>;
        QTest::newRow("one whole line") << L{"{\"a\":1}\n"} << L{"{\"a\":1}"} << QByteArray();
        QTest::newRow("two lines in one chunk")
            << L{"{\"a\":1}\n{\"b\":2}\n"} << L{"{\"a\":1}", "{\"b\":2}"} << QByteArray();
        QTest::newRow("line split across chunks")
            << L{"{\"a\":", "1}\n"} << L{"{\"a\":1}"} << QByteArray();
        QTest::newRow("crlf endings") << L{"x\r\ny\r\n"} << L{"x", "y"} << QByteArray();
        QTest::newRow("tail without line feed") << L{"x\ny"} << L{"x"} << QByteArray("y");
        QTest::newRow("empty lines kept for the caller to skip")
            << L{"\n\nx\n"} << L{"", "", "x"} << QByteArray();
        // The two bytes C3 A9 form one character. The halves must be joined as bytes, because
        // neither is valid text when decoded alone.
        QTest::newRow("multi-byte character split across chunks")
            << L{"\"\xc3", "\xa9\"\n"} << L{"\"\xc3\xa9\""} << QByteArray();
        // When the first chunk ends, the carriage return cannot yet be judged: only the line feed
        // opening the next chunk makes it part of the line ending.
        QTest::newRow("crlf split between chunks")
            << L{"x\r", "\ny\r\n"} << L{"x", "y"} << QByteArray();
        // A carriage return is dropped only as part of a line ending, so this one, followed by
        // "b", is content.
        QTest::newRow("a carriage return inside a line stays")
            << L{"a\rb\n"} << L{"a\rb"} << QByteArray();
        // The second chunk adds no text of its own, yet it completes the piece that was waiting.
        // "{}" then starts a new line and must not be glued to the old piece.
        QTest::newRow("a line feed alone ends the waiting piece")
            << L{"{\"a\":", "\n", "{}\n"} << L{"{\"a\":", "{}"} << QByteArray();
        // The line is 6 + 70000 + 70000 + 2 = 140008 bytes over four chunks, and the last chunk
        // also brings the "z" that must stay behind.
        QTest::newRow("a long line in many pieces")
            << L{"{\"t\":\"", QByteArray(70000, 'x'), QByteArray(70000, 'y'), "\"}\nz"}
            << L{"{\"t\":\"" + QByteArray(70000, 'x') + QByteArray(70000, 'y') + "\"}"}
            << QByteArray("z");
        // The remainder is expected as "y", without the carriage return that arrived after it.
        QTest::newRow("a last line with crlf and no line feed")
            << L{"x\ny\r"} << L{"x"} << QByteArray("y");
    }

    void lineBuffer()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QByteArray, remainder);

        LineBuffer buffer;
        QList<QByteArray> seen;
        for (const QByteArray& chunk : chunks) {
            buffer.append(chunk);
            // Lines are taken after every chunk, so a partial line has to survive between calls
            // rather than being joined up in one go at the end.
            buffer.takeLines([&](const QByteArray& line) { seen.append(line); });
        }
        QCOMPARE(seen, lines);
        QCOMPARE(buffer.takeRemainder(), remainder);
        // Taking the remainder also empties the buffer, so nothing of it can lead into a later
        // stream.
        QCOMPARE(buffer.pendingSize(), 0);
    }

    // The reader as the programs use it: lines handed out as views while the chunks come in,
    // and, for the app's end, a whole object offered before its line feed.
    void feed_data()
    {
        // Unlike lineBuffer_data, these rows also fix the moment of delivery: afterEach holds one
        // string per chunk, and an empty string stands for a chunk that completed nothing.
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("offerObjects");
        // What was handed out after each chunk: lines as they are, objects as "obj:" + text,
        // joined by "|".
        QTest::addColumn<QStringList>("afterEach");
        QTest::addColumn<QByteArray>("remainder");

        using L = QList<QByteArray>;
        using S = QStringList;
        QTest::newRow("one whole line")
            << L{"{\"a\":1}\n"} << false << S{"{\"a\":1}"} << QByteArray();
        QTest::newRow("two lines in one chunk") << L{"a\nb\n"} << false << S{"a|b"} << QByteArray();
        // The first read completes nothing. The second ends the first line and leaves the start of
        // the next, which the third read completes.
        QTest::newRow("a line split across reads")
            << L{"{\"a\":", "1}\n{\"b\"", ":2}\n"} << false << S{"", "{\"a\":1}", "{\"b\":2}"}
            << QByteArray();
        QTest::newRow("a line in three reads")
            << L{"ab", "cd", "ef\n"} << false << S{"", "", "abcdef"} << QByteArray();
        // "y\r" has to wait at the end of the first read; its line feed arrives alone and releases
        // "y".
        QTest::newRow("crlf endings, also split")
            << L{"x\r\ny\r", "\n"} << false << S{"x", "y"} << QByteArray();
        // Two empty lines and "x" joined by "|" read "||x".
        QTest::newRow("empty lines are handed out")
            << L{"\n\nx\n"} << false << S{"||x"} << QByteArray();
        // The middle chunk is only blanks, but they lie inside a JSON string, so skipping a blank
        // chunk would change the value.
        QTest::newRow("white space alone is part of the line")
            << L{"{\"t\":\"a", "  ", "b\"}\n"} << false << S{"", "", "{\"t\":\"a  b\"}"}
            << QByteArray();
        QTest::newRow("the last line without its line feed stays")
            << L{"x\ny"} << false << S{"x"} << QByteArray("y");
        QTest::newRow("a long line in pieces")
            << L{"[\"" + QByteArray(100000, 'x'), QByteArray(100000, 'y'), "\"]\n"} << false
            << S{"", "", "[\"" + QString(100000, 'x') + QString(100000, 'y') + "\"]"}
            << QByteArray();

        // An accepted object leaves the buffer, so the late line feed must not bring the same text
        // a second time.
        QTest::newRow("a whole object without its line feed is offered")
            << L{"{\"a\":1}", "\n"} << true << S{"obj:{\"a\":1}", ""} << QByteArray();
        // The finished line comes first, then the object without the blanks around it. Those
        // blanks are used up too, as the empty remainder shows.
        QTest::newRow("offered trimmed, after a line")
            << L{"x\n {\"a\":1} "} << true << S{"x|obj:{\"a\":1}"} << QByteArray();
        // After the first chunk the inner braces are balanced but the outer one is still open; the
        // second chunk closes it and the object is offered.
        QTest::newRow("not offered until its brackets close")
            << L{"{\"a\":{}", "}"} << true << S{"", "obj:{\"a\":{}}"} << QByteArray();
        // The first chunk has as many closing as opening braces, but the closing one lies inside
        // an open string. Counting braces without following strings would offer the text too
        // early.
        QTest::newRow("a brace inside a string closes nothing")
            << L{"{\"a\":\"}", "\"}"} << true << S{"", "obj:{\"a\":\"}\"}"} << QByteArray();
        // The backslash makes the quote part of the string, so the brace after it is still text
        // and the object closes only with the second chunk.
        QTest::newRow("an escaped quote does not end the string")
            << L{"{\"a\":\"\\\"}", "\"}"} << true << S{"", "obj:{\"a\":\"\\\"}\"}"} << QByteArray();
        // Only text that forms an object is offered; a complete list waits for its line feed like
        // other partial lines.
        QTest::newRow("a list is no object") << L{"[1]"} << true << S{""} << QByteArray("[1]");
        QTest::newRow("without offers the object waits")
            << L{"{\"a\":1}"} << false << S{""} << QByteArray("{\"a\":1}");
        // The test's taker refuses any text holding "bad"; refused text is not offered again.
        QTest::newRow("refused text waits for its line feed")
            << L{"{\"bad\":1}", " ", "}", "\n"} << true
            << S{"obj:{\"bad\":1}", "", "", "{\"bad\":1} }"} << QByteArray();
    }

    void feed()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, offerObjects);
        QFETCH(QStringList, afterEach);
        QFETCH(QByteArray, remainder);

        LineBuffer buffer;
        QStringList seen;
        // The view is copied into a QString at once, since the buffer promises the bytes only
        // until the handler returns.
        const auto onLine = [&](QByteArrayView line) {
            seen << QString::fromUtf8(line);
        };
        // The return value is the answer to the offer: true takes the text, false leaves it in the
        // buffer to come out later as a line.
        const auto onObject = [&](QByteArrayView text) {
            seen << QStringLiteral("obj:") + QString::fromUtf8(text);
            return !text.contains(QByteArrayView("bad"));
        };
        for (int i = 0; i < chunks.size(); ++i) {
            // Cleared for each chunk, so that a line handed out too early or too late fails, not
            // only a wrong one.
            seen.clear();
            if (offerObjects)
                buffer.feed(chunks[i], onLine, onObject);
            else
                buffer.feed(chunks[i], onLine);
            QCOMPARE(seen.join(QLatin1Char('|')), afterEach.value(i));
        }
        // The size is compared first because takeRemainder empties the buffer.
        QCOMPARE(buffer.pendingSize(), remainder.size());
        QCOMPARE(buffer.takeRemainder(), remainder);
        QCOMPARE(buffer.pendingSize(), 0);
    }

    // A handler may feed more bytes in (from a nested event loop): they are read after the lines
    // that were being handed out, so nothing changes order.
    void feedFromAHandlerKeepsTheOrder()
    {
        LineBuffer buffer;
        QStringList seen;
        // A std::function with a name of its own lets the handler pass itself to the nested feed,
        // which a lambda held by auto could not do here.
        std::function<void(QByteArrayView)> onLine = [&](QByteArrayView line) {
            seen << QString::fromUtf8(line);
            if (line == "a")
                buffer.feed("c\nd", onLine);
        };
        // While "a" is being handled, "b" is still waiting. The nested "c\nd" goes behind it,
        // giving a, b, c and leaving "d".
        buffer.feed("a\nb\n", onLine);
        QCOMPARE(seen, (QStringList{"a", "b", "c"}));
        QCOMPARE(buffer.takeRemainder(), QByteArray("d"));
    }

    // A handler that starts a new stream drops what was left of the old one, also the rest of the
    // chunk being read; the line it was handed stays readable until it returns.
    void clearFromAHandlerDropsTheOldStream()
    {
        LineBuffer buffer;
        QStringList seen;
        std::function<void(QByteArrayView)> onLine = [&](QByteArrayView line) {
            // Clearing comes before the line is read, so the test also shows that the view
            // outlives the clear.
            buffer.clear();
            seen << QString::fromUtf8(line);
        };
        buffer.feed("par", onLine);
        // "par" alone completes no line, so the handler first runs for "part". Its clear then
        // drops "b" and "c", which came in the same chunk.
        buffer.feed("t\nb\nc", onLine);
        QCOMPARE(seen, QStringList{"part"});
        QCOMPARE(buffer.pendingSize(), 0);
        // The buffer must be usable again straight after a clear, with nothing of the old stream
        // before "new".
        buffer.feed("new\n", onLine);
        QCOMPARE(seen, (QStringList{"part", "new"}));
    }

    // Lines given by append() and read by takeLines() come out the same through feed().
    void appendThenFeed()
    {
        LineBuffer buffer;
        buffer.append(QByteArray("a\nb"));
        QStringList seen;
        // The appended "a\nb" was never taken, so feed first hands out "a", then joins the waiting
        // "b" with "c".
        buffer.feed("c\nd", [&](QByteArrayView line) { seen << QString::fromUtf8(line); });
        QCOMPARE(seen, (QStringList{"a", "bc"}));
        QCOMPARE(buffer.takeRemainder(), QByteArray("d"));
    }

    void parseObject_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("isObject");

        QTest::newRow("object") << QByteArray("{\"type\":\"ping\",\"id\":\"msg-1\"}") << true;
        QTest::newRow("array") << QByteArray("[1,2]") << false;
        QTest::newRow("number") << QByteArray("42") << false;
        QTest::newRow("broken") << QByteArray("{\"type\":") << false;
        // A valid object followed by more text is refused as a whole; parsing does not stop at the
        // first complete value.
        QTest::newRow("trailing garbage") << QByteArray("{} x") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void parseObject()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, isObject);
        // Failure shows as an empty optional, so broken input and valid JSON of another kind look
        // the same to the caller.
        QCOMPARE(
            JsonLines::parseObject(std::string_view(text.constData(), text.size())).has_value(),
            isObject);
    }

    // The keys are added with "a" last, so sorted output would differ. The line feed inside the
    // text must be written as an escape, or one message would read as two lines.
    void encodeKeepsKeyOrderAndOneLine()
    {
        Json message = Json::object();
        message["type"] = "session:message";
        message["id"] = "msg-3";
        message["z"] = "line one\nline two";
        message["a"] = 1;
        const QByteArray line = JsonLines::encode(message);
        QCOMPARE(line, QByteArray("{\"type\":\"session:message\",\"id\":\"msg-3\","
                                  "\"z\":\"line one\\nline two\",\"a\":1}\n"));
        QCOMPARE(line.count('\n'), 1);
    }

    void encodeReplacesInvalidUtf8()
    {
        // Tool output can hold any bytes; encoding must not throw.
        Json message = {{"text", std::string("ok \xff\xfe end")}};
        const QByteArray line = JsonLines::encode(message);
        QVERIFY(line.endsWith('\n'));
        // The final byte is the line feed that encode adds; it is left out so that only the JSON
        // text is parsed.
        auto back = JsonLines::parseObject(std::string_view(line.constData(), line.size() - 1));
        QVERIFY(back.has_value());
        // Only the valid start of the text is compared, so the test does not fix what replaces the
        // two bad bytes.
        QVERIFY(QString::fromStdString((*back)["text"].get<std::string>()).startsWith("ok "));
    }

    // Each reader takes only the kind it reads; anything else is its fallback, never a throw.
    void readersTakeOnlyTheirKind_data()
    {
        QTest::addColumn<QByteArray>("value"); // JSON text of member "k"; empty for no member
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasValue");
        QTest::addColumn<qint64>("integer"); // fallback -1
        QTest::newRow("absent") << QByteArray() << "" << false << qint64(-1);
        QTest::newRow("null") << QByteArray("null") << "" << false << qint64(-1);
        // An empty string counts as no value, like null and an absent member, whereas false counts
        // as one.
        QTest::newRow("empty string") << QByteArray("\"\"") << "" << false << qint64(-1);
        QTest::newRow("string") << QByteArray("\"h\\u00e9\"") << "h\u00e9" << true << qint64(-1);
        QTest::newRow("integer") << QByteArray("7") << "" << true << qint64(7);
        // Flooring would give -8; the expected -7 shows that the fraction is simply dropped.
        QTest::newRow("fraction cut toward zero") << QByteArray("-7.9") << "" << true << qint64(-7);
        // 1e300 is far beyond the 64-bit range of about 9.2e18, so the fallback is expected rather
        // than the result of a cast, which C++ leaves undefined here.
        QTest::newRow("too large") << QByteArray("1e300") << "" << true << qint64(-1);
        QTest::newRow("false") << QByteArray("false") << "" << true << qint64(-1);
        QTest::newRow("list") << QByteArray("[1]") << "" << true << qint64(-1);
    }

    void readersTakeOnlyTheirKind()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        Json object = Json::object();
        if (!value.isEmpty())
            object["k"] = Json::parse(value.toStdString());
        QCOMPARE(JsonRead::text(object, "k"), text);
        QTEST(JsonRead::hasValue(object, "k"), "hasValue");
        QTEST(qint64(JsonRead::integer(object, "k", -1)), "integer");
        const std::string* ref = JsonRead::stringRef(object, "k");
        // The emptiness test must come first: indexing a missing key on a Json that is not const
        // would add the member and spoil the "absent" row for the checks below.
        QCOMPARE(ref != nullptr, !value.isEmpty() && object["k"].is_string());
        // Taking the text leaves the member an empty string, not a different kind.
        const bool wasString = ref != nullptr;
        // This check comes after the other readers because it moves the text out of the object.
        QCOMPARE(QString::fromStdString(JsonRead::takeString(object, "k")), text);
        if (wasString)
            QVERIFY(object["k"] == Json(""));
        // Not an object at all: every reader gives its fallback.
        QCOMPARE(JsonRead::text(Json::array({object}), "k"), QString());
    }
};

QTEST_GUILESS_MAIN(TestJsonLines)
#include "tst_jsonlines.moc"
