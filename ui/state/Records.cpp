#include "ui/state/Records.h"

#include "common/JsonRead.h"
#include "common/wire/Session.h"

#include <QSet>
#include <algorithm>

namespace SessionStatuses {

namespace {
struct Named {
    SessionStatus status;
    const char* name;
};
constexpr Named Names[] = {
    {SessionStatus::Idle, wire::session::statusIdle},
    {SessionStatus::Running, wire::session::statusRunning},
    {SessionStatus::WaitingPermission, wire::session::statusWaitingPermission},
    {SessionStatus::Completed, wire::session::statusCompleted},
    {SessionStatus::Errored, wire::session::statusErrored},
    {SessionStatus::Stopped, wire::session::statusStopped},
};
} // namespace

QString name(SessionStatus status)
{
    for (const Named& n : Names) {
        if (n.status == status)
            return QString::fromLatin1(n.name);
    }
    return {};
}

std::optional<SessionStatus> parse(const QString& name)
{
    for (const Named& n : Names) {
        if (name == QLatin1String(n.name))
            return n.status;
    }
    return std::nullopt;
}

bool isActive(SessionStatus status)
{
    return status == SessionStatus::Idle || isWorking(status);
}

bool isWorking(SessionStatus status)
{
    return status == SessionStatus::Running || status == SessionStatus::WaitingPermission;
}

} // namespace SessionStatuses

void DebugLog::append(DebugEntryPtr entry)
{
    // Entries past this log's own belong to a later state: this one starts a store of its own.
    if (!m_entries || qsizetype(m_entries->size()) != m_size) {
        auto entries = std::make_shared<std::vector<DebugEntryPtr>>();
        entries->reserve(size_t(m_size) + 1);
        for (qsizetype i = 0; i < m_size; ++i)
            entries->push_back((*m_entries)[size_t(i)]);
        m_entries = std::move(entries);
    }
    m_entries->push_back(std::move(entry));
    ++m_size;
}

QList<DebugEntryPtr> DebugLog::toList() const
{
    QList<DebugEntryPtr> list;
    list.reserve(m_size);
    for (const DebugEntryPtr& entry : *this)
        list.append(entry);
    return list;
}

qsizetype MessageLists::sharedHead(const MessageList& a, const MessageList& b)
{
    if (a.constData() == b.constData())
        return std::min(a.size(), b.size());
    const qsizetype count = std::min(a.size(), b.size());
    qsizetype head = 0;
    while (head < count && a.at(head) == b.at(head))
        ++head;
    return head;
}

bool Session::isBusy() const
{
    return SessionStatuses::isWorking(status) || !permissionRequests.isEmpty() ||
           suggestion.has_value();
}

namespace SessionRecords {

namespace {

std::string str(const QString& s)
{
    return s.toStdString();
}

qint64 integerOf(const Json& object, const char* key, qint64 fallback = 0)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return fallback;
    return qint64(it->get<double>());
}

void putOptional(Json& record, const char* key, const std::optional<QString>& value)
{
    if (value)
        record[key] = str(*value);
}

Json messagesJson(const MessageList& messages)
{
    Json list = Json::array();
    for (const MessagePtr& message : messages)
        list.push_back(messageToJson(*message, false));
    return list;
}

// Takes the messages out of a record that is about to be dropped, moving their content rather
// than copying it: restoring thousands of messages is mostly this.
MessageList takeMessages(Json& record)
{
    MessageList messages;
    const auto it = record.find("messages");
    if (it == record.end() || !it->is_array())
        return messages;
    messages.reserve(qsizetype(it->size()));
    for (Json& item : *it) {
        Json content;
        if (item.is_object()) {
            if (const auto c = item.find("content"); c != item.end() && c->is_array()) {
                content = std::move(*c);
                *c = Json::array();
            }
        }
        if (auto message = messageFromJson(item)) {
            if (!content.is_null())
                message->content = std::move(content);
            messages.append(std::make_shared<const Message>(std::move(*message)));
        }
    }
    return messages;
}

} // namespace

Json textContent(const QString& text)
{
    return Json::array({Json{{"type", "text"}, {"text", str(text)}}});
}

Json messageToJson(const Message& message, bool withStreamingMark)
{
    Json json = Json::object();
    json["role"] = str(message.role);
    json["content"] = message.content;
    putOptional(json, "uuid", message.uuid);
    putOptional(json, "parentToolUseId", message.parentToolUseId);
    json["timestamp"] = message.timestamp;
    if (withStreamingMark && message.streaming)
        json["_streaming"] = true;
    return json;
}

std::optional<Message> messageFromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto role = JsonRead::optionalText(json, "role");
    if (!role)
        return std::nullopt;
    Message message;
    message.role = *role;
    if (const auto it = json.find("content"); it != json.end() && it->is_array())
        message.content = *it;
    message.uuid = JsonRead::optionalText(json, "uuid");
    message.parentToolUseId = JsonRead::optionalText(json, "parentToolUseId");
    message.timestamp = integerOf(json, "timestamp");
    return message;
}

Json savedSession(const Session& s)
{
    Json record = Json::object();
    record["id"] = str(s.id);
    record["cwd"] = str(s.cwd);
    record["projectPath"] = str(s.projectPath);
    putOptional(record, "gitBranch", s.gitBranch);
    if (s.isWorktree)
        record["isWorktree"] = *s.isWorktree;
    putOptional(record, "model", s.model);
    putOptional(record, "title", s.title);
    if (s.userRenamed)
        record["userRenamed"] = true;
    putOptional(record, "planSummary", s.planSummary);
    putOptional(record, "claudeSessionId", s.claudeSessionId);
    record["status"] = str(SessionStatuses::name(s.status));
    record["permissionMode"] = str(s.permissionMode);
    record["messages"] = messagesJson(s.messages);
    record["result"] = s.result;
    record["createdAt"] = s.createdAt;
    record["lastInteractionActiveMs"] = s.lastInteractionActiveMs;
    return record;
}

std::optional<Session> sessionFromSaved(Json record)
{
    if (!record.is_object())
        return std::nullopt;
    const auto id = JsonRead::optionalText(record, "id");
    const auto cwd = JsonRead::optionalText(record, "cwd");
    if (!id || !cwd)
        return std::nullopt;
    Session s;
    s.id = *id;
    s.cwd = *cwd;
    s.projectPath = JsonRead::optionalText(record, "projectPath").value_or(QString());
    s.gitBranch = JsonRead::optionalText(record, "gitBranch");
    if (const auto it = record.find("isWorktree"); it != record.end() && it->is_boolean())
        s.isWorktree = it->get<bool>();
    s.model = JsonRead::optionalText(record, "model");
    s.title = JsonRead::optionalText(record, "title");
    if (const auto it = record.find("userRenamed"); it != record.end() && it->is_boolean())
        s.userRenamed = it->get<bool>();
    s.planSummary = JsonRead::optionalText(record, "planSummary");
    s.claudeSessionId = JsonRead::optionalText(record, "claudeSessionId");
    s.status =
        SessionStatuses::parse(JsonRead::text(record, "status")).value_or(SessionStatus::Idle);
    s.permissionMode =
        JsonRead::optionalText(record, "permissionMode").value_or(QStringLiteral("default"));
    s.messages = takeMessages(record);
    if (const auto it = record.find("result"); it != record.end())
        s.result = *it;
    s.createdAt = integerOf(record, "createdAt");
    s.lastInteractionActiveMs = integerOf(record, "lastInteractionActiveMs");
    return s;
}

QString messageText(const MessageList& messages)
{
    QString text;
    for (const MessagePtr& message : messages) {
        for (const Json& block : message->content) {
            if (!block.is_object() || block.value("type", Json()) != "text")
                continue;
            const auto it = block.find("text");
            if (it == block.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
                continue;
            if (!text.isEmpty())
                text += QLatin1Char(' ');
            text += QString::fromStdString(it->get<std::string>());
        }
    }
    return text;
}

QStringList toolsUsed(const MessageList& messages)
{
    QStringList tools;
    QSet<QString> seen;
    for (const MessagePtr& message : messages) {
        for (const Json& block : message->content) {
            if (!block.is_object() || block.value("type", Json()) != "tool_use")
                continue;
            const auto name = JsonRead::optionalText(block, "toolName");
            if (name && !seen.contains(*name)) {
                seen.insert(*name);
                tools.append(*name);
            }
        }
    }
    return tools;
}

Json archiveRecord(const Session& s, qint64 now)
{
    Json record = Json::object();
    record["id"] = str(s.id);
    record["cwd"] = str(s.cwd);
    putOptional(record, "model", s.model);
    putOptional(record, "title", s.title);
    record["status"] = str(SessionStatuses::name(s.status));
    record["permissionMode"] = str(s.permissionMode);
    record["result"] = s.result;
    record["createdAt"] = s.createdAt;
    record["messages"] = messagesJson(s.messages);
    record["completedAt"] = now;
    record["archivedAt"] = now;
    record["messageText"] = str(messageText(s.messages));
    Json tools = Json::array();
    for (const QString& tool : toolsUsed(s.messages))
        tools.push_back(str(tool));
    record["toolsUsed"] = std::move(tools);
    record["totalCost"] = JsonRead::number(s.result, "costUsd");
    record["totalTokens"] =
        JsonRead::number(s.result, "inputTokens") + JsonRead::number(s.result, "outputTokens");
    record["duration"] = JsonRead::number(s.result, "durationMs");
    return record;
}

std::optional<Session> sessionFromArchive(Json record, qint64 activeClock)
{
    if (!record.is_object())
        return std::nullopt;
    const auto id = JsonRead::optionalText(record, "id");
    const auto cwd = JsonRead::optionalText(record, "cwd");
    if (!id || !cwd)
        return std::nullopt;
    Session s;
    s.id = *id;
    s.cwd = *cwd;
    s.projectPath = JsonRead::optionalText(record, "projectPath").value_or(*cwd);
    s.model = JsonRead::optionalText(record, "model");
    s.title = JsonRead::optionalText(record, "title");
    s.permissionMode =
        JsonRead::optionalText(record, "permissionMode").value_or(QStringLiteral("default"));
    const SessionStatus status =
        SessionStatuses::parse(JsonRead::text(record, "status")).value_or(SessionStatus::Stopped);
    s.status = SessionStatuses::isActive(status) ? SessionStatus::Stopped : status;
    s.messages = takeMessages(record);
    if (const auto it = record.find("result"); it != record.end())
        s.result = *it;
    s.createdAt = integerOf(record, "createdAt");
    s.lastInteractionActiveMs = activeClock;
    return s;
}

} // namespace SessionRecords
