/*
 * Packs tool calls, given as JSON blocks, into the maps that QML reads. A group looks up each
 * call's result by its id and builds its rows with call(), which a sub-agent uses as well.
 */
#include "ui/conversation/ToolViewData.h"

namespace ToolViewData {

namespace {
QString text(const Json& object, const char* key)
{
    // A missing field or one that is not a string gives an empty text.
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                 : QString();
}
QString status(const Json* result)
{
    // No result yet means running; a result without "isError" counts as done.
    if (!result)
        return QStringLiteral("running");
    return result->value("isError", false) ? QStringLiteral("error") : QStringLiteral("done");
}
} // namespace

QVariantMap call(const Json& block, const Json* result)
{
    return {{QStringLiteral("toolName"), text(block, "toolName")},
            {QStringLiteral("status"), status(result)},
            {QStringLiteral("resultText"), result ? text(*result, "text") : QString()}};
}

QVariantMap group(const QString& toolName, const QList<Json>& calls,
                  const QHash<QString, Json>& results)
{
    QVariantList rows;
    for (const Json& block : calls) {
        auto it = results.constFind(text(block, "toolUseId"));
        // Points into `results` without copying; the pointer is used only while this row is built.
        rows.append(call(block, it == results.constEnd() ? nullptr : &it.value()));
    }
    return {{QStringLiteral("toolName"), toolName}, {QStringLiteral("calls"), rows}};
}

QVariantMap subAgent(const Json& block, const Json* result, const ConversationItems::Derived&,
                     const StatePtr&)
{
    return call(block, result);
}

} // namespace ToolViewData
