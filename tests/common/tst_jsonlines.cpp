#include "common/JsonLines.h"

#include <QTest>

class TestJsonLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        QTest::newRow("multi-byte character split across chunks")
            << L{"\"\xc3", "\xa9\"\n"} << L{"\"\xc3\xa9\""} << QByteArray();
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
            buffer.takeLines([&](const QByteArray& line) { seen.append(line); });
        }
        QCOMPARE(seen, lines);
        QCOMPARE(buffer.takeRemainder(), remainder);
        QCOMPARE(buffer.pendingSize(), 0);
    }

    void parseObject_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("isObject");

        QTest::newRow("object") << QByteArray("{\"type\":\"ping\",\"id\":\"msg-1\"}") << true;
        QTest::newRow("array") << QByteArray("[1,2]") << false;
        QTest::newRow("number") << QByteArray("42") << false;
        QTest::newRow("broken") << QByteArray("{\"type\":") << false;
        QTest::newRow("trailing garbage") << QByteArray("{} x") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void parseObject()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, isObject);
        QCOMPARE(
            JsonLines::parseObject(std::string_view(text.constData(), text.size())).has_value(),
            isObject);
    }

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
        auto back = JsonLines::parseObject(std::string_view(line.constData(), line.size() - 1));
        QVERIFY(back.has_value());
        QVERIFY(QString::fromStdString((*back)["text"].get<std::string>()).startsWith("ok "));
    }
};

QTEST_GUILESS_MAIN(TestJsonLines)
#include "tst_jsonlines.moc"
