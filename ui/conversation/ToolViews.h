#pragma once

#include "common/JsonLines.h"
#include "ui/conversation/ConversationItems.h"
#include "ui/state/Records.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <variant>
#include <vector>

struct AppState;

// What the tool call rows, group rows, sub-agent cards and plan cards show, worked out in full so
// the views only bind to it.
//
// `working`: the session is still at work. A call without a result in a session that is not will
// never get one: it shows as stopped, not as running (nothing spins in an idle window).
namespace ToolViews {

// Each tool call row.
struct Call {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString toolName MEMBER toolName CONSTANT)
    Q_PROPERTY(bool mcp MEMBER mcp CONSTANT)
    Q_PROPERTY(QString server MEMBER server CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString summary MEMBER summary CONSTANT)
    Q_PROPERTY(QColor labelColor MEMBER labelColor CONSTANT)
    Q_PROPERTY(QColor borderColor MEMBER borderColor CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QString status MEMBER status CONSTANT)
    Q_PROPERTY(QString statusText MEMBER statusText CONSTANT)
    Q_PROPERTY(bool hasInput MEMBER hasInput CONSTANT)
    Q_PROPERTY(QString inputText MEMBER inputText CONSTANT)
    Q_PROPERTY(bool hasResult MEMBER hasResult CONSTANT)
    Q_PROPERTY(QString output MEMBER output CONSTANT)
    Q_PROPERTY(QColor outputColor MEMBER outputColor CONSTANT)
public:
    QString key; // the call's id
    QString toolName;
    bool mcp = false; // an MCP server's tool: `server` and `label` are its two halves
    QString server;
    QString label;
    QString summary;
    QColor labelColor;
    QColor borderColor;
    QColor background;
    QString status; // "running", "done", "error" or "stopped"
    QString statusText;
    bool hasInput = false;
    QString inputText;
    bool hasResult = false;
    QString output;
    QColor outputColor;
    bool operator==(const Call&) const = default;
};

// A run of calls of one read-only tool.
struct Group {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString toolName MEMBER toolName CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString status MEMBER status CONSTANT)
    Q_PROPERTY(QString statusText MEMBER statusText CONSTANT)
    Q_PROPERTY(QVariantList calls READ callList CONSTANT)
public:
    QString key;
    QString toolName;
    QString title;
    QString status;
    QString statusText;
    QList<Call> calls;
    QVariantList callList() const;
    bool operator==(const Group&) const = default;
};

struct Child;

// A sub-agent's card.
struct Card {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString type MEMBER type CONSTANT)
    Q_PROPERTY(bool badge MEMBER badge CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QColor badgeBackground MEMBER badgeBackground CONSTANT)
    Q_PROPERTY(QColor borderColor MEMBER borderColor CONSTANT)
    Q_PROPERTY(QColor textColor MEMBER textColor CONSTANT)
    Q_PROPERTY(bool finished MEMBER finished CONSTANT)
    Q_PROPERTY(QString status MEMBER status CONSTANT)
    Q_PROPERTY(QString statusText MEMBER statusText CONSTANT)
    Q_PROPERTY(QString toolCountText MEMBER toolCountText CONSTANT)
    Q_PROPERTY(QString elapsed MEMBER elapsed CONSTANT)
    Q_PROPERTY(QString preview MEMBER preview CONSTANT)
    Q_PROPERTY(QString previewText MEMBER previewText CONSTANT)
    Q_PROPERTY(ToolViews::Call latestCall MEMBER latestCall CONSTANT)
    Q_PROPERTY(QString prompt MEMBER prompt CONSTANT)
    Q_PROPERTY(QString report MEMBER report CONSTANT)
    Q_PROPERTY(QVariantList children READ childList CONSTANT)
public:
    QString key;
    QString type;
    bool badge = false;
    QString title;
    QString subtitle;
    QColor badgeBackground;
    QColor borderColor;
    QColor textColor;
    bool finished = false;
    QString status;
    QString statusText;
    QString toolCountText;
    QString elapsed;
    QString preview; // "error", "line", "call" or empty
    QString previewText;
    Call latestCall; // preview "call"
    QString prompt;
    QString report;
    std::vector<Child> children;
    QVariantList childList() const;
    bool operator==(const Card&) const;
};

// One piece of a card's messages drawn compact.
struct Child {
    Q_GADGET
    Q_PROPERTY(QString kind MEMBER kind CONSTANT)
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(bool cursor MEMBER cursor CONSTANT)
    Q_PROPERTY(ToolViews::Group group MEMBER group CONSTANT)
    Q_PROPERTY(ToolViews::Call call MEMBER call CONSTANT)
    Q_PROPERTY(ToolViews::Card card MEMBER card CONSTANT)
public:
    QString kind; // "system", "text", "group", "call" or "card"
    QString key;
    QString text;
    bool cursor = false;
    Group group;
    Call call;
    Card card;
    bool operator==(const Child&) const = default;
};

// The plan card of an accepted plan.
struct PlanCard {
    Q_GADGET
    Q_PROPERTY(QString planText MEMBER planText CONSTANT)
    Q_PROPERTY(QString planSummary MEMBER planSummary CONSTANT)
    Q_PROPERTY(bool working MEMBER working CONSTANT)
    Q_PROPERTY(QString pendingText MEMBER pendingText CONSTANT)
public:
    QString planText;
    QString planSummary;
    bool working = false;
    QString pendingText;
    bool operator==(const PlanCard&) const = default;
};

// What one item of an assistant message shows besides its text.
using ItemView = std::variant<std::monostate, Call, Group, Card, PlanCard>;
QVariant toVariant(const ItemView& view);

using Results = QHash<QString, ResultPtr>;

// The result answering `call`; null when it has no id or no result came yet.
ResultPtr resultFor(const ContentBlock& call, const Results& results);

// Without a result "running" (or "stopped" when the session no longer works), "error" for a
// result with `isError`, else "done".
QString status(const ContentBlock* result, bool working = true);

Call callView(const ContentBlock& call, const ContentBlock* result, bool working = true);
Group groupView(const QString& toolName, const Content& calls, const Results& results,
                bool working = true);

// A sub-agent card for `call` with its messages (`derived.subAgents` for its id).
// `agentLists` are the folders' agent lists in the order they were loaded.
Card cardView(const ContentBlock& call, const ConversationItems::Derived& derived,
              const QList<QList<Json>>& agentLists, bool working = true);

// A card's messages drawn compact: system lines, assistant text, rows and nested cards.
std::vector<Child> childItems(const MessageList& children,
                              const ConversationItems::Derived& derived,
                              const QList<QList<Json>>& agentLists, bool working = true);

// The agent lists of `state` in the order their folders were loaded.
QList<QList<Json>> agentLists(const AppState& state);

} // namespace ToolViews
