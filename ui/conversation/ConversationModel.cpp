/*
 * Turns a session's messages and debug entries into list rows and, when a new snapshot of the
 * session arrives, changes as few of those rows as it can. `setSession` compares the snapshot with
 * what it kept from the last one, then either resets, appends debug rows, leaves the rows alone,
 * or makes rows again from some point and lets `applyRows` work out the difference. Assistant rows
 * carry a nested `MessageItemsModel`, made when a view first reads it and handed from old row to
 * new by key. Both models read the shared `m_context`, so it must be filled in before any row or
 * nested item is built. Roles worked out on reading, such as the group view, get their change
 * signals from the code that notices their inputs change.
 */
#include "ui/conversation/ConversationModel.h"

#include "ui/conversation/ConversationText.h"
#include "ui/conversation/ToolViews.h"

#include <algorithm>
#include <utility>

using namespace ConversationItems;

namespace {

// `key('m', 4)` gives "m4". The letter keeps rows of different kinds apart when they stand at the
// same index.
QString key(QChar letter, qsizetype index)
{
    return letter + QString::number(index);
}

// Debug rows have no message, so null must be accepted here and counts as not typed.
bool messageTyped(const MessagePtr& message)
{
    return message && isTypedUserMessage(*message);
}

// The texts of a message row; a user's empty ones are left out.
QStringList messageTexts(const DisplayItem& item)
{
    QStringList texts;
    // Debug rows would have a null message to dereference below, and tool groups show their calls
    // through `GroupRole` instead.
    if (item.kind != DisplayItem::MessageRow)
        return texts;
    const bool user = item.message->isUser();
    for (const ContentBlock& block : item.message->content) {
        if (block.isText() && (!user || !block.utf8.empty()))
            texts << block.text();
    }
    return texts;
}

// The kind is tested first because a debug row has no message to ask.
bool hasItems(const DisplayItem& item)
{
    return item.kind == DisplayItem::MessageRow && item.message->isAssistant();
}

} // namespace

// ---- OpenFlags ----

void OpenFlags::setOpen(const QString& key, bool open)
{
    // An empty key is refused, so rows without a key cannot all open together. An unchanged flag
    // sends no signal, which spares every binding on `revision` a new evaluation.
    if (key.isEmpty() || open == m_open.contains(key))
        return;
    if (open)
        m_open.insert(key);
    else
        m_open.remove(key);
    // Raised before the signal, as bindings read the new number while `changed` is being
    // delivered.
    ++m_revision;
    Q_EMIT changed();
}

void OpenFlags::clear()
{
    if (m_open.isEmpty())
        return;
    m_open.clear();
    ++m_revision;
    Q_EMIT changed();
}

// ---- MessageItemsModel ----

MessageItemsModel::MessageItemsModel(QObject* parent)
    : RowDiffModel(parent)
{
}

// Keys come from a block's index in the content, so blocks streamed in at the end leave the keys
// of earlier ones alone. Blocks that are neither text nor a call make no row.
QList<MessageItemsModel::Row> MessageItemsModel::buildRows(const Message& message,
                                                           const ConversationContext& context) const
{
    QList<Row> rows;
    const Content& content = message.content;
    const QList<MessageItem> items = messageItems(content);

    // The cursor follows the last text that is shown; in a streaming message every text block
    // counts, even an empty one.
    int cursorAt = -1;
    // With text at 0 and a call at 1, the cursor stays at 0 until another text block arrives. A
    // message that is not streaming keeps -1, which equals no index, so no row has a cursor.
    if (message.streaming) {
        for (const MessageItem& item : items)
            if (item.kind == MessageItem::Single && content[item.index].isText())
                cursorAt = item.index;
    }

    const auto& results = context.derived->results;

    for (const MessageItem& item : items) {
        if (item.kind == MessageItem::Group) {
            Content calls;
            for (int i : item.indices)
                calls.append(content[i]);
            rows.append({QStringLiteral("group"),
                         key('g', item.index),
                         {},
                         false,
                         ToolViews::groupView(item.toolName, calls, results, context.working)});
            continue;
        }
        const ContentBlock& block = content[item.index];
        const QString blockKey = key('b', item.index);
        if (block.isText()) {
            const QString text = block.text();
            // Blank text keeps its row while streaming, since that row may carry the cursor; once
            // the message is finished the row goes.
            if (text.trimmed().isEmpty() && !message.streaming)
                continue;
            rows.append({QStringLiteral("markdown"), blockKey, text, item.index == cursorAt, {}});
            continue;
        }
        if (!block.isCall())
            continue;
        const QString& tool = block.toolName;
        // Null while the call is unanswered; the branches below must allow for that.
        const ResultPtr result = ToolViews::resultFor(block, results);
        if (tool == QLatin1String("EnterPlanMode")) {
            rows.append({QStringLiteral("planMarker"), blockKey, {}, false, {}});
        } else if (tool == QLatin1String("ExitPlanMode") && !(result && result->isError)) {
            // An unanswered plan call gets the card as well; one answered with an error falls
            // through to the plain tool call row. The card's text comes from the context, not the
            // block, which is why `update` records the plan among its inputs.
            rows.append({QStringLiteral("planCard"),
                         blockKey,
                         {},
                         false,
                         ToolViews::PlanCard{context.planText, context.planSummary, context.working,
                                             ConversationText::planPendingText(context.working)}});
        } else if (isSubAgentTool(tool) && !block.toolUseId.isEmpty()) {
            // The card finds its messages by the call's id. A sub-agent call with an empty id
            // therefore ends up below as a plain tool call.
            rows.append({QStringLiteral("subAgent"),
                         blockKey,
                         {},
                         false,
                         ToolViews::cardView(block, *context.derived, context.agentLists,
                                             context.working)});
        } else {
            rows.append({QStringLiteral("toolCall"),
                         blockKey,
                         {},
                         false,
                         ToolViews::callView(block, result.get(), context.working)});
        }
    }
    return rows;
}

// Gathers everything the rows would read into `Inputs` and builds rows just when that differs from
// last time. Anything new that `buildRows` reads from the context must be recorded here too, or
// its changes will not show. The message and both pointers in the context must not be null.
void MessageItemsModel::update(const MessagePtr& message, const ConversationContext& context)
{
    // Fields left at their defaults mean "not read": `working` stays true and the plan texts
    // empty, so a change of either does not rebuild a message that shows neither.
    Inputs inputs{message, {}, {}, {}, 0};
    bool readsPlan = false;
    bool readsWorking = false;
    for (const ContentBlock& block : message->content) {
        if (!block.isCall())
            continue;
        // A null holder is recorded too. When the result arrives, null turns into a message, the
        // lists differ and the rows are built again.
        MessagePtr holder = context.resultHolders->value(block.toolUseId);
        // A call without a result is drawn as running or not according to the session, so it
        // depends on `working`.
        readsWorking |= !holder;
        inputs.dependencies.append(std::move(holder));
        if (block.toolName == QLatin1String("ExitPlanMode"))
            readsPlan = true;
        // Cards read their children, which change without this message changing.
        if (isSubAgentTool(block.toolName)) {
            inputs.generation = context.generation;
            readsWorking = true;
        }
    }
    if (readsPlan) {
        inputs.planText = context.planText;
        inputs.planSummary = context.planSummary;
    }
    if (readsPlan || readsWorking)
        inputs.working = context.working;
    // Set before the early return and wider than its name: it also covers rows that depend on
    // `working`. `ConversationModel::refreshPlanReaders` picks the items to refresh by it.
    m_readsPlan = readsPlan || readsWorking;
    // Messages are compared as pointers, so a changed message has to come as a new object to be
    // noticed. The first update gets past this because `m_inputs.message` starts null.
    if (inputs == m_inputs)
        return;
    m_inputs = std::move(inputs);

    // Kind is part of a row's identity because `changedRoles` does not report it. A plan card
    // whose result turns out to be an error, for example, is replaced by a "toolCall" row under
    // the same key.
    applyRows(
        m_rows, buildRows(*message, context),
        [](const Row& row) { return std::pair(row.kind, row.key); },
        &MessageItemsModel::changedRoles);
}

// Kind and key are equal for any two rows compared here, and the open flag lives outside the row,
// with `setOpen` sending its own signal.
QList<int> MessageItemsModel::changedRoles(const Row& a, const Row& b)
{
    QList<int> roles;
    if (a.text != b.text)
        roles << TextRole;
    if (a.cursor != b.cursor)
        roles << CursorRole;
    if (a.view != b.view)
        roles << ViewRole;
    return roles;
}

void MessageItemsModel::refresh(const ConversationContext& context)
{
    // Before the first `update` there is no message to show again.
    if (m_inputs.message)
        update(m_inputs.message, context);
}

int MessageItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MessageItemsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case KindRole:
        return row.kind;
    case KeyRole:
        return row.key;
    case TextRole:
        return row.text;
    case CursorRole:
        return row.cursor;
    case ViewRole:
        return ToolViews::toVariant(row.view);
    case OpenRole:
        return m_open.contains(row.key);
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageItemsModel::roleNames() const
{
    return {{KindRole, "kind"},     {KeyRole, "itemKey"}, {TextRole, "text"},
            {CursorRole, "cursor"}, {ViewRole, "view"},   {OpenRole, "open"}};
}

// The flag is held by key and not in the row, so it survives the rows being built again.
void MessageItemsModel::setOpen(const QString& key, bool open)
{
    if (open == m_open.contains(key))
        return;
    if (open)
        m_open.insert(key);
    else
        m_open.remove(key);
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].key == key)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {OpenRole});
}

// ---- ConversationModel ----

ConversationModel::ConversationModel(QObject* parent)
    : RowDiffModel(parent)
{
}

// The nested items are children of `m_itemsParent` and are deleted with it; the pointers in the
// rows own nothing.
ConversationModel::~ConversationModel() = default;

// Leaves `start` at -1; `rowsFrom` sets it for rows with a message, so debug rows keep -1.
ConversationModel::Row ConversationModel::makeRow(const DisplayItem& item, qsizetype topLevelIndex,
                                                  qsizetype debugIndex)
{
    Row row;
    row.item = item;
    switch (item.kind) {
    case DisplayItem::MessageRow:
        row.key = key('m', topLevelIndex);
        break;
    case DisplayItem::ToolGroup:
        row.key = key('g', topLevelIndex);
        break;
    case DisplayItem::Debug:
        row.key = key('d', debugIndex);
        break;
    }
    return row;
}

QList<int> ConversationModel::changedRoles(const Row& a, const Row& b)
{
    const DisplayItem& was = a.item;
    const DisplayItem& is = b.item;
    QList<int> roles;
    if (was.kind != is.kind) // not under one key, but then every role may differ
        return {KindRole,  RoleRole,      TypedRole,      TextsRole,     ItemsRole,
                GroupRole, DebugSendRole, DebugLabelRole, DebugTimeRole, DebugJsonRole};
    // The same pointer means the same content, which saves comparing texts for messages that did
    // not change.
    if (was.message != is.message) {
        if (!was.message || !is.message || was.message->role != is.message->role)
            roles << RoleRole;
        if (messageTyped(was.message) != messageTyped(is.message))
            roles << TypedRole;
        if (messageTexts(was) != messageTexts(is))
            roles << TextsRole;
    }
    // `giveItems` passes the same nested model on, so a streaming message normally leaves this
    // pointer equal and its changes reach the view through the nested model's own signals.
    if (a.items != b.items)
        roles << ItemsRole;
    // The group view is worked out on reading and not stored, so its inputs are compared instead.
    // A changed holder shows that a result arrived for one of the calls.
    if (is.kind == DisplayItem::ToolGroup && (was.message != is.message || a.holders != b.holders ||
                                              was.toolName != is.toolName || was.calls != is.calls))
        roles << GroupRole;
    if (was.debug != is.debug) {
        // An empty entry stands in for a missing one, so the comparisons below need no null cases.
        const DebugEntry none;
        const DebugEntry& from = was.debug ? *was.debug : none;
        const DebugEntry& to = is.debug ? *is.debug : none;
        if (from.direction != to.direction)
            roles << DebugSendRole;
        if (from.data != to.data)
            roles << DebugLabelRole << DebugJsonRole;
        if (qint64(from.timestamp) != qint64(to.timestamp))
            roles << DebugTimeRole;
    }
    return roles;
}

void ConversationModel::setSession(const SessionPtr& session, bool debugMode, const StatePtr& state,
                                   const QString& planText)
{
    const QString id = session ? session->id : QString();
    // A session without rows counts as a new one, so its first rows arrive by a reset.
    const bool sameSession = id == m_sessionId && !m_rows.isEmpty();
    const MessageList messages = session ? session->messages : MessageList();
    const DebugLog debugLog = session ? session->debugMessages : DebugLog();
    // Debug entries are rows only in debug mode.
    auto debugRows = [&] {
        // Called just where rows are built, so the early returns below do not turn the whole log
        // into a list.
        return debugMode ? debugLog.toList() : QList<DebugEntryPtr>();
    };
    const QString planSummary = session ? session->planSummary.value_or(QString()) : QString();

    // Compares the storage and the size, not each message. `m_messages` keeps the earlier list,
    // and equal lists in different storage merely cost some extra work.
    const bool messagesChanged = messages.constData() != m_messages.constData() ||
                                 messages.size() != m_messages.size() || !sameSession;
    // `m_agents` shares its data with the state it came from, so this test is cheap, but it works
    // only while `m_agents` is not modified. Without a state the agents count as changed each
    // time.
    const bool agentsChanged =
        !state || !state->extensions.agents.byFolder.isSharedWith(m_agents) ||
        state->extensions.agents.folders != m_agentDirectories || !sameSession;
    const bool working = session && SessionStatuses::isWorking(session->status);
    // Must be worked out before the next line overwrites the old value; the same goes for
    // `planChanged` and the plan texts further down.
    const bool workingChanged = working != m_context.working;
    m_context.working = working;
    // The rows of read-only calls across messages draw their marks from it too.
    struct GroupsRedraw {
        ConversationModel* model;
        bool on;
        // Runs on whichever path `setSession` returns, after the rows have been replaced, so the
        // signals name rows as they finally stand. A reset needs none, as it redraws everything.
        ~GroupsRedraw()
        {
            if (on)
                model->redrawGroupRows();
        }
    } redraw{this, workingChanged && sameSession};
    const bool planChanged =
        planText != m_context.planText || planSummary != m_context.planSummary || workingChanged;
    // Without debug entries among them, the rows of the messages before the first changed one
    // stay as they are, as long as no result or sub-agent message came or went.
    const bool messagesOnly = sameSession && !debugMode && !m_debugMode;
    const qsizetype head = messagesOnly ? MessageLists::sharedHead(m_messages, messages) : 0;
    const bool tailOnly =
        messagesOnly && !agentsChanged &&
        !MessageLists::anyChanged(m_messages, messages, head, [](const Message& message) {
            // A sub-agent's message alters the card of an earlier call, so the rows before `head`
            // could not be kept.
            if (message.parentToolUseId)
                return true;
            // A result changes how the call it answers is drawn, and that call may lie before
            // `head`.
            return std::any_of(message.content.cbegin(), message.content.cend(),
                               [](const ContentBlock& block) { return block.isResult(); });
        });

    qsizetype fromRow = 0;
    if (tailOnly) {
        // Only top-level messages without results changed, all of them past `head`.
        const qsizetype keptTopLevel = m_derived.topLevel.size() - (m_messages.size() - head);
        // With 10 old messages, 8 of them top-level, and `head` at 9, one top-level message
        // changed: 8 - (10 - 9) keeps 7. The subtraction holds because every old message past
        // `head` is known to be top-level.
        m_derived.topLevel.resize(keptTopLevel);
        for (qsizetype i = head; i < messages.size(); ++i)
            m_derived.topLevel.append(messages[i]);
        m_messages = messages;
        // The row holding the last kept message may grow into the new ones or stop short.
        fromRow = m_rows.size();
        // With rows starting at 0, 3 and 6 and 7 messages kept, no row is dropped here and
        // `fromRow` is 3. The step below takes it to 2, so the row starting at message 6 is made
        // again.
        while (fromRow > 0 && m_rows[fromRow - 1].start >= keptTopLevel)
            --fromRow;
        if (fromRow > 0 && keptTopLevel > 0 && messagesChanged)
            --fromRow;
        // Equal to the row count, `fromRow` means that no row has to be made again.
        if (!messagesChanged)
            fromRow = m_rows.size();
    } else if (messagesChanged || agentsChanged) {
        m_messages = messages;
        m_derived = derive(messages);
        m_resultHolders.clear();
        // If two messages answer the same call, the later one replaces the earlier as its holder.
        for (const MessagePtr& message : messages) {
            if (!message->isUser())
                continue;
            for (const ContentBlock& block : message->content)
                if (block.isResult())
                    m_resultHolders.insert(block.toolUseId, message);
        }
        // Makes every message with a sub-agent card differ in its inputs. The tail path leaves the
        // number alone, since there neither the cards' messages nor the agent lists changed.
        ++m_context.generation;
    }
    // Everything in the context is set before rows are made, because `giveItems`, and any view
    // reading `ItemsRole`, updates nested items from it.
    m_context.derived = &m_derived;
    m_context.resultHolders = &m_resultHolders;
    m_context.planText = planText;
    m_context.planSummary = planSummary;
    if (agentsChanged) {
        m_agents = state ? state->extensions.agents.byFolder : QHash<QString, QList<Json>>();
        m_agentDirectories = state ? state->extensions.agents.folders : QStringList();
        m_context.agentLists = state ? ToolViews::agentLists(*state) : QList<QList<Json>>();
    }
    m_context.state = state;
    const bool wasDebugMode = m_debugMode;
    m_debugMode = debugMode;
    // Keeps the log of the previous call for the comparison below while the new one is stored.
    const DebugLog shownLog = std::exchange(m_debugLog, debugLog);

    if (!sameSession) {
        beginResetModel();
        m_sessionId = id;
        // Keys are places such as "m0", so flags left over from the old session would open
        // unrelated rows of the new one.
        m_open.clear();
        m_nestedOpen.clear();
        // The new rows start without items. The old ones are deleted later, as views may hold them
        // until the reset has been handled.
        for (const Row& row : std::as_const(m_rows))
            if (row.items)
                row.items->deleteLater();
        m_rows = rowsFrom(0, debugRows(), debugMode);
        endResetModel();
        return;
    }

    // In debug mode a line of traffic is one more entry in the same log; when it is not older
    // than the last row it simply joins the end.
    if (debugMode && wasDebugMode && !messagesChanged && !agentsChanged &&
        debugLog.constData() == shownLog.constData() && debugLog.size() >= shownLog.size()) {
        // After a last row at 1000, entries at 1000 and 1005 may join the end, while one at 999
        // leads to the full rebuild. Equal times are fine because debug entries go after messages
        // of the same time.
        qint64 last = m_rows.isEmpty() ? 0 : m_rows.last().item.timestamp;
        bool inOrder = true;
        for (qsizetype i = shownLog.size(); i < debugLog.size() && inOrder; ++i) {
            const qint64 at = qint64(debugLog.at(i)->timestamp);
            inOrder = at >= last;
            last = at;
        }
        if (inOrder) {
            if (debugLog.size() > shownLog.size()) {
                // The last row is inclusive: with 5 rows and a log growing from 3 to 5 entries,
                // rows 5 to 6 are inserted.
                beginInsertRows({}, int(m_rows.size()),
                                int(m_rows.size() + debugLog.size() - shownLog.size() - 1));
                for (qsizetype i = shownLog.size(); i < debugLog.size(); ++i) {
                    const DebugEntryPtr& entry = debugLog.at(i);
                    // Uses the entry's index in the whole log, as `rowsFrom` does, so a later
                    // rebuild finds the same key.
                    m_rows.append(makeRow(
                        {DisplayItem::Debug, qint64(entry->timestamp), {}, {}, {}, entry}, 0, i));
                }
                endInsertRows();
            }
            if (planChanged)
                refreshPlanReaders(m_rows.size());
            return;
        }
    }

    // Debug entries change the rows without the messages changing.
    if (tailOnly && fromRow == m_rows.size() && !wasDebugMode && !debugMode) {
        if (planChanged)
            refreshPlanReaders(fromRow);
        return;
    }
    // The first message of the first row made again; none kept, all made again.
    const qsizetype start = fromRow == 0              ? 0
                            : fromRow < m_rows.size() ? m_rows[fromRow].start
                                                      : m_derived.topLevel.size();
    QList<Row> next = rowsFrom(start, debugRows(), debugMode);
    // Has to come before `applyRows`: it takes the items from the old `m_rows`, and `changedRoles`
    // then compares the pointers it handed over.
    giveItems(next, fromRow);
    applyRows(
        m_rows, std::move(next), [](const Row& row) -> const QString& { return row.key; },
        &ConversationModel::changedRoles, fromRow);
    // Has to follow `applyRows`, as it goes by the rows now in place.
    dropUnheldItems();
    // Rows from `fromRow` on were already updated by `giveItems`; just the kept ones before it
    // remain.
    if (planChanged || !tailOnly)
        refreshPlanReaders(fromRow);
}

QList<ConversationModel::Row> ConversationModel::rowsFrom(qsizetype start,
                                                          const QList<DebugEntryPtr>& debug,
                                                          bool debugMode) const
{
    // Rows are keyed by their place among the top-level messages or the debug entries.
    const MessageList topLevel = start > 0 ? m_derived.topLevel.mid(start) : m_derived.topLevel;
    // `displayItems` mixes the entries in among the messages, so their places in the log are
    // looked up by address.
    QHash<const DebugEntry*, qsizetype> debugIndex;
    if (debugMode)
        for (qsizetype i = 0; i < debug.size(); ++i)
            debugIndex.insert(debug[i].get(), i);
    QList<Row> rows;
    qsizetype at = 0; // items come in message order: each one's first message is further on
    for (const DisplayItem& item : displayItems(topLevel, debug, debugMode)) {
        qsizetype index = 0;
        if (item.message) {
            // Moves forward only, so finding all the indices takes one pass over the messages.
            // With `start` 6, a group beginning at the second message of `topLevel` gets index 7
            // and the key "g7".
            while (at < topLevel.size() && topLevel[at] != item.message)
                ++at;
            index = start + at;
        }
        Row row = makeRow(item, index, item.debug ? debugIndex.value(item.debug.get()) : 0);
        if (item.message)
            row.start = index;
        // One holder for each call, in order and null while unanswered, so that `changedRoles` can
        // see a result arrive.
        if (item.kind == DisplayItem::ToolGroup)
            for (const ContentBlock& call : item.calls)
                row.holders.append(m_resultHolders.value(call.toolUseId));
        rows.append(std::move(row));
    }
    return rows;
}

void ConversationModel::giveItems(QList<Row>& next, qsizetype fromRow)
{
    QHash<QString, MessageItemsModel*> old;
    for (qsizetype i = fromRow; i < m_rows.size(); ++i)
        if (m_rows[i].items)
            old.insert(m_rows[i].key, m_rows[i].items);
    for (Row& row : next) {
        if (!hasItems(row.item))
            continue;
        // `take` removes the entry, so no two rows share one model. Where the old row had no items
        // this gives null, and `data` makes them once a view asks.
        row.items = old.take(row.key);
        if (row.items)
            row.items->update(row.item.message, m_context);
    }
}

void ConversationModel::dropUnheldItems()
{
    // Must be built from the new rows. `deleteLater` also leaves the list of children as it is
    // while the loop below goes through it.
    QSet<const QObject*> held;
    for (const Row& row : std::as_const(m_rows))
        if (row.items)
            held.insert(row.items);
    // Later, as a view may still hold them until the signals just sent reach it.
    for (QObject* items : m_itemsParent.children())
        if (!held.contains(items))
            items->deleteLater();
}

// Rows whose items were not made yet are passed over, since `data` will make them from the current
// context. `refresh` itself does nothing where the inputs turn out equal.
void ConversationModel::refreshPlanReaders(qsizetype upToRow)
{
    // The rows before it show the same messages, whose items change only with the plan, the
    // session's work or the cards' derivation.
    for (qsizetype i = 0; i < upToRow; ++i)
        if (m_rows[i].items && m_rows[i].items->readsPlan())
            m_rows[i].items->refresh(m_context);
}

// Whether the session is working is not part of a row, so `changedRoles` cannot notice it, yet
// `groupView` reads it.
void ConversationModel::redrawGroupRows()
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].item.kind == DisplayItem::ToolGroup)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {GroupRole});
}

int ConversationModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConversationModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    const DisplayItem& item = row.item;
    switch (role) {
    case KindRole:
        switch (item.kind) {
        case DisplayItem::MessageRow:
            return QStringLiteral("message");
        case DisplayItem::ToolGroup:
            return QStringLiteral("tool_group");
        case DisplayItem::Debug:
            return QStringLiteral("debug");
        }
        return {};
    case KeyRole:
        return row.key;
    case RoleRole:
        return item.message ? MessageRoles::name(item.message->role) : QString();
    case TypedRole:
        return messageTyped(item.message);
    case TextsRole:
        return messageTexts(item);
    case ItemsRole:
        if (!hasItems(item))
            return {};
        // Made from a const method, hence the mutable pointer and the separate parent. The model
        // is filled before it is returned, so the view gets its rows at once.
        if (!row.items) {
            row.items = new MessageItemsModel(&m_itemsParent);
            row.items->update(item.message, m_context);
        }
        return QVariant::fromValue<QObject*>(row.items);
    case GroupRole:
        if (item.kind != DisplayItem::ToolGroup)
            return {};
        // Worked out afresh on each read; `changedRoles` and `redrawGroupRows` tell views when to
        // read it again.
        return QVariant::fromValue(
            ToolViews::groupView(item.toolName, item.calls, m_derived.results, m_context.working));
    case DebugSendRole:
        return item.debug && item.debug->direction == DebugEntry::Sent;
    case DebugLabelRole:
        return item.debug ? ConversationText::debugEntryLabel(item.debug->data) : QString();
    case DebugTimeRole:
        return item.debug ? ConversationText::debugEntryTime(qint64(item.debug->timestamp))
                          : QString();
    case DebugJsonRole:
        // Indents by 2 and leaves non-ASCII characters unescaped. With `replace`, invalid UTF-8
        // becomes replacement characters, where the default handler would throw.
        return item.debug ? QString::fromStdString(item.debug->data.dump(
                                2, ' ', false, Json::error_handler_t::replace))
                          : QString();
    case OpenRole:
        return m_open.contains(row.key);
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationModel::roleNames() const
{
    return {
        {KindRole, "kind"},           {KeyRole, "rowKey"},          {RoleRole, "role"},
        {TypedRole, "typed"},         {TextsRole, "texts"},         {ItemsRole, "items"},
        {GroupRole, "group"},         {DebugSendRole, "debugSend"}, {DebugLabelRole, "debugLabel"},
        {DebugTimeRole, "debugTime"}, {DebugJsonRole, "debugJson"}, {OpenRole, "open"}};
}

// Flags belong to a row's place, so they last through changes within a session and are cleared
// when `setSession` resets.
void ConversationModel::setOpen(const QString& key, bool open)
{
    if (open == m_open.contains(key))
        return;
    if (open)
        m_open.insert(key);
    else
        m_open.remove(key);
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].key == key)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {OpenRole});
}
