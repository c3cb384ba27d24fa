#include "sidecar/extensions/ExtensionService.h"

#include "sidecar/SidecarServer.h"
#include "sidecar/extensions/ExtensionFiles.h"
#include "sidecar/extensions/McpConfig.h"
#include "sidecar/extensions/McpIntrospection.h"

#include <QPointer>
#include <QTimer>
#include <functional>

namespace {

// Message types and reply fields of the extension requests.
constexpr const char* kAgentsList = "agents:list";
constexpr const char* kCommandsList = "commands:list";
constexpr const char* kSkillsList = "skills:list";
constexpr const char* kMcpsList = "mcps:list";
constexpr const char* kMcpAdd = "mcp:add";
constexpr const char* kMcpIntrospect = "mcp:introspect";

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
    server.on(type, [&server, handler](const Json& request) {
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
    list(kAgentsList, "agents", &ExtensionFiles::listAgents);
    list(kCommandsList, "commands", &ExtensionFiles::listCommands);
    list(kSkillsList, "skills", &ExtensionFiles::listSkills);
    list(kMcpsList, "mcpServers", &McpConfig::listServers);

    onLater(server, kMcpAdd, [&server](const Json& request) {
        const Result<void> added = McpConfig::addServer(request);
        Json body{{"type", kMcpAdd}, {"success", added.ok()}};
        if (!added)
            body["error"] = added.error().toStdString();
        server.reply(request, std::move(body));
    });

    onLater(server, kMcpIntrospect, [&server](const Json& request) {
        QPointer<SidecarServer> alive(&server);
        McpIntrospection::start(
            &server, McpLaunch::fromRequest(request), kIntrospectMs,
            [alive, request](Json tools, const QString& error) {
                if (!alive)
                    return;
                Json body{{"type", kMcpIntrospect}, {"tools", std::move(tools)}};
                if (!error.isEmpty())
                    body["error"] = error.toStdString();
                alive->reply(request, std::move(body));
            });
    });
}
