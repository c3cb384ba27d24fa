#pragma once

#include "common/JsonLines.h"
#include "common/Result.h"

#include <QString>

// The bodies of the replies to the extension requests, built in one place with the names of
// common/wire/Extensions.h. The listings themselves come from ExtensionFiles and McpConfig, the
// tools of a server from McpProbe; the server adds the request's id after the type.
namespace ExtensionReplies {

// "agents:list", "commands:list", "skills:list" and "mcps:list": the list under its field.
Json agents(Json list);
Json commands(Json list);
Json skills(Json list);
Json mcpServers(Json list);
// "mcp:add": whether the server was added, and why not.
Json mcpAdded(const Result<void>& added);
// "mcp:introspect": the server's tools ({name, description} each), and the error when listing
// them failed.
Json mcpTools(Json tools, const QString& error);

} // namespace ExtensionReplies
