#pragma once

#include "ui/state/Records.h"

#include <QHash>
#include <QList>
#include <QString>

struct AppState;
struct SessionsSlice;

// Which sessions need the user now, and since when; kept beside the records and never saved.
struct AttentionSlice {
    // Sessions with a permission request or a question pending, by the tick it began.
    QHash<QString, qint64> waitingSince;
    // Sessions whose turn ended while the user was not looking at them, until they are shown.
    QHash<QString, qint64> unseenSince;
    // The main window is the active one: a session shown there is being looked at.
    bool windowActive = true;
    // Counts changes, so that "since" orders them.
    qint64 tick = 0;

    bool operator==(const AttentionSlice&) const = default;
};

namespace Attention {

enum class Need { Waiting, Finished };

struct Entry {
    QString sessionId;
    Need need = Need::Waiting;
    qint64 since = 0;
    bool operator==(const Entry&) const = default;
};

// Brings `slice` up to date with `next` after `previous` (null for the first state). Only
// records that changed are looked at, besides the shown one. Returns whether anything changed.
bool track(AttentionSlice& slice, const SessionsSlice* previous, const SessionsSlice& next);

// Every session that needs the user, in the order to visit them: waiting ones before finished
// ones, the oldest first within each.
QList<Entry> queue(const AttentionSlice& slice);

// The session after `current` in `queue`, round and round; the first when `current` is not in it.
std::optional<QString> next(const QList<Entry>& queue, const std::optional<QString>& current);

// What the session needs, in the words the prompts use: "Wants to run: npm test",
// "Wants to edit src/app.ts", "Asks: …", "Plan ready for review", "Finished: {first line of the
// last reply}", "Failed: {error}"; cut to `limit` characters with "…". Empty when it needs
// nothing of the user.
QString what(const Session& session, Need need, int limit = 120);

} // namespace Attention
