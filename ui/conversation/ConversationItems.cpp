/*
 * Arranges a conversation's messages into the rows to display, folding runs of calls to the same
 * read-only tool into groups. derive() separates sub-agent messages from top-level ones and
 * indexes tool results by call. displayItems() groups across the messages of a top-level list, and
 * messageItems() groups within the blocks of one message. The functions keep no state between
 * calls.
 */
#include "ui/conversation/ConversationItems.h"

#include <algorithm>

namespace ConversationItems {

namespace {

bool isEmptyText(const ContentBlock& block)
{
    return block.isText() && block.text().trimmed().isEmpty();
}

QString toolNameOf(const ContentBlock& block)
{
    return block.isCall() ? block.toolName : QString();
}

// The one read-only tool every call of an assistant message names, when the message holds calls
// of that tool only and no text; empty otherwise.
QString soleReadOnlyTool(const Message& message)
{
    if (!message.isAssistant())
        return {};
    QString tool;
    for (const ContentBlock& block : message.content) {
        if (block.isCall()) {
            // The first call sets the tool and each later one must match it: Read, Read gives
            // "Read", while Read, Grep gives an empty string. Blank text does not spoil the match.
            if (!isReadOnlyTool(block.toolName) || (!tool.isEmpty() && block.toolName != tool))
                return {};
            tool = block.toolName;
        } else if (block.isText() && !isEmptyText(block)) {
            return {};
        }
    }
    return tool;
}

void appendCalls(Content& calls, const Message& message)
{
    for (const ContentBlock& block : message.content)
        if (block.isCall())
            calls.append(block);
}

} // namespace

bool isReadOnlyTool(const QString& toolName)
{
    static const QStringList tools{QStringLiteral("Read"), QStringLiteral("Glob"),
                                   QStringLiteral("Grep"), QStringLiteral("WebFetch"),
                                   QStringLiteral("WebSearch")};
    return tools.contains(toolName);
}

bool isSubAgentTool(const QString& toolName)
{
    return toolName == QLatin1String("Task") || toolName == QLatin1String("Agent");
}

// One result block disqualifies the message even if it also has text. The text test looks at the
// raw bytes, so whitespace alone counts as typed here, unlike in isEmptyText().
bool isTypedUserMessage(const Message& message)
{
    if (!message.isUser())
        return false;
    bool hasText = false;
    for (const ContentBlock& block : message.content) {
        if (block.isResult())
            return false;
        if (block.isText() && !block.utf8.empty())
            hasText = true;
    }
    return hasText;
}

Derived derive(const MessageList& messages)
{
    Derived out;
    for (const MessagePtr& message : messages) {
        if (message->parentToolUseId)
            out.subAgents[*message->parentToolUseId].append(message);
        else
            out.topLevel.append(message);
        // Runs for sub-agent messages too, so their results land in the same index as the
        // top-level ones.
        if (!message->isUser())
            continue;
        for (const ContentBlock& block : message->content) {
            if (block.isResult() && !block.toolUseId.isEmpty())
                out.results.insert(block.toolUseId, ResultPtr(message, &block));
        }
    }
    return out;
}

// Items refer to blocks by index. For Read, blank text, Read, Bash the result is a group with run
// {0, 2} and a single item at 3; the blank at 1 is swallowed.
QList<MessageItem> messageItems(const Content& content)
{
    QList<MessageItem> items;
    const int count = int(content.size());
    int i = 0;
    while (i < count) {
        const ContentBlock& block = content[i];
        const QString tool = toolNameOf(block);
        if (!isReadOnlyTool(tool)) {
            items.append({MessageItem::Single, i, {}, {}});
            ++i;
            continue;
        }
        QList<int> run{i};
        int next = i + 1;
        while (next < count) {
            if (toolNameOf(content[next]) == tool) {
                run.append(next++);
                continue;
            }
            // Looks past blank text without moving `next` yet. Only a further call of the same
            // tool makes the skip final; otherwise the blanks stay outside the run and become
            // single items of their own.
            int after = next;
            while (after < count && isEmptyText(content[after]))
                ++after;
            if (after > next && after < count && toolNameOf(content[after]) == tool) {
                run.append(after);
                next = after + 1;
                continue;
            }
            break;
        }
        if (run.size() >= 2)
            items.append({MessageItem::Group, run.first(), tool, run});
        else
            items.append({MessageItem::Single, i, {}, {}});
        i = next;
    }
    return items;
}

// A group takes the timestamp and message of its first member, which fixes its place among the
// rows.
QList<DisplayItem> displayItems(const MessageList& topLevel, const QList<DebugEntryPtr>& debug,
                                bool debugMode)
{
    QList<DisplayItem> items;
    const qsizetype count = topLevel.size();
    qsizetype i = 0;
    while (i < count) {
        const MessagePtr& first = topLevel[i];
        const QString tool = soleReadOnlyTool(*first);
        if (tool.isEmpty()) {
            items.append({DisplayItem::MessageRow, first->timestamp, first, {}, {}, {}});
            ++i;
            continue;
        }
        Content calls;
        appendCalls(calls, *first);
        qsizetype next = i + 1;
        while (next < count) {
            const Message& message = *topLevel[next];
            // Tool results come back as user messages between the calls, so these must not end the
            // run. A typed message does end it.
            if (message.isUser() && !isTypedUserMessage(message)) {
                ++next;
                continue;
            }
            if (soleReadOnlyTool(message) == tool) {
                appendCalls(calls, message);
                ++next;
                continue;
            }
            break;
        }
        // Counts calls, not messages: one message with two Read calls already forms a group. With
        // a single call no later message has joined, so showing `first` alone loses no call.
        if (calls.size() >= 2)
            items.append({DisplayItem::ToolGroup, first->timestamp, first, tool, calls, {}});
        else
            items.append({DisplayItem::MessageRow, first->timestamp, first, {}, {}, {}});
        // The user messages passed over carry only results, which the rows show.
        i = next;
    }
    if (!debugMode || debug.isEmpty())
        return items;
    for (const DebugEntryPtr& entry : debug)
        items.append({DisplayItem::Debug, qint64(entry->timestamp), {}, {}, {}, entry});
    // Debug entries were appended after the messages, so on equal timestamps the stable sort keeps
    // the message first. Without debug entries no sort takes place and the rows keep the order of
    // the list.
    std::stable_sort(items.begin(), items.end(), [](const DisplayItem& a, const DisplayItem& b) {
        return a.timestamp < b.timestamp;
    });
    return items;
}

} // namespace ConversationItems
