#pragma once

#include "common/JsonLines.h"
#include "common/Result.h"

#include <QString>

// The MCP servers the `claude` CLI reads: "user" from the top of ~/.claude.json, "local" from that
// file's entry for the project folder, "project" from `cwd`/.mcp.json.
namespace McpConfig {

// The servers the CLI would use in `cwd`: a name defined in several scopes is taken from the
// nearest one (local, then project, then user), as the CLI does. Listed local first, then
// project, then user, each in file order. Entries the CLI could not launch are left out.
Json listServers(const QString& cwd);

// Adds the server described by an "mcp:add" request to the file of its scope. The file is
// rewritten atomically with every other key kept; a file that is not valid JSON is left as it is
// and the add fails.
Result<void> addServer(const Json& request);

} // namespace McpConfig
