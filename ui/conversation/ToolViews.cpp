/*
 * Turns message blocks into the values that tool rows, groups and sub-agent cards draw. A block's
 * result is looked up by its call id, and ToolText supplies the wording. Cards and their child
 * rows are built by two functions that call each other, so nested sub-agents become a tree. Both
 * share one set of card ids that stops the descent when a card turns up inside itself. The public
 * versions start this descent with an empty set.
 */
#include "ui/conversation/ToolViews.h"

#include "common/JsonRead.h"
#include "ui/common/Theme.h"
#include "ui/common/VariantList.h"
#include "ui/conversation/ToolText.h"
#include "ui/state/AppState.h"

#include <QSet>

namespace ToolViews {

namespace {

QString statusText(const QString& status)
{
    if (status == QLatin1String("running"))
        return QStringLiteral("Running");
    if (status == QLatin1String("error"))
        return QStringLiteral("Error");
    if (status == QLatin1String("stopped"))
        return QStringLiteral("Stopped");
    // Any status not named above reads "Done", so a new one needs its own case here.
    return QStringLiteral("Done");
}

// Ids of the cards being drawn around the current one: a card whose messages lead back to one
// of them is drawn as a plain row, so a malformed parent chain cannot recurse for ever.
using Path = QSet<QString>;

// Declared ahead because childItems() and this function call each other.
Card cardView(const ContentBlock& call, const ConversationItems::Derived& derived,
              const QList<QList<Json>>& agentLists, bool working, Path& path);

// Rows come out in message order. Only system and assistant messages give any; a block that is
// neither text nor a call is passed over.
std::vector<Child> childItems(const MessageList& children,
                              const ConversationItems::Derived& derived,
                              const QList<QList<Json>>& agentLists, bool working, Path& path)
{
    std::vector<Child> items;
    for (qsizetype m = 0; m < children.size(); ++m) {
        const Message& message = *children.at(m);
        // A message without an id is keyed by its position: block 2 of the fifth message becomes
        // "4/2". Such a key holds only while no message is inserted before it.
        const QString messageKey = message.uuid.value_or(QString::number(m));
        const auto item = [&](const QString& kind, int index) {
            Child child;
            child.kind = kind;
            child.key = QStringLiteral("%1/%2").arg(messageKey).arg(index);
            return child;
        };
        if (message.role == MessageRole::System) {
            QStringList texts;
            for (const ContentBlock& block : message.content) {
                if (!block.utf8.empty())
                    texts << block.text();
            }
            // A system message gives one row however many blocks it has, and gives it even when
            // they are all empty.
            Child row = item(QStringLiteral("system"), 0);
            row.text = texts.join(QLatin1Char(' '));
            items.push_back(std::move(row));
            continue;
        }
        if (!message.isAssistant())
            continue;

        const Content& content = message.content;
        // The cursor follows the last text block that has text.
        int lastText = -1;
        for (int i = 0; i < int(content.size()); ++i) {
            if (content[i].isText() && !content[i].utf8.empty())
                lastText = i;
        }

        for (const ConversationItems::MessageItem& part :
             ConversationItems::messageItems(content)) {
            if (part.kind == ConversationItems::MessageItem::Group) {
                Content calls;
                for (int i : part.indices)
                    calls << content[i];
                // Keyed by the group's first block, so a group that gains calls at its end keeps
                // its key.
                Child row = item(QStringLiteral("group"), part.indices.value(0));
                row.group = groupView(part.toolName, calls, derived.results, working);
                items.push_back(std::move(row));
                continue;
            }
            const ContentBlock& block = content[part.index];
            if (block.isText()) {
                if (block.utf8.empty())
                    continue;
                Child row = item(QStringLiteral("text"), part.index);
                row.text = block.text();
                // While no block has text, lastText is -1 and matches no part, so no cursor is
                // drawn.
                row.cursor = message.streaming && part.index == lastText;
                items.push_back(std::move(row));
            } else if (block.isCall()) {
                // A card needs an id to find its messages, and the id must not belong to a card
                // around it. If A holds B and B holds A again, the inner A becomes a plain call
                // row and the descent ends there.
                const bool card = ConversationItems::isSubAgentTool(block.toolName) &&
                                  !block.toolUseId.isEmpty() && !path.contains(block.toolUseId);
                Child row =
                    item(card ? QStringLiteral("card") : QStringLiteral("call"), part.index);
                if (card)
                    row.card = cardView(block, derived, agentLists, working, path);
                else
                    row.call = callView(block, resultFor(block, derived.results).get(), working);
                items.push_back(std::move(row));
            }
        }
    }
    return items;
}

Card cardView(const ContentBlock& call, const ConversationItems::Derived& derived,
              const QList<QList<Json>>& agentLists, bool working, Path& path)
{
    const QString& id = call.toolUseId;
    const ResultPtr result = resultFor(call, derived.results);
    const MessageList children = derived.subAgents.value(id);
    const Json& input = call.toolInput;
    // value() throws on anything but an object, hence the check first.
    const Json type = input.is_object() ? input.value("subagent_type", Json()) : Json();
    const std::optional<QString> colour =
        type.is_null() ? std::nullopt
                       : ToolText::agentColour(agentLists, ToolText::valueText(type));
    const ToolText::Card c = ToolText::card(input, result.get(), children, colour);

    Card card;
    card.key = id;
    card.type = c.type;
    card.badge = c.badge;
    card.title = c.title;
    card.subtitle = c.subtitle;
    card.badgeBackground = c.scheme.badgeBackground;
    card.borderColor = c.scheme.border;
    card.textColor = c.scheme.text;
    card.finished = c.finished;
    card.status = status(result.get(), working);
    card.statusText = statusText(card.status);
    card.toolCountText = ToolText::toolCountText(c.toolCount);
    card.elapsed = c.elapsedMs ? ToolText::elapsedText(*c.elapsedMs) : QString();
    // The preview is the failure text, the report's first line, or the latest call while there is
    // no result. An error with no text matches none of these, because its first line is empty too,
    // and so the card has no preview.
    if (c.isError && !c.resultText.isEmpty()) {
        card.preview = QStringLiteral("error");
        card.previewText = ToolText::cut(c.resultText, 150);
    } else if (c.finished && !c.firstLine.isEmpty()) {
        card.preview = QStringLiteral("line");
        card.previewText = c.firstLine;
    } else if (!c.finished && c.latestCall) {
        card.preview = QStringLiteral("call");
        card.latestCall =
            callView(*c.latestCall, resultFor(*c.latestCall, derived.results).get(), working);
    }
    // What the sub-agent was asked to do and what it reported: the current CLI streams neither
    // its thinking nor its replies, so without them an opened card is empty.
    card.prompt = JsonRead::text(input, "prompt");
    card.report = c.finished ? c.resultText : QString();

    // The id must be in the set before the children are built and out of it afterwards. Without
    // the removal, a card with the same id elsewhere in the tree would be taken for an ancestor
    // and drawn as a plain row.
    path.insert(id);
    card.children = childItems(children, derived, agentLists, working, path);
    path.remove(id);
    return card;
}

} // namespace

QVariantList Group::callList() const
{
    return variantList(calls);
}

QVariantList Card::childList() const
{
    return variantList(children);
}

// Compares member by member, including the child rows.
bool Card::operator==(const Card&) const = default;

QVariant toVariant(const ItemView& view)
{
    return std::visit(
        [](const auto& v) -> QVariant {
            // A view that holds nothing becomes an invalid QVariant rather than a wrapped
            // monostate.
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                return {};
            else
                return QVariant::fromValue(v);
        },
        view);
}

ResultPtr resultFor(const ContentBlock& call, const Results& results)
{
    // A call without an id has no result, whatever the table may hold under an empty key. An id
    // that is not in the table gives null as well.
    if (call.toolUseId.isEmpty())
        return {};
    return results.value(call.toolUseId);
}

QString status(const ContentBlock* result, bool working)
{
    // `working` matters only for an unanswered call: once work has ended no result is expected, so
    // it reads "stopped" instead of "running".
    if (!result)
        return working ? QStringLiteral("running") : QStringLiteral("stopped");
    return result->isError ? QStringLiteral("error") : QStringLiteral("done");
}

Call callView(const ContentBlock& block, const ContentBlock* result, bool working)
{
    const Json& input = block.toolInput;
    const auto mcp = ToolText::parseMcpName(block.toolName);
    const QStringList lines = ToolText::inputLines(input);

    Call call;
    call.key = block.toolUseId;
    call.toolName = block.toolName;
    call.mcp = bool(mcp);
    call.server = mcp ? mcp->server : QString();
    // For a server's tool the label is only the tool part; the server is passed separately and
    // toolName keeps the full name.
    call.label = mcp ? mcp->tool : block.toolName;
    call.summary = ToolText::inputSummary(block.toolName, input);
    call.labelColor = mcp ? Theme::hue(Theme::Hue::Indigo300) : Theme::color(Theme::Color::Accent);
    call.borderColor = mcp ? Theme::withAlpha(Theme::hue(Theme::Hue::Indigo400), 0.25)
                           : Theme::color(Theme::Color::Border);
    call.background = mcp ? Theme::withAlpha(Theme::hue(Theme::Hue::Indigo500), 0.05)
                          : Theme::withAlpha(Theme::color(Theme::Color::Bg), 0.5);
    call.status = status(result, working);
    call.statusText = statusText(call.status);
    call.hasInput = !lines.isEmpty();
    call.inputText = lines.join(QLatin1Char('\n'));
    call.hasResult = result != nullptr;
    if (result) {
        // An empty result gets a placeholder, so an answered call always has output to show, while
        // an unanswered one leaves it empty and hasResult false.
        call.output = result->text();
        if (call.output.isEmpty())
            call.output = QStringLiteral("(no output)");
    }
    call.outputColor = result && result->isError ? Theme::color(Theme::Color::Error)
                                                 : Theme::color(Theme::Color::TextMuted);
    return call;
}

Group groupView(const QString& toolName, const Content& calls, const Results& results, bool working)
{
    Group group;
    bool unanswered = false;
    bool error = false;
    for (const ContentBlock& call : calls) {
        const ResultPtr result = resultFor(call, results);
        unanswered |= !result;
        error |= result && result->isError;
        group.calls << callView(call, result.get(), working);
    }
    group.key = QStringLiteral("group:") + (calls.isEmpty() ? QString() : calls.first().toolUseId);
    group.toolName = toolName;
    group.title = ToolText::groupTitle(toolName, int(calls.size()));
    // An unanswered call outweighs a failed one. With one error and one call still open the group
    // reads "running" or "stopped"; it turns to "error" only when all have answered.
    group.status = unanswered ? status(nullptr, working)
                   : error    ? QStringLiteral("error")
                              : QStringLiteral("done");
    group.statusText = statusText(group.status);
    return group;
}

Card cardView(const ContentBlock& call, const ConversationItems::Derived& derived,
              const QList<QList<Json>>& agentLists, bool working)
{
    Path path;
    return cardView(call, derived, agentLists, working, path);
}

std::vector<Child> childItems(const MessageList& children,
                              const ConversationItems::Derived& derived,
                              const QList<QList<Json>>& agentLists, bool working)
{
    Path path;
    return childItems(children, derived, agentLists, working, path);
}

// Keeps the order of `folders`, because ToolText::agentColour() takes the first agent that
// matches. A folder without an entry adds an empty list.
QList<QList<Json>> agentLists(const AppState& state)
{
    QList<QList<Json>> lists;
    for (const QString& folder : state.extensions.agents.folders)
        lists << state.extensions.agents.byFolder.value(folder);
    return lists;
}

} // namespace ToolViews
