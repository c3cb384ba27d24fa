#include "sidecar/extensions/ExtensionService.h"

#include "common/JsonRead.h"
#include "common/wire/Extensions.h"
#include "sidecar/SidecarServer.h"
#include "sidecar/extensions/ExtensionFiles.h"
#include "sidecar/extensions/ExtensionReplies.h"
#include "sidecar/extensions/McpConfig.h"
#include "sidecar/extensions/McpProbe.h"

#include <QPointer>
#include <QTimer>
#include <functional>

namespace {

// The app waits 35 s for an introspection; the answer, error or not, comes well before (30 s).
// Tests shorten it with ORVAN_MCP_PROBE_MS rather than wait it out.
int introspectMs()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("ORVAN_MCP_PROBE_MS", &ok);
    return ok && value > 0 ? value : 30000;
}

// Handles a request from the event loop rather than inside the server's read of its input: the
// handlers start processes and touch files, which must not disturb that read.
void onLater(SidecarServer& server, const char* type, std::function<void(const Json&)> handler)
{
    server.onRequest(type, [&server, handler](const Json& request) {
        QTimer::singleShot(0, &server, [handler, request]() { handler(request); });
    });
}

} // namespace

void registerExtensionService(SidecarServer& server)
{
    auto list = [&server](const char* type, Json (*lister)(const QString&), Json (*replyOf)(Json)) {
        onLater(server, type, [&server, lister, replyOf](const Json& request) {
            server.reply(request, replyOf(lister(JsonRead::text(request, wire::field::cwd))));
        });
    };
    list(wire::extensions::agentsList, &ExtensionFiles::listAgents, &ExtensionReplies::agents);
    list(wire::extensions::commandsList, &ExtensionFiles::listCommands,
         &ExtensionReplies::commands);
    list(wire::extensions::skillsList, &ExtensionFiles::listSkills, &ExtensionReplies::skills);
    list(wire::extensions::mcpsList, &McpConfig::listServers, &ExtensionReplies::mcpServers);

    onLater(server, wire::extensions::mcpAdd, [&server](const Json& request) {
        server.reply(request, ExtensionReplies::mcpAdded(McpConfig::addServer(request)));
    });

    onLater(server, wire::extensions::mcpIntrospect, [&server](const Json& request) {
        QPointer<SidecarServer> alive(&server);
        McpProbe::start(&server, McpLaunch::fromRequest(request), introspectMs(),
                        [alive, request](Json tools, const QString& error) {
                            if (!alive)
                                return;
                            alive->reply(request,
                                         ExtensionReplies::mcpTools(std::move(tools), error));
                        });
    });
}
