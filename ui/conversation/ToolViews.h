#pragma once

#include "common/JsonLines.h"
#include "ui/conversation/ConversationItems.h"
#include "ui/state/Records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

struct AppState;

// What the tool call rows, group rows and sub-agent cards show, worked out in full so the views
// only bind to it. A result is the "tool_result" block answering a call; null when none came.
//
// call:  {key, toolName, mcp, server, label, summary, labelColor, borderColor, background,
//         status ("running" | "done" | "error" | "stopped"), statusText, hasInput, inputText,
//         hasResult, output, outputColor}
// group: {key, toolName, title, status, statusText, calls: [call...]}
// card:  {key, type, badge, title, subtitle, badgeBackground, borderColor, textColor, finished,
//         status, statusText, toolCountText, elapsed, preview ("error" | "line" | "call" | ""),
//         previewText, latestCall: call, prompt, report, children: [child...]}
//
// `working`: the session is still at work. A call without a result in a session that is not will
// never get one: it shows as stopped, not as running (nothing spins in an idle window).
// child: {key, kind: "system" | "text" | "group" | "call" | "card", text, cursor, group, call,
//         card}
namespace ToolViews {

using Results = QHash<QString, Json>;

// The result answering `block` (a "tool_use" block); null when it has no id or no result yet.
Json resultFor(const Json& block, const Results& results);

// Without a result "running" (or "stopped" when the session no longer works), "error" for a
// result with `isError`, else "done".
QString status(const Json& result, bool working = true);

QVariantMap callView(const Json& block, const Json& result, bool working = true);
QVariantMap groupView(const QString& toolName, const QList<Json>& calls, const Results& results,
                      bool working = true);

// A sub-agent card for the call `block` with its messages (`derived.subAgents` for its id).
// `agentLists` are the folders' agent lists in the order they were loaded.
QVariantMap cardView(const Json& block, const ConversationItems::Derived& derived,
                     const QList<QList<Json>>& agentLists, bool working = true);

// A card's messages drawn compact: system lines, assistant text, rows and nested cards.
QVariantList childItems(const MessageList& children, const ConversationItems::Derived& derived,
                        const QList<QList<Json>>& agentLists, bool working = true);

// The agent lists of `state` in the order their folders were loaded.
QList<QList<Json>> agentLists(const AppState& state);

} // namespace ToolViews
