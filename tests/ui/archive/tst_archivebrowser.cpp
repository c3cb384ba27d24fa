// The archive browser as a user drives it: typing, filtering, clicking and right-clicking cards in
// the real QML, against a real database file.
#include "ui/archive/ArchiveBrowser.h"
#include "ui/archive/TranscriptIndex.h"
#include "ui/archive/TranscriptViewer.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionDatabase.h"
#include "ui/workspace/WorkspaceFixtures.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <sqlite3.h>

// Shows the browser's view in a window over a database filled beforehand, and checks its cards,
// filters, menu and export. The Browser struct archives the sessions, tells the store their count
// and then loads the view; if a step fails, its browser pointer stays null, which the tests check
// first. Input goes through clicks, keys or the controller's setters, and results are read from
// the card model, the named items, the store or the fake shell. Database answers come back through
// the event loop, so they are waited for; a plain compare marks what must already hold at that
// point.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

using namespace WorkspaceFixtures;

namespace {

// The message holds a tool_use block and no text, so a search can match the session through the
// tool's name alone. The block's id is made from the name: "Read" gives "t-Read".
Message toolCall(const QString& tool)
{
    Message m;
    m.role = MessageRole::Assistant;
    m.content =
        SessionRecords::contentFromJson(Json::array({Json{{"type", "tool_use"},
                                                          {"toolUseId", "t-" + tool.toStdString()},
                                                          {"toolName", tool.toStdString()}}}));
    return m;
}

// One session to archive. Without a title its card reads "Untitled Session"; an empty tool adds no
// tool message. The fixtures fill it by position, so the order of the fields matters.
struct Archived {
    QString id;
    QString cwd;
    std::optional<QString> title;
    QString userText;
    QString tool;
    qint64 createdAt = 0;
    double cost = 0;
};

// The browser over a database file holding `sessions`, in a window.
struct Browser {
    // The order of the members matters: each is built from those above it, and they are destroyed
    // in reverse. The view therefore goes before the services and the store its QML uses, and the
    // directory goes last, after the database that has a file in it.
    QTemporaryDir dir;
    SessionDatabase db{dir.filePath("sessions.sqlite3")};
    AppStore store{nullptr};
    // Built without a sidecar client: the tests look at which session is opened in the store, not
    // at messages read from a transcript.
    TranscriptViewer viewer{&store, nullptr, nullptr};
    AppServices services{{.store = &store, .database = &db, .transcriptViewer = &viewer}};
    FakeShell shell;
    std::unique_ptr<QQuickView> view;
    // Belongs to the view's object tree, not to this struct.
    ArchiveBrowser* browser = nullptr;

    explicit Browser(const QList<Archived>& sessions,
                     const QList<SessionRecords::TranscriptEntry>& terminal = {})
    {
        bool opened = false;
        db.init([&](Result<void> r) { opened = r.ok(); });
        if (!QTest::qWaitFor([&] { return opened; }, 20000))
            return;
        // The store works on the same database object as the services, so both see the sessions
        // archived below.
        AppStore::Hooks hooks;
        hooks.database = &db;
        store.setHooks(hooks);
        int pending = 0;
        for (const Archived& a : sessions) {
            auto s = std::make_shared<Session>();
            s->id = a.id;
            s->cwd = a.cwd;
            s->projectPath = a.cwd;
            s->title = a.title;
            s->status = SessionStatus::Completed;
            s->createdAt = a.createdAt;
            // Tokens and duration are the same for all sessions; the cost varies, because the cost
            // filter has to tell them apart.
            s->result = Json{{"costUsd", a.cost},
                             {"inputTokens", 1000},
                             {"outputTokens", 500},
                             {"durationMs", 61000}};
            s->messages.append(
                std::make_shared<const Message>(textMessage(MessageRole::User, a.userText)));
            if (!a.tool.isEmpty())
                s->messages.append(std::make_shared<const Message>(toolCall(a.tool)));
            // One after another, a few milliseconds apart: the newest is the last archived.
            ++pending;
            // The callback counts down on failure too, so a failed write does not stop the setup;
            // it shows later as a missing card.
            db.archiveSession(s, [&](Result<void>) { --pending; });
            if (!QTest::qWaitFor([&] { return pending == 0; }, 20000))
                return;
            QTest::qWait(3);
        }
        for (const SessionRecords::TranscriptEntry& entry : terminal) {
            ++pending;
            db.putTranscript(entry, [&](Result<void>) { --pending; });
            if (!QTest::qWaitFor([&] { return pending == 0; }, 20000))
                return;
        }
        // The sessions went straight into the database, past the store, so the store has to be
        // told how many there are. Terminal transcripts are not counted.
        store.setArchivedSessionCount(sessions.size());
        view = show(&services, "ArchiveBrowserView.qml",
                    {{"shell", QVariant::fromValue<QObject*>(&shell)}}, QSize(300, 700));
        if (view)
            browser = view->rootObject()->findChild<ArchiveBrowser*>("archiveBrowserController");
    }

    // Reads the model rather than the QML items, so it gives the order of the results even before
    // their cards are built.
    QStringList titles() const
    {
        QStringList out;
        for (const auto& row : browser->cards()->rows())
            out << row.title;
        return out;
    }
    // Looked up afresh on each call, because cards come and go with the results. Tests wait for a
    // card to exist before they click it.
    QQuickItem* at(const QString& name) { return anywhere(*view, name); }
    void type(const QString& text)
    {
        // The click gives the field the focus; the keys go to the window and would otherwise land
        // elsewhere. Text must be Latin-1, since each character is sent as one such byte.
        click(*view, at("archiveSearch"));
        for (const QChar c : text)
            QTest::keyClick(view.get(), c.toLatin1());
    }
};

// The text carries no offset, so it is read as local time. The day filter works in local days too,
// which keeps the tests independent of the machine's time zone.
qint64 localMs(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch();
}

// Archived in this order and listed newest first, so archiveCard0 is "Notes: a/b" and archiveCard2
// is "Fix the parser". The values sit on edges: the second session is created in the last
// millisecond of 2 December and the third in the next one, the cost of 12 equals the upper bound
// used below, two sessions share a project, and one title has characters that a file name can't
// keep.
const QList<Archived> fixture{
    {"a1111111-x", "/w/alpha", QString("Fix the parser"), "the parser drops commas", "Read",
     localMs("2026-12-01T10:00:00"), 0.004},
    {"b2222222-x", "/w/beta", std::nullopt, "why is CI red?", "mcp__ide__getDiagnostics",
     localMs("2026-12-02T23:59:59.999"), 1.5},
    {"c3333333-x", "/w/alpha", QString("Notes: a/b"), "write release notes", "",
     localMs("2026-12-03T00:00:00"), 12},
};

// A missing item reads as empty text, so a retrying compare can start before the item exists.
QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

} // namespace

// Every test, and every row of a data-driven one, builds its own Browser, so deleted sessions,
// dropped tables and filters don't carry over.
class TestArchiveBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyArchiveAndNoMatch()
    {
        Browser b({});
        QVERIFY(b.browser);
        QTRY_COMPARE(textOf(b.at("archiveEmpty")), QString("No archived sessions yet"));
        // The wording depends on whether something is searched for, not just on the list being
        // empty; clearing the field brings the first text back.
        b.type("zzz");
        QTRY_COMPARE(textOf(b.at("archiveEmpty")), QString("No matching sessions found"));
        click(*b.view, b.at("archiveSearchClear"));
        QTRY_COMPARE(textOf(b.at("archiveEmpty")), QString("No archived sessions yet"));
    }

    void cardsShowTheirSession()
    {
        Browser b(fixture);
        QVERIFY(b.browser);
        QTRY_COMPARE(b.titles(), (QStringList{"Notes: a/b", "Untitled Session", "Fix the parser"}));
        QTRY_VERIFY(b.at("archiveCard2"));
        // The folder is the last part of the path, 1000 + 500 tokens make 1.5k, and 61000 ms make
        // 1m 1s. A cost under a cent gets four decimals, or it would read as $0.00.
        QCOMPARE(textOf(QuickItems::find(b.at("archiveCard2"), "cardDetails")),
                 QString("alpha  $0.0040  1.5k tok  1m 1s"));
        QCOMPARE(textOf(QuickItems::find(b.at("archiveCard2"), "cardPreview")),
                 QString("the parser drops commas"));
    }

    void searchFindsTextTitlesAndTools_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("message text, any case") << "PARSER" << QStringList{"Fix the parser"};
        // Matches "CI" in "why is CI red?": a query this short must still work, whatever its case.
        QTest::newRow("two letters") << "ci" << QStringList{"Untitled Session"};
        // The text is found in the middle of "mcp__ide__getDiagnostics", which stands only in the
        // tool block.
        QTest::newRow("a tool no message names") << "getdiag" << QStringList{"Untitled Session"};
        // The colon ties the match to the title; the message of the same session says "notes"
        // without one.
        QTest::newRow("a title") << "notes:" << QStringList{"Notes: a/b"};
    }

    void searchFindsTextTitlesAndTools()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        Browser b(fixture);
        QVERIFY(b.browser);
        QTRY_COMPARE(b.titles().size(), 3);
        b.type(query);
        QTRY_COMPARE(b.browser->query(), query);
        // The cards of the last search stay until the next one answers, typed in one go.
        QTRY_COMPARE_WITH_TIMEOUT(b.titles(), found, 10000);
    }

    void filtersNarrowAndCount()
    {
        Browser b(fixture);
        QVERIFY(b.browser);
        QTRY_COMPARE(b.titles().size(), 3);
        click(*b.view, b.at("filtersButton"));
        // Two sessions share /w/alpha, yet it is listed once. The names are what is left after the
        // last slash, in the same order as the paths.
        QTRY_COMPARE(b.browser->projects(), (QStringList{"/w/alpha", "/w/beta"}));
        QCOMPARE(b.browser->projectNames(), (QStringList{"alpha", "beta"}));
        b.browser->setProject("/w/alpha");
        QTRY_COMPARE(b.titles(), (QStringList{"Notes: a/b", "Fix the parser"}));
        QCOMPARE(textOf(b.at("filtersLabel")), QString("Filters (1)"));
        b.browser->setProject("");
        QTRY_COMPARE(b.titles().size(), 3);
        QCOMPARE(textOf(b.at("filtersLabel")), QString("Filters"));

        // One local day, from its first to its last millisecond.
        b.browser->setDateFrom("2026-12-02");
        b.browser->setDateTo("2026-12-02");
        // The session of 23:59:59.999 is in, and the one created a millisecond later, at midnight,
        // is out.
        QTRY_COMPARE(b.titles(), QStringList{"Untitled Session"});
        QCOMPARE(b.browser->dateFrom(), QString("2026-12-02"));
        // The two ends of the date range count as two filters.
        QCOMPARE(b.browser->filterCount(), 2);
        click(*b.view, b.at("filtersClear"));
        QTRY_COMPARE(b.titles().size(), 3);

        b.browser->setMinCost("1");
        b.browser->setMaxCost("12");
        // Both bounds apply together and the upper one is inclusive: 1.5 and 12 stay, 0.004 falls
        // below 1.
        QTRY_COMPARE(b.titles(), (QStringList{"Notes: a/b", "Untitled Session"}));
        b.browser->setMinCost("");
        QTRY_COMPARE(b.titles().size(), 3);
    }

    void onlyTheFiftyNewest()
    {
        // Sixty sessions go in and fifty cards must come out; the check is on their number.
        QList<Archived> many;
        for (int i = 0; i < 60; ++i)
            many.append({QString("s%1").arg(i, 2, 10, QChar('0')), "/w", QString("T%1").arg(i),
                         "text", "", 1000 + i, 0});
        Browser b(many);
        QVERIFY(b.browser);
        QTRY_COMPARE(b.titles().size(), 50);
    }

    void anOlderAnswerIsDroppedAndTheListStaysMeanwhile()
    {
        Browser b(fixture);
        QVERIFY(b.browser);
        QTRY_COMPARE(b.titles().size(), 3);
        // The search made on opening must be over first, or its answer could mix with those of the
        // two searches below.
        QTRY_VERIFY(!b.browser->searching());
        QList<QStringList> shown;
        // Records the list at every change: an outdated answer shown for a moment would be gone
        // again by the time the final list is compared.
        connect(b.browser, &ArchiveBrowser::changed, this, [&] { shown << b.titles(); });
        b.browser->setQuery("parser");
        b.browser->searchNow();
        // Checked without waiting: the search counts as running as soon as searchNow returns.
        QVERIFY(b.browser->searching());
        QCOMPARE(b.titles().size(), 3); // the last answer stays while the next is sought
        // Started before the first answers: the first answer comes back, and is not shown.
        b.browser->setQuery("notes");
        b.browser->searchNow();
        // This has to stay true until the second search answers. If the first answer ended it, the
        // compare below would still see the old cards.
        QTRY_VERIFY(!b.browser->searching());
        QCOMPARE(b.titles(), QStringList{"Notes: a/b"});
        QVERIFY(!shown.contains(QStringList{"Fix the parser"}));
    }

    void aFailedSearchIsLoggedAndShowsAnEmptyList()
    {
        Browser b(fixture);
        QVERIFY(b.browser);
        QTRY_COMPARE(b.titles().size(), 3);
        QTRY_VERIFY(!b.browser->searching());
        // The file loses its tables under the open database.
        sqlite3* raw = nullptr;
        // A second connection to the same file, so the browser's own database stays open and its
        // next query is what fails.
        QCOMPARE(sqlite3_open(qPrintable(b.dir.filePath("sessions.sqlite3")), &raw), SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw, "DROP TABLE sessions_pairs; DROP TABLE sessions", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(raw);
        // Has to be set before the search runs. It also checks the logging, since Qt Test fails a
        // test whose expected message doesn't come.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Failed to search sessions: Could not search"));
        b.type("pars");
        QTRY_COMPARE(b.titles(), QStringList{});
        QVERIFY(!b.browser->searching());
        QCOMPARE(textOf(b.at("archiveEmpty")), QString("No matching sessions found"));
    }

    // A session from the terminal is listed among the archived ones, or alone, or not at all,
    // by where the user looks; it is only ever viewed.
    void terminalSessionsBesideArchivedOnes()
    {
        TranscriptProtocol::Summary summary;
        // The id is also the name of the transcript file. No file is written at that path; the
        // entry is made from the summary, the words and the tool names.
        summary.sessionId = "4f0c0000-0000-4000-8000-000000000001";
        summary.path = "/cli/projects/-w-term/" + summary.sessionId + ".jsonl";
        summary.size = 2048;
        summary.modifiedAt = localMs("2026-12-04T09:00:00");
        summary.cwd = "/w/term";
        summary.title = "Tidy the notes";
        summary.firstPrompt = "Tidy the notes folder, then stop";
        Browser b(fixture, {TranscriptIndex::entryFor(summary, "tidy words", {"Bash"})});
        QVERIFY(b.browser);
        // Ordered by when each was last worked in: the others were archived just now.
        QTRY_COMPARE(b.titles(), (QStringList{"Notes: a/b", "Untitled Session", "Fix the parser",
                                              "Tidy the notes"}));
        QTRY_VERIFY(b.at("archiveCard3"));
        // A terminal card shows its source and file size, 2048 bytes as 2.0 KB, in place of cost,
        // tokens and duration.
        QCOMPARE(textOf(QuickItems::find(b.at("archiveCard3"), "cardDetails")),
                 QString("term  Terminal  2.0 KB"));
        QCOMPARE(textOf(QuickItems::find(b.at("archiveCard3"), "cardPreview")),
                 QString("Tidy the notes folder, then stop"));

        click(*b.view, b.at("source-Terminal"));
        QTRY_COMPARE(b.titles(), QStringList{"Tidy the notes"});
        // The query and the source filter apply together, and the query stays when the source
        // changes: "notes" then finds the archived session, and both under All.
        b.type("notes");
        QTRY_COMPARE(b.titles(), QStringList{"Tidy the notes"});
        click(*b.view, b.at("source-Orvan"));
        QTRY_COMPARE(b.titles(), QStringList{"Notes: a/b"});
        click(*b.view, b.at("source-All"));
        QTRY_COMPARE(b.titles(), (QStringList{"Notes: a/b", "Tidy the notes"}));

        // Neither exported nor deleted: the file is the CLI's.
        QTRY_VERIFY(b.at("archiveCard1"));
        // This one right click opens the menu for both choices below; the first must find no entry
        // to choose.
        click(*b.view, b.at("archiveCard1"), Qt::RightButton);
        QVERIFY(!chooseFromMenu(*b.view, "archiveCardMenu", "Delete"));
        QVERIFY(chooseFromMenu(*b.view, "archiveCardMenu", "View Details"));
        QTRY_VERIFY(b.store.getState()->sessions.viewingArchived);
        QCOMPARE(*b.store.getState()->sessions.viewingArchived->transcriptPath,
                 QString::fromStdString(summary.path));
    }

    void deleteRemovesTheCardAtOnce()
    {
        Browser b(fixture);
        QVERIFY(b.browser);
        QTRY_VERIFY(b.at("archiveCard0"));
        click(*b.view, b.at("archiveCard0"), Qt::RightButton);
        QVERIFY(chooseFromMenu(*b.view, "archiveCardMenu", "Delete"));
        // Not waited for: the card goes before the database has answered. The store's count
        // follows later, from 3 to 2.
        QCOMPARE(b.titles(), (QStringList{"Untitled Session", "Fix the parser"})); // at once
        QTRY_COMPARE(b.store.getState()->archive.count, qint64(2));
        // The search that follows the delete agrees.
        QTRY_VERIFY(!b.browser->searching());
        // Compared again after the search has ended, because its answer replaces the list and
        // would bring back a session still in the database.
        QCOMPARE(b.titles(), (QStringList{"Untitled Session", "Fix the parser"}));
    }

    void viewDetailsShowsTheSessionReadOnly()
    {
        Browser b(fixture);
        QVERIFY(b.browser);
        QTRY_VERIFY(b.at("archiveCard2"));
        click(*b.view, b.at("archiveCard2"));
        QTRY_VERIFY(b.store.getState()->sessions.viewingArchived);
        QCOMPARE(b.store.getState()->sessions.viewingArchived->id, QString("a1111111-x"));
        // Viewing must not make the archived session the active one.
        QVERIFY(!b.store.getState()->sessions.activeId);
    }

    void exportWritesTheRecord()
    {
        Browser b(fixture);
        QVERIFY(b.browser);
        QTRY_VERIFY(b.at("archiveCard0"));
        click(*b.view, b.at("archiveCard0"), Qt::RightButton);
        QVERIFY(chooseFromMenu(*b.view, "archiveCardMenu", "Export JSON"));
        // Export first asks the shell for a path; the fake shell keeps the request until
        // chooseSavePath answers it.
        QTRY_COMPARE(b.shell.saveRequests.size(), 1);
        // The colon and the slash each become an underscore, and the first eight characters of the
        // id follow: "Notes: a/b" with "c3333333-x" gives "Notes_ a_b-c3333333.json".
        QVERIFY(b.shell.lastSaveOptions.value("defaultPath")
                    .toString()
                    .endsWith("/Notes_ a_b-c3333333.json"));
        const QString path = b.dir.filePath("out.json");
        b.shell.chooseSavePath(path);
        // The notice tells that writing is over, so the file is read only after it.
        QTRY_COMPARE(textOf(b.at("archiveNotice")), "Exported to " + path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json written = Json::parse(file.readAll().toStdString());
        std::optional<Json> stored;
        b.db.getArchivedSession("c3333333-x",
                                [&](Result<std::optional<Json>> r) { stored = r.value(); });
        QTRY_VERIFY(stored.has_value());
        // The expected value is made from the record read back from the database, so the file must
        // hold what is stored, not just what the card shows.
        QVERIFY(written == SessionRecords::exportRecord(*stored));
        // The layout counts as well: the id is the first key, and the text check below pins the
        // two-space indent.
        QCOMPARE(QString::fromStdString(written.begin().key()), QString("id"));
        // The first readAll left the position at the end, so a second one would return nothing.
        file.seek(0);
        QVERIFY(file.readAll().startsWith("{\n  \"id\": "));
    }
};

QTEST_MAIN(TestArchiveBrowser)
#include "tst_archivebrowser.moc"
