#include "ui/conversation/ConversationModel.h"

#include "ui/conversation/ConversationText.h"
#include "ui/conversation/ToolViews.h"

using namespace ConversationItems;

namespace {

QString stringField(const Json& block, const char* key)
{
    auto it = block.find(key);
    if (it == block.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

bool isType(const Json& block, const char* type)
{
    return block.is_object() && stringField(block, "type") == QLatin1String(type);
}

QString key(QChar letter, qsizetype index)
{
    return letter + QString::number(index);
}

} // namespace

// ---- MessageItemsModel ----

MessageItemsModel::MessageItemsModel(QObject* parent)
    : KeyedListModel(parent)
{
}

QList<MessageItemsModel::Row> MessageItemsModel::buildRows(const Message& message,
                                                           const ConversationContext& context) const
{
    QList<Row> rows;
    if (!message.content.is_array())
        return rows;
    const Json& content = message.content;
    const QList<MessageItem> items = messageItems(content);

    // The cursor follows the last text that is shown; in a streaming message every text block
    // counts, even an empty one.
    int cursorAt = -1;
    if (message.streaming) {
        for (const MessageItem& item : items)
            if (item.kind == MessageItem::Single && isType(content[item.index], "text"))
                cursorAt = item.index;
    }

    const auto& results = context.derived->results;
    auto resultOf = [&](const Json& block) -> const Json* {
        const QString id = stringField(block, "toolUseId");
        auto it = results.constFind(id);
        return id.isEmpty() || it == results.constEnd() ? nullptr : &it.value();
    };

    for (const MessageItem& item : items) {
        if (item.kind == MessageItem::Group) {
            QList<Json> calls;
            for (int i : item.indices)
                calls.append(content[i]);
            rows.append({QStringLiteral("group"),
                         key('g', item.index),
                         {},
                         false,
                         ToolViews::groupView(item.toolName, calls, results)});
            continue;
        }
        const Json& block = content[item.index];
        const QString blockKey = key('b', item.index);
        if (isType(block, "text")) {
            const QString text = stringField(block, "text");
            if (text.trimmed().isEmpty() && !message.streaming)
                continue;
            rows.append({QStringLiteral("markdown"), blockKey, text, item.index == cursorAt, {}});
            continue;
        }
        if (!isType(block, "tool_use"))
            continue;
        const QString tool = stringField(block, "toolName");
        const Json* result = resultOf(block);
        if (tool == QLatin1String("EnterPlanMode")) {
            rows.append({QStringLiteral("planMarker"), blockKey, {}, false, {}});
        } else if (tool == QLatin1String("ExitPlanMode") &&
                   !(result && result->value("isError", false))) {
            rows.append({QStringLiteral("planCard"),
                         blockKey,
                         {},
                         false,
                         QVariantMap{{QStringLiteral("planText"), context.planText},
                                     {QStringLiteral("planSummary"), context.planSummary}}});
        } else if (isSubAgentTool(tool) && !stringField(block, "toolUseId").isEmpty()) {
            rows.append({QStringLiteral("subAgent"),
                         blockKey,
                         {},
                         false,
                         ToolViews::cardView(block, *context.derived, context.agentLists)});
        } else {
            rows.append({QStringLiteral("toolCall"),
                         blockKey,
                         {},
                         false,
                         ToolViews::callView(block, result ? *result : Json())});
        }
    }
    return rows;
}

void MessageItemsModel::update(const MessagePtr& message, const ConversationContext& context,
                               bool force)
{
    Inputs inputs{message, {}};
    bool volatileInputs = false;
    if (message->content.is_array()) {
        for (const Json& block : message->content) {
            if (!isType(block, "tool_use"))
                continue;
            const QString id = stringField(block, "toolUseId");
            inputs.dependencies.append(context.resultHolders->value(id));
            const QString tool = stringField(block, "toolName");
            // Cards read their children, which change without this message changing.
            if (isSubAgentTool(tool))
                volatileInputs = true;
        }
    }
    if (!force && !volatileInputs && inputs == m_inputs)
        return;
    m_inputs = std::move(inputs);

    QList<Row> next = buildRows(*message, context);
    applyRows(
        m_rows, std::move(next),
        [](const Row& a, const Row& b) { return a.key == b.key && a.kind == b.kind; },
        [](const Row& a, const Row& b) { return !(a == b); });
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
        return row.view;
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
    : KeyedListModel(parent)
{
}

ConversationModel::~ConversationModel() = default;

ConversationModel::Row ConversationModel::makeRow(const DisplayItem& item, qsizetype topLevelIndex,
                                                  qsizetype debugIndex)
{
    Row row{item, {}, {}};
    switch (item.kind) {
    case DisplayItem::MessageRow:
        row.key = key('m', topLevelIndex);
        row.identity = {item.message.get()};
        break;
    case DisplayItem::ToolGroup:
        row.key = key('g', topLevelIndex);
        row.identity = {item.message.get(), reinterpret_cast<const void*>(item.calls.size())};
        break;
    case DisplayItem::Debug:
        row.key = key('d', debugIndex);
        row.identity = {item.debug.get()};
        break;
    }
    return row;
}

void ConversationModel::setSession(const SessionPtr& session, bool debugMode, const StatePtr& state,
                                   const QString& planText)
{
    const QString id = session ? session->id : QString();
    const bool sameSession = id == m_sessionId && !m_rows.isEmpty();
    const MessageList messages = session ? session->messages : MessageList();
    const QList<DebugEntryPtr> debug = session ? session->debugMessages : QList<DebugEntryPtr>();
    const QString planSummary = session ? session->planSummary.value_or(QString()) : QString();

    const bool messagesChanged = messages.constData() != m_messages.constData() ||
                                 messages.size() != m_messages.size() || !sameSession;
    const bool agentsChanged = !state || !state->agentsByDirectory.isSharedWith(m_agents) ||
                               state->agentDirectories != m_agentDirectories || !sameSession;
    const bool contextChanged =
        planText != m_context.planText || planSummary != m_context.planSummary || agentsChanged;

    if (messagesChanged) {
        m_messages = messages;
        m_derived = derive(messages);
        m_resultHolders.clear();
        for (const MessagePtr& message : messages) {
            if (message->role != QLatin1String("user") || !message->content.is_array())
                continue;
            for (const Json& block : message->content)
                if (isType(block, "tool_result"))
                    m_resultHolders.insert(stringField(block, "toolUseId"), message.get());
        }
    }
    m_context.derived = &m_derived;
    m_context.resultHolders = &m_resultHolders;
    m_context.planText = planText;
    m_context.planSummary = planSummary;
    if (agentsChanged) {
        m_agents = state ? state->agentsByDirectory : QHash<QString, QList<Json>>();
        m_agentDirectories = state ? state->agentDirectories : QStringList();
        m_context.agentLists = state ? ToolViews::agentLists(*state) : QList<QList<Json>>();
    }
    m_context.state = state;
    m_debugMode = debugMode;

    // Rows, keyed by their place among the top-level messages or the debug entries.
    QHash<const Message*, qsizetype> topLevelIndex;
    for (qsizetype i = 0; i < m_derived.topLevel.size(); ++i)
        topLevelIndex.insert(m_derived.topLevel[i].get(), i);
    QHash<const DebugEntry*, qsizetype> debugIndex;
    if (debugMode)
        for (qsizetype i = 0; i < debug.size(); ++i)
            debugIndex.insert(debug[i].get(), i);
    QList<Row> next;
    for (const DisplayItem& item : displayItems(m_derived.topLevel, debug, debugMode)) {
        Row row = makeRow(item, item.message ? topLevelIndex.value(item.message.get()) : 0,
                          item.debug ? debugIndex.value(item.debug.get()) : 0);
        if (item.kind == DisplayItem::ToolGroup)
            for (const Json& call : item.calls)
                row.identity.append(m_resultHolders.value(stringField(call, "toolUseId")));
        next.append(std::move(row));
    }

    if (!sameSession) {
        beginResetModel();
        m_sessionId = id;
        m_open.clear();
        for (const auto& model : std::as_const(m_itemModels))
            if (model)
                model->deleteLater();
        m_itemModels.clear();
        m_rows = std::move(next);
        endResetModel();
        return;
    }

    applyRows(
        m_rows, std::move(next), [](const Row& a, const Row& b) { return a.key == b.key; },
        [](const Row& a, const Row& b) { return a.identity != b.identity; });
    refreshItemModels(contextChanged);
}

void ConversationModel::refreshItemModels(bool force)
{
    QHash<QString, qsizetype> rowOf;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        rowOf.insert(m_rows[i].key, i);
    for (auto it = m_itemModels.begin(); it != m_itemModels.end();) {
        const qsizetype row = rowOf.value(it.key(), -1);
        if (!it.value() || row < 0 || m_rows[row].item.kind != DisplayItem::MessageRow) {
            if (it.value())
                it.value()->deleteLater();
            it = m_itemModels.erase(it);
            continue;
        }
        it.value()->update(m_rows[row].item.message, m_context, force);
        ++it;
    }
}

MessageItemsModel* ConversationModel::itemsFor(const Row& row) const
{
    QPointer<MessageItemsModel>& model = m_itemModels[row.key];
    if (!model) {
        // Made when a delegate first asks; kept so that it survives the delegate.
        auto* self = const_cast<ConversationModel*>(this);
        model = new MessageItemsModel(self);
        model->update(row.item.message, m_context, true);
    }
    return model;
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
        return item.message ? item.message->role : QString();
    case TypedRole:
        return item.message && isTypedUserMessage(*item.message);
    case TextsRole: {
        QStringList texts;
        if (item.kind != DisplayItem::MessageRow || !item.message->content.is_array())
            return texts;
        const bool user = item.message->role == QLatin1String("user");
        for (const Json& block : item.message->content) {
            if (!isType(block, "text"))
                continue;
            const QString text = stringField(block, "text");
            if (!user || !text.isEmpty())
                texts << text;
        }
        return texts;
    }
    case ItemsRole:
        if (item.kind != DisplayItem::MessageRow ||
            item.message->role != QLatin1String("assistant"))
            return {};
        return QVariant::fromValue<QObject*>(itemsFor(row));
    case GroupRole:
        if (item.kind != DisplayItem::ToolGroup)
            return {};
        return ToolViews::groupView(item.toolName, item.calls, m_derived.results);
    case DebugSendRole:
        return item.debug && item.debug->direction == QLatin1String("send");
    case DebugLabelRole:
        return item.debug ? ConversationText::debugEntryLabel(item.debug->data) : QString();
    case DebugTimeRole:
        return item.debug ? ConversationText::debugEntryTime(qint64(item.debug->timestamp))
                          : QString();
    case DebugJsonRole:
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
