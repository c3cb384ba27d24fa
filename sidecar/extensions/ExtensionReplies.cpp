/*
 * Wraps a listing, or the outcome of an add or an introspection, in a JSON object that pairs the
 * reply's type with its payload.
 */
#include "sidecar/extensions/ExtensionReplies.h"

#include "common/wire/Extensions.h"

namespace ExtensionReplies {

namespace f = wire::field;
namespace x = wire::extensions;

namespace {

Json listReply(const char* type, const char* field, Json list)
{
    return Json{{f::type, type}, {field, std::move(list)}};
}

} // namespace

Json agents(Json list)
{
    return listReply(x::agentsList, f::agents, std::move(list));
}

Json commands(Json list)
{
    return listReply(x::commandsList, f::commands, std::move(list));
}

Json skills(Json list)
{
    return listReply(x::skillsList, f::skills, std::move(list));
}

Json mcpServers(Json list)
{
    return listReply(x::mcpsList, f::mcpServers, std::move(list));
}

Json mcpAdded(const Result<void>& added)
{
    Json body{{f::type, x::mcpAdd}, {f::success, added.ok()}};
    // The error text is present only on failure, so its absence goes with success being true.
    if (!added)
        body[f::error] = added.error().toStdString();
    return body;
}

// A failed listing still carries the tools field, as the caller passed it, next to the error.
Json mcpTools(Json tools, const QString& error)
{
    Json body{{f::type, x::mcpIntrospect}, {f::tools, std::move(tools)}};
    if (!error.isEmpty())
        body[f::error] = error.toStdString();
    return body;
}

} // namespace ExtensionReplies
