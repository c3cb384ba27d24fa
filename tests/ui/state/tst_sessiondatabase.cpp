/*
 * Tests the session store against real SQLite files in temporary folders, from archive search and
 * live sessions to upgrades and files that are damaged, newer or out of room. Tests of the
 * asynchronous interface go through SessionDatabase and wait for each callback with await; others
 * open SessionSql directly to prepare a file or read it back, and some only convert records with
 * SessionRecords. The search rows share one archive, which initTestCase fills and they only read.
 * Other tests use file names or folders of their own, so none needs another to have run first.
 * Table tests pair a _data slot with the slot of the same name, which QTest runs once per row.
 */
#include "DatabaseFixtures.h"
#include "StateFixtures.h"
#include "common/JsonRead.h"
#include "ui/state/SessionDatabase.h"
#include "ui/state/SessionSql.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>

using namespace Fixtures;

// Test tables store their cells by metatype: SearchFilter is the type of a column, and Message is
// the element type of a QList<Message> column.
Q_DECLARE_METATYPE(SearchFilter)
Q_DECLARE_METATYPE(Message)

namespace {

// Waits for init's callback and hands back its result. Opening and upgrading the file happen here
// and not in the constructor, so a test calls this before its first operation; without it the
// operations answer DatabaseNotInitialized.
Result<void> openDb(SessionDatabase& db)
{
    return await<void>([&](auto done) { db.init(done); });
}

// Keeps the order of the records, so comparing with an expected list checks the sorting as well as
// the matches.
QStringList idsOf(const QList<Json>& records)
{
    QStringList ids;
    for (const Json& r : records)
        ids << JsonRead::text(r.at("id"));
    return ids;
}

// Lists the keys in the order the object iterates them. The expected lists are not alphabetical,
// so these comparisons also depend on Json keeping its fields in insertion order.
QStringList keysOf(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// A session as the archive search fixture wants it.
Json archived(const QString& id, const QString& cwd, const std::optional<QString>& title,
              const QStringList& texts, const QStringList& tools, qint64 createdAt,
              qint64 completedAt, double cost)
{
    // A copy of the fixture's session, so that the title, times and cost can be set before the
    // record is made from it.
    auto s = std::make_shared<Session>(*session(id, cwd, texts));
    s->title = title;
    s->createdAt = createdAt;
    s->result = Json{{"costUsd", cost}};
    // Tool calls follow the texts as messages of their own. The record's tool names are gathered
    // from such messages, so this is how a tool becomes searchable.
    for (const QString& tool : tools)
        s->messages.append(std::make_shared<const Message>(toolUse(tool)));
    // The completion time is passed in and not taken from the clock, which gives the search rows a
    // fixed order.
    return SessionRecords::archiveRecord(*s, completedAt);
}

// A transcript of the CLI as the index puts it in the archive.
SessionRecords::TranscriptEntry transcript(const QString& path, const QString& claudeId,
                                           const QString& cwd, const std::string& text,
                                           qint64 size = 100, qint64 modifiedAt = 1000)
{
    SessionRecords::TranscriptEntry e;
    // The path identifies the entry, because the record's id is derived from it. A second
    // transcript with the same path therefore replaces the first, even if its text, size and time
    // differ.
    e.path = path;
    e.size = size;
    e.modifiedAt = modifiedAt;
    // The searchable text travels beside the record. The record itself has only the short preview,
    // so a word found in a transcript need not appear in its card.
    e.text = text;
    // completedAt equals modifiedAt, so a transcript sorts among archived sessions by when its
    // file last changed: one modified at 1000 comes before a session completed at 600.
    e.record = Json{{"id", SessionRecords::transcriptEntryId(path).toStdString()},
                    {"source", "terminal"},
                    {"cwd", cwd.toStdString()},
                    {"title", "From the terminal"},
                    {"status", "terminal"},
                    {"createdAt", modifiedAt - 10},
                    {"completedAt", modifiedAt},
                    {"claudeSessionId", claudeId.toStdString()},
                    {"path", path.toStdString()},
                    {"size", size},
                    {"preview", "first prompt"},
                    {"toolsUsed", Json::array({"WebFetch"})}};
    return e;
}

// Writes a whole file, or patches one in place when an offset is given. A failed check in here
// marks the test as failed but returns from this helper only, so the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes, qint64 offset = -1)
{
    QFile f(path);
    // WriteOnly empties an existing file, while ReadWrite leaves its content. A patch needs the
    // latter, or everything around the damaged range would be lost.
    QVERIFY(f.open(offset < 0 ? QIODevice::WriteOnly : QIODevice::ReadWrite));
    if (offset >= 0)
        QVERIFY(f.seek(offset));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// QTest runs the private slots, with initTestCase first and cleanupTestCase last. The folder
// belongs to the object and stays for the whole run, so files made by one test are still there
// while later ones run.
class TestSessionDatabase : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SessionSql> m_search; // the search fixture, shared by the search rows

    // Gives a path in the shared folder. Two tests that pass the same name would see each other's
    // sessions, so a new test needs a name not yet used here.
    QString pathFor(const char* name) { return m_dir.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    // Fills the archive for the search rows. If a check fails here, QTest runs none of the tests,
    // so search() can use m_search without testing it for null.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        auto opened = SessionSql::open(pathFor("search.sqlite3"));
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        m_search = std::move(opened.value());
        // Each record brings its own edge: s1 is plain text, s2 has no title and costs nothing, s3
        // is full of wildcard and query characters, s4 has an empty text between two others, and
        // s5 has letters whose case is hard to fold. s3 and s4 share the completion time 2000,
        // which makes the order of ties visible.
        const QList<Json> records{
            archived("s1", "/a", QString("Fix the Parser"), {"The quick brown fox"}, {"Read"}, 100,
                     1000, 0.5),
            archived("s2", "/b", std::nullopt, {QString::fromUtf8("Ärger im Büro")},
                     {"mcp__ide__getDiagnostics"}, 200, 3000, 0),
            archived("s3", "/a", QString("Notes"), {R"(50% done_with "quotes" AND * NEAR( x)"},
                     {"Bash"}, 300, 2000, 2.0),
            archived("s4", "/a", QString("x"), {"ab", "", "cd"}, {"Edit", "Read"}, 400, 2000, 1.0),
            archived("s5", "/c", QString::fromUtf8("ΣΊΣΥΦΟΣ"), {QString::fromUtf8("İstanbul")}, {},
                     500, 500, 0.25),
        };
        for (const Json& r : records)
            QVERIFY(m_search->putArchiveRecord(r).ok());
    }

    // Lets go of the search database while its folder still exists; the folder is removed later,
    // with the test object.
    void cleanupTestCase() { m_search.reset(); }

    // The expected ids are in result order, not just a set. A change to the records in
    // initTestCase has to be followed through these rows.
    void search_data()
    {
        QTest::addColumn<SearchFilter>("filter");
        QTest::addColumn<QStringList>("expected");
        // Sets the text and nothing else, so these rows show the text search without help from
        // another filter.
        auto text = [](const QString& t) {
            SearchFilter f;
            f.text = t;
            return f;
        };
        // By completedAt: s2 at 3000, s3 and s4 at 2000, s1 at 1000, s5 at 500. createdAt would
        // give another order, as s5 was created last.
        const QStringList all{"s2", "s3", "s4", "s1", "s5"}; // newest completedAt first, ties by id
        QTest::newRow("no filter") << SearchFilter{} << all;
        // A text that is set but empty must act like one that is not set, and not as a search that
        // finds nothing.
        QTest::newRow("empty text") << text("") << all;
        QTest::newRow("any case") << text("QUICK") << QStringList{"s1"};
        // Matching is by substring, not by word: "ick bro" begins inside "quick" and ends inside
        // "brown".
        QTest::newRow("across words") << text("ick bro") << QStringList{"s1"};
        QTest::newRow("non-ASCII, other case")
            << text(QString::fromUtf8("ÄRGER")) << QStringList{"s2"};
        // Two letters are too short for the text index and are looked up another way, which must
        // fold the case of non-ASCII letters too: "äR" finds "Ärger".
        QTest::newRow("non-ASCII, two letters")
            << text(QString::fromUtf8("äR")) << QStringList{"s2"};
        // Matches the first three letters of ΣΊΣΥΦΟΣ, so the accented capital must fold together
        // with its lower-case form.
        QTest::newRow("Greek title") << text(QString::fromUtf8("σίσ")) << QStringList{"s5"};
        QTest::newRow("title") << text("parser") << QStringList{"s1"};
        // Finds Read as a tool of s4 and of s1. s4 comes first because it completed later.
        QTest::newRow("tool name, any case") << text("read") << QStringList{"s4", "s1"};
        QTest::newRow("inside a tool name") << text("GETDIAG") << QStringList{"s2"};
        QTest::newRow("two letters") << text("ab") << QStringList{"s4"};
        // Ends "İstanbul". The first letter, İ, can become two characters in lower case, so a
        // lookup that mixed lengths from before and after folding could miss the last pair.
        QTest::newRow("two letters ending the text") << text("UL") << QStringList{"s5"};
        // Greek writes a lower-case sigma at the end of a word as ς and elsewhere as σ. The last
        // two letters of the title must be found all the same.
        QTest::newRow("two letters ending a title, Greek")
            << text(QString::fromUtf8("ΟΣ")) << QStringList{"s5"};
        // A single letter matches inside a word too: s3 has a lone x, s4 has it as its title, and
        // s1 has it in "Fix" and "fox".
        QTest::newRow("one letter, also a whole title")
            << text("x") << QStringList{"s3", "s4", "s1"};
        QTest::newRow("two letters found nowhere") << text("qz") << QStringList{};
        // The texts "ab", "" and "cd" of s4 become "ab cd". If the empty one added a separator of
        // its own there would be two spaces, and "b c" would not match.
        QTest::newRow("texts joined by one space") << text("b c") << QStringList{"s4"};
        // Taken as a wildcard, the percent sign would match each session; as plain text it is only
        // in the "50%" of s3.
        QTest::newRow("one letter, LIKE wildcard") << text("%") << QStringList{"s3"};
        // As a wildcard the underscore would stand for any character, and the "ow" of "brown"
        // would bring in s1. Taken literally it matches only "done_with".
        QTest::newRow("underscore") << text("_w") << QStringList{"s3"};
        QTest::newRow("quotes") << text("\"quotes\"") << QStringList{"s3"};
        // AND, * and NEAR( have a meaning in SQLite's full-text queries. Here they must be
        // searched as typed, without a syntax error.
        QTest::newRow("query syntax is text") << text("AND * NEAR(") << QStringList{"s3"};
        // s4 used Edit and then Read. Names run together without a separator would give a match
        // for a tool that does not exist.
        QTest::newRow("no tool crosses into the next") << text("editread") << QStringList{};
        QTest::newRow("nothing") << text("zebra") << QStringList{};
        SearchFilter cwd;
        cwd.cwd = "/a";
        QTest::newRow("cwd") << cwd << QStringList{"s3", "s4", "s1"};
        // The filters narrow each other: /a holds s3, s4 and s1, and s3 drops out because its tool
        // is Bash.
        cwd.text = "READ";
        QTest::newRow("cwd and text") << cwd << QStringList{"s4", "s1"};
        // Zero in a date field means no bound, even though the field is set. Taken as a real
        // bound, dateTo = 0 would leave nothing.
        SearchFilter dates;
        dates.dateFrom = 0;
        dates.dateTo = 0;
        QTest::newRow("zero dates do not filter") << dates << all;
        // The dates are compared with createdAt, which is 200 for s2, 300 for s3 and 400 for s4,
        // while the result is still sorted by completedAt. Both bounds belong to the range.
        dates.dateFrom = 200;
        dates.dateTo = 400;
        QTest::newRow("dates, bounds included") << dates << QStringList{"s2", "s3", "s4"};
        SearchFilter costs;
        costs.minCost = 0;
        QTest::newRow("zero minimum cost keeps all") << costs << all;
        // The bound itself is included: s1 cost exactly 0.5 and stays, next to s4 with 1.0 and s3
        // with 2.0.
        costs.minCost = 0.5;
        QTest::newRow("minimum cost") << costs << QStringList{"s3", "s4", "s1"};
        // The same filter is reused, so the minimum has to go, or the next rows would ask for a
        // cost of at least 0.5 and at most 0.25.
        costs.minCost.reset();
        costs.maxCost = 0.25;
        QTest::newRow("maximum cost") << costs << QStringList{"s2", "s5"};
        // Unlike a zero date, a zero maximum does filter: only s2, which cost nothing, is left.
        costs.maxCost = 0;
        QTest::newRow("zero maximum cost") << costs << QStringList{"s2"};
        SearchFilter page;
        page.limit = 2;
        QTest::newRow("limit") << page << QStringList{"s2", "s3"};
        // The limit of 2 still holds. Offset 3 skips s2, s3 and s4, and the page has s1 and s5.
        page.offset = 3;
        QTest::newRow("offset") << page << QStringList{"s1", "s5"};
        // A page beyond the last result is an empty success, not an error.
        page.offset = 9;
        QTest::newRow("offset past the end") << page << QStringList{};
    }

    void search()
    {
        QFETCH(SearchFilter, filter);
        QFETCH(QStringList, expected);
        auto found = m_search->search(filter);
        QVERIFY2(found.ok(), qPrintable(found.error()));
        QCOMPARE(idsOf(found.value()), expected);
    }

    // Before init, each operation called here must still answer through its callback, with the one
    // agreed error. A callback that never came would leave await without a result.
    void everyOperationWaitsForInit()
    {
        SessionDatabase db(pathFor("never-opened.sqlite3"));
        const QString expected = QString::fromLatin1(DatabaseNotInitialized);
        QCOMPARE(await<void>([&](auto d) { db.archiveSession(session("x", "/p"), d); }).error(),
                 expected);
        QCOMPARE(await<std::optional<Json>>([&](auto d) { db.getArchivedSession("x", d); }).error(),
                 expected);
        QCOMPARE(await<QList<Json>>([&](auto d) { db.searchSessions({}, d); }).error(), expected);
        QCOMPARE(await<void>([&](auto d) { db.deleteArchivedSession("x", d); }).error(), expected);
        QCOMPARE(await<QStringList>([&](auto d) { db.getAllProjects(d); }).error(), expected);
        QCOMPARE(await<qint64>([&](auto d) { db.getSessionCount(d); }).error(), expected);
        QCOMPARE(await<void>([&](auto d) { db.saveActiveSession(session("x", "/p"), d); }).error(),
                 expected);
        QCOMPARE(await<void>([&](auto d) { db.deleteActiveSession("x", d); }).error(), expected);
        QCOMPARE(await<QList<SessionPtr>>([&](auto d) { db.loadAllActiveSessions(d); }).error(),
                 expected);
        // Neither the constructor nor the refused operations may have created the file.
        QVERIFY(!QFile::exists(pathFor("never-opened.sqlite3")));
    }

    // Compares the complete key list, which catches a field that is missing, added or moved. The
    // session is given values such as projectPath, gitBranch, suggestion and userRenamed just to
    // show that they stay out of the archive.
    void archiveRecordHoldsExactlyItsFields()
    {
        SessionDatabase db(pathFor("fields.sqlite3"));
        QVERIFY(openDb(db).ok());
        auto s = std::make_shared<Session>(*session("r1", "/w", {"first", ""}));
        s->projectPath = "/project";
        s->gitBranch = "main";
        s->model = "claude-opus-4-6";
        s->title = "T";
        s->status = SessionStatus::Stopped;
        s->suggestion = "next";
        s->planSummary = "plan";
        s->userRenamed = true;
        s->result = Json{{"costUsd", 1.25}, {"inputTokens", 10}, {"durationMs", 900}};
        // Write is used twice with Read in between. toolsUsed names each tool once, in the order
        // of first use: Write, Read.
        s->messages.append(std::make_shared<const Message>(toolUse("Write")));
        s->messages.append(std::make_shared<const Message>(toolUse("Read")));
        s->messages.append(std::make_shared<const Message>(toolUse("Write")));
        // A message still streaming when the session is archived keeps its text but loses its
        // streaming mark, as the checks on messageText and the last message show.
        Message streaming = text("assistant", "second");
        streaming.streaming = true;
        s->messages.append(std::make_shared<const Message>(streaming));
        s->permissionRequests.append({"q", "Bash", {}});

        // Taken before the call because archiveSession stamps the time itself; the test can only
        // say that the stamp is not earlier than this.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(await<void>([&](auto d) { db.archiveSession(s, d); }).ok());
        auto read = await<std::optional<Json>>([&](auto d) { db.getArchivedSession("r1", d); });
        QVERIFY(read.ok() && read.value());
        const Json& r = *read.value();
        QCOMPARE(keysOf(r),
                 (QStringList{"id", "cwd", "model", "title", "status", "permissionMode", "result",
                              "createdAt", "messages", "completedAt", "archivedAt", "messageText",
                              "toolsUsed", "totalCost", "totalTokens", "duration"}));
        // The empty second message adds nothing, not even a space, and the tool calls do not count
        // as text.
        QCOMPARE(dumpOf(r.at("messageText")), QString(R"("first second")"));
        QCOMPARE(dumpOf(r.at("toolsUsed")), QString(R"(["Write","Read"])"));
        QCOMPARE(r.at("totalCost").get<double>(), 1.25);
        // Only inputTokens was given, so a missing outputTokens counts as none: the total is 10.
        QCOMPARE(r.at("totalTokens").get<double>(), 10.0);
        QCOMPARE(r.at("duration").get<double>(), 900.0);
        QVERIFY(r.at("completedAt").get<qint64>() >= before);
        QCOMPARE(dumpOf(r.at("completedAt")), dumpOf(r.at("archivedAt")));
        // Two texts from the fixture, three tool calls and the streaming message. Empty messages
        // are left out of the text but not out of the conversation.
        QCOMPARE(r.at("messages").size(), size_t(6));
        QVERIFY(!r.at("messages").back().contains("_streaming"));

        // An unknown id is a successful read without a value, so callers can tell "not there" from
        // a failed database.
        auto none = await<std::optional<Json>>([&](auto d) { db.getArchivedSession("nope", d); });
        QVERIFY(none.ok() && !none.value());
    }

    // The preview is the first user text that is not empty, cut to 100 characters with "..." added
    // only if something was cut.
    void cardsHoldWhatTheBrowserShows_data()
    {
        QTest::addColumn<QList<Message>>("messages");
        QTest::addColumn<QString>("preview");
        const QString long100 = QString(100, QChar('a'));
        QTest::newRow("first user text")
            << QList<Message>{text("assistant", "hello"), text("user", "fix it"),
                              text("user", "later")}
            << "fix it";
        QTest::newRow("an empty first message is passed over")
            << QList<Message>{text("user", ""), toolUse("Read"), text("user", "then this")}
            << "then this";
        QTest::newRow("exactly 100 characters") << QList<Message>{text("user", long100)} << long100;
        QTest::newRow("longer is cut at 100")
            << QList<Message>{text("user", long100 + QString::fromUtf8("b😀"))} << long100 + "...";
        // Each emoji takes two UTF-16 units in a QString. The 99 letters and one emoji are 100
        // characters but 101 units, so a cut at unit 100 would leave half an emoji.
        QTest::newRow("cut between characters, not inside one")
            << QList<Message>{text("user", QString(99, QChar('a')) + QString::fromUtf8("😀😀"))}
            << QString(99, QChar('a')) + QString::fromUtf8("😀") + "...";
        QTest::newRow("no user text") << QList<Message>{text("assistant", "only me")} << "";
    }

    void cardsHoldWhatTheBrowserShows()
    {
        QFETCH(QList<Message>, messages);
        auto s = std::make_shared<Session>(*session("c1", "/w/proj"));
        for (const Message& m : messages)
            s->messages.append(std::make_shared<const Message>(m));
        // The card adds up the tokens: 1000 in and 500 out give the 1500 checked below.
        s->result = Json{{"costUsd", 0.004},
                         {"inputTokens", 1000},
                         {"outputTokens", 500},
                         {"durationMs", 61000}};
        const Json record = SessionRecords::archiveRecord(*s, 5000);
        const SessionRecords::ArchiveCard card = SessionRecords::archiveCard(record);
        QTEST(card.preview, "preview");
        QCOMPARE(card.id, QString("c1"));
        QCOMPARE(card.cwd, QString("/w/proj"));
        QCOMPARE(card.completedAt, 5000);
        QCOMPARE(card.totalCost, 0.004);
        QCOMPARE(card.totalTokens, 1500);
        QCOMPARE(card.duration, 61000);
        // A card must come through JSON and back unchanged. A field forgotten in either direction
        // shows up as a difference here if its value is not the default.
        QVERIFY(SessionRecords::cardFromJson(SessionRecords::cardToJson(card)) == card);
        // The search hands back the same card, without the conversation.
        auto opened = SessionSql::open(pathFor("cards.sqlite3"));
        QVERIFY(opened.ok());
        QVERIFY(opened.value()->putArchiveRecord(record).ok());
        SearchFilter f;
        f.cwd = "/w/proj";
        const auto found = opened.value()->searchCards(f);
        QVERIFY(found.ok() && found.value().size() == 1);
        QVERIFY(found.value().at(0) == card);
        // The rows share cards.sqlite3, so the record is taken out again and the next row starts
        // with an empty archive.
        QVERIFY(opened.value()->deleteArchiveRecord("c1").ok());
    }

    // The export keeps the archive's order of fields, whatever order the record was stored in.
    void exportedRecordKeepsTheFieldOrder()
    {
        // Filled in a scrambled order, with one field the archive does not know. The expected list
        // puts known fields in the archive's order and the unknown one last. A null title is left
        // out, whereas a null result is kept.
        Json stored = Json::object();
        stored["unknown"] = 1;
        stored["title"] = nullptr;
        stored["result"] = nullptr;
        stored["createdAt"] = 3;
        stored["messages"] = Json::array();
        stored["cwd"] = "/w";
        stored["id"] = "e1";
        QCOMPARE(keysOf(SessionRecords::exportRecord(stored)),
                 (QStringList{"id", "cwd", "messages", "result", "createdAt", "unknown"}));
    }

    // Archiving under an id already in use replaces the session. Its old words must then be gone
    // from both ways of searching: the text index for longer texts and the lookup for two letters.
    void replacingAndDeletingKeepTheTextIndexInStep()
    {
        SessionDatabase db(pathFor("replace.sqlite3"));
        QVERIFY(openDb(db).ok());
        auto search = [&](const QString& t) {
            SearchFilter f;
            f.text = t;
            return idsOf(await<QList<Json>>([&](auto d) { db.searchSessions(f, d); }).value());
        };
        QVERIFY(await<void>([&](auto d) {
                    db.archiveSession(session("x", "/b", {"alpha words"}), d);
                }).ok());
        QVERIFY(
            await<void>([&](auto d) { db.archiveSession(session("y", "/a", {"other"}), d); }).ok());
        QVERIFY(await<void>([&](auto d) {
                    db.archiveSession(session("x", "/b", {"beta words"}), d);
                }).ok());
        QCOMPARE(search("alpha"), QStringList{});
        QCOMPARE(search("beta"), QStringList{"x"});
        // "al" and "be" repeat the two checks above with texts too short for the index. An old
        // entry left behind in the short lookup would show only here.
        QCOMPARE(search("al"), QStringList{});
        QCOMPARE(search("be"), QStringList{"x"});
        // x was archived twice but counts once, next to y.
        QCOMPARE(await<qint64>([&](auto d) { db.getSessionCount(d); }).value(), 2);
        // The projects come sorted: /b was archived first, yet /a leads.
        QCOMPARE(await<QStringList>([&](auto d) { db.getAllProjects(d); }).value(),
                 (QStringList{"/a", "/b"}));
        QVERIFY(await<void>([&](auto d) { db.deleteArchivedSession("x", d); }).ok());
        QCOMPARE(search("beta"), QStringList{});
        // "words" was in both versions of x, so it would also reveal something left from the
        // version that was replaced.
        QCOMPARE(search("words"), QStringList{});
        QCOMPARE(search("be"), QStringList{});
        QCOMPARE(await<qint64>([&](auto d) { db.getSessionCount(d); }).value(), 1);
        // The freed key is taken again.
        QVERIFY(
            await<void>([&](auto d) { db.archiveSession(session("z", "/a", {"gamma"}), d); }).ok());
        // Only "gamma" contains "am". The new session must be found by its own pairs of letters
        // even if it takes over the place of the deleted one.
        QCOMPARE(search("am"), QStringList{"z"});
        // Deleting an id that was never archived succeeds, so callers need not check for it first.
        QVERIFY(await<void>([&](auto d) { db.deleteArchivedSession("never-there", d); }).ok());
    }

    // The CLI's transcripts share the search with the sessions archived here; a conversation run
    // here (archived or live) is listed once, and an entry follows its file.
    void terminalSessionsShareTheSearch()
    {
        auto opened = SessionSql::open(pathFor("terminal.sqlite3"));
        QVERIFY(opened.ok());
        SessionSql& sql = *opened.value();
        QVERIFY(sql.putArchiveRecord(
                       archived("here", "/a", QString("Here"), {"orange words"}, {}, 1, 500, 0.5))
                    .ok());
        // This session carries the id of its Claude conversation. The transcript cli-ran.jsonl
        // below has the same id, which is how the two are known to be one conversation.
        auto ran = std::make_shared<Session>(*session("ran", "/a", {"orange too"}));
        ran->claudeSessionId = "cli-ran";
        QVERIFY(sql.putArchiveRecord(SessionRecords::archiveRecord(*ran, 600)).ok());
        // A live session, not archived. It hides its transcript but is not itself a search result.
        auto live = std::make_shared<Session>(*session("live", "/a"));
        live->claudeSessionId = "cli-live";
        QVERIFY(sql.putActiveSession(*live).ok());
        // Three transcripts for three cases: t1 has no session here, cli-ran belongs to an
        // archived one and cli-live to a live one. All three contain "orange", so a wrongly listed
        // one would show.
        for (const auto& e :
             {transcript("/p/x/t1.jsonl", "t1", "/term", "an orange kumquat", 100, 1000),
              transcript("/p/x/cli-ran.jsonl", "cli-ran", "/a", "orange too", 100, 900),
              transcript("/p/x/cli-live.jsonl", "cli-live", "/a", "orange live", 100, 800)})
            QVERIFY(sql.putTranscript(e).ok());

        const auto ids = [&](std::optional<QString> text, std::optional<QString> source) {
            SearchFilter f;
            f.text = text;
            f.source = source;
            QStringList out;
            const auto cards = sql.searchCards(f);
            for (const auto& card : cards.value())
                out << card.id;
            return out;
        };
        const QString t1 = SessionRecords::transcriptEntryId("/p/x/t1.jsonl");
        // Newest first: t1 was modified at 1000, ran completed at 600 and here at 500. The
        // transcripts of ran and live, at 900 and 800, would stand in between if they were not
        // hidden.
        QCOMPARE(ids("orange", std::nullopt), (QStringList{t1, "ran", "here"}));
        QCOMPARE(ids("orange", QString("terminal")), QStringList{t1});
        // The source "orvan" stands for the sessions archived here, "terminal" for the
        // transcripts.
        QCOMPARE(ids("orange", QString("orvan")), (QStringList{"ran", "here"}));
        QCOMPARE(ids("webfetch", std::nullopt), QStringList{t1}); // by a tool it called
        QCOMPARE(ids("ku", std::nullopt), QStringList{t1});       // too short for the index
        // With no filter the newest card comes first, which is t1, as the hidden transcripts do
        // not count.
        const auto card = sql.searchCards(SearchFilter{}).value().at(0);
        QCOMPARE(card.source, QString("terminal"));
        QCOMPARE(card.size, 100);
        QCOMPARE(card.preview, QString("first prompt"));
        // The count covers archived sessions and leaves out transcripts, while the project list
        // takes in both: /term comes from t1 alone.
        QCOMPARE(sql.archiveCount().value(), 2);
        QCOMPARE(sql.allProjects().value(), (QStringList{"/a", "/term"}));

        // A changed file replaces its entry; a file that is gone takes its entry along.
        QVERIFY(sql.putTranscript(transcript("/p/x/t1.jsonl", "t1", "/term", "a lemon", 200, 2000))
                    .ok());
        QCOMPARE(ids("kumquat", std::nullopt), QStringList{});
        QCOMPARE(ids("lemon", std::nullopt), QStringList{t1});
        // The stamps cover each indexed file, including the two whose conversations are hidden
        // from the search. t1 was replaced and not added again, so there are three, and its stamp
        // has the new size and time.
        const auto stamps = sql.transcriptStamps().value();
        QCOMPARE(stamps.size(), 3);
        QCOMPARE(stamps.value("/p/x/t1.jsonl"), (SessionRecords::FileStamp{200, 2000}));
        // A path that was never indexed does not make the call fail; the known one in the same
        // list is still dropped.
        QVERIFY(sql.dropTranscripts({"/p/x/t1.jsonl", "/p/x/never.jsonl"}).ok());
        QCOMPARE(ids("lemon", std::nullopt), QStringList{});
        QCOMPARE(sql.transcriptStamps().value().size(), 2);
        // The live session gone, its conversation is the terminal's again.
        QVERIFY(sql.deleteActiveSession("live").ok());
        QCOMPARE(ids("live", QString("terminal")),
                 QStringList{SessionRecords::transcriptEntryId("/p/x/cli-live.jsonl")});
    }

    // An archive from before the terminal's sessions were indexed tells its conversations apart
    // from their transcripts after the upgrade.
    void olderArchiveKnowsItsConversationsAfterTheUpgrade()
    {
        const QString path = pathFor("v5.sqlite3");
        {
            // The second argument opens the file in an older format. The inner block matters: the
            // file is closed before it is opened again and upgraded.
            auto v5 = SessionSql::open(path, 5);
            QVERIFY(v5.ok());
            auto ran = std::make_shared<Session>(*session("ran", "/a", {"pear"}));
            ran->claudeSessionId = "cli-ran";
            QVERIFY(v5.value()->putArchiveRecord(SessionRecords::archiveRecord(*ran, 600)).ok());
            // Format 5 has no place for transcripts, so storing one must fail. This also shows
            // that the file really was made in the old format.
            QVERIFY(!v5.value()->putTranscript(transcript("/p/t.jsonl", "t", "/a", "x")).ok());
        }
        auto now = SessionSql::open(path);
        QVERIFY(now.ok());
        QCOMPARE(now.value()->version(), SessionSql::CurrentVersion);
        // The transcript belongs to the conversation archived before the upgrade. Both contain
        // "pear", so a single card is found only if the upgraded file knows that ran is the
        // conversation cli-ran.
        QVERIFY(now.value()
                    ->putTranscript(transcript("/p/cli-ran.jsonl", "cli-ran", "/a", "pear"))
                    .ok());
        SearchFilter f;
        f.text = QString("pear");
        const auto cards = now.value()->searchCards(f).value();
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards.at(0).id, QString("ran"));
        QCOMPARE(cards.at(0).source, QString("orvan"));
    }

    // Fills a session with both lasting and passing state, saves it and loads it again. Branch,
    // plan, name choice and Claude's conversation id return; the suggestion, sidecar id, retry,
    // thinking time, permission requests and debug entries do not.
    void savedLiveSessionsKeepOnlyWhatSurvivesARestart()
    {
        SessionDatabase db(pathFor("live.sqlite3"));
        QVERIFY(openDb(db).ok());
        auto b = std::make_shared<Session>(*session("b", "/w", {"hi"}, SessionStatus::Running));
        // An answer cut off halfway. Its text and parent are kept, but it must not come back as
        // streaming, since nothing will finish it after a restart.
        Message placeholder = text("assistant", "half");
        placeholder.streaming = true;
        placeholder.uuid = "st";
        placeholder.parentToolUseId = "task";
        b->messages.append(std::make_shared<const Message>(placeholder));
        b->gitBranch = "feature";
        b->isWorktree = true;
        b->planSummary = "plan";
        b->suggestion = "go on";
        b->userRenamed = true;
        b->sidecarSessionId = "side";
        b->claudeSessionId = "claude-conversation";
        b->apiRetry = ApiRetry{1, 3, 500, "overloaded"};
        b->thinkingStartedAt = 5;
        b->lastInteractionActiveMs = 1234;
        b->permissionRequests.append({"q", "Bash", {}});
        b->debugMessages.append(
            std::make_shared<const DebugEntry>(DebugEntry{DebugEntry::Sent, 1, {}}));
        QVERIFY(await<void>([&](auto d) { db.saveActiveSession(b, d); }).ok());
        // Saved after b but expected before it, so the list does not follow the order of saving. c
        // is saved and deleted, and must not turn up.
        QVERIFY(await<void>([&](auto d) { db.saveActiveSession(session("a", "/w"), d); }).ok());
        QVERIFY(await<void>([&](auto d) { db.saveActiveSession(session("c", "/w"), d); }).ok());
        QVERIFY(await<void>([&](auto d) { db.deleteActiveSession("c", d); }).ok());

        auto loaded = await<QList<SessionPtr>>([&](auto d) { db.loadAllActiveSessions(d); });
        QVERIFY(loaded.ok());
        QCOMPARE(loaded.value().size(), 2);
        QCOMPARE(loaded.value().at(0)->id, QString("a"));
        const Session& s = *loaded.value().at(1);
        QCOMPARE(s.status, SessionStatus::Running); // mapped by the restore, not here
        QCOMPARE(s.gitBranch, std::optional<QString>("feature"));
        QCOMPARE(s.isWorktree, std::optional<bool>(true));
        QCOMPARE(s.planSummary, std::optional<QString>("plan"));
        QCOMPARE(s.lastInteractionActiveMs, 1234);
        // A start reads no conversation; each is read when it is needed.
        QVERIFY(!s.messagesLoaded && s.messages.isEmpty());
        const MessageList messages = savedMessagesOf(db, "b").value();
        QCOMPARE(messages.size(), 2);
        QVERIFY(!messages.at(1)->streaming);
        QCOMPARE(messages.at(1)->parentToolUseId, std::optional<QString>("task"));
        // The next run's title events must not replace a name the user chose, and its new
        // sidecar session continues Claude's conversation.
        QVERIFY(s.userRenamed);
        QCOMPARE(s.claudeSessionId, std::optional<QString>("claude-conversation"));
        QVERIFY(!s.suggestion && !s.sidecarSessionId && !s.thinkingStartedAt && !s.apiRetry);
        QVERIFY(s.permissionRequests.isEmpty() && s.debugMessages.isEmpty());
    }

    // A status is read by its file spelling; one the app does not know (a newer build's, a
    // damaged file's) reads as a session that can take a message, or a stopped archived one.
    void statusesReadFromRecords_data()
    {
        // The stored status as JSON text; empty for none.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<SessionStatus>("saved");
        QTest::addColumn<SessionStatus>("archived");
        // One stored status with two expectations: what a saved live session reads as, and what an
        // archived one reads as. An archived session cannot be running, waiting or idle, so those
        // become Stopped.
        const auto row = [](const char* name, const char* stored, SessionStatus saved,
                            SessionStatus archived) {
            QTest::newRow(name) << QByteArray(stored) << saved << archived;
        };
        using enum SessionStatus;
        row("idle", "\"idle\"", Idle, Stopped);
        row("running", "\"running\"", Running, Stopped);
        row("waiting", "\"waiting_permission\"", WaitingPermission, Stopped);
        row("completed", "\"completed\"", Completed, Completed);
        row("errored", "\"errored\"", Errored, Errored);
        row("stopped", "\"stopped\"", Stopped, Stopped);
        row("unknown", "\"paused\"", Idle, Stopped);
        // The spelling must match exactly; a different case counts as unknown.
        row("wrong case", "\"Running\"", Idle, Stopped);
        row("not text", "3", Idle, Stopped);
        row("missing", "", Idle, Stopped);
    }

    void statusesReadFromRecords()
    {
        QFETCH(QByteArray, stored);
        // An id and a folder are enough for a record to be read as a session, so the status is the
        // one thing that varies.
        Json record{{"id", "s"}, {"cwd", "/w"}};
        if (!stored.isEmpty())
            record["status"] = Json::parse(stored.toStdString());
        const auto saved = SessionRecords::sessionFromSaved(record);
        QVERIFY(saved);
        QTEST(saved->status, "saved");
        const auto archived = SessionRecords::sessionFromArchive(record, 0);
        QVERIFY(archived);
        QTEST(archived->status, "archived");
        // What is written back is a spelling the next read knows.
        const Json again = SessionRecords::savedSession(*saved);
        QCOMPARE(SessionStatuses::parse(JsonRead::text(again, "status")), saved->status);
    }

    // The texts are compared byte for byte with what dump() writes, so stored rows need compact
    // JSON with the fields in the order they are saved. A row with an empty second column must
    // survive unchanged.
    void contentReadFromRecords_data()
    {
        // A saved message's content, and what saving it again writes; empty when it is the same.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("text") << QByteArray(R"([{"type":"text","text":"Hi"}])") << QByteArray();
        QTest::newRow("call and result")
            << QByteArray(
                   R"([{"type":"tool_use","toolUseId":"t1","toolName":"Read","toolInput":{"file_path":"/a"}},{"type":"tool_result","toolUseId":"t1","text":"A","isError":true}])")
            << QByteArray();
        // A block of a kind the app does not handle goes through whole, so saving the session
        // again loses nothing from it.
        QTest::newRow("unknown kind kept as it came")
            << QByteArray(
                   R"([{"type":"image","source":{"data":"AAAA"}},{"type":"text","text":"x"}])")
            << QByteArray();
        QTest::newRow("a call without input gets none")
            << QByteArray(R"([{"type":"tool_use","toolUseId":"t1","toolName":"Bash"}])")
            << QByteArray();
        // The missing mark is filled in: isError is written as false. That is why this row, unlike
        // the call without input, has its own expected text.
        QTest::newRow("a result without a mark is no error")
            << QByteArray(R"([{"type":"tool_result","toolUseId":"t1","text":"ok"}])")
            << QByteArray(
                   R"([{"type":"tool_result","toolUseId":"t1","text":"ok","isError":false}])");
        // The first block has no type, the second has a number as its type and the third is no
        // object. They are dropped one by one, and the valid block after them is kept.
        QTest::newRow("blocks without a type are dropped")
            << QByteArray(R"([{"text":"x"},{"type":3},"text",{"type":"text","text":"y"}])")
            << QByteArray(R"([{"type":"text","text":"y"}])");
        // A value of the wrong kind does not remove its block: the numbers 5 and 7 read as empty
        // text, and "yes" is not taken as true.
        QTest::newRow("fields of the wrong kind read as empty")
            << QByteArray(
                   R"([{"type":"text","text":5},{"type":"tool_result","toolUseId":7,"isError":"yes"}])")
            << QByteArray(
                   R"([{"type":"text","text":""},{"type":"tool_result","toolUseId":"","text":"","isError":false}])");
        QTest::newRow("not a list") << QByteArray(R"({"type":"text"})") << QByteArray("[]");
    }

    void contentReadFromRecords()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, written);
        const Json record{{"role", "assistant"},
                          {"content", Json::parse(stored.toStdString())},
                          {"timestamp", 5}};
        const auto message = SessionRecords::messageFromJson(record);
        QVERIFY(message);
        const Json again = SessionRecords::messageToJson(*message, false);
        QCOMPARE(QByteArray::fromStdString(again.at("content").dump()),
                 written.isEmpty() ? stored : written);
    }

    // A message whose role is unknown or not text is dropped, while its session is still read. An
    // unknown or missing permission mode falls back to Default, so the unknown "bypass" gives no
    // wider permission.
    void rolesAndModesReadFromRecords_data()
    {
        QTest::addColumn<QByteArray>("role"); // JSON text
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QByteArray>("mode"); // JSON text; empty for none
        QTest::addColumn<PermissionMode>("readMode");
        using enum PermissionMode;
        QTest::newRow("user, plan")
            << QByteArray("\"user\"") << true << QByteArray("\"plan\"") << Plan;
        QTest::newRow("assistant, auto-accept")
            << QByteArray("\"assistant\"") << true << QByteArray("\"auto-accept\"") << AutoAccept;
        QTest::newRow("system, default")
            << QByteArray("\"system\"") << true << QByteArray("\"default\"") << Default;
        QTest::newRow("unknown role, unknown mode")
            << QByteArray("\"tool\"") << false << QByteArray("\"bypass\"") << Default;
        QTest::newRow("role not text, mode missing")
            << QByteArray("1") << false << QByteArray() << Default;
    }

    void rolesAndModesReadFromRecords()
    {
        QFETCH(QByteArray, role);
        QFETCH(bool, kept);
        QFETCH(QByteArray, mode);
        Json message{{"role", Json::parse(role.toStdString())}, {"content", Json::array()}};
        Json record{{"id", "s"}, {"cwd", "/w"}, {"messages", Json::array({message})}};
        if (!mode.isEmpty())
            record["permissionMode"] = Json::parse(mode.toStdString());
        const auto saved = SessionRecords::sessionFromSaved(record);
        QVERIFY(saved);
        QCOMPARE(saved->messages.size(), kept ? 1 : 0);
        QTEST(saved->permissionMode, "readMode");
        // Only a message that was kept can be written back, and its role must then have the
        // spelling it was read from.
        if (kept) {
            const Json again = SessionRecords::savedMessages(saved->messages);
            QCOMPARE(QByteArray::fromStdString(again.at(0).at("role").dump()), role);
        }
    }

    // Goes through a format 1 file's life in three steps: written in the old format, upgraded and
    // used through SessionDatabase, then opened again to see that the upgrade lasted. Each block
    // closes the file before the next opens it.
    void versionOneFileKeepsItsArchive()
    {
        const QString path = pathFor("v1.sqlite3");
        {
            auto v1 = SessionSql::open(path, 1);
            QVERIFY(v1.ok());
            QCOMPARE(v1.value()->version(), 1);
            QVERIFY(v1.value()
                        ->putArchiveRecord(
                            archived("old", "/a", QString("Old"), {"kept text"}, {}, 1, 2, 0))
                        .ok());
            QVERIFY(!v1.value()->allActiveSessions().ok()); // no live sessions in that format
        }
        {
            SessionDatabase db(path);
            QVERIFY(openDb(db).ok());
            QVERIFY(
                await<void>([&](auto d) { db.saveActiveSession(session("live", "/a"), d); }).ok());
            // Four letters go through the text index; the pair further down goes through the short
            // lookup. The upgrade has to serve both from the old record.
            SearchFilter f;
            f.text = "kept";
            QCOMPARE(idsOf(await<QList<Json>>([&](auto d) { db.searchSessions(f, d); }).value()),
                     QStringList{"old"});
            SearchFilter pair;
            pair.text = "pt"; // read through the pairs the upgrade found
            QCOMPARE(idsOf(await<QList<Json>>([&](auto d) { db.searchSessions(pair, d); }).value()),
                     QStringList{"old"});
            // A record from before cards were kept gets its card from the record.
            const auto cards =
                await<QList<SessionRecords::ArchiveCard>>([&](auto d) { db.searchCards(f, d); });
            QVERIFY(cards.ok() && cards.value().size() == 1);
            QCOMPARE(cards.value().at(0).title, QString("Old"));
            QCOMPARE(cards.value().at(0).preview, QString("kept text"));
        }
        // Opens the upgraded file without asking for a format. The preview and the live session
        // must now come from the file and not from anything the closed SessionDatabase held.
        auto again = SessionSql::open(path);
        QCOMPARE(again.value()->version(), SessionSql::CurrentVersion);
        SearchFilter all;
        QCOMPARE(again.value()->searchCards(all).value().at(0).preview, QString("kept text"));
        QCOMPARE(again.value()->allActiveSessions().value().size(), 1);
    }

    // Files from before conversations were kept apart from their records: every saved session
    // keeps its messages through the upgrade, and a record that never read stays as it was.
    void savedSessionsOfAnOlderFileKeepTheirMessages()
    {
        const QString path = pathFor("v4.sqlite3");
        {
            auto v4 = SessionSql::open(path, 4);
            QVERIFY(v4.ok());
            const SessionPtr whole = session("whole", "/a", {"first", "it's second"});
            // savedSession leaves the conversation out, while format 4 kept it inside the record.
            // It is put back by hand to get a record of the old shape.
            Json wholeRecord = SessionRecords::savedSession(*whole);
            wholeRecord["messages"] = SessionRecords::savedMessages(whole->messages);
            Json oddRecord = SessionRecords::savedSession(*session("odd", "/a"));
            oddRecord["messages"] = "not a list";
            // Writes the record text with plain SQL, as one of the three is not JSON at all.
            // Quotes are doubled for the SQL literal, so "it's" becomes "it''s". Both places are
            // filled by one call of arg, so a % in the record is not taken for a place marker.
            const auto put = [&](const char* id, const std::string& record) {
                const QString sql =
                    QString("INSERT INTO active_sessions(id, record) VALUES('%1', '%2')")
                        .arg(id, QString::fromStdString(record).replace("'", "''"));
                return v4.value()->exec(sql.toUtf8().constData()).ok();
            };
            QVERIFY(put("whole", wholeRecord.dump()));
            QVERIFY(put("odd", oddRecord.dump()));
            QVERIFY(put("garbled", "{not json"));
        }
        SessionDatabase db(path);
        QVERIFY(openDb(db).ok());
        // Has to stand before the load, because it announces a message still to come; the test
        // fails if the warning never appears. One call covers one warning, for the garbled record.
        QTest::ignoreMessage(QtWarningMsg, "Skipped an unreadable saved session");
        const QList<SessionPtr> saved =
            await<QList<SessionPtr>>([&](auto d) { db.loadAllActiveSessions(d); }).value();
        QStringList ids;
        for (const SessionPtr& s : saved)
            ids << s->id;
        // The garbled record is skipped without spoiling the load of the others. odd is still
        // listed, although its messages were no list, and reads as an empty conversation.
        QCOMPARE(ids, (QStringList{"odd", "whole"}));
        const MessageList whole = savedMessagesOf(db, "whole").value();
        QCOMPARE(whole.size(), 2);
        QCOMPARE(whole.at(1)->content.at(0).text(), QString("it's second"));
        QVERIFY(savedMessagesOf(db, "odd").value().isEmpty());
        auto raw = SessionSql::open(path);
        QCOMPARE(raw.value()->version(), SessionSql::CurrentVersion);
    }

    // A session whose conversation was never read is saved without it and keeps the saved one;
    // once read, it is written with the rest.
    void unreadConversationIsNeverOverwritten()
    {
        SessionDatabase db(pathFor("unread.sqlite3"));
        QVERIFY(openDb(db).ok());
        // Says whether the save succeeded, not whether anything was written: the last save in this
        // test succeeds without storing the session.
        const auto save = [&](SessionPtr s) {
            return await<void>([&](auto d) { db.saveActiveSession(std::move(s), d); }).ok();
        };
        // Lists the saved sessions as a start of the app would, without their conversations.
        const auto heads = [&] {
            return await<QList<SessionPtr>>([&](auto d) { db.loadAllActiveSessions(d); }).value();
        };
        QVERIFY(save(session("s", "/p", {"one", "two"})));
        // A copy of a session as loaded: the message list is empty and messagesLoaded is false.
        // Saving it must change the title and leave the two stored messages alone.
        auto renamed = std::make_shared<Session>(*heads().first());
        QVERIFY(!renamed->messagesLoaded);
        renamed->title = "Renamed";
        QVERIFY(save(renamed));
        QCOMPARE(heads().first()->title, std::optional<QString>("Renamed"));
        QCOMPARE(savedMessagesOf(db, "s").value().size(), 2);

        // With the flag set, the list counts as the whole conversation and is written: the two
        // stored messages and the new one make three.
        auto read = std::make_shared<Session>(*renamed);
        read->messages = savedMessagesOf(db, "s").value();
        read->messagesLoaded = true;
        read->messages.append(std::make_shared<const Message>(text("user", "three")));
        QVERIFY(save(read));
        QCOMPARE(savedMessagesOf(db, "s").value().size(), 3);

        // A late save of a session archived meanwhile does not bring it back.
        QVERIFY(await<void>([&](auto d) { db.deleteActiveSession("s", d); }).ok());
        // The save reports success although the session is gone. With its conversation unread
        // there is nothing complete to store, so no session with an empty conversation may appear.
        QVERIFY(save(renamed));
        QVERIFY(heads().isEmpty());
        QCOMPARE(savedMessagesOf(db, "s").error(), QString("The saved session is gone"));
    }

    // A damaged conversation fails its own read only: the session is still listed.
    void damagedConversationFailsOnlyItsRead()
    {
        const QString path = pathFor("damaged-conversation.sqlite3");
        SessionDatabase db(path);
        QVERIFY(openDb(db).ok());
        QVERIFY(await<void>([&](auto d) {
                    db.saveActiveSession(session("s", "/p", {"one"}), d);
                }).ok());
        // Cuts the stored JSON off in the middle through a second connection while db stays open.
        // The statement has no WHERE because s is the only session in the file.
        QVERIFY(SessionSql::open(path)
                    .value()
                    ->exec("UPDATE active_sessions SET messages = '[{\"role\": \"us'")
                    .ok());
        // The list still has the session, as loading it does not parse the conversation.
        QCOMPARE(
            await<QList<SessionPtr>>([&](auto d) { db.loadAllActiveSessions(d); }).value().size(),
            1);
        QCOMPARE(savedMessagesOf(db, "s").error(), QString("The saved conversation is damaged"));
    }

    // A newer app's file is refused before anything changes it (not even its journal mode), and
    // is never set aside for an empty one, even where this SQLite cannot read its schema or the
    // newer format is still in the write-ahead log.
    void fileFromANewerVersionIsLeftAlone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("newer format") << "plain";
        QTest::newRow("a schema this SQLite cannot parse") << "unparsable";
        QTest::newRow("newer format still in the write-ahead log") << "wal";
    }
    // Builds a file one format ahead with plain SQLite calls, tries to open it, and compares the
    // folder and the bytes of the files before and after.
    void fileFromANewerVersionIsLeftAlone()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString path = dir.filePath("orvan-sessions.sqlite3");
        const QByteArray newer = QByteArray::number(SessionSql::CurrentVersion + 1);
        {
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
            QByteArray sql = "CREATE TABLE t(x); INSERT INTO t VALUES(1);";
            // writable_schema allows a row to be added to the schema table by hand. Its SQL is not
            // valid, so SQLite cannot parse the schema on a later open, as with syntax from a
            // future release.
            if (how == "unparsable")
                sql += "PRAGMA writable_schema = ON; INSERT INTO sqlite_schema VALUES('table', "
                       "'f', 'f', 0, 'CREATE FUTURE TABLE f(x)'); PRAGMA writable_schema = OFF;";
            if (how == "wal") {
                // The log is kept on close, unmerged: the newer format is only there.
                sql += "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;";
                // SQLite normally merges the log into the database when the last connection
                // closes. This switch prevents that, and turning off the automatic checkpoint
                // prevents a merge before then.
                sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            }
            // Comes last so that, in the write-ahead row, the version number is written after the
            // switch of journal mode and lands in the log.
            sql += "PRAGMA user_version = " + newer + ";";
            QCOMPARE(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_close(raw), SQLITE_OK);
        }
        const auto bytes = [](const QString& file) {
            // A file that does not exist reads as empty, so a missing log can be compared without
            // a special case.
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = bytes(path);
        const QByteArray logBefore = bytes(path + "-wal");
        // Checks the setup itself: there must be a filled log in the "wal" row and none in the
        // others, or the row would not test what its name says.
        QCOMPARE(logBefore.isEmpty(), how != "wal");
        // Reading a write-ahead log makes its index file; nothing else may appear.
        const auto names = [&] {
            QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            files.removeAll("orvan-sessions.sqlite3-shm");
            return files;
        };
        const QStringList filesBefore = names();

        SessionDatabase db(path);
        QSignalSpy setAside(&db, &SessionDatabase::fileSetAside);
        const auto opened = openDb(db);
        QVERIFY(!opened.ok());
        QVERIFY2(opened.error().contains("written by a newer version of the app (format " + newer),
                 qPrintable(opened.error()));
        QCOMPARE(setAside.size(), 0);
        QCOMPARE(names(), filesBefore);
        // Compares the whole file. The switch to a write-ahead log is recorded in the database
        // header, so even that would show as a difference.
        QVERIFY(bytes(path) == before);
        QVERIFY(bytes(path + "-wal") == logBefore);
    }

    // What still reads of a damaged file is carried into the new one; the file is kept as it was
    // and the user told once where.
    void unreadableFileIsSetAsideNeverDeleted_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("fewestKept"); // archived and saved sessions carried over
        QTest::addColumn<int>("mostKept");
        QTest::newRow("not a database") << "garbage" << 0 << 0;
        // The test stores 40 archived and 3 live sessions, so 43 is the most that can return. At
        // least 30 must survive one damaged block.
        QTest::newRow("damaged page") << "page" << 30 << 43;
        QTest::newRow("folder in its place") << "folder" << 0 << 0;
    }

    void unreadableFileIsSetAsideNeverDeleted()
    {
        QFETCH(QString, damage);
        QFETCH(int, fewestKept);
        QFETCH(int, mostKept);
        QTemporaryDir dir;
        const QString path = dir.filePath("orvan-sessions.sqlite3");
        QByteArray original;
        if (damage == "garbage") {
            original =
                QByteArray("this is not a database, but it is the user's file\n").repeated(200);
            writeFile(path, original);
        } else if (damage == "page") {
            {
                auto sql = SessionSql::open(path);
                QVERIFY(sql.ok());
                // Texts of 3000 characters spread the sessions over many pages, so a single
                // damaged block can take only some of them along.
                for (int i = 0; i < 40; ++i)
                    QVERIFY(
                        sql.value()
                            ->putArchiveRecord(archived(QString("id%1").arg(i), "/a", std::nullopt,
                                                        {QString(3000, 'x')}, {}, i, i, 0))
                            .ok());
                for (int i = 0; i < 3; ++i)
                    QVERIFY(sql.value()
                                ->putActiveSession(*session(QString("live%1").arg(i), "/a", {"hi"}))
                                .ok());
            }
            // Makes sure that the database file itself has grown well beyond the block damaged
            // next, which covers bytes 12288 to 16383. The header at the start of the file stays
            // intact.
            QVERIFY(QFileInfo(path).size() > 8 * 4096);
            writeFile(path, QByteArray(4096, '\xff'), 3 * 4096);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Read after the damage was done: the file set aside must match the damaged state, not
            // the state before it.
            original = f.readAll();
        } else {
            // A folder where the file should be cannot be opened as a database. It has no bytes to
            // compare, so original stays empty and the content check below is skipped.
            QVERIFY(QDir().mkpath(path));
        }

        SessionDatabase db(path);
        // Connected before init, because the signal is sent while the file is being opened.
        QSignalSpy setAside(&db, &SessionDatabase::fileSetAside);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("was damaged; it is kept as"));
        const auto opened = openDb(db);
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        QCOMPARE(setAside.size(), 1);
        QVERIFY(setAside.first().first().toString().contains("could still be read"));
        // AllEntries is needed for the last row, where the thing set aside is a folder.
        const QStringList aside = QDir(dir.path())
                                      .entryList({"orvan-sessions.sqlite3.unreadable-*"},
                                                 QDir::AllEntries | QDir::Hidden);
        QCOMPARE(aside.size(), 1);
        QVERIFY(setAside.first().first().toString().contains(aside.first()));
        if (!original.isEmpty()) {
            QFile kept(dir.filePath(aside.first()));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), original);
        }
        const qint64 archivedKept = await<qint64>([&](auto d) { db.getSessionCount(d); }).value();
        const auto liveKept =
            await<QList<SessionPtr>>([&](auto d) { db.loadAllActiveSessions(d); });
        QVERIFY(liveKept.ok());
        const int kept = int(archivedKept + liveKept.value().size());
        QVERIFY2(kept >= fewestKept && kept <= mostKept, qPrintable(QString::number(kept)));
        // The replacement must be a working database, also in the rows where nothing could be
        // carried over.
        QVERIFY(await<void>([&](auto d) { db.saveActiveSession(session("new", "/p"), d); }).ok());
    }

    // A write that fails for want of room loses nothing already saved, and the next one succeeds.
    void failedSaveKeepsTheLastGoodCopy()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("full.sqlite3");
        SessionDatabase db(path);
        QVERIFY(openDb(db).ok());
        QVERIFY(await<void>([&](auto d) {
                    db.saveActiveSession(session("s", "/p", {"first"}), d);
                }).ok());

        // 2000 messages of a little over 1000 characters each come to more than 2 MB, far above
        // the 64 KiB of room left below.
        QStringList many;
        for (int i = 0; i < 2000; ++i)
            many << QString("message %1 ").arg(i) + QString(1000, 'y');
        const SessionPtr big = session("s", "/p", many);

        // By default this signal ends the process when a file reaches its size limit. Once it is
        // ignored, the write fails with an error instead, which SQLite can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // The limit applies to each file separately, so it is set above the larger of the database
        // and its log. Both can still be rewritten, and the save fails only when one has to grow
        // by more than 64 KiB.
        const qint64 largest = std::max(QFileInfo(path).size(), QFileInfo(path + "-wal").size());
        rlimit tight = old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again.
        tight.rlim_cur = rlim_t(largest + 64 * 1024);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        const auto failed = await<void>([&](auto d) { db.saveActiveSession(big, d); });
        // Restored before the result is checked: a failed check leaves the test at once, and the
        // limit would then stay in force for the rest of the run.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
        QVERIFY(!failed.ok());

        auto loaded = await<QList<SessionPtr>>([&](auto d) { db.loadAllActiveSessions(d); });
        QVERIFY(loaded.ok());
        QCOMPARE(loaded.value().size(), 1);
        // Still the single message of the first save, so the failed write was undone as a whole
        // and left no part of the 2000.
        QCOMPARE(savedMessagesOf(db, "s").value().size(), 1);

        // The same save on the same open database now goes through, so the failure has not left it
        // stuck in a broken transaction.
        QVERIFY(await<void>([&](auto d) { db.saveActiveSession(big, d); }).ok());
        QCOMPARE(savedMessagesOf(db, "s").value().size(), 2000);
    }
};

// Provides main with an application object but no GUI, so the tests run without a display. The moc
// file is included after it because a class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestSessionDatabase)
#include "tst_sessiondatabase.moc"
