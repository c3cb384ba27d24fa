#pragma once

#include "common/wire/Channel.h"

// Agents, commands, skills and MCP servers of a working directory.
namespace wire::extensions {

inline constexpr char agentsList[] = "agents:list";
inline constexpr char commandsList[] = "commands:list";
inline constexpr char skillsList[] = "skills:list";
inline constexpr char mcpsList[] = "mcps:list";
inline constexpr char mcpAdd[] = "mcp:add";
inline constexpr char mcpIntrospect[] = "mcp:introspect";

inline constexpr int listTimeoutMs = 5000;
inline constexpr int mcpAddTimeoutMs = 5000;
// Connecting to a server may mean an npx download; the app waits this long for its tools.
inline constexpr int mcpIntrospectTimeoutMs = 35000;

inline constexpr char scopeProject[] = "project";
inline constexpr char scopeGlobal[] = "global";

inline constexpr char mcpScopeLocal[] = "local";
inline constexpr char mcpScopeProject[] = "project";
inline constexpr char mcpScopeUser[] = "user";

inline constexpr char transportStdio[] = "stdio";
inline constexpr char transportHttp[] = "http";
inline constexpr char transportSse[] = "sse";

} // namespace wire::extensions
