#pragma once

#include "ui/state/Records.h"

#include <QHash>
#include <QList>
#include <QString>

// What the conversation shows where, worked out from a session's messages on every change:
// which result answers which call, which messages belong to which sub-agent, and how runs of
// read-only calls fold into one group.
namespace ConversationItems {

// "Read", "Glob", "Grep", "WebFetch", "WebSearch": calls that may be folded together.
bool isReadOnlyTool(const QString& toolName);
// The sub-agent call: "Task", or "Agent" as the current CLI names it.
bool isSubAgentTool(const QString& toolName);
// A user message with some non-empty text and no tool result: one the user typed.
bool isTypedUserMessage(const Message& message);

struct Derived {
    QHash<QString, ResultPtr> results;     // toolUseId -> the result block answering it
    QHash<QString, MessageList> subAgents; // parentToolUseId -> its messages, in order
    MessageList topLevel;                  // messages without parentToolUseId
};
Derived derive(const MessageList& messages);

// One item of an assistant message: a single block, or a run of two or more calls of one
// read-only tool (the empty text blocks passed over are not shown).
struct MessageItem {
    enum Kind { Single, Group };
    Kind kind = Single;
    int index = 0;      // Single: the block's index in the content
    QString toolName;   // Group: the tool
    QList<int> indices; // Group: the calls' indices, in order
    bool operator==(const MessageItem&) const = default;
};
QList<MessageItem> messageItems(const Content& content);

// One row of the conversation.
struct DisplayItem {
    enum Kind { MessageRow, ToolGroup, Debug };
    Kind kind = MessageRow;
    qint64 timestamp = 0; // ms since the epoch (debug entries: their own, rounded down)
    MessagePtr message;   // MessageRow; ToolGroup: the first message of the run
    QString toolName;     // ToolGroup
    Content calls;        // ToolGroup: the calls, in order
    DebugEntryPtr debug;  // Debug
};
// The rows for the top-level messages; with `debugMode`, the debug entries too, everything then
// ordered by time (stable, messages and groups ahead of debug entries at equal times).
QList<DisplayItem> displayItems(const MessageList& topLevel, const QList<DebugEntryPtr>& debug,
                                bool debugMode);

} // namespace ConversationItems
