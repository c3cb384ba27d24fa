#pragma once

#include "common/JsonLines.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The records the store holds. Records are immutable once made and shared by pointer, so a new
// state shares every record it did not change with the state before it.

enum class SessionStatus { Idle, Running, WaitingPermission, Completed, Errored, Stopped };

// Statuses are named by their wire and file spelling ("waiting_permission") only where they cross
// into or out of the app: the sidecar's events, saved records, and what QML shows.
namespace SessionStatuses {
QString name(SessionStatus status);
std::optional<SessionStatus> parse(const QString& name);
// Idle, running or waiting for a permission: the session can still do work.
bool isActive(SessionStatus status);
// Running or waiting for a permission: a turn is under way.
bool isWorking(SessionStatus status);
} // namespace SessionStatuses

enum class MessageRole { User, Assistant, System };

namespace MessageRoles {
QString name(MessageRole role);
std::optional<MessageRole> parse(const QString& name);
} // namespace MessageRoles

// The modes a session runs in. "auto-accept" is the app's own: the sidecar is told "default" and
// the app answers the permission requests itself.
enum class PermissionMode { Default, Plan, AutoAccept };

namespace PermissionModes {
QString name(PermissionMode mode);
std::optional<PermissionMode> parse(const QString& name);
} // namespace PermissionModes

// One block of a message's content, read once where it enters the store (a sidecar event or a
// saved record), so nothing past the store reads content as JSON.
struct ContentBlock {
    enum class Kind { Text, ToolUse, ToolResult, Other };
    Kind kind = Kind::Text;
    // A text block's text or a tool result's output, as UTF-8: tool output is most of a long
    // session's memory, and it moves out of the parsed line without a copy.
    std::string utf8;
    QString toolUseId;    // a call, and the result answering it
    QString toolName;     // a call
    Json toolInput;       // a call's input, shaped by its tool; null when none came
    bool isError = false; // a result
    // A block of a kind the app does not show, kept as it came so that saving loses nothing.
    Json other;

    QString text() const { return QString::fromStdString(utf8); }
    bool isText() const { return kind == Kind::Text; }
    bool isCall() const { return kind == Kind::ToolUse; }
    bool isResult() const { return kind == Kind::ToolResult; }
    bool operator==(const ContentBlock&) const = default;
};
using Content = QList<ContentBlock>;
// A result block kept alive by the message holding it.
using ResultPtr = std::shared_ptr<const ContentBlock>;

struct Message {
    MessageRole role = MessageRole::User;
    Content content; // in order
    std::optional<QString> uuid;
    std::optional<QString> parentToolUseId;
    qint64 timestamp = 0;
    bool streaming = false; // `_streaming`: a placeholder still being filled; never saved

    bool isUser() const { return role == MessageRole::User; }
    bool isAssistant() const { return role == MessageRole::Assistant; }
    // True when a block calls `toolName`.
    bool callsTool(QStringView toolName) const;
};
using MessagePtr = std::shared_ptr<const Message>;
using MessageList = QList<MessagePtr>;

// How views of a message list redo only what a change touched: while a reply streams, only the
// newest record is replaced and every view can keep what it made of the rest.
namespace MessageLists {
// How many messages, from the first, the two lists share (the same record, not an equal one).
qsizetype sharedHead(const MessageList& a, const MessageList& b);
// True when `test` passes a message past `head` of either list: one that was dropped or added.
template <typename Test>
bool anyChanged(const MessageList& before, const MessageList& after, qsizetype head, Test test)
{
    for (const MessageList* list : {&before, &after})
        for (qsizetype i = head; i < list->size(); ++i)
            if (test(*list->at(i)))
                return true;
    return false;
}
} // namespace MessageLists

struct PermissionRequest {
    QString requestId;
    QString toolName;
    Json toolInput = Json::object();
};

// A line of traffic between the sidecar and the CLI.
struct DebugEntry {
    enum Direction { Sent, Received }; // written to the CLI, or read from it
    Direction direction = Received;
    double timestamp = 0;
    Json data;
};
using DebugEntryPtr = std::shared_ptr<const DebugEntry>;

// A session's debug entries: one per line of traffic, so a long session gathers hundreds of
// thousands. States share one append-only store and each sees only the entries it had, so
// adding one costs the same however many came before (a copied list would cost them all).
class DebugLog {
public:
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const DebugEntryPtr& at(qsizetype i) const { return (*m_entries)[size_t(i)]; }
    void append(DebugEntryPtr entry);
    void clear() { *this = DebugLog(); }
    QList<DebugEntryPtr> toList() const;
    // The store the entries live in: unchanged logs keep it.
    const void* constData() const { return m_entries.get(); }

    class const_iterator {
    public:
        const DebugEntryPtr& operator*() const { return m_log->at(m_index); }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return m_index != other.m_index; }

    private:
        friend class DebugLog;
        const_iterator(const DebugLog* log, qsizetype index)
            : m_log(log)
            , m_index(index)
        {
        }
        const DebugLog* m_log;
        qsizetype m_index;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }

private:
    std::shared_ptr<std::vector<DebugEntryPtr>> m_entries;
    qsizetype m_size = 0;
};

// The CLI retrying a failed API call, as last reported; gone with the session's next event.
struct ApiRetry {
    int attempt = 0;
    int maxRetries = 0;
    qint64 delayMs = 0;
    QString error;
    bool operator==(const ApiRetry&) const = default;
};

struct Session {
    QString id;
    QString cwd;
    QString projectPath;
    std::optional<QString> gitBranch;
    std::optional<bool> isWorktree;
    std::optional<QString> model;
    std::optional<QString> title;
    bool userRenamed = false;
    SessionStatus status = SessionStatus::Idle;
    PermissionMode permissionMode = PermissionMode::Default;
    MessageList messages;
    // False for a restored session whose messages are still only in the database: they are read
    // when first needed (shown, sent to, archived), and until then a save writes the rest only.
    bool messagesLoaded = true;
    DebugLog debugMessages;
    QList<PermissionRequest> permissionRequests;
    Json result; // usage result as the sidecar reported it; null when none
    qint64 createdAt = 0;
    std::optional<qint64> thinkingStartedAt;
    std::optional<QString> sidecarSessionId;
    // Claude's own conversation id: what a new sidecar session resumes after a restart.
    std::optional<QString> claudeSessionId;
    qint64 lastInteractionActiveMs = 0;
    std::optional<QString> suggestion;
    std::optional<QString> planSummary;
    std::optional<ApiRetry> apiRetry; // never saved
    // Why the user's last command on the session failed (a send, Stop, a mode); never saved.
    std::optional<QString> actionError;

    // A session the `claude` CLI recorded, shown read-only from its transcript: the file, and
    // whether all of it (and its sub-agents) has been read. Never saved.
    std::optional<QString> transcriptPath;
    bool transcriptComplete = false;

    // Holding messages, or not read yet: a restored session's view is never taken for an empty
    // one while its messages are on their way.
    bool mayHaveMessages() const { return !messagesLoaded || !messages.isEmpty(); }

    // Running, waiting for permission, holding queued requests or a suggestion: the user is
    // still busy with it, so it is never archived automatically.
    bool isBusy() const;
};
using SessionPtr = std::shared_ptr<const Session>;

// Conversions between records and the JSON kept in the database.
namespace SessionRecords {

Json messageToJson(const Message& message, bool withStreamingMark);
// Nothing when `json` is not a message of a known role. The content moves out of `json`.
std::optional<Message> messageFromJson(Json&& json);
std::optional<Message> messageFromJson(const Json& json);

// Content blocks read from their JSON list (moved out of it); blocks that are not objects with a
// string "type" are dropped.
Content contentFromJson(Json&& blocks);
Json contentToJson(const Content& content);
// A content list holding one text block.
Content textContent(const QString& text);

// The saved copy of a live session, what survives a restart, in two parts kept apart so that a
// start reads no conversation: the record without its messages, and the messages without their
// streaming marks.
Json savedSession(const Session& session);
Json savedMessages(const MessageList& messages);
// A saved record read back as it was stored; nothing when it is not a session record. A record
// holding its "messages" (as older files did) gives them too; one without gives none, unloaded.
std::optional<Session> sessionFromSaved(Json record);
// Saved messages read back (moved out of `list`); entries that are not messages are dropped.
MessageList messagesFromSaved(Json&& list);

// The archive record of `session` (whose status is already the archive status).
Json archiveRecord(const Session& session, qint64 now);
// The words the archive search looks in.
QString messageText(const MessageList& messages);
QStringList toolsUsed(const MessageList& messages);

// A read-only session built from an archive record.
std::optional<Session> sessionFromArchive(Json record, qint64 activeClock);

// What the archive browser's card shows of a record, and nothing more: a search keeps these, not
// conversations.
struct ArchiveCard {
    QString id;
    // "orvan" for a session run here, "terminal" for one the `claude` CLI recorded elsewhere.
    QString source;
    qint64 size = 0; // a terminal session's transcript, in bytes
    QString cwd;
    QString title; // empty when the session had none
    QString status;
    qint64 completedAt = 0;
    double totalCost = 0;
    qint64 totalTokens = 0;
    qint64 duration = 0; // ms
    // The first text of the first user message that has one, cut at 100 characters with "...".
    QString preview;

    bool operator==(const ArchiveCard&) const = default;
};
ArchiveCard archiveCard(const Json& record);
// A card's preview of `text`: cut at 100 characters, with "...".
QString previewText(const QString& text);

inline constexpr char SourceOrvan[] = "orvan";
inline constexpr char SourceTerminal[] = "terminal";

// A session the `claude` CLI recorded, as the archive keeps it for its search: the record its
// card is made from (source "terminal", the transcript's path and size, claudeSessionId, the
// first prompt as preview), the words of its messages, and the file's stamp, so that an
// unchanged file is not read again.
struct TranscriptEntry {
    Json record;
    std::string text;
    QString path;
    qint64 size = 0;
    qint64 modifiedAt = 0;
};
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedAt = 0;
    bool operator==(const FileStamp&) const = default;
};
// The id a transcript's entry has in the archive.
QString transcriptEntryId(const QString& path);
bool isTranscriptEntryId(const QString& id);
// The card as stored beside its record, and read back.
Json cardToJson(const ArchiveCard& card);
ArchiveCard cardFromJson(const Json& json);
// An archive record as exported: its fields in the archive's order, those without a value left
// out; fields it does not know come last, as they were.
Json exportRecord(const Json& record);

} // namespace SessionRecords
