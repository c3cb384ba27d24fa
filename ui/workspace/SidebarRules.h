#pragma once

#include "common/JsonLines.h"
#include "ui/state/AppState.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

struct ArchiveCountdown;

// What the sidebar shows and does, as plain functions over the store's state.
namespace SidebarRules {

// One project of the list with its sessions in display order.
struct Group {
    QString path;
    QList<SessionPtr> sessions;
    // Session id -> its number: 1-based, oldest first by creation, within this group.
    QHash<QString, int> numbers;
};

// The user's projects first (even when empty), each with its ordered sessions before the rest in
// store order; then the other projects newest first, their sessions newest first.
QList<Group> groupSessions(const SessionMap& sessions, const QStringList& directoryOrder,
                           const SessionOrder& sessionOrder);

// The part of the path after its last "/", or the whole path when that part is empty.
QString projectName(const QString& path);
// The title, else "New Session #" and the number.
QString displayName(const Session& session, int number);
// Share of the context window in use, "0%" when the result does not say.
QString contextUse(const Json& result);

// Remaining time of the automatic archiving: whole minutes, else seconds rounded up.
QString remainingText(qint64 remainingMs);
struct CountdownLine {
    QString text;
    QString color; // "muted", "blue" or "yellow"
};
CountdownLine countdownLine(const ArchiveCountdown& countdown);

// Where a dragged row may land: a row of the same kind other than itself, and for sessions one of
// the same project.
bool isDropTarget(const QString& draggedKind, const QString& draggedId,
                  const QString& draggedProject, const QString& targetKind, const QString& targetId,
                  const QString& targetProject);
// The move that dropping `dragged` before or after `target` makes in `list` (from, to), or none
// when either is missing or nothing would move.
std::optional<std::pair<int, int>> dropMove(const QStringList& list, const QString& dragged,
                                            const QString& target, bool after);

// Archiving a session that can still do work stops it, so the user is asked first.
bool archiveNeedsConfirmation(SessionStatus status);
inline constexpr const char* archiveQuestion =
    "This session is still active. Archiving will stop it. Continue?";

// Context menus: entries in order; a separator has only `separator` set.
struct MenuEntry {
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString action MEMBER action CONSTANT)
    Q_PROPERTY(bool danger MEMBER danger CONSTANT)
    Q_PROPERTY(bool separator MEMBER separator CONSTANT)
public:
    QString label;
    QString action;
    bool danger = false;
    bool separator = false;
};
// What the desktop calls showing a folder in its file manager: "Open in Finder" on macOS,
// "Show in Files" elsewhere.
QString showInFileManagerLabel();
QList<MenuEntry> newMenu();
QList<MenuEntry> projectMenu(const QString& projectName);
QList<MenuEntry> sessionMenu(const QString& projectName);

} // namespace SidebarRules

// What a branch picker lists for its search text.
namespace BranchPickerRules {

struct Listing {
    Q_GADGET
    Q_PROPERTY(QStringList matches MEMBER matches CONSTANT)
    Q_PROPERTY(QString createName MEMBER createName CONSTANT)
    Q_PROPERTY(bool noMatches MEMBER noMatches CONSTANT)
public:
    QStringList matches;
    QString createName; // the name the creation row offers; empty when there is none
    bool noMatches = false;
};
Listing list(const QStringList& options, const QString& search, bool offerCreate);

} // namespace BranchPickerRules

namespace NewSessionRules {
// The folder a typed path names: "~" and "~/…" start at `home`; "." and ".." parts and doubled
// separators are resolved. Relative paths stay relative (they name no folder of their own).
QString folderPath(const QString& typed, const QString& home);
} // namespace NewSessionRules
