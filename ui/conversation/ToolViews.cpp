#include "ui/conversation/ToolViews.h"

#include "common/JsonRead.h"
#include "ui/common/Theme.h"
#include "ui/conversation/ToolText.h"
#include "ui/state/AppState.h"

#include <QSet>

namespace ToolViews {

namespace {

Json inputOf(const Json& block)
{
    return block.is_object() ? block.value("toolInput", Json()) : Json();
}

QString statusText(const QString& status)
{
    if (status == QLatin1String("running"))
        return QStringLiteral("Running");
    if (status == QLatin1String("error"))
        return QStringLiteral("Error");
    if (status == QLatin1String("stopped"))
        return QStringLiteral("Stopped");
    return QStringLiteral("Done");
}

// Ids of the cards being drawn around the current one: a card whose messages lead back to one
// of them is drawn as a plain row, so a malformed parent chain cannot recurse for ever.
using Path = QSet<QString>;

QVariantMap cardView(const Json& block, const ConversationItems::Derived& derived,
                     const QList<QList<Json>>& agentLists, bool working, Path& path);

QVariantList childItems(const MessageList& children, const ConversationItems::Derived& derived,
                        const QList<QList<Json>>& agentLists, bool working, Path& path)
{
    QVariantList items;
    for (qsizetype m = 0; m < children.size(); ++m) {
        const Message& message = *children.at(m);
        const QString messageKey = message.uuid.value_or(QString::number(m));
        const auto item = [&](const QString& kind, int index) {
            return QVariantMap{
                {QStringLiteral("kind"), kind},
                {QStringLiteral("key"), QStringLiteral("%1/%2").arg(messageKey).arg(index)}};
        };
        if (message.role == QLatin1String("system")) {
            QStringList texts;
            for (const Json& block : message.content) {
                if (const QString t = JsonRead::text(block, "text"); !t.isEmpty())
                    texts << t;
            }
            QVariantMap row = item(QStringLiteral("system"), 0);
            row.insert(QStringLiteral("text"), texts.join(QLatin1Char(' ')));
            items << row;
            continue;
        }
        if (message.role != QLatin1String("assistant") || !message.content.is_array())
            continue;

        const Json& content = message.content;
        // The cursor follows the last text block that has text.
        int lastText = -1;
        for (int i = 0; i < int(content.size()); ++i) {
            if (content[i].is_object() && content[i].value("type", std::string()) == "text" &&
                !JsonRead::text(content[i], "text").isEmpty())
                lastText = i;
        }

        for (const ConversationItems::MessageItem& part :
             ConversationItems::messageItems(content)) {
            if (part.kind == ConversationItems::MessageItem::Group) {
                QList<Json> calls;
                for (int i : part.indices)
                    calls << content[i];
                QVariantMap row = item(QStringLiteral("group"), part.indices.value(0));
                row.insert(QStringLiteral("group"),
                           groupView(part.toolName, calls, derived.results, working));
                items << row;
                continue;
            }
            const Json& block = content[part.index];
            if (!block.is_object())
                continue;
            const std::string type = block.value("type", std::string());
            if (type == "text") {
                const QString t = JsonRead::text(block, "text");
                if (t.isEmpty())
                    continue;
                QVariantMap row = item(QStringLiteral("text"), part.index);
                row.insert(QStringLiteral("text"), t);
                row.insert(QStringLiteral("cursor"), message.streaming && part.index == lastText);
                items << row;
            } else if (type == "tool_use") {
                const QString id = JsonRead::text(block, "toolUseId");
                const bool card =
                    ConversationItems::isSubAgentTool(JsonRead::text(block, "toolName")) &&
                    !id.isEmpty() && !path.contains(id);
                QVariantMap row =
                    item(card ? QStringLiteral("card") : QStringLiteral("call"), part.index);
                if (card)
                    row.insert(QStringLiteral("card"),
                               cardView(block, derived, agentLists, working, path));
                else
                    row.insert(QStringLiteral("call"),
                               callView(block, resultFor(block, derived.results), working));
                items << row;
            }
        }
    }
    return items;
}

QVariantMap cardView(const Json& block, const ConversationItems::Derived& derived,
                     const QList<QList<Json>>& agentLists, bool working, Path& path)
{
    const QString id = JsonRead::text(block, "toolUseId");
    const Json result = resultFor(block, derived.results);
    const MessageList children = derived.subAgents.value(id);
    const Json input = inputOf(block);
    const Json type = input.is_object() ? input.value("subagent_type", Json()) : Json();
    const std::optional<QString> colour =
        type.is_null() ? std::nullopt
                       : ToolText::agentColour(agentLists, ToolText::valueText(type));
    const ToolText::Card c = ToolText::card(input, result, children, colour);

    const QString state = status(result, working);
    QString preview;
    QString previewText;
    QVariantMap latest;
    if (c.isError && !c.resultText.isEmpty()) {
        preview = QStringLiteral("error");
        previewText = ToolText::cut(c.resultText, 150);
    } else if (c.finished && !c.firstLine.isEmpty()) {
        preview = QStringLiteral("line");
        previewText = c.firstLine;
    } else if (!c.finished && c.latestCall) {
        preview = QStringLiteral("call");
        latest = callView(*c.latestCall, resultFor(*c.latestCall, derived.results), working);
    }

    path.insert(id);
    const QVariantList children_ = childItems(children, derived, agentLists, working, path);
    path.remove(id);

    return {
        {QStringLiteral("key"), id},
        {QStringLiteral("type"), c.type},
        {QStringLiteral("badge"), c.badge},
        {QStringLiteral("title"), c.title},
        {QStringLiteral("subtitle"), c.subtitle},
        {QStringLiteral("badgeBackground"), c.scheme.badgeBackground},
        {QStringLiteral("borderColor"), c.scheme.border},
        {QStringLiteral("textColor"), c.scheme.text},
        {QStringLiteral("finished"), c.finished},
        {QStringLiteral("status"), state},
        {QStringLiteral("statusText"), statusText(state)},
        {QStringLiteral("toolCountText"), ToolText::toolCountText(c.toolCount)},
        {QStringLiteral("elapsed"), c.elapsedMs ? ToolText::elapsedText(*c.elapsedMs) : QString()},
        {QStringLiteral("preview"), preview},
        {QStringLiteral("previewText"), previewText},
        {QStringLiteral("latestCall"), latest},
        // What the sub-agent was asked to do and what it reported: the current CLI streams
        // neither its thinking nor its replies, so without them an opened card is empty.
        {QStringLiteral("prompt"), JsonRead::text(input, "prompt")},
        {QStringLiteral("report"), c.finished ? c.resultText : QString()},
        {QStringLiteral("children"), children_},
    };
}

} // namespace

Json resultFor(const Json& block, const Results& results)
{
    const QString id = JsonRead::text(block, "toolUseId");
    if (id.isEmpty())
        return {};
    return results.value(id);
}

QString status(const Json& result, bool working)
{
    if (result.is_null())
        return working ? QStringLiteral("running") : QStringLiteral("stopped");
    return JsonRead::boolean(result, "isError") ? QStringLiteral("error") : QStringLiteral("done");
}

QVariantMap callView(const Json& block, const Json& result, bool working)
{
    const QString toolName = JsonRead::text(block, "toolName");
    const Json input = inputOf(block);
    const auto mcp = ToolText::parseMcpName(toolName);
    const QStringList lines = ToolText::inputLines(input);
    const QString state = status(result, working);
    const bool isError = JsonRead::boolean(result, "isError");
    QString output = JsonRead::text(result, "text");
    if (output.isEmpty())
        output = QStringLiteral("(no output)");

    return {
        {QStringLiteral("key"), JsonRead::text(block, "toolUseId")},
        {QStringLiteral("toolName"), toolName},
        {QStringLiteral("mcp"), bool(mcp)},
        {QStringLiteral("server"), mcp ? mcp->server : QString()},
        {QStringLiteral("label"), mcp ? mcp->tool : toolName},
        {QStringLiteral("summary"), ToolText::inputSummary(toolName, input)},
        {QStringLiteral("labelColor"),
         mcp ? Theme::hue(Theme::Hue::Indigo300) : Theme::color(Theme::Color::Accent)},
        {QStringLiteral("borderColor"),
         mcp ? Theme::withAlpha(Theme::hue(Theme::Hue::Indigo400), 0.25)
             : Theme::color(Theme::Color::Border)},
        {QStringLiteral("background"),
         mcp ? Theme::withAlpha(Theme::hue(Theme::Hue::Indigo500), 0.05)
             : Theme::withAlpha(Theme::color(Theme::Color::Bg), 0.5)},
        {QStringLiteral("status"), state},
        {QStringLiteral("statusText"), statusText(state)},
        {QStringLiteral("hasInput"), !lines.isEmpty()},
        {QStringLiteral("inputText"), lines.join(QLatin1Char('\n'))},
        {QStringLiteral("hasResult"), !result.is_null()},
        {QStringLiteral("output"), result.is_null() ? QString() : output},
        {QStringLiteral("outputColor"),
         isError ? Theme::color(Theme::Color::Error) : Theme::color(Theme::Color::TextMuted)},
    };
}

QVariantMap groupView(const QString& toolName, const QList<Json>& calls, const Results& results,
                      bool working)
{
    QVariantList rows;
    bool unanswered = false;
    bool error = false;
    for (const Json& call : calls) {
        const Json result = resultFor(call, results);
        unanswered |= result.is_null();
        error |= JsonRead::boolean(result, "isError");
        rows << callView(call, result, working);
    }
    const QString state = unanswered ? status(Json(), working)
                          : error    ? QStringLiteral("error")
                                     : QStringLiteral("done");
    return {
        {QStringLiteral("key"),
         QStringLiteral("group:") +
             (calls.isEmpty() ? QString() : JsonRead::text(calls.first(), "toolUseId"))},
        {QStringLiteral("toolName"), toolName},
        {QStringLiteral("title"), ToolText::groupTitle(toolName, int(calls.size()))},
        {QStringLiteral("status"), state},
        {QStringLiteral("statusText"), statusText(state)},
        {QStringLiteral("calls"), rows},
    };
}

QVariantMap cardView(const Json& block, const ConversationItems::Derived& derived,
                     const QList<QList<Json>>& agentLists, bool working)
{
    Path path;
    return cardView(block, derived, agentLists, working, path);
}

QVariantList childItems(const MessageList& children, const ConversationItems::Derived& derived,
                        const QList<QList<Json>>& agentLists, bool working)
{
    Path path;
    return childItems(children, derived, agentLists, working, path);
}

QList<QList<Json>> agentLists(const AppState& state)
{
    QList<QList<Json>> lists;
    for (const QString& folder : state.extensions.agents.folders)
        lists << state.extensions.agents.byFolder.value(folder);
    return lists;
}

} // namespace ToolViews
