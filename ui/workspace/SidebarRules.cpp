/*
 * Works out what the sidebar shows and permits, as free functions that keep no state between
 * calls. Store sessions and the saved orders become ordered, numbered groups; further functions
 * turn a session's values into its name, context share and countdown text. Dragging takes two
 * steps: isDropTarget decides whether a row accepts the drop, and dropMove turns the drop into
 * list indexes. The remaining functions supply menu entries, filter a branch picker's options and
 * normalise a typed folder path.
 */
#include "ui/workspace/SidebarRules.h"

#include "common/JsonRead.h"
#include "ui/state/ActivityClock.h"

#include <QDir>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace SidebarRules {

namespace {

// Numbers sessions from 1 by age, whatever their order in the list; the list is taken by value so
// that sorting it leaves the caller's order alone. Creation times 30, 10, 20 get the numbers 3, 1,
// 2. Equal times keep their list order.
QHash<QString, int> numbersOf(QList<SessionPtr> sessions)
{
    std::stable_sort(
        sessions.begin(), sessions.end(),
        [](const SessionPtr& a, const SessionPtr& b) { return a->createdAt < b->createdAt; });
    QHash<QString, int> numbers;
    for (int i = 0; i < sessions.size(); ++i)
        numbers.insert(sessions[i]->id, i + 1);
    return numbers;
}

} // namespace

// Projects in directoryOrder come first, in that order, even when they have no sessions. Projects
// known only from their sessions follow, newest first.
QList<Group> groupSessions(const SessionMap& sessions, const QStringList& directoryOrder,
                           const SessionOrder& sessionOrder)
{
    // Sessions by project, in store order, and the projects in order of first appearance.
    QHash<QString, QList<SessionPtr>> byProject;
    QStringList seen;
    for (const SessionPtr& s : sessions.list()) {
        auto it = byProject.find(s->projectPath);
        if (it == byProject.end()) {
            seen << s->projectPath;
            it = byProject.insert(s->projectPath, {});
        }
        it->append(s);
    }

    QList<Group> groups;
    QSet<QString> listed;
    for (const QString& path : directoryOrder) {
        // A path saved twice yields one group, at its first position.
        if (listed.contains(path))
            continue;
        listed.insert(path);
        const QList<SessionPtr> members = byProject.value(path);
        Group group{path, {}, {}};
        QSet<QString> placed;
        for (const QString& id : sessionOrder.value(path)) {
            if (placed.contains(id))
                continue;
            const auto found = std::find_if(members.begin(), members.end(),
                                            [&](const SessionPtr& s) { return s->id == id; });
            // The saved order may name a session that this project doesn't have; that id is passed
            // over.
            if (found == members.end())
                continue;
            placed.insert(id);
            group.sessions << *found;
        }
        // Sessions missing from the saved order still have to appear: they go after the placed
        // ones, in store order.
        for (const SessionPtr& s : members) {
            if (!placed.contains(s->id))
                group.sessions << s;
        }
        group.numbers = numbersOf(group.sessions);
        groups << group;
    }

    QList<Group> rest;
    for (const QString& path : seen) {
        if (listed.contains(path))
            continue;
        Group group{path, byProject.value(path), {}};
        std::stable_sort(
            group.sessions.begin(), group.sessions.end(),
            [](const SessionPtr& a, const SessionPtr& b) { return a->createdAt > b->createdAt; });
        group.numbers = numbersOf(group.sessions);
        rest << group;
    }
    // Newest first by the group's first session in store order.
    std::stable_sort(rest.begin(), rest.end(), [&](const Group& a, const Group& b) {
        // Looks at byProject, not a.sessions, which is already sorted by age. If the store holds
        // A's sessions as 10, 50 and B's as 30, B comes first, as 30 beats 10. first() needs a
        // non-empty list, which holds because each path in seen came from a session.
        return byProject.value(a.path).first()->createdAt >
               byProject.value(b.path).first()->createdAt;
    });
    groups << rest;
    return groups;
}

// A path ending in a slash has an empty last part, so the whole path is shown; this also covers
// the root "/".
QString projectName(const QString& path)
{
    const QString last = path.section(QLatin1Char('/'), -1);
    return last.isEmpty() ? path : last;
}

QString displayName(const Session& session, int number)
{
    if (session.title && !session.title->isEmpty())
        return *session.title;
    return QStringLiteral("New Session #%1").arg(number);
}

QString contextUse(const Json& result)
{
    const double window = JsonRead::number(result, "contextWindow");
    const double input = JsonRead::number(result, "inputTokens");
    // A zero window would divide by zero. Zero input gives 0% too, even if there are output
    // tokens.
    if (window == 0 || input == 0)
        return QStringLiteral("0%");
    // Output counts towards the share: 100 in and 25 out of a window of 1000 is 12.5, shown as
    // 13%. There is no cap at 100%.
    const double share = (input + JsonRead::number(result, "outputTokens")) / window * 100;
    // Halves round up, as the rest of the app's figures do.
    return QString::number(static_cast<qint64>(std::floor(share + 0.5))) + QLatin1Char('%');
}

QString remainingText(qint64 remainingMs)
{
    // Seconds round up, so 1 ms still reads 1s and 0s appears only once the time is over. Minutes
    // round down: 59001 ms becomes 60 seconds, shown as 1m, and 119 seconds also reads 1m.
    const qint64 seconds = remainingMs <= 0 ? 0 : (remainingMs + 999) / 1000;
    const qint64 minutes = seconds / 60;
    return minutes > 0 ? QString::number(minutes) + QLatin1Char('m')
                       : QString::number(seconds) + QLatin1Char('s');
}

CountdownLine countdownLine(const ArchiveCountdown& countdown)
{
    if (countdown.state == QLatin1String("grace"))
        return {QStringLiteral("Grace: ") + remainingText(countdown.remainingMs),
                QStringLiteral("blue")};
    if (countdown.state == QLatin1String("countdown"))
        return {QStringLiteral("Archive in ") + remainingText(countdown.remainingMs),
                QStringLiteral("yellow")};
    // Any other state ends up here, and its remaining time is ignored.
    return {QStringLiteral("Active (no timer)"), QStringLiteral("muted")};
}

// A row accepts only its own kind and never itself. Sessions must also stay within their project;
// for other kinds the project paths are not compared.
bool isDropTarget(const QString& draggedKind, const QString& draggedId,
                  const QString& draggedProject, const QString& targetKind, const QString& targetId,
                  const QString& targetProject)
{
    if (draggedKind.isEmpty() || targetKind != draggedKind || targetId == draggedId)
        return false;
    return draggedKind != QLatin1String("session") || targetProject == draggedProject;
}

// Returns the dragged entry's index and the index it has after the move, or nothing if either
// entry is missing or the order would not change.
std::optional<std::pair<int, int>> dropMove(const QStringList& list, const QString& dragged,
                                            const QString& target, bool after)
{
    const int from = static_cast<int>(list.indexOf(dragged));
    const int targetIndex = static_cast<int>(list.indexOf(target));
    if (from < 0 || targetIndex < 0)
        return std::nullopt;
    const int at = targetIndex + (after ? 1 : 0);
    // Taking the entry out shifts everything behind it up by one. In a, b, c, dropping a after c
    // gives from 0, at 3, to 2; dropping a before b gives at 1, to 0, which is no move.
    const int to = from < at ? at - 1 : at;
    if (from == to)
        return std::nullopt;
    return std::make_pair(from, to);
}

bool archiveNeedsConfirmation(SessionStatus status)
{
    return SessionStatuses::isActive(status);
}

QString showInFileManagerLabel()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("Open in Finder");
#else
    return QStringLiteral("Show in Files");
#endif
}

// In each entry the second string is the action name, the value that SidebarController::trigger
// takes, so it must keep matching what is handled there.
QList<MenuEntry> newMenu()
{
    return {{QStringLiteral("New Session"), QStringLiteral("newSession")},
            {QStringLiteral("New Project"), QStringLiteral("newProject")}};
}

QList<MenuEntry> projectMenu(const QString& projectName)
{
    return {{QStringLiteral("New Session in /") + projectName, QStringLiteral("createSession")},
            {{}, {}, false, true},
            {QStringLiteral("Copy Path"), QStringLiteral("copyPath")},
            {showInFileManagerLabel(), QStringLiteral("openPath")},
            {{}, {}, false, true},
            {QStringLiteral("Remove Project"), QStringLiteral("removeProject"), true}};
}

// Shares copyPath and openPath with the project menu, though the target here is a session id and
// not a project path. Starting a session has a separate action name in each menu.
QList<MenuEntry> sessionMenu(const QString& projectName)
{
    return {{QStringLiteral("Rename"), QStringLiteral("rename")},
            {QStringLiteral("New Session in /") + projectName, QStringLiteral("newSessionIn")},
            {{}, {}, false, true},
            {QStringLiteral("Copy Path"), QStringLiteral("copyPath")},
            {showInFileManagerLabel(), QStringLiteral("openPath")},
            {{}, {}, false, true},
            {QStringLiteral("Archive Session"), QStringLiteral("archive")}};
}

} // namespace SidebarRules

namespace BranchPickerRules {

// Filters by the search text as typed, ignoring case, while the name offered for creation is
// trimmed. With main and dev, searching "ma" lists main and offers to create "ma"; "Main" lists
// main and offers nothing. An empty search lists every option.
Listing list(const QStringList& options, const QString& search, bool offerCreate)
{
    Listing listing;
    for (const QString& option : options) {
        if (search.isEmpty() || option.contains(search, Qt::CaseInsensitive))
            listing.matches << option;
    }
    const QString name = search.trimmed();
    // Compared trimmed, so that a stray space never offers to create a branch that exists.
    const bool exists = std::any_of(options.begin(), options.end(), [&](const QString& option) {
        return option.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (offerCreate && !name.isEmpty() && !exists)
        listing.createName = name;
    // An offer to create counts as a result, so this is set only when there is nothing at all to
    // pick.
    listing.noMatches = listing.matches.isEmpty() && listing.createName.isEmpty();
    return listing;
}

} // namespace BranchPickerRules

namespace NewSessionRules {

// Expands a leading "~" before the relative check, which would otherwise take "~/work" for a
// relative path. With home /home/u it becomes /home/u/work, as mid(1) keeps the slash. A form like
// "~name" is not expanded.
QString folderPath(const QString& typed, const QString& home)
{
    QString path = typed.trimmed();
    if (path == QLatin1String("~"))
        path = home;
    else if (path.startsWith(QLatin1String("~/")))
        path = home + path.mid(1);
    // Empty and relative input comes back merely trimmed, so a caller can still tell it from an
    // absolute path; cleanPath would turn /a/../b/ into /b.
    if (path.isEmpty() || QDir::isRelativePath(path))
        return path;
    return QDir::cleanPath(path);
}

} // namespace NewSessionRules
