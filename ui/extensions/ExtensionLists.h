#pragma once

#include "ui/extensions/McpForm.h"
#include "ui/sidecar/ExtensionProtocol.h"
#include "ui/state/AppState.h"

#include <QString>
#include <functional>

class AppStore;
class HostCommandRunner;
class SidecarClient;

// The agents, commands, skills and MCP servers of each folder, fetched from the sidecar into the
// store and read back from it. A missing sidecar counts as a failed request.
namespace ExtensionLists {

// Fetches the folder's list unless it is cached or on its way. A failure only ends the loading:
// the folder then has no entries.
void load(AppStore* store, SidecarClient* sidecar, ExtensionKind kind, const QString& folder);
// Drops the cached list and fetches it again; `finished` runs once the request has ended, either
// way.
void refresh(AppStore* store, SidecarClient* sidecar, ExtensionKind kind, const QString& folder,
             std::function<void()> finished = {});

// Lists the server's tools once per server key; a failed request is kept as the outcome's error.
void introspect(AppStore* store, SidecarClient* sidecar,
                const ExtensionProtocol::McpServerInfo& server);

// Adds the server; once it is added, the folder's servers are fetched again before `done` runs
// with an empty text. Otherwise `done` has the text the form shows.
void addServer(AppStore* store, SidecarClient* sidecar, const QString& folder,
               const NewMcpServer& server, std::function<void(QString failure)> done);

// Asks the host for the default editor the first time; the answer, or none, holds for the run.
void askDefaultEditor(AppStore* store, HostCommandRunner* host);

// The cached entries, read as the protocol's records.
std::vector<ExtensionProtocol::AgentInfo> agents(const QList<Json>& list);
std::vector<ExtensionProtocol::CommandInfo> commands(const QList<Json>& list);
std::vector<ExtensionProtocol::SkillInfo> skills(const QList<Json>& list);
std::vector<ExtensionProtocol::McpServerInfo> mcpServers(const QList<Json>& list);

} // namespace ExtensionLists
