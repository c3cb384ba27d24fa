/*
 * Checks the sidebar's decisions as plain functions, with no window and no store: grouping,
 * naming, percentages, countdown texts, drop rules and menu contents. The branch picker's listing
 * and the reading of typed folder paths are tested the same way. Most tests are tables in which a
 * _data slot lists inputs and expected results and the slot of the same name runs once per row.
 * Small helpers turn short strings into session maps and orders and turn the groups back into one
 * string, so a whole case fits in a row.
 */
#include "ui/state/ActivityClock.h"
#include "ui/workspace/SidebarRules.h"

#include <QTest>

namespace {

// "id:project:createdAt[:title]" per session, in store order.
SessionMap sessionsFrom(const QStringList& specs)
{
    SessionMap map;
    for (const QString& spec : specs) {
        // The colon separates the fields, so paths and titles in the table cannot contain one.
        const QStringList parts = spec.split(':');
        auto s = std::make_shared<Session>();
        s->id = parts.value(0);
        s->projectPath = parts.value(1);
        s->cwd = s->projectPath;
        s->createdAt = parts.value(2).toLongLong();
        // Without a fourth part the title stays unset, which is different from a title that is set
        // but empty.
        if (parts.size() > 3)
            s->title = parts.value(3);
        // Added in the order of the table, which stands for the store order that some rows depend
        // on.
        map.put(s);
    }
    return map;
}

// "path=id,id" per project.
SessionOrder orderFrom(const QStringList& specs)
{
    SessionOrder order;
    for (const QString& spec : specs) {
        const QString path = spec.section('=', 0, 0);
        const QString ids = spec.section('=', 1);
        // Splitting an empty string would give one empty id, so "/p=" is turned into a real empty
        // list.
        order.set(path, ids.isEmpty() ? QStringList() : ids.split(','));
    }
    return order;
}

// "path[id=number id=number] path[]"
QString describe(const QList<SidebarRules::Group>& groups)
{
    // Display order and age number end up in one string, so a single comparison checks both:
    // "/p[c=3 a=1]" shows c first although it is the third oldest.
    QStringList out;
    for (const auto& g : groups) {
        QStringList ids;
        for (const SessionPtr& s : g.sessions)
            ids << s->id + '=' + QString::number(g.numbers.value(s->id));
        out << g.path + '[' + ids.join(' ') + ']';
    }
    return out.join(' ');
}

} // namespace

class TestSidebarRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grouping_data()
    {
        QTest::addColumn<QStringList>("sessions");
        QTest::addColumn<QStringList>("directoryOrder");
        QTest::addColumn<QStringList>("sessionOrder");
        QTest::addColumn<QString>("expected");

        QTest::newRow("nothing") << QStringList{} << QStringList{} << QStringList{} << "";
        QTest::newRow("an added project shows empty")
            << QStringList{} << QStringList{"/p"} << QStringList{"/p="} << "/p[]";
        // c and a follow the user's order and b, which that order does not mention, comes last.
        // The numbers still follow the creation times 10, 20 and 30.
        QTest::newRow("user order first, then the rest in store order")
            << QStringList{"a:/p:10", "b:/p:20", "c:/p:30"} << QStringList{"/p"}
            << QStringList{"/p=c,a"} << "/p[c=3 a=1 b=2]";
        // "gone" has no session behind it and a is listed twice, yet a single row for a remains.
        QTest::newRow("ordered ids without a live session are skipped")
            << QStringList{"a:/p:10"} << QStringList{"/p"} << QStringList{"/p=gone,a,a"}
            << "/p[a=1]";
        QTest::newRow(
            "unordered projects newest first by their first session, sessions newest first")
            << QStringList{"a:/old:10", "b:/new:50", "c:/old:90", "d:/new:20"} << QStringList{}
            << QStringList{} << "/new[b=2 d=1] /old[c=2 a=1]";
        // /x has the newer session, 100 against 5, but a place in the user's order counts for more
        // than age.
        QTest::newRow("ordered projects before unordered ones")
            << QStringList{"a:/x:100", "b:/y:5"} << QStringList{"/y"} << QStringList{"/y=b"}
            << "/y[b=1] /x[a=1]";
        // Created at 200 and 100, the sessions are numbered 2 and 1 even though the newer one is
        // shown on top.
        QTest::newRow("the number follows age, not the display order")
            << QStringList{"new:/p:200", "old:/p:100"} << QStringList{"/p"}
            << QStringList{"/p=new,old"} << "/p[new=2 old=1]";
        QTest::newRow("a project listed twice shows once")
            << QStringList{"a:/p:1"} << QStringList{"/p", "/p"} << QStringList{"/p=a"} << "/p[a=1]";
    }

    void grouping()
    {
        QFETCH(QStringList, sessions);
        QFETCH(QStringList, directoryOrder);
        QFETCH(QStringList, sessionOrder);
        QFETCH(QString, expected);
        const auto groups = SidebarRules::groupSessions(sessionsFrom(sessions), directoryOrder,
                                                        orderFrom(sessionOrder));
        QCOMPARE(describe(groups), expected);
    }

    void names_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("last part") << "/home/me/orvan"
                                   << "orvan";
        // Nothing follows the last slash, so the whole path is shown instead of an empty name.
        QTest::newRow("trailing slash shows the whole path") << "/home/me/orvan/"
                                                             << "/home/me/orvan/";
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("no slash") << "orvan"
                                  << "orvan";
    }

    void names()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(SidebarRules::projectName(path), name);
    }

    // The number is passed in by the caller and matters only when there is no title to show.
    void displayName()
    {
        Session s;
        QCOMPARE(SidebarRules::displayName(s, 2), QString("New Session #2"));
        // The optional now holds an empty string, which must be treated like a title that was
        // never set.
        s.title = QString();
        QCOMPARE(SidebarRules::displayName(s, 1), QString("New Session #1"));
        // A real title hides the number altogether.
        s.title = QString("Fix the login");
        QCOMPARE(SidebarRules::displayName(s, 1), QString("Fix the login"));
    }

    // The value is input plus output tokens as a share of the context window, shown as a whole
    // percentage. Results that lack usable numbers fall back to 0%.
    void contextUse_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("no result") << "null"
                                   << "0%";
        QTest::newRow("no window") << R"({"inputTokens":10})"
                                   << "0%";
        // Zero input gives 0% even though 500 output tokens would be half of the window.
        QTest::newRow("zero input")
            << R"({"inputTokens":0,"outputTokens":500,"contextWindow":1000})"
            << "0%";
        QTest::newRow("missing output counts as 0") << R"({"inputTokens":250,"contextWindow":1000})"
                                                    << "25%";
        // 100 + 50 of 1000 is 15%.
        QTest::newRow("input and output")
            << R"({"inputTokens":100,"outputTokens":50,"contextWindow":1000})"
            << "15%";
        // 1 of 200 is exactly 0.5%, which goes up to 1%.
        QTest::newRow("a half rounds up")
            << R"({"inputTokens":1,"outputTokens":0,"contextWindow":200})"
            << "1%";
        // 49 of 10000 is 0.49%, just under the half.
        QTest::newRow("just under a half rounds down")
            << R"({"inputTokens":49,"contextWindow":10000})"
            << "0%";
        // A number written as a string is not converted, so the 9 does not count as input.
        QTest::newRow("mistyped fields") << R"({"inputTokens":"9","contextWindow":100})"
                                         << "0%";
    }

    void contextUse()
    {
        QFETCH(QString, result);
        QFETCH(QString, text);
        QCOMPARE(SidebarRules::contextUse(Json::parse(result.toStdString())), text);
    }

    // Milliseconds are first rounded up to full seconds. From 60 seconds on the text changes to
    // minutes, which are rounded down.
    void countdown_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<qint64>("remainingMs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        QTest::newRow("active") << "active" << qint64(0) << "Active (no timer)"
                                << "muted";
        QTest::newRow("grace in minutes") << "grace" << qint64(300000) << "Grace: 5m"
                                          << "blue";
        // 1001 ms is just over one second and becomes 2s.
        QTest::newRow("seconds round up") << "countdown" << qint64(1001) << "Archive in 2s"
                                          << "yellow";
        QTest::newRow("59 s") << "countdown" << qint64(59000) << "Archive in 59s"
                              << "yellow";
        // 59001 ms rounds up to 60 seconds, so the text is 1m and never 60s.
        QTest::newRow("a minute after rounding up")
            << "countdown" << qint64(59001) << "Archive in 1m"
            << "yellow";
        // 179000 ms is 179 seconds, one short of three minutes, and still reads 2m.
        QTest::newRow("minutes round down") << "countdown" << qint64(179000) << "Archive in 2m"
                                            << "yellow";
        QTest::newRow("nothing left") << "countdown" << qint64(0) << "Archive in 0s"
                                      << "yellow";
    }

    void countdown()
    {
        QFETCH(QString, state);
        QFETCH(qint64, remainingMs);
        QFETCH(QString, text);
        QFETCH(QString, color);
        const auto line = SidebarRules::countdownLine({state, remainingMs});
        QCOMPARE(line.text, text);
        QCOMPARE(line.color, color);
    }

    // A header may land only on another header, and a session only on a session of the same
    // project.
    void dropTargets_data()
    {
        QTest::addColumn<QString>("dragged"); // kind:id:project
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("header on header") << "directory:/a:/a"
                                          << "directory:/b:/b" << true;
        QTest::newRow("header on itself") << "directory:/a:/a"
                                          << "directory:/a:/a" << false;
        QTest::newRow("header on session") << "directory:/a:/a"
                                           << "session:s1:/a" << false;
        QTest::newRow("session in its project") << "session:s1:/a"
                                                << "session:s2:/a" << true;
        QTest::newRow("session across projects") << "session:s1:/a"
                                                 << "session:s3:/b" << false;
        QTest::newRow("session on a header") << "session:s1:/a"
                                             << "directory:/a:/a" << false;
        // Splitting "::" gives three empty parts, which stand for the state with no drag under
        // way.
        QTest::newRow("nothing dragged") << "::"
                                         << "session:s1:/a" << false;
    }

    void dropTargets()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        // The parts are read by index, so each entry needs both colons and no further ones.
        const QStringList d = dragged.split(':');
        const QStringList t = target.split(':');
        QCOMPARE(SidebarRules::isDropTarget(d[0], d[1], d[2], t[0], t[1], t[2]), allowed);
    }

    // The second number is the place after the dragged item has been taken out, so a move
    // downwards ends one lower than the gap it was dropped into.
    void dropMove_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QString>("move"); // "from>to" or "none"
        // In a, b, c, d.
        QTest::newRow("down one onto the lower half") << "a"
                                                      << "b" << true << "0>1";
        // The gap before b is 1, less one for a leaving from above it, which is 0 and thus where a
        // already is.
        QTest::newRow("down one onto the upper half") << "a"
                                                      << "b" << false << "none";
        // The gap after d is 4, less one for the removed a, so it ends at 3.
        QTest::newRow("to the end") << "a"
                                    << "d" << true << "0>3";
        QTest::newRow("up to the top") << "d"
                                       << "a" << false << "3>0";
        // Moving up needs no correction: the gap after b is 2, and d lands there.
        QTest::newRow("up onto the lower half") << "d"
                                                << "b" << true << "3>2";
        // The gap after b is 2, c's own place, so there is nothing to move.
        QTest::newRow("onto the row above, lower half") << "c"
                                                        << "b" << true << "none";
        // An unknown id on either side gives no move instead of a made-up position.
        QTest::newRow("target missing") << "a"
                                        << "zz" << true << "none";
        QTest::newRow("dragged missing") << "zz"
                                         << "a" << false << "none";
    }

    void dropMove()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(bool, after);
        QFETCH(QString, move);
        const auto moved = SidebarRules::dropMove({"a", "b", "c", "d"}, dragged, target, after);
        // An absent result is written as "none", so both outcomes compare as plain text.
        QCOMPARE(moved ? QString("%1>%2").arg(moved->first).arg(moved->second) : QString("none"),
                 move);
    }

    // The three statuses of a live session ask first; the three of an ended one do not.
    void confirmation_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("asks");
        QTest::newRow("idle") << "idle" << true;
        QTest::newRow("running") << "running" << true;
        QTest::newRow("waiting") << "waiting_permission" << true;
        QTest::newRow("completed") << "completed" << false;
        QTest::newRow("errored") << "errored" << false;
        QTest::newRow("stopped") << "stopped" << false;
    }

    void confirmation()
    {
        QFETCH(QString, status);
        QFETCH(bool, asks);
        // The optional from the parser is unpacked unchecked, so the table may hold only valid
        // status names.
        QCOMPARE(SidebarRules::archiveNeedsConfirmation(*SessionStatuses::parse(status)), asks);
    }

    void menus()
    {
        // Flattens a menu into strings: a separator becomes "---" and a dangerous entry gets a
        // trailing "!", so order, grouping and warning style are checked in one comparison.
        auto labels = [](const QList<SidebarRules::MenuEntry>& entries) {
            QStringList out;
            for (const auto& e : entries)
                out << (e.separator ? QString("---") : e.label + (e.danger ? "!" : ""));
            return out;
        };
        // Each desktop's own words for its file manager.
#ifdef Q_OS_MACOS
        const QString show = "Open in Finder";
#else
        const QString show = "Show in Files";
#endif
        QCOMPARE(labels(SidebarRules::newMenu()), (QStringList{"New Session", "New Project"}));
        QCOMPARE(labels(SidebarRules::projectMenu("orvan")),
                 (QStringList{"New Session in /orvan", "---", "Copy Path", show, "---",
                              "Remove Project!"}));
        // Unlike removing a project, archiving a session is not marked as dangerous, so it carries
        // no "!".
        QCOMPARE(labels(SidebarRules::sessionMenu("orvan")),
                 (QStringList{"Rename", "New Session in /orvan", "---", "Copy Path", show, "---",
                              "Archive Session"}));
    }

    // noMatches means that there is nothing at all to show. It stays false when no branch fits but
    // the typed name is offered for creation.
    void branchListing_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("offerCreate");
        QTest::addColumn<QStringList>("matches");
        QTest::addColumn<QString>("createName");
        QTest::addColumn<bool>("noMatches");
        // Over main, feature/login, fix-main.
        QTest::newRow("empty search lists all")
            << "" << true << QStringList{"main", "feature/login", "fix-main"} << "" << false;
        // The search equals main apart from case, so main counts as existing and no new branch is
        // offered.
        QTest::newRow("contains, ignoring case")
            << "MAIN" << true << QStringList{"main", "fix-main"} << "" << false;
        QTest::newRow("Main matches main and offers no creation")
            << "Main" << true << QStringList{"main", "fix-main"} << "" << false;
        QTest::newRow("a new name offers creation")
            << "feature/x" << true << QStringList{} << "feature/x" << false;
        QTest::newRow("the offered name is trimmed")
            << "  topic " << true << QStringList{} << "topic" << false;
        // The list is searched with the space included and finds nothing, while the check for an
        // existing name uses the trimmed text and finds main.
        QTest::newRow("a stray space does not offer an existing branch")
            << "main " << true << QStringList{} << "" << true;
        // The spaces match no branch, and trimmed they leave no name to create.
        QTest::newRow("blank search offers nothing new")
            << "   " << true << QStringList{} << "" << true;
        QTest::newRow("without creation: no matches")
            << "zzz" << false << QStringList{} << "" << true;
        // The search is only part of feature/login and no branch is called log, so both the match
        // and the new name are shown.
        QTest::newRow("partial match still offers the typed name")
            << "log" << true << QStringList{"feature/login"} << "log" << false;
    }

    void branchListing()
    {
        QFETCH(QString, search);
        QFETCH(bool, offerCreate);
        QFETCH(QStringList, matches);
        QFETCH(QString, createName);
        QFETCH(bool, noMatches);
        const auto listing =
            BranchPickerRules::list({"main", "feature/login", "fix-main"}, search, offerCreate);
        QCOMPARE(listing.matches, matches);
        QCOMPARE(listing.createName, createName);
        QCOMPARE(listing.noMatches, noMatches);
    }

    // The home folder is passed in by the test, so the results do not depend on the machine.
    void typedFolderPaths_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("path");
        QTest::newRow("home") << "~"
                              << "/home/me";
        // The outer spaces and the closing slash are dropped as well as the tilde being replaced.
        QTest::newRow("under home") << " ~/code/app/ "
                                    << "/home/me/code/app";
        // The doubled slash and the single dot disappear, and "c/.." cancels itself out, which
        // leaves /a/b/d.
        QTest::newRow("dots and doubled separators") << "/a//b/./c/../d/"
                                                     << "/a/b/d";
        // The tilde stands for home only when it is alone or directly followed by a slash.
        QTest::newRow("someone else's home stays") << "~other/x"
                                                   << "~other/x";
        QTest::newRow("relative stays relative") << "code/app"
                                                 << "code/app";
    }

    void typedFolderPaths()
    {
        QFETCH(QString, typed);
        // QTEST compares with the column of that name in the current row, so the expected path
        // needs no fetch of its own.
        QTEST(NewSessionRules::folderPath(typed, "/home/me"), "path");
    }
};

// These are plain functions, so a core application without a window system is enough and the tests
// can run with no display.
QTEST_GUILESS_MAIN(TestSidebarRules)
#include "tst_sidebarrules.moc"
