#pragma once

#include <QString>

// Where the `claude` CLI keeps the user's own configuration. CLAUDE_CONFIG_DIR moves both the
// folder and the settings file, as it does for the CLI.
namespace ClaudeConfig {

// The user's folder of agents, commands and skills (~/.claude).
QString userDir();

// The CLI's settings file with user and local MCP servers (~/.claude.json).
QString userConfigFile();

} // namespace ClaudeConfig
