#pragma once

#include "ui/conversation/ConversationItems.h"
#include "ui/state/AppState.h"

#include <QVariantMap>

// The values the tool views draw, in the shape their QML components take.
namespace ToolViewData {

QVariantMap call(const Json& block, const Json* result);
QVariantMap group(const QString& toolName, const QList<Json>& calls,
                  const QHash<QString, Json>& results);
QVariantMap subAgent(const Json& block, const Json* result,
                     const ConversationItems::Derived& derived, const StatePtr& state);

} // namespace ToolViewData
