#pragma once

#include "common/JsonLines.h"
#include "common/JsonRead.h"
#include "common/Result.h"
#include "ui/sidecar/SidecarClient.h"

#include <optional>
#include <string>
#include <vector>

// The agents, commands, skills and MCP messages as the app builds and reads them. Same shape as
// GitProtocol: build* take the id to carry, the functions taking a client send with a fresh id
// and the limits of wire/Extensions.h (5 s, and 35 s for introspection).
namespace ExtensionProtocol {

using JsonRead::StringPairs;

struct AgentInfo {
    std::string name{};
    std::string scope{}; // "project" or "global"
    std::optional<std::string> color{};
    std::optional<std::string> model{};
    std::vector<std::string> tools{};
    std::optional<std::string> description{};
    std::string filePath{};
};

struct CommandInfo {
    std::string name{}; // without the leading "/"
    std::string scope{};
    std::string content{};
    std::string filePath{};
};

struct SkillInfo {
    std::string name{};
    std::string scope{};
    std::optional<std::string> description{};
    std::string filePath{};
};

// How a server is started or reached; the fields the add and introspect messages carry.
struct McpLaunch {
    std::string transport{}; // "stdio", "http" or "sse"
    std::optional<std::string> command{};
    std::optional<std::vector<std::string>> args{};
    std::optional<StringPairs> env{};
    std::optional<std::string> url{};
    std::optional<StringPairs> headers{};
};

struct McpServerInfo {
    std::string name{};
    std::string scope{}; // "local", "project" or "user"
    McpLaunch launch{};
    std::string filePath{};
};

struct McpToolInfo {
    std::string name{};
    std::optional<std::string> description{};
};

struct McpIntrospection {
    std::vector<McpToolInfo> tools{};
    std::optional<std::string> error{};
};

struct McpAddOutcome {
    bool success = false;
    std::optional<std::string> error{};
};

Json buildAgentsList(const std::string& id, const std::string& cwd);
Json buildCommandsList(const std::string& id, const std::string& cwd);
Json buildSkillsList(const std::string& id, const std::string& cwd);
Json buildMcpsList(const std::string& id, const std::string& cwd);
// For "stdio": command, args (a list, possibly empty) and env when it has entries; for "http"
// and "sse": url and headers when it has entries; scope always.
Json buildMcpAdd(const std::string& id, const std::string& cwd, const std::string& name,
                 const McpLaunch& launch, const std::string& scope);
// The server's own launch settings as listed, without cwd or scope.
Json buildMcpIntrospect(const std::string& id, const McpServerInfo& server);

// Readers: entries without a name are skipped; missing optional fields stay empty.
std::vector<AgentInfo> readAgents(const Json& reply);
std::vector<CommandInfo> readCommands(const Json& reply);
std::vector<SkillInfo> readSkills(const Json& reply);
std::vector<McpServerInfo> readMcpServers(const Json& reply);
McpAddOutcome readMcpAdd(const Json& reply);
McpIntrospection readMcpIntrospect(const Json& reply);

void listAgents(SidecarClient& client, const std::string& cwd,
                SidecarClient::Callback<std::vector<AgentInfo>> done, QObject* context = nullptr);
void listCommands(SidecarClient& client, const std::string& cwd,
                  SidecarClient::Callback<std::vector<CommandInfo>> done,
                  QObject* context = nullptr);
void listSkills(SidecarClient& client, const std::string& cwd,
                SidecarClient::Callback<std::vector<SkillInfo>> done, QObject* context = nullptr);
void listMcpServers(SidecarClient& client, const std::string& cwd,
                    SidecarClient::Callback<std::vector<McpServerInfo>> done,
                    QObject* context = nullptr);
void addMcpServer(SidecarClient& client, const std::string& cwd, const std::string& name,
                  const McpLaunch& launch, const std::string& scope,
                  SidecarClient::Callback<McpAddOutcome> done, QObject* context = nullptr);
void introspectMcpServer(SidecarClient& client, const McpServerInfo& server,
                         SidecarClient::Callback<McpIntrospection> done,
                         QObject* context = nullptr);

} // namespace ExtensionProtocol
