/*
 * Rebuilds a session's to-do list from its messages and words it for display. derive goes through
 * the messages twice: first to gather tool results by call id, then to apply the to-do calls in
 * order. Nothing is kept between calls, so the same messages give the same list. The display
 * functions take that finished list: the status, count and title texts rest on counts, while the
 * marker functions need just its size.
 */
#include "ui/conversation/TaskList.h"

#include "common/JsonRead.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace TaskList {
namespace {

std::optional<QString> nonEmpty(const Json& object, const char* key)
{
    QString text = JsonRead::shownText(object, key);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool isStatus(const QString& status)
{
    return status == QLatin1String("pending") || status == QLatin1String("in_progress") ||
           status == QLatin1String("completed");
}

// Tasks by id, kept in the order they were first stored.
class TaskTable {
public:
    // A task with a known id replaces the old one in its place, so ids stay unique and the order
    // does not shift.
    void put(Task task)
    {
        const auto it = std::find_if(m_tasks.begin(), m_tasks.end(),
                                     [&](const Task& t) { return t.id == task.id; });
        if (it != m_tasks.end())
            *it = std::move(task);
        else
            m_tasks.append(std::move(task));
    }
    // The pointer leads into the list, so it holds only until the next put or remove.
    Task* find(const QString& id)
    {
        const auto it =
            std::find_if(m_tasks.begin(), m_tasks.end(), [&](const Task& t) { return t.id == id; });
        return it == m_tasks.end() ? nullptr : &*it;
    }
    void remove(const QString& id)
    {
        m_tasks.removeIf([&](const Task& t) { return t.id == id; });
    }
    const QList<Task>& list() const { return m_tasks; }

private:
    QList<Task> m_tasks;
};

} // namespace

// Parsing is told not to throw; plain text gives a value that is no object and goes on to the
// pattern. {"taskId": 12} gives "12", since a number is written out as text. A null `id` is passed
// over in favour of `taskId`. "Created with id: 42" gives "42", while "valid: 42" gives nothing
// because "id" must start a word.
std::optional<QString> taskIdFromResult(const QString& text)
{
    const Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_object()) {
        for (const char* key : {"id", "taskId"}) {
            const auto it = parsed.find(key);
            if (it != parsed.end() && !it->is_null())
                return it->is_string() ? JsonRead::text(*it) : QString::fromStdString(it->dump());
        }
    }
    static const QRegularExpression pattern(QStringLiteral("\\bid[:\\s\"'=]+([A-Za-z0-9_]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (match.hasMatch())
        return match.captured(1);
    return std::nullopt;
}

bool mayChangeTasks(const Message& message)
{
    for (const ContentBlock& block : message.content) {
        // Any result counts, because this message alone does not show which tool the result
        // answers.
        if (block.isResult())
            return true;
        if (block.isCall() && (block.toolName == QLatin1String("TodoWrite") ||
                               block.toolName == QLatin1String("TaskCreate") ||
                               block.toolName == QLatin1String("TaskUpdate")))
            return true;
    }
    return false;
}

// Results are gathered first because a call's result stands in a later message than the call. When
// a call id has several results with text, the last one is used.
QList<Task> derive(const MessageList& messages)
{
    QHash<QString, QString> results;
    for (const MessagePtr& message : messages) {
        for (const ContentBlock& block : message->content) {
            if (block.isResult() && !block.toolUseId.isEmpty() && !block.utf8.empty())
                results.insert(block.toolUseId, block.text());
        }
    }

    // Points into the messages, which outlive this function's work, so the list is not copied.
    const Json* todos = nullptr;
    TaskTable tasks;
    int counter = 1;
    for (const MessagePtr& message : messages) {
        for (const ContentBlock& block : message->content) {
            if (!block.isCall())
                continue;
            const QString& tool = block.toolName;
            const Json& input = block.toolInput;
            if (tool == QLatin1String("TodoWrite")) {
                const auto list = input.is_object() ? input.find("todos") : input.end();
                // A call without a proper array leaves the previous list in force.
                if (input.is_object() && list != input.end() && list->is_array())
                    todos = &*list;
            } else if (tool == QLatin1String("TaskCreate")) {
                std::optional<QString> id;
                if (results.contains(block.toolUseId))
                    id = taskIdFromResult(results.value(block.toolUseId));
                Task task;
                // Until a result names the id, the task goes by its position among the TaskCreate
                // calls. The counter moves on even when an id was found, so a third call without a
                // result gets "3" whatever the first two were named.
                task.id = id.value_or(QString::number(counter));
                ++counter;
                task.subject = nonEmpty(input, "subject").value_or(QStringLiteral("Untitled task"));
                task.description = nonEmpty(input, "description");
                task.activeForm = nonEmpty(input, "activeForm");
                task.status = QStringLiteral("pending");
                tasks.put(std::move(task));
            } else if (tool == QLatin1String("TaskUpdate")) {
                Task* task = tasks.find(JsonRead::shownText(input, "taskId"));
                // An update for an id that is not in the table is ignored.
                if (!task)
                    continue;
                const QString status = JsonRead::shownText(input, "status");
                // "deleted" takes the task out of the table and is not kept as a status.
                if (status == QLatin1String("deleted")) {
                    tasks.remove(task->id);
                    continue;
                }
                // An unknown status is passed over, but the other fields of the same update still
                // apply. An empty or missing text likewise keeps the old value, so an update
                // cannot blank a field.
                if (isStatus(status))
                    task->status = status;
                if (auto subject = nonEmpty(input, "subject"))
                    task->subject = *subject;
                if (auto description = nonEmpty(input, "description"))
                    task->description = description;
                if (auto activeForm = nonEmpty(input, "activeForm"))
                    task->activeForm = activeForm;
            }
        }
    }

    if (!tasks.list().isEmpty() || !todos)
        return tasks.list();
    QList<Task> list;
    int index = 0;
    for (const Json& item : *todos) {
        Task task;
        task.id = QString::number(index++);
        task.subject = JsonRead::shownText(item, "content");
        task.activeForm = nonEmpty(item, "activeForm");
        task.status = JsonRead::shownText(item, "status");
        list.append(std::move(task));
    }
    return list;
}

Counts counts(const QList<Task>& tasks)
{
    Counts c;
    c.total = int(tasks.size());
    for (int i = 0; i < tasks.size(); ++i) {
        if (tasks[i].status == QLatin1String("completed"))
            ++c.done;
        // The check for a negative index keeps the first task in progress when there are several.
        if (c.inProgress < 0 && tasks[i].status == QLatin1String("in_progress"))
            c.inProgress = i;
    }
    return c;
}

// An empty list does not count as completed.
bool allCompleted(const QList<Task>& tasks)
{
    const Counts c = counts(tasks);
    return c.total > 0 && c.done == c.total;
}

// A task in progress takes precedence over the totals. With the third of five tasks under way the
// line reads "Step 3: " and its active form, or its subject if it has none. The text is filled in
// last, so a "%1" inside it stays as it is.
QString statusText(const QList<Task>& tasks)
{
    const Counts c = counts(tasks);
    if (c.inProgress >= 0) {
        const Task& task = tasks[c.inProgress];
        return QStringLiteral("Step %1: %2")
            .arg(c.inProgress + 1)
            .arg(task.activeForm.value_or(task.subject));
    }
    if (c.total > 0 && c.done == c.total)
        return QStringLiteral("All %1 tasks completed").arg(c.total);
    return QStringLiteral("%1/%2 tasks").arg(c.done).arg(c.total);
}

QString countText(const QList<Task>& tasks)
{
    const Counts c = counts(tasks);
    return QStringLiteral("%1/%2").arg(c.done).arg(c.total);
}

QString dialogTitle(const QList<Task>& tasks)
{
    return QStringLiteral("Tasks (%1)").arg(countText(tasks));
}

int markerCount(const QList<Task>& tasks)
{
    return int(std::min<qsizetype>(tasks.size(), MaxMarkers));
}

// With 23 tasks, 20 markers are drawn and this gives "+3".
QString overflowText(const QList<Task>& tasks)
{
    if (tasks.size() <= MaxMarkers)
        return {};
    return QStringLiteral("+%1").arg(tasks.size() - MaxMarkers);
}

} // namespace TaskList
