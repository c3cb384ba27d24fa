/*
 * Works out which sessions need the user and words the reason for each. The store calls track on
 * every commit, and it records in two maps the tick at which a session began to wait or finished
 * unseen. queue turns those maps into a sorted list, next steps through that list, and what
 * describes one session from its record. The slice holds only ids and ticks, so the wording is
 * read from the session when it is asked for.
 */
#include "ui/state/Attention.h"

#include "common/JsonRead.h"
#include "ui/state/AppState.h"

#include <algorithm>

namespace Attention {

namespace {

// Looks at the change of status, not the status itself: a session that goes from idle to errored
// has ended no turn here.
bool turnEnded(SessionStatus was, SessionStatus now)
{
    return SessionStatuses::isWorking(was) &&
           (now == SessionStatus::Idle || now == SessionStatus::Completed ||
            now == SessionStatus::Errored);
}

// An existing entry keeps its first tick, so a second permission request does not send a waiting
// session to the back of the queue.
template <typename T> bool put(QHash<QString, T>& map, const QString& key, const T& value)
{
    if (map.contains(key))
        return false;
    map.insert(key, value);
    return true;
}

QString firstLine(const QString& text)
{
    const QString trimmed = text.trimmed();
    const qsizetype end = trimmed.indexOf(QLatin1Char('\n'));
    return (end < 0 ? trimmed : trimmed.left(end)).trimmed();
}

QString cut(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    // One place is kept for the ellipsis: with a limit of 5, "abcdefgh" becomes "abcd…". Trimming
    // can make the result shorter still.
    return text.left(std::max(0, limit - 1)).trimmed() + QChar(0x2026);
}

QString inputText(const Json& input, const char* key)
{
    return QString::fromStdString(JsonRead::optionalString(input, key).value_or(std::string()));
}

QString waitingText(const PermissionRequest& request)
{
    const QString& tool = request.toolName;
    const Json& input = request.toolInput;
    if (tool == QLatin1String("Bash"))
        return QStringLiteral("Wants to run: ") + firstLine(inputText(input, "command"));
    if (tool == QLatin1String("Edit") || tool == QLatin1String("MultiEdit") ||
        tool == QLatin1String("Write") || tool == QLatin1String("NotebookEdit")) {
        // The path may be under either key, so notebook_path is tried when file_path gives
        // nothing.
        QString path = inputText(input, "file_path");
        if (path.isEmpty())
            path = inputText(input, "notebook_path");
        return QStringLiteral("Wants to edit ") + path;
    }
    if (tool == QLatin1String("ExitPlanMode"))
        return QStringLiteral("Plan ready for review");
    if (tool == QLatin1String("AskUserQuestion")) {
        // The first question with any text stands for the whole request; the general line below
        // serves when none has one.
        for (const Json& q : JsonRead::array(input, "questions")) {
            const QString question = inputText(q, "question");
            if (!question.isEmpty())
                return QStringLiteral("Asks: ") + firstLine(question);
        }
        return QStringLiteral("Asks a question");
    }
    return QStringLiteral("Wants to use ") + tool;
}

// The text of the last reply, or of the last message of `role` at all.
QString lastText(const Session& session, MessageRole role)
{
    // Walks back from the newest message, skipping those with a parent tool use. A message without
    // non-blank text is passed over too, so an earlier one can supply the text.
    for (qsizetype i = session.messages.size() - 1; i >= 0; --i) {
        const Message& m = *session.messages.at(i);
        if (m.role != role || m.parentToolUseId)
            continue;
        for (const ContentBlock& block : m.content) {
            if (block.isText() && !block.text().trimmed().isEmpty())
                return block.text();
        }
    }
    return {};
}

} // namespace

bool track(AttentionSlice& slice, const SessionsSlice* previous, const SessionsSlice& next)
{
    bool changed = false;
    const auto seen = [&](const QString& id) {
        return slice.windowActive && next.activeId == id;
    };
    for (const SessionPtr& session : next.all.list()) {
        const SessionPtr before = previous ? previous->all.value(session->id) : nullptr;
        // Records are replaced, not edited, so an equal pointer means nothing changed. With no
        // previous state `before` is null: pending requests are still noted, but no turn counts as
        // ended.
        if (before != session) {
            if (session->permissionRequests.isEmpty())
                changed |= slice.waitingSince.remove(session->id) > 0;
            else
                changed |= put(slice.waitingSince, session->id, slice.tick + 1);
            if (before && turnEnded(before->status, session->status) && !seen(session->id))
                changed |= put(slice.unseenSince, session->id, slice.tick + 1);
            if (SessionStatuses::isWorking(session->status))
                changed |= slice.unseenSince.remove(session->id) > 0;
        }
    }
    // Done outside the loop because choosing a session or activating the window clears its entry
    // without its record changing.
    if (next.activeId && slice.windowActive)
        changed |= slice.unseenSince.remove(*next.activeId) > 0;
    // Sessions that are gone (archived, deleted) need nothing any more.
    for (auto* map : {&slice.waitingSince, &slice.unseenSince}) {
        if (!map->isEmpty())
            changed |= map->removeIf(
                           [&](const auto& entry) { return !next.all.contains(entry.key()); }) > 0;
    }
    if (changed)
        ++slice.tick;
    return changed;
}

QList<Entry> queue(const AttentionSlice& slice)
{
    QList<Entry> out;
    out.reserve(slice.waitingSince.size() + slice.unseenSince.size());
    for (auto it = slice.waitingSince.begin(); it != slice.waitingSince.end(); ++it)
        out.append(Entry{it.key(), Need::Waiting, it.value()});
    for (auto it = slice.unseenSince.begin(); it != slice.unseenSince.end(); ++it) {
        // A session in both maps is listed once, as waiting; its finished entry stays in the slice
        // and can surface when the wait is over.
        if (!slice.waitingSince.contains(it.key()))
            out.append(Entry{it.key(), Need::Finished, it.value()});
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.need != b.need)
            return a.need == Need::Waiting;
        if (a.since != b.since)
            return a.since < b.since;
        // Sessions noted in the same call have equal ticks, and the hashes have no fixed order, so
        // the id keeps the result stable.
        return a.sessionId < b.sessionId;
    });
    return out;
}

std::optional<QString> next(const QList<Entry>& queue, const std::optional<QString>& current)
{
    if (queue.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; current && i < queue.size(); ++i) {
        if (queue[i].sessionId == *current)
            return queue[(i + 1) % queue.size()].sessionId;
    }
    return queue.first().sessionId;
}

QString what(const Session& session, Need need, int limit)
{
    if (need == Need::Waiting) {
        // The entry may be older than the record, so a session without requests gives an empty
        // text, and first() is not called on an empty list.
        if (session.permissionRequests.isEmpty())
            return {};
        return cut(waitingText(session.permissionRequests.first()), limit);
    }
    if (session.status == SessionStatus::Errored) {
        // The reason for a failure is taken from the last system message with text, not from the
        // assistant's reply.
        QString error = firstLine(lastText(session, MessageRole::System));
        if (error.isEmpty())
            error = QStringLiteral("the turn ended with an error");
        return cut(QStringLiteral("Failed: ") + error, limit);
    }
    const QString reply = firstLine(lastText(session, MessageRole::Assistant));
    return cut(reply.isEmpty() ? QStringLiteral("Finished") : QStringLiteral("Finished: ") + reply,
               limit);
}

} // namespace Attention
