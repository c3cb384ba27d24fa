#pragma once

#include "common/JsonLines.h"
#include "ui/state/Records.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <optional>

// The texts of tool call rows, group rows and sub-agent cards, and the sentence the generic
// permission prompt shows for a tool call. Tool inputs stay ordered JSON throughout: field order
// is visible in several of these texts.
namespace ToolText {

// "mcp__server__tool": the server and the tool part (which may hold "__" itself).
struct McpName {
    QString server;
    QString tool;
    bool operator==(const McpName&) const = default;
};
// Nothing for an ordinary name, including "mcp__x" without a further "__".
std::optional<McpName> parseMcpName(const QString& toolName);

// Line feeds become spaces; a text longer than `length` keeps its first `length` characters and
// gets "…".
QString cut(const QString& text, int length);

// A value as text, strings cut to `length` (no cut when negative): lists as their first elements
// ("a, b and 3 more"), booleans as "yes"/"no", objects as compact JSON.
QString valueText(const Json& value, int length = -1);

// The one-line summary of a call's input shown beside the tool's name.
QString inputSummary(const QString& toolName, const Json& input);

// What a call is about to do, in a sentence ("Read file a.txt (lines 11-15)").
QString actionDescription(const QString& toolName, const Json& input);

// "Read 3 files", "Grep 2 searches", "Bash 4 calls".
QString groupTitle(const QString& toolName, int count);

// The open row's input: "{key}: {value}" per field in order, values cut to 300 characters.
QStringList inputLines(const Json& input);

// "999ms", "12.3s", "2m 5s".
QString elapsedText(qint64 milliseconds);

// The colours of a sub-agent card.
struct Scheme {
    QColor badgeBackground;
    QColor border;
    QColor text;
    bool operator==(const Scheme&) const = default;
};
Scheme defaultScheme();
// The scheme of a built-in type ("Explore", "Bash", "claude-code-guide", "Plan"); nothing else.
std::optional<Scheme> builtInScheme(const QString& subagentType);
// The scheme of an agent colour name ("red" ... "teal", "magenta" drawn as fuchsia); nothing
// for other names.
std::optional<Scheme> agentColourScheme(const QString& colourName);

// The `color` of the first agent named `type`, looking through the folders' agent lists in the
// order the folders were loaded.
std::optional<QString> agentColour(const QList<QList<Json>>& agentListsInLoadOrder,
                                   const QString& type);

// What a sub-agent card shows, from its call's input, its result (null when none) and its
// messages.
struct Card {
    QString type;
    QString description;
    bool badge = false; // the type is shown as a badge
    QString title;
    QString subtitle;
    Scheme scheme;
    bool finished = false;
    bool isError = false;
    QString resultText;
    int toolCount = 0;
    std::optional<qint64> elapsedMs;
    QString firstLine;                      // finished only
    std::optional<ContentBlock> latestCall; // the last call among the messages
    bool operator==(const Card&) const = default;
};
Card card(const Json& toolInput, const ContentBlock* result, const MessageList& children,
          const std::optional<QString>& agentColourName);

// A sub-agent's result as the user should read it: the current CLI frames the report for the
// model ("[Subagent hand-back] … The report follows:", the report indented by two spaces, then
// an "agentId:" line); this gives the report alone. Other text comes back as it is.
QString subAgentReport(const QString& text);

// "3 tools", "1 tool"; empty for none.
QString toolCountText(int count);

} // namespace ToolText

// The same rules for the views that get a call's input as JSON text (so its field order
// survives the trip).
class ToolTextView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ToolTextView(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // `inputJson` is the input's JSON text; text that is not JSON counts as no input.
    Q_INVOKABLE static QString actionDescription(const QString& toolName, const QString& inputJson);
    Q_INVOKABLE static QString inputSummary(const QString& toolName, const QString& inputJson);
    Q_INVOKABLE static QString cut(const QString& text, int length)
    {
        return ToolText::cut(text, length);
    }
};
