/*
 * Converts sessions, messages and content blocks to and from JSON, for saving, archiving, previews
 * and export. A live session is saved in two parts, by savedSession() and savedMessages(), and
 * read back by sessionFromSaved() and messagesFromSaved(); an archive record holds both parts plus
 * totals worked out from them. Message readers move strings and JSON out of their input, so that
 * input is spent afterwards, while the writers copy. Enum names pass through one table per enum,
 * used in both directions, and each reader decides what an unknown name means. The debug log and
 * the list comparison rely on records being shared by pointer.
 */
#include "ui/state/Records.h"

#include "common/JsonRead.h"
#include "common/wire/Fields.h"
#include "common/wire/Session.h"

#include <QSet>
#include <algorithm>

namespace {

// An enum's spellings on the wire and in saved records.
template <typename Enum> struct Named {
    Enum value;
    const char* name;
};

// A value without a row gives a null string, which str() would write as "", so a new enumerator
// needs a row in its table.
template <typename Enum, size_t N> QString nameIn(const Named<Enum> (&names)[N], Enum value)
{
    for (const Named<Enum>& n : names) {
        if (n.value == value)
            return QString::fromLatin1(n.name);
    }
    return {};
}

// The match is exact, case included. An unknown name gives nullopt rather than a default, because
// callers differ: a message with an unknown role is rejected, while a session's status or mode
// falls back.
template <typename Enum, size_t N>
std::optional<Enum> parseIn(const Named<Enum> (&names)[N], const QString& name)
{
    for (const Named<Enum>& n : names) {
        if (name == QLatin1String(n.name))
            return n.value;
    }
    return std::nullopt;
}

constexpr Named<SessionStatus> StatusNames[] = {
    {SessionStatus::Idle, wire::session::statusIdle},
    {SessionStatus::Running, wire::session::statusRunning},
    {SessionStatus::WaitingPermission, wire::session::statusWaitingPermission},
    {SessionStatus::Completed, wire::session::statusCompleted},
    {SessionStatus::Errored, wire::session::statusErrored},
    {SessionStatus::Stopped, wire::session::statusStopped},
};

constexpr Named<MessageRole> RoleNames[] = {
    {MessageRole::User, wire::session::roleUser},
    {MessageRole::Assistant, wire::session::roleAssistant},
    {MessageRole::System, wire::session::roleSystem},
};

constexpr Named<PermissionMode> ModeNames[] = {
    {PermissionMode::Default, wire::session::modeDefault},
    {PermissionMode::Plan, wire::session::modePlan},
    {PermissionMode::AutoAccept, wire::session::modeAutoAccept},
};

} // namespace

QString MessageRoles::name(MessageRole role)
{
    return nameIn(RoleNames, role);
}

std::optional<MessageRole> MessageRoles::parse(const QString& name)
{
    return parseIn(RoleNames, name);
}

QString PermissionModes::name(PermissionMode mode)
{
    return nameIn(ModeNames, mode);
}

std::optional<PermissionMode> PermissionModes::parse(const QString& name)
{
    return parseIn(ModeNames, name);
}

bool Message::callsTool(QStringView toolName) const
{
    for (const ContentBlock& block : content) {
        if (block.isCall() && block.toolName == toolName)
            return true;
    }
    return false;
}

namespace SessionStatuses {

QString name(SessionStatus status)
{
    return nameIn(StatusNames, status);
}

std::optional<SessionStatus> parse(const QString& name)
{
    return parseIn(StatusNames, name);
}

// sessionFromArchive() relies on this too: a status counted as active here comes out of the
// archive as Stopped.
bool isActive(SessionStatus status)
{
    return status == SessionStatus::Idle || isWorking(status);
}

bool isWorking(SessionStatus status)
{
    return status == SessionStatus::Running || status == SessionStatus::WaitingPermission;
}

} // namespace SessionStatuses

// Copying a log copies only the pointer to the store and the size. Say A and B share 5 entries: A
// appends in place, so the store holds 6 and B still sees 5. When B then appends, 6 differs from
// its 5, so it copies its own 5 pointers to a new store first and A's sixth entry is left alone.
void DebugLog::append(DebugEntryPtr entry)
{
    // Entries past this log's own belong to a later state: this one starts a store of its own.
    if (!m_entries || qsizetype(m_entries->size()) != m_size) {
        auto entries = std::make_shared<std::vector<DebugEntryPtr>>();
        // The extra one is room for the entry pushed below.
        entries->reserve(size_t(m_size) + 1);
        // With no store yet, m_size is 0 and the loop never touches the null m_entries.
        for (qsizetype i = 0; i < m_size; ++i)
            entries->push_back((*m_entries)[size_t(i)]);
        m_entries = std::move(entries);
    }
    // Here the store ends exactly where this log does, so the new entry lands at index m_size. The
    // vector may reallocate, so a reference taken from at() must not be held across an append.
    m_entries->push_back(std::move(entry));
    ++m_size;
}

QList<DebugEntryPtr> DebugLog::toList() const
{
    QList<DebugEntryPtr> list;
    list.reserve(m_size);
    // The iterators stop at this log's m_size, so entries that another copy added to the shared
    // store stay out.
    for (const DebugEntryPtr& entry : *this)
        list.append(entry);
    return list;
}

qsizetype MessageLists::sharedHead(const MessageList& a, const MessageList& b)
{
    // Copies of a QList share one buffer until one of them is modified, so equal pointers settle
    // the answer without a walk.
    if (a.constData() == b.constData())
        return std::min(a.size(), b.size());
    const qsizetype count = std::min(a.size(), b.size());
    qsizetype head = 0;
    // Compares the shared pointers, not the messages. If the last of 100 messages was replaced,
    // the result is 99; an equal message in a new record ends the shared head.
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

// toStdString() encodes as UTF-8, which is what the JSON strings hold.
std::string str(const QString& s)
{
    return s.toStdString();
}

// An unset value leaves its key out of the record instead of writing null; a value that is set but
// empty is still written, as "".
void putOptional(Json& record, const char* key, const std::optional<QString>& value)
{
    if (value)
        record[key] = str(*value);
}

Json messagesJson(const MessageList& messages)
{
    Json list = Json::array();
    // Passing false keeps the streaming mark out of both saved and archived messages.
    for (const MessagePtr& message : messages)
        list.push_back(messageToJson(*message, false));
    return list;
}

// Takes the messages out of a record that is about to be dropped.
MessageList takeMessages(Json& record)
{
    const auto it = record.find("messages");
    if (it == record.end())
        return {};
    // Only the value is emptied. The "messages" key stays in the record, so a later contains()
    // would still find it.
    return messagesFromSaved(std::move(*it));
}

} // namespace

Content contentFromJson(Json&& blocks)
{
    namespace f = wire::field;
    namespace s = wire::session;
    Content content;
    if (!blocks.is_array())
        return content;
    content.reserve(qsizetype(blocks.size()));
    for (Json& json : blocks) {
        if (!json.is_object())
            continue;
        const auto type = json.find(f::type);
        if (type == json.end() || !type->is_string())
            continue;
        // This reference points into `json`, so it must not be read once the last branch has moved
        // `json` away.
        const std::string& kind = type->get_ref<const std::string&>();
        ContentBlock block;
        if (kind == s::blockText) {
            block.kind = ContentBlock::Kind::Text;
            block.utf8 = JsonRead::takeString(json, f::text);
        } else if (kind == s::blockToolUse) {
            block.kind = ContentBlock::Kind::ToolUse;
            block.toolUseId = JsonRead::text(json, f::toolUseId);
            block.toolName = JsonRead::text(json, f::toolName);
            // Without an input the block keeps its null toolInput, and contentToJson() then leaves
            // the field out again, so absent stays absent through a save.
            if (const auto input = json.find(f::toolInput); input != json.end())
                block.toolInput = std::move(*input);
        } else if (kind == s::blockToolResult) {
            block.kind = ContentBlock::Kind::ToolResult;
            block.toolUseId = JsonRead::text(json, f::toolUseId);
            block.utf8 = JsonRead::takeString(json, f::text);
            block.isError = JsonRead::boolean(json, f::isError);
        } else {
            block.kind = ContentBlock::Kind::Other;
            // The whole object is kept, its type included, because contentToJson() writes it back
            // as it is.
            block.other = std::move(json);
        }
        content.append(std::move(block));
    }
    return content;
}

// The counterpart of contentFromJson(): a field added to one has to be added to the other, or it
// is lost when a session is saved and read back. Blocks are copied, since the messages they belong
// to are shared and immutable.
Json contentToJson(const Content& content)
{
    namespace f = wire::field;
    namespace s = wire::session;
    Json blocks = Json::array();
    for (const ContentBlock& block : content) {
        switch (block.kind) {
        case ContentBlock::Kind::Text:
            blocks.push_back(Json{{f::type, s::blockText}, {f::text, block.utf8}});
            break;
        case ContentBlock::Kind::ToolUse: {
            Json json{{f::type, s::blockToolUse},
                      {f::toolUseId, str(block.toolUseId)},
                      {f::toolName, str(block.toolName)}};
            if (!block.toolInput.is_null())
                json[f::toolInput] = block.toolInput;
            blocks.push_back(std::move(json));
            break;
        }
        case ContentBlock::Kind::ToolResult:
            blocks.push_back(Json{{f::type, s::blockToolResult},
                                  {f::toolUseId, str(block.toolUseId)},
                                  {f::text, block.utf8},
                                  {f::isError, block.isError}});
            break;
        case ContentBlock::Kind::Other:
            blocks.push_back(block.other);
            break;
        }
    }
    return blocks;
}

Content textContent(const QString& text)
{
    // A new block is already of kind Text, so only its bytes need setting.
    ContentBlock block;
    block.utf8 = text.toStdString();
    return {std::move(block)};
}

Json messageToJson(const Message& message, bool withStreamingMark)
{
    Json json = Json::object();
    json["role"] = str(MessageRoles::name(message.role));
    json["content"] = contentToJson(message.content);
    putOptional(json, "uuid", message.uuid);
    putOptional(json, "parentToolUseId", message.parentToolUseId);
    json["timestamp"] = message.timestamp;
    // messageFromJson() does not read this mark, so a message read back is never streaming.
    if (withStreamingMark && message.streaming)
        json["_streaming"] = true;
    return json;
}

std::optional<Message> messageFromJson(Json&& json)
{
    if (!json.is_object())
        return std::nullopt;
    // The role is settled before the content is moved, so a message rejected here has not lost its
    // content. A known role with no "content" is accepted and gives a message without blocks.
    const auto role = MessageRoles::parse(JsonRead::text(json, "role"));
    if (!role)
        return std::nullopt;
    Message message;
    message.role = *role;
    if (const auto it = json.find("content"); it != json.end())
        message.content = contentFromJson(std::move(*it));
    message.uuid = JsonRead::optionalText(json, "uuid");
    message.parentToolUseId = JsonRead::optionalText(json, "parentToolUseId");
    message.timestamp = JsonRead::integer(json, "timestamp");
    return message;
}

std::optional<Message> messageFromJson(const Json& json)
{
    // The explicit copy leaves the caller's JSON whole, and being a temporary it selects the
    // moving overload instead of calling this one again.
    return messageFromJson(Json(json));
}

// Live state such as the debug log, the permission requests and the suggestion is not written, so
// a session read back starts with those at their defaults.
Json savedSession(const Session& s)
{
    Json record = Json::object();
    record["id"] = str(s.id);
    record["cwd"] = str(s.cwd);
    record["projectPath"] = str(s.projectPath);
    putOptional(record, "gitBranch", s.gitBranch);
    // Three states are kept apart: true, false, and unknown, which is stored by leaving the key
    // out.
    if (s.isWorktree)
        record["isWorktree"] = *s.isWorktree;
    putOptional(record, "model", s.model);
    putOptional(record, "title", s.title);
    // Written only when true, since the reader takes a missing key as false.
    if (s.userRenamed)
        record["userRenamed"] = true;
    putOptional(record, "planSummary", s.planSummary);
    putOptional(record, "claudeSessionId", s.claudeSessionId);
    record["status"] = str(SessionStatuses::name(s.status));
    record["permissionMode"] = str(PermissionModes::name(s.permissionMode));
    record["result"] = s.result;
    record["createdAt"] = s.createdAt;
    record["lastInteractionActiveMs"] = s.lastInteractionActiveMs;
    return record;
}

Json savedMessages(const MessageList& messages)
{
    return messagesJson(messages);
}

// Moves the content out rather than copying it: reading thousands of messages is mostly this.
MessageList messagesFromSaved(Json&& list)
{
    MessageList messages;
    if (!list.is_array())
        return messages;
    messages.reserve(qsizetype(list.size()));
    for (Json& item : list) {
        if (auto message = messageFromJson(std::move(item)))
            messages.append(std::make_shared<const Message>(std::move(*message)));
    }
    return messages;
}

// Takes the record by value so that the messages can be moved out of it; a caller done with its
// record can move it in. Only "id" and "cwd" are required, and the other fields fall back to
// defaults.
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
    // The type is checked first because get<bool>() throws on anything but a boolean; a value of
    // another type leaves the field unset.
    if (const auto it = record.find("isWorktree"); it != record.end() && it->is_boolean())
        s.isWorktree = it->get<bool>();
    s.model = JsonRead::optionalText(record, "model");
    s.title = JsonRead::optionalText(record, "title");
    if (const auto it = record.find("userRenamed"); it != record.end() && it->is_boolean())
        s.userRenamed = it->get<bool>();
    s.planSummary = JsonRead::optionalText(record, "planSummary");
    s.claudeSessionId = JsonRead::optionalText(record, "claudeSessionId");
    // The status comes back as stored, even Running or WaitingPermission, unlike in
    // sessionFromArchive(). Only an unknown name becomes Idle.
    s.status =
        SessionStatuses::parse(JsonRead::text(record, "status")).value_or(SessionStatus::Idle);
    s.permissionMode = PermissionModes::parse(JsonRead::text(record, "permissionMode"))
                           .value_or(PermissionMode::Default);
    // The presence of the key decides, not what it holds: an empty "messages" array means loaded
    // with none, while a missing key means the messages have yet to be read.
    s.messagesLoaded = record.contains("messages");
    s.messages = takeMessages(record);
    if (const auto it = record.find("result"); it != record.end())
        s.result = *it;
    s.createdAt = JsonRead::integer(record, "createdAt");
    s.lastInteractionActiveMs = JsonRead::integer(record, "lastInteractionActiveMs");
    return s;
}

QString messageText(const MessageList& messages)
{
    QString text;
    for (const MessagePtr& message : messages) {
        for (const ContentBlock& block : message->content) {
            // Skipping empty blocks avoids doubled spaces: "Fix", "" and "it" give "Fix it". Tool
            // inputs and tool output are left out of the text.
            if (!block.isText() || block.utf8.empty())
                continue;
            if (!text.isEmpty())
                text += QLatin1Char(' ');
            text += block.text();
        }
    }
    return text;
}

QStringList toolsUsed(const MessageList& messages)
{
    QStringList tools;
    // The set only answers whether a name was seen; the list keeps the order of first use, which a
    // QSet would not. Calls to Read, Edit and Read give Read, Edit.
    QSet<QString> seen;
    for (const MessagePtr& message : messages) {
        for (const ContentBlock& block : message->content) {
            if (block.isCall() && !block.toolName.isEmpty() && !seen.contains(block.toolName)) {
                seen.insert(block.toolName);
                tools.append(block.toolName);
            }
        }
    }
    return tools;
}

// Writes the messages as they stand in `s`, so a session whose messagesLoaded is false must have
// them read first, or the record would hold an empty list. The text, tools, cost, tokens and
// duration are stored beside the messages and result they come from, so archiveCard() can take its
// totals without working them out.
Json archiveRecord(const Session& s, qint64 now)
{
    Json record = Json::object();
    record["id"] = str(s.id);
    record["cwd"] = str(s.cwd);
    putOptional(record, "model", s.model);
    putOptional(record, "title", s.title);
    record["status"] = str(SessionStatuses::name(s.status));
    record["permissionMode"] = str(PermissionModes::name(s.permissionMode));
    record["result"] = s.result;
    record["createdAt"] = s.createdAt;
    record["messages"] = messagesJson(s.messages);
    // Both times are the moment of archiving, given by the caller.
    record["completedAt"] = now;
    record["archivedAt"] = now;
    record["messageText"] = str(messageText(s.messages));
    Json tools = Json::array();
    for (const QString& tool : toolsUsed(s.messages))
        tools.push_back(str(tool));
    record["toolsUsed"] = std::move(tools);
    record["totalCost"] = JsonRead::number(s.result, "costUsd");
    // Whole numbers, written as such.
    record["totalTokens"] =
        JsonRead::integer(s.result, "inputTokens") + JsonRead::integer(s.result, "outputTokens");
    record["duration"] = JsonRead::integer(s.result, "durationMs");
    // Tells the CLI's own transcript of this conversation apart from the sessions run elsewhere.
    putOptional(record, "claudeSessionId", s.claudeSessionId);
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
    // archiveRecord() writes no "projectPath", so for its records the working directory stands in.
    s.projectPath = JsonRead::optionalText(record, "projectPath").value_or(*cwd);
    s.model = JsonRead::optionalText(record, "model");
    s.title = JsonRead::optionalText(record, "title");
    s.permissionMode = PermissionModes::parse(JsonRead::text(record, "permissionMode"))
                           .value_or(PermissionMode::Default);
    const SessionStatus status =
        SessionStatuses::parse(JsonRead::text(record, "status")).value_or(SessionStatus::Stopped);
    // An archived session has no turn to go on with, so Idle, Running and WaitingPermission all
    // become Stopped, while Completed, Errored and Stopped are kept.
    s.status = SessionStatuses::isActive(status) ? SessionStatus::Stopped : status;
    s.messagesLoaded = record.contains("messages");
    s.messages = takeMessages(record);
    if (const auto it = record.find("result"); it != record.end())
        s.result = *it;
    s.createdAt = JsonRead::integer(record, "createdAt");
    // The archive record does not carry this value, so the session starts from the clock the
    // caller passes.
    s.lastInteractionActiveMs = activeClock;
    return s;
}

QString previewText(const QString& text)
{
    // Counted in characters, so that a cut never splits one.
    const QList<uint> chars = text.toUcs4();
    // Exactly 100 characters pass uncut; 101 become the first 100 plus three dots. A character
    // outside the basic plane, such as an emoji, takes two QChars but counts once here.
    if (chars.size() <= 100)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), 100) +
           QStringLiteral("...");
}

namespace {

// Works on the JSON directly, so making a card does not build every message of the conversation
// first. A user message with no text, such as one holding only tool results, is passed over and
// the search goes on to the next.
QString previewOf(const Json& messages)
{
    if (!messages.is_array())
        return {};
    for (const Json& message : messages) {
        if (JsonRead::text(message, "role") != QLatin1String("user"))
            continue;
        const auto content = message.find("content");
        if (content == message.end() || !content->is_array())
            continue;
        for (const Json& block : *content) {
            if (JsonRead::text(block, "type") != QLatin1String("text"))
                continue;
            const QString text = JsonRead::text(block, "text");
            if (text.isEmpty())
                continue;
            return previewText(text);
        }
    }
    return {};
}

} // namespace

ArchiveCard archiveCard(const Json& record)
{
    ArchiveCard card;
    card.id = JsonRead::text(record, "id");
    // archiveRecord() writes no "source", so a record without one counts as SourceOrvan.
    card.source = JsonRead::optionalText(record, "source").value_or(QLatin1String(SourceOrvan));
    card.size = JsonRead::integer(record, "size");
    card.cwd = JsonRead::text(record, "cwd");
    card.title = JsonRead::text(record, "title");
    card.status = JsonRead::text(record, "status");
    card.completedAt = JsonRead::integer(record, "completedAt");
    card.totalCost = JsonRead::number(record, "totalCost");
    card.totalTokens = JsonRead::integer(record, "totalTokens");
    card.duration = JsonRead::integer(record, "duration");
    // Messages take precedence when the record has them. A terminal record without them brings its
    // own "preview"; any other record without messages gets an empty preview here, which
    // cardFromJson() fills in afterwards.
    if (const auto it = record.find("messages"); it != record.end())
        card.preview = previewOf(*it);
    else if (card.source == QLatin1String(SourceTerminal))
        card.preview = JsonRead::text(record, "preview");
    return card;
}

Json cardToJson(const ArchiveCard& card)
{
    Json json{{"id", str(card.id)},
              {"cwd", str(card.cwd)},
              {"title", str(card.title)},
              {"status", str(card.status)},
              {"completedAt", card.completedAt},
              {"totalCost", card.totalCost},
              {"totalTokens", card.totalTokens},
              {"duration", card.duration},
              {"preview", str(card.preview)}};
    // Other cards leave "source" out, and archiveCard() reads its absence as SourceOrvan.
    if (card.source == QLatin1String(SourceTerminal)) {
        json["source"] = SourceTerminal;
        json["size"] = card.size;
    }
    return json;
}

QString transcriptEntryId(const QString& path)
{
    // isTranscriptEntryId() tests for this same prefix, so the two literals must change together.
    // The path "/a/b" gives "terminal:/a/b".
    return QStringLiteral("terminal:") + path;
}

bool isTranscriptEntryId(const QString& id)
{
    return id.startsWith(QLatin1String("terminal:"));
}

ArchiveCard cardFromJson(const Json& json)
{
    // A stored card has the record's own fields, and its preview instead of the messages.
    ArchiveCard card = archiveCard(json);
    // archiveCard() takes a stored "preview" only for terminal records, so for the other cards it
    // has to be read here.
    card.preview = JsonRead::text(json, "preview");
    return card;
}

Json exportRecord(const Json& record)
{
    static const char* const order[] = {
        "id",        "cwd",       "model",       "title",       "status",     "permissionMode",
        "messages",  "result",    "createdAt",   "completedAt", "archivedAt", "messageText",
        "toolsUsed", "totalCost", "totalTokens", "duration"};
    Json out = Json::object();
    // Anything but an object gives an empty object. The check also guards the second loop, since
    // it.key() is valid only when iterating an object.
    if (!record.is_object())
        return out;
    for (const char* key : order) {
        const auto it = record.find(key);
        // "result" is null for a session that never finished a turn, and stays so.
        if (it != record.end() && (!it->is_null() || std::string_view(key) == "result"))
            out[key] = *it;
    }
    // Second pass, for keys not in `order`, copied even when null; the "claudeSessionId" written
    // by archiveRecord() is one. A listed key that was dropped above for being null, such as
    // "title", still counts as known and is not brought back.
    for (auto it = record.begin(); it != record.end(); ++it) {
        const bool known = std::any_of(std::begin(order), std::end(order),
                                       [&](const char* key) { return it.key() == key; });
        if (!known)
            out[it.key()] = it.value();
    }
    return out;
}

} // namespace SessionRecords
