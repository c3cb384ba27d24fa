#pragma once

#include "ui/state/Records.h"

#include <QList>
#include <QString>
#include <optional>

// The to-do list Claude keeps while it works, worked out from a session's messages (never
// stored): the latest TodoWrite list, or the tasks made by TaskCreate and changed by TaskUpdate.
namespace TaskList {

struct Task {
    QString id;
    QString subject;
    std::optional<QString> description;
    std::optional<QString> activeForm;
    QString status; // "pending", "in_progress" or "completed" (a TodoWrite item may say else)
    bool operator==(const Task&) const = default;
};

// All messages in list order, sub-agent messages included.
QList<Task> derive(const MessageList& messages);
// Whether a message can change what `derive` gives: it calls a to-do tool or holds a result
// (a TaskCreate's id comes from its result). Streamed text never does.
bool mayChangeTasks(const Message& message);

// The id a TaskCreate result names: a JSON object's `id` or `taskId`, else the first
// "id: value" in the text; nothing when there is none.
std::optional<QString> taskIdFromResult(const QString& text);

struct Counts {
    int done = 0;
    int total = 0;
    int inProgress = -1; // index of the first task in progress, or -1
};
Counts counts(const QList<Task>& tasks);

// The strip's first line: "Step {k}: {text}", "All {n} tasks completed" or "{done}/{total} tasks".
QString statusText(const QList<Task>& tasks);
// Every task completed (the status text is then drawn in the accent colour).
bool allCompleted(const QList<Task>& tasks);
QString countText(const QList<Task>& tasks);   // "{done}/{total}"
QString dialogTitle(const QList<Task>& tasks); // "Tasks ({done}/{total})"

// How many markers the step track draws, and the "+{n}" after it (empty when all fit).
inline constexpr int MaxMarkers = 20;
int markerCount(const QList<Task>& tasks);
QString overflowText(const QList<Task>& tasks);

} // namespace TaskList
