/*
 * Checks the short texts shown around a conversation: token counts, the context meter, waiting and
 * retry notes, activity words and debug labels. Nearly all tests are tables that state input and
 * exact output, so the rounding and fallback rules can be read from the rows. The functions are
 * called directly with plain values and share no state; times and the random generator are passed
 * in, which makes each result repeatable.
 */
#include "ui/conversation/ConversationText.h"

#include <QDateTime>
#include <QSet>
#include <QTest>

using namespace ConversationText;

// Qt Test keeps table values as variants, so the optional type has to be declared as a metatype
// before it can be a column.
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestConversationText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void compactNumbers_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << qint64(999) << "999";
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("thousand") << qint64(1000) << "1k";
        QTest::newRow("rounded thousands") << qint64(45499) << "45k";
        QTest::newRow("rounded up") << qint64(45500) << "46k";
        // The unit is chosen before rounding: 999999 is below a million, so it is shown in
        // thousands and rounds to 1000k, not 1.0M.
        QTest::newRow("just below a million") << qint64(999999) << "1000k";
        QTest::newRow("million") << qint64(1000000) << "1.0M";
        QTest::newRow("millions") << qint64(1234567) << "1.2M";
    }

    void compactNumbers()
    {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QCOMPARE(compactNumber(value), text);
    }

    // The used amount is input plus output, measured against the window. Without input tokens or a
    // usable window the meter is hidden and all its texts are empty.
    void contextMeter_data()
    {
        QTest::addColumn<std::optional<qint64>>("input");
        QTest::addColumn<std::optional<qint64>>("output");
        QTest::addColumn<std::optional<qint64>>("window");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("tooltip");

        using O = std::optional<qint64>;
        // 150000 + 10000 is 160000, exactly 80 % of 200000, so the error colour includes its
        // limit.
        QTest::newRow("80 % is an error") << O(150000) << O(10000) << O(200000) << true << "80%"
                                          << "--color-error"
                                          << "Context: 160k / 200k";
        // 159000 of 200000 is 79.5 %. The label rounds to 80%, but the colour follows the
        // unrounded share and stays a warning.
        QTest::newRow("just under 80") << O(159000) << O(0) << O(200000) << true << "80%"
                                       << "--color-warning"
                                       << "Context: 159k / 200k";
        // A missing output counts as 0, unlike a missing input, which hides the meter.
        QTest::newRow("50 % warns") << O(100000) << O() << O(200000) << true << "50%"
                                    << "--color-warning"
                                    << "Context: 100k / 200k";
        // 1500 of 200000 is 0.75 %, which rounds to 1%, and the tooltip rounds 1500 up to 2k.
        QTest::newRow("low is fine") << O(1200) << O(300) << O(200000) << true << "1%"
                                     << "--color-success"
                                     << "Context: 2k / 200k";
        // The share would be 125 %. The label stops at 100%, while the tooltip still gives the
        // real amount.
        QTest::newRow("over the window stops at 100")
            << O(250000) << O(0) << O(200000) << true << "100%"
            << "--color-error"
            << "Context: 250k / 200k";
        QTest::newRow("a million window") << O(500) << O(0) << O(1000000) << true << "0%"
                                          << "--color-success"
                                          << "Context: 500 / 1.0M";
        QTest::newRow("no window") << O(100) << O(1) << O() << false << ""
                                   << ""
                                   << "";
        // A window of 0 is treated like a missing one, as no share of it can be computed.
        QTest::newRow("zero window") << O(100) << O(1) << O(0) << false << ""
                                     << ""
                                     << "";
        QTest::newRow("no input tokens") << O() << O(5) << O(200000) << false << ""
                                         << ""
                                         << "";
    }

    void contextMeter()
    {
        QFETCH(std::optional<qint64>, input);
        QFETCH(std::optional<qint64>, output);
        QFETCH(std::optional<qint64>, window);
        QFETCH(bool, visible);
        QFETCH(QString, label);
        QFETCH(QString, colour);
        QFETCH(QString, tooltip);
        // The namespace has to be written out, because the test slot of the same name hides the
        // function inside this class.
        const ContextMeter meter = ConversationText::contextMeter(input, output, window);
        QCOMPARE(meter.visible, visible);
        QCOMPARE(meter.label, label);
        QCOMPARE(meter.colorName, colour);
        QCOMPARE(meter.tooltip, tooltip);
    }

    // Seconds are rounded down, and the count is left out until a full second has passed. A
    // negative time, from a clock that was set back, reads the same as no time.
    void thinking_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<QString>("text");
        QTest::newRow("just started") << qint64(0) << "Thinking...";
        QTest::newRow("under a second") << qint64(999) << "Thinking...";
        QTest::newRow("one second") << qint64(1000) << "Thinking for 1s...";
        QTest::newRow("rounded down") << qint64(12999) << "Thinking for 12s...";
        QTest::newRow("clock behind") << qint64(-5000) << "Thinking...";
    }

    void thinking()
    {
        QFETCH(qint64, elapsed);
        QFETCH(QString, text);
        QCOMPARE(thinkingText(1'700'000'000'000, 1'700'000'000'000 + elapsed), text);
    }

    // The wait is rounded up to whole seconds, so 1200 ms gives 2 s and 999 ms gives 1 s, while 0
    // stays 0.
    void retries_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("max");
        QTest::addColumn<qint64>("delay");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds rounded up") << 2 << 10 << qint64(1200) << "overloaded"
                                            << "Retrying (2/10) in 2 s: overloaded";
        QTest::newRow("whole seconds") << 1 << 3 << qint64(5000) << "HTTP 529"
                                       << "Retrying (1/3) in 5 s: HTTP 529";
        QTest::newRow("no wait") << 1 << 1 << qint64(0) << "x"
                                 << "Retrying (1/1) in 0 s: x";
        // An error of white space alone counts as none, and the colon before it goes too.
        QTest::newRow("no error text") << 4 << 10 << qint64(999) << "  "
                                       << "Retrying (4/10) in 1 s";
    }

    void retries()
    {
        QFETCH(int, attempt);
        QFETCH(int, max);
        QFETCH(qint64, delay);
        QFETCH(QString, error);
        // QTEST fetches the expected value from the named column itself, which is why "text" has
        // no QFETCH above.
        QTEST(ConversationText::retryText(attempt, max, delay, error), "text");
    }

    void activityWords()
    {
        const QStringList& words = ConversationText::activityWords();
        QCOMPARE(words.size(), 100);
        QCOMPARE(words.first(), QString("brewing"));
        QCOMPARE(words.last(), QString("divining the answer"));
        // A set drops duplicates, so an equal size proves that all 100 entries differ.
        QCOMPARE(QSet<QString>(words.begin(), words.end()).size(), 100);

        // The fixed seed gives the same sequence of words on each run, so a failure can be
        // repeated.
        QRandomGenerator random(7);
        QString word = nextActivityWord({}, random);
        for (int i = 0; i < 500; ++i) {
            // The previous word goes in so that it can be excluded: a word may come back later but
            // not twice in a row.
            const QString next = nextActivityWord(word, random);
            QVERIFY(next != word);
            QVERIFY(words.contains(next));
            word = next;
        }
    }

    // The label is looked for in order: an event, then type with subtype, then the presence of a
    // prompt, and "data" if none fits.
    void debugLabels_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("label");
        QTest::newRow("event") << R"({"event":"stream","type":"x"})"
                               << "stream";
        QTest::newRow("type and subtype") << R"({"type":"system","subtype":"init"})"
                                          << "system:init";
        QTest::newRow("type only") << R"({"type":"assistant"})"
                                   << "assistant";
        QTest::newRow("subtype not text") << R"({"type":"result","subtype":3})"
                                          << "result";
        // An event that is not a string is ignored and does not end the search, so the type is
        // used next.
        QTest::newRow("event not text falls through") << R"({"event":1,"type":"user"})"
                                                      << "user";
        QTest::newRow("prompt, even empty") << R"({"prompt":""})"
                                            << "query";
        // Having the key is enough; its value may be null or empty.
        QTest::newRow("prompt null") << R"({"prompt":null})"
                                     << "query";
        QTest::newRow("plain string") << R"("hello")"
                                      << "data";
        QTest::newRow("array") << R"([1,2])"
                               << "data";
        QTest::newRow("empty object") << R"({})"
                                      << "data";
    }

    void debugLabels()
    {
        QFETCH(QString, data);
        QFETCH(QString, label);
        QCOMPARE(debugEntryLabel(Json::parse(data.toStdString())), label);
    }

    void debugTime()
    {
        // A date and time given without a zone is local time, and the label is expected in local
        // time as well, so the result does not depend on the machine's zone. The parts are padded:
        // 7 becomes 07 and 42 ms becomes 042.
        const QDateTime at(QDate(2026, 12, 15), QTime(7, 5, 9, 42));
        QCOMPARE(debugEntryTime(at.toMSecsSinceEpoch()), QString("07:05:09.042"));
    }
};

QTEST_GUILESS_MAIN(TestConversationText)
#include "tst_conversationtext.moc"
