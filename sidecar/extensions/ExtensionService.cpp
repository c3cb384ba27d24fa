#include "sidecar/extensions/ExtensionService.h"

#include "common/wire/Extensions.h"
#include "sidecar/SidecarServer.h"
#include "sidecar/extensions/ExtensionFiles.h"
#include "sidecar/extensions/McpConfig.h"
#include "sidecar/extensions/McpProbe.h"

#include <QPointer>
#include <QTimer>
#include <functional>

namespace {

// Message types and reply fields of the extension requests.

// The app waits 35 s for an introspection; the answer, error or not, comes well before.
constexpr int kIntrospectMs = 30000;

QString cwdOf(const Json& request)
{
    const auto it = request.find("cwd");
    return it != request.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                  : QString();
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
    auto list = [&server](const char* type, const char* field, Json (*lister)(const QString&)) {
        onLater(server, type, [&server, type, field, lister](const Json& request) {
            server.reply(request, {{"type", type}, {field, lister(cwdOf(request))}});
        });
    };
    list(wire::extensions::agentsList, "agents", &ExtensionFiles::listAgents);
    list(wire::extensions::commandsList, "commands", &ExtensionFiles::listCommands);
    list(wire::extensions::skillsList, "skills", &ExtensionFiles::listSkills);
    list(wire::extensions::mcpsList, "mcpServers", &McpConfig::listServers);

    onLater(server, wire::extensions::mcpAdd, [&server](const Json& request) {
        const Result<void> added = McpConfig::addServer(request);
        Json body{{"type", wire::extensions::mcpAdd}, {"success", added.ok()}};
        if (!added)
            body["error"] = added.error().toStdString();
        server.reply(request, std::move(body));
    });

    onLater(server, wire::extensions::mcpIntrospect, [&server](const Json& request) {
        QPointer<SidecarServer> alive(&server);
        McpProbe::start(
            &server, McpLaunch::fromRequest(request), kIntrospectMs,
            [alive, request](Json tools, const QString& error) {
                if (!alive)
                    return;
                Json body{{"type", wire::extensions::mcpIntrospect}, {"tools", std::move(tools)}};
                if (!error.isEmpty())
                    body["error"] = error.toStdString();
                alive->reply(request, std::move(body));
            });
    });
}
