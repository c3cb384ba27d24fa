// Which sessions need the user and in what order, followed through the real store as a day of
// work changes it; and what each one needs, in words.
#include "StateFixtures.h"
#include "ui/state/AppStore.h"
#include "ui/state/Attention.h"

#include <QTest>

using Attention::Need;

// Each data row is a short script of steps played against a fresh AppStore. The queue is then read
// back from the store's attention record, so the rows test the store's bookkeeping and the
// ordering together. The word tests build a Session by hand and need no store.
class TestAttention : public QObject {
    Q_OBJECT

    // Runs one step against the store: "add a", "show a", "run a", "idle a", "error a",
    // "stop a", "ask a <tool> <text>", "answer a", "away", "back", "remove a".
    static void step(AppStore& store, const QString& line)
    {
        const QStringList w = line.split(' ');
        // value() returns an empty string for a missing word, so "away" simply has an empty id.
        // Binding the reference to the returned temporary keeps it alive for the whole function.
        const QString& verb = w.value(0);
        const QString id = w.value(1);
        if (verb == "add") {
            // addSession makes the new session the active one, so the earlier choice is saved and
            // put back. It is empty on the first add, which leaves nothing shown until a "show"
            // step.
            const std::optional<QString> shown = store.getState()->sessions.activeId;
            store.addSession(id, "/p");
            store.setActiveSession(shown); // a new session does not take the view here
        } else if (verb == "show") {
            store.setActiveSession(id);
        } else if (verb == "run") {
            store.setSessionStatus(id, SessionStatus::Running);
        } else if (verb == "idle") {
            store.setSessionStatus(id, SessionStatus::Idle);
        } else if (verb == "error") {
            store.setSessionStatus(id, SessionStatus::Errored);
        } else if (verb == "stop") {
            store.setSessionStatus(id, SessionStatus::Stopped);
        } else if (verb == "ask") {
            // "ask c Bash ls" becomes request "r-c" for tool Bash with the command "ls". Deriving
            // the request id from the session id lets "answer" find it again without the script
            // naming it.
            PermissionRequest r;
            r.requestId = "r-" + id;
            r.toolName = w.value(2);
            r.toolInput = Json{{"command", w.mid(3).join(' ').toStdString()}};
            store.pushPermissionRequest(id, r);
            store.setSessionStatus(id, SessionStatus::WaitingPermission);
        } else if (verb == "answer") {
            store.shiftPermissionRequest(id, "r-" + id);
            store.setSessionStatus(id, SessionStatus::Running);
        } else if (verb == "away" || verb == "back") {
            store.setWindowActive(verb == "back");
        } else if (verb == "remove") {
            // The published state is copied, changed and set as a whole. Only the session leaves
            // the list here, so its attention entry has to disappear through setState; the queue
            // is later built from nothing but the attention record.
            auto next = std::make_shared<AppState>(*store.getState());
            next->sessions.all.remove(id);
            store.setState(next);
        } else {
            // QFAIL returns from this helper only; the caller's loop still plays the remaining
            // steps, with the test already marked as failed.
            QFAIL(qPrintable("unknown step " + line));
        }
    }

    static QString shown(const QList<Attention::Entry>& queue)
    {
        QStringList out;
        for (const auto& e : queue)
            out << e.sessionId + (e.need == Need::Waiting ? ":waiting" : ":finished");
        return out.join(' ');
    }

private Q_SLOTS:
    void queue_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("queue");
        QTest::newRow("nothing to do") << QStringList{"add a", "show a"} << "";
        QTest::newRow("finished while another was shown")
            << QStringList{"add a", "add b", "show a", "run b", "idle b"} << "b:finished";
        QTest::newRow("finished while shown: seen")
            << QStringList{"add a", "show a", "run a", "idle a"} << "";
        // "idle a" arrives with the window inactive, so being the active session is not enough to
        // count as seen; "back" then clears the mark because a is still shown.
        QTest::newRow("finished while the window was elsewhere, seen on coming back")
            << QStringList{"add a", "show a", "run a", "away", "idle a", "back"} << "";
        QTest::newRow("finished while the window was elsewhere, not shown")
            << QStringList{"add a", "add b", "show a", "run b", "away", "idle b", "back"}
            << "b:finished";
        QTest::newRow("shown at last")
            << QStringList{"add a", "add b", "show a", "run b", "idle b", "show b"} << "";
        QTest::newRow("an error counts as finished")
            << QStringList{"add a", "add b", "show a", "run b", "error b"} << "b:finished";
        QTest::newRow("stopped by the user: nothing to say")
            << QStringList{"add a", "add b", "show a", "run b", "stop b"} << "";
        // b finishes before c and d ask, yet both waiting sessions come first, and among them c
        // asked before d. Arrival order alone would give b, c, d.
        QTest::newRow("waiting outranks finished, oldest first")
            << QStringList{"add a",  "add b", "add c",         "add d", "show a",        "run b",
                           "idle b", "run c", "ask c Bash ls", "run d", "ask d Bash pwd"}
            << "c:waiting d:waiting b:finished";
        QTest::newRow("waiting even while shown")
            << QStringList{"add a", "show a", "run a", "ask a Bash ls"} << "a:waiting";
        QTest::newRow("answered: no longer waiting")
            << QStringList{"add a", "add b", "show a", "run b", "ask b Bash ls", "answer b"} << "";
        QTest::newRow("running again takes back the finished mark")
            << QStringList{"add a", "add b", "show a", "run b", "idle b", "run b"} << "";
        QTest::newRow("a removed session needs nothing")
            << QStringList{"add a", "add b", "show a", "run b", "ask b Bash ls", "remove b"} << "";
    }
    void queue()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, queue);
        AppStore store(nullptr);
        for (const QString& s : steps)
            step(store, s);
        QCOMPARE(shown(Attention::queue(store.getState()->attention)), queue);
    }

    void nextGoesRound()
    {
        // With c then b in the queue, no current session or one outside the queue gives c, c gives
        // b, and b as the last wraps round to c. An empty queue gives nothing, even with a current
        // id.
        const QList<Attention::Entry> q{{"c", Need::Waiting, 1}, {"b", Need::Finished, 2}};
        QCOMPARE(Attention::next(q, std::nullopt), std::optional<QString>("c"));
        QCOMPARE(Attention::next(q, QString("c")), std::optional<QString>("b"));
        QCOMPARE(Attention::next(q, QString("b")), std::optional<QString>("c"));
        QCOMPARE(Attention::next(q, QString("x")), std::optional<QString>("c"));
        QCOMPARE(Attention::next({}, QString("c")), std::nullopt);
    }

    void words_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("text");
        QTest::newRow("a command")
            << "Bash" << QByteArray(R"({"command":"npm test\nnpm run lint"})")
            << "Wants to run: npm test";
        QTest::newRow("an edit") << "Edit" << QByteArray(R"({"file_path":"src/app.ts"})")
                                 << "Wants to edit src/app.ts";
        QTest::newRow("a new file")
            << "Write" << QByteArray(R"({"file_path":"/w/new.md"})") << "Wants to edit /w/new.md";
        QTest::newRow("a question")
            << "AskUserQuestion"
            << QByteArray(R"({"questions":[{"question":"Which database should we use?"}]})")
            << "Asks: Which database should we use?";
        QTest::newRow("a plan") << "ExitPlanMode" << QByteArray(R"({"plan":"# Plan"})")
                                << "Plan ready for review";
        QTest::newRow("another tool") << "WebFetch" << QByteArray("{}") << "Wants to use WebFetch";
        // The prefix "Wants to run: " has 14 characters; with 105 of the 200 x's and the ellipsis
        // U+2026 the text comes to 120 characters in all.
        QTest::newRow("cut") << "Bash"
                             << QByteArray(R"({"command":")" + QByteArray(200, 'x') + "\"}")
                             << "Wants to run: " + QString(105, 'x') + QChar(0x2026);
    }
    void words()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, input);
        QFETCH(QString, text);
        Session s;
        PermissionRequest r;
        r.toolName = tool;
        r.toolInput = Json::parse(input.toStdString());
        s.permissionRequests << r;
        QCOMPARE(Attention::what(s, Need::Waiting), text);
    }

    void finishedWords()
    {
        Session s;
        s.status = SessionStatus::Idle;
        QCOMPARE(Attention::what(s, Need::Finished), QString("Finished"));
        // The leading line break and space are skipped and the text stops at the next line break,
        // so "Details follow." is left out.
        s.messages << std::make_shared<const Message>(Fixtures::text("user", "Fix it"))
                   << std::make_shared<const Message>(
                          Fixtures::text("assistant", "\n Fixed the parser.\nDetails follow."));
        QCOMPARE(Attention::what(s, Need::Finished), QString("Finished: Fixed the parser."));
        s.status = SessionStatus::Errored;
        // With the status errored, the newest message supplies the reason, here one of role
        // system, and the prefix changes from "Finished" to "Failed".
        s.messages << std::make_shared<const Message>(
            Fixtures::text("system", "API Error: 529 overloaded"));
        QCOMPARE(Attention::what(s, Need::Finished), QString("Failed: API Error: 529 overloaded"));
    }
};

QTEST_GUILESS_MAIN(TestAttention)
#include "tst_attention.moc"
