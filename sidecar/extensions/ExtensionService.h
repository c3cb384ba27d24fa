#pragma once

class SidecarServer;

// Answers "agents:list", "commands:list", "skills:list", "mcps:list", "mcp:add" and
// "mcp:introspect".
void registerExtensionService(SidecarServer& server);
