/*
 * Builds the JSON messages that list agents, commands, skills and MCP servers, add a server or
 * introspect one, and turns the replies into plain structs. Each function taking a client joins
 * three parts: a build function for the message, a read function for the reply and a time limit,
 * all handed to SidecarRequests::send with the caller's callback and context. Listed servers keep
 * their launch settings, so an entry from listMcpServers can go straight into introspectMcpServer.
 * No state is kept between calls.
 */
#include "ui/sidecar/ExtensionProtocol.h"

#include "common/wire/Extensions.h"
#include "ui/sidecar/TypedRequest.h"

namespace ExtensionProtocol {

namespace f = wire::field;
namespace x = wire::extensions;

namespace {

// The base of the four list messages and of the add message. Introspection builds its own, as it
// carries no cwd.
Json listRequest(const char* type, const std::string& id, const std::string& cwd)
{
    // Each element is a pair that starts with a string, so the JSON library makes an object of the
    // list and not an array.
    return Json{{f::type, type}, {f::id, id}, {f::cwd, cwd}};
}

// Starting from an empty object makes empty pairs come out as {} and not null. If a key is
// repeated, its last value stays.
Json pairsObject(const StringPairs& pairs)
{
    Json object = Json::object();
    for (const auto& [key, value] : pairs)
        object[key] = value;
    return object;
}

// Calls `read(entry, name)` for every list entry that has a name.
template <typename T, typename Read>
std::vector<T> readList(const Json& reply, const char* key, Read read)
{
    std::vector<T> out;
    for (const Json& entry : JsonRead::array(reply, key)) {
        // The name is checked before `read` runs, so the readers below can count on one that is
        // not empty. The other entries keep the reply's order.
        auto name = JsonRead::optionalString(entry, f::name);
        if (!name || name->empty())
            continue;
        out.push_back(read(entry, std::move(*name)));
    }
    return out;
}

// The launch fields lie beside the name in the list entry, not in an object of their own. The
// optional ones stay unset when missing, which lets buildMcpIntrospect leave them out again.
McpLaunch readLaunch(const Json& entry)
{
    return McpLaunch{JsonRead::string(entry, f::transport),
                     JsonRead::optionalString(entry, f::command),
                     JsonRead::optionalStringList(entry, f::args),
                     JsonRead::optionalStringPairs(entry, f::env),
                     JsonRead::optionalString(entry, f::url),
                     JsonRead::optionalStringPairs(entry, f::headers)};
}

} // namespace

// This and the next three messages differ in their type alone.
Json buildAgentsList(const std::string& id, const std::string& cwd)
{
    return listRequest(x::agentsList, id, cwd);
}

Json buildCommandsList(const std::string& id, const std::string& cwd)
{
    return listRequest(x::commandsList, id, cwd);
}

Json buildSkillsList(const std::string& id, const std::string& cwd)
{
    return listRequest(x::skillsList, id, cwd);
}

Json buildMcpsList(const std::string& id, const std::string& cwd)
{
    return listRequest(x::mcpsList, id, cwd);
}

Json buildMcpAdd(const std::string& id, const std::string& cwd, const std::string& name,
                 const McpLaunch& launch, const std::string& scope)
{
    Json message = listRequest(x::mcpAdd, id, cwd);
    message[f::name] = name;
    message[f::transport] = launch.transport;
    // The transport decides which fields go out, whatever else `launch` holds: an "http" launch
    // with a command set sends no command. Any transport other than "stdio" takes the second
    // branch.
    if (launch.transport == x::transportStdio) {
        // Command and args are written for "stdio" even when unset, as an empty text and an empty
        // list.
        message[f::command] = launch.command.value_or(std::string());
        message[f::args] = launch.args.value_or(std::vector<std::string>{});
        // Unset and empty env are treated alike: the key is left out.
        if (launch.env && !launch.env->empty())
            message[f::env] = pairsObject(*launch.env);
    } else {
        // The url goes out whenever it is set, even if empty, while headers need at least one
        // entry.
        if (launch.url)
            message[f::url] = *launch.url;
        if (launch.headers && !launch.headers->empty())
            message[f::headers] = pairsObject(*launch.headers);
    }
    message[f::scope] = scope;
    return message;
}

// Unlike buildMcpAdd, this does not look at the transport: every launch field that is set is sent.
// The name also goes under another key, serverName.
Json buildMcpIntrospect(const std::string& id, const McpServerInfo& server)
{
    Json message = {{f::type, x::mcpIntrospect}, {f::id, id}};
    message[f::serverName] = server.name;
    const McpLaunch& launch = server.launch;
    message[f::transport] = launch.transport;
    if (launch.command)
        message[f::command] = *launch.command;
    if (launch.args)
        message[f::args] = *launch.args;
    // An env that is set but empty is sent as {}, where buildMcpAdd would drop it. The same holds
    // for headers.
    if (launch.env)
        message[f::env] = pairsObject(*launch.env);
    if (launch.url)
        message[f::url] = *launch.url;
    if (launch.headers)
        message[f::headers] = pairsObject(*launch.headers);
    return message;
}

std::vector<AgentInfo> readAgents(const Json& reply)
{
    return readList<AgentInfo>(reply, f::agents, [](const Json& e, std::string name) {
        // The values are matched to the fields of AgentInfo by position, so both orders must
        // change together. Neighbours of the same type, such as color and model, would swap
        // without a compile error.
        return AgentInfo{std::move(name),
                         JsonRead::string(e, f::scope),
                         JsonRead::optionalString(e, f::color),
                         JsonRead::optionalString(e, f::model),
                         JsonRead::stringList(e, f::tools),
                         JsonRead::optionalString(e, f::description),
                         JsonRead::string(e, f::filePath)};
    });
}

std::vector<CommandInfo> readCommands(const Json& reply)
{
    return readList<CommandInfo>(reply, f::commands, [](const Json& e, std::string name) {
        // Scope, content and filePath are all plain strings, so here too only the order keeps them
        // apart.
        return CommandInfo{std::move(name), JsonRead::string(e, f::scope),
                           JsonRead::string(e, f::content), JsonRead::string(e, f::filePath)};
    });
}

std::vector<SkillInfo> readSkills(const Json& reply)
{
    return readList<SkillInfo>(reply, f::skills, [](const Json& e, std::string name) {
        return SkillInfo{std::move(name), JsonRead::string(e, f::scope),
                         JsonRead::optionalString(e, f::description),
                         JsonRead::string(e, f::filePath)};
    });
}

// readLaunch gets the same entry as the lambda, since name, scope and launch fields share one
// level.
std::vector<McpServerInfo> readMcpServers(const Json& reply)
{
    return readList<McpServerInfo>(reply, f::mcpServers, [](const Json& e, std::string name) {
        return McpServerInfo{std::move(name), JsonRead::string(e, f::scope), readLaunch(e),
                             JsonRead::string(e, f::filePath)};
    });
}

// A refused add is an ordinary result with success false and perhaps an error text, so the caller
// has to look at success.
McpAddOutcome readMcpAdd(const Json& reply)
{
    return McpAddOutcome{JsonRead::boolean(reply, f::success),
                         JsonRead::optionalString(reply, f::error)};
}

// Tools and error are read independently of each other. An empty tool list alone does not tell a
// server without tools from one that could not be asked; look at the error as well.
McpIntrospection readMcpIntrospect(const Json& reply)
{
    McpIntrospection out;
    out.tools = readList<McpToolInfo>(reply, f::tools, [](const Json& e, std::string name) {
        return McpToolInfo{std::move(name), JsonRead::optionalString(e, f::description)};
    });
    out.error = JsonRead::optionalString(reply, f::error);
    return out;
}

// Every call takes a new id from the client. The template argument, the reader's result and the
// callback's type must agree, here and in the functions below.
void listAgents(SidecarClient& client, const std::string& cwd,
                SidecarClient::Callback<std::vector<AgentInfo>> done, QObject* context)
{
    SidecarRequests::send<std::vector<AgentInfo>>(client, buildAgentsList(client.nextId(), cwd),
                                                  x::listTimeoutMs, readAgents, std::move(done),
                                                  context);
}

void listCommands(SidecarClient& client, const std::string& cwd,
                  SidecarClient::Callback<std::vector<CommandInfo>> done, QObject* context)
{
    SidecarRequests::send<std::vector<CommandInfo>>(client, buildCommandsList(client.nextId(), cwd),
                                                    x::listTimeoutMs, readCommands, std::move(done),
                                                    context);
}

void listSkills(SidecarClient& client, const std::string& cwd,
                SidecarClient::Callback<std::vector<SkillInfo>> done, QObject* context)
{
    SidecarRequests::send<std::vector<SkillInfo>>(client, buildSkillsList(client.nextId(), cwd),
                                                  x::listTimeoutMs, readSkills, std::move(done),
                                                  context);
}

void listMcpServers(SidecarClient& client, const std::string& cwd,
                    SidecarClient::Callback<std::vector<McpServerInfo>> done, QObject* context)
{
    SidecarRequests::send<std::vector<McpServerInfo>>(client, buildMcpsList(client.nextId(), cwd),
                                                      x::listTimeoutMs, readMcpServers,
                                                      std::move(done), context);
}

// The caller may pass a launch with fields for several transports filled in, as buildMcpAdd picks
// those that fit. Adding has its own time limit, apart from the lists'.
void addMcpServer(SidecarClient& client, const std::string& cwd, const std::string& name,
                  const McpLaunch& launch, const std::string& scope,
                  SidecarClient::Callback<McpAddOutcome> done, QObject* context)
{
    SidecarRequests::send<McpAddOutcome>(client,
                                         buildMcpAdd(client.nextId(), cwd, name, launch, scope),
                                         x::mcpAddTimeoutMs, readMcpAdd, std::move(done), context);
}

// The message carries the launch settings themselves besides the name, so `server` should be a
// full entry as readMcpServers gives it, not just a name.
void introspectMcpServer(SidecarClient& client, const McpServerInfo& server,
                         SidecarClient::Callback<McpIntrospection> done, QObject* context)
{
    SidecarRequests::send<McpIntrospection>(client, buildMcpIntrospect(client.nextId(), server),
                                            x::mcpIntrospectTimeoutMs, readMcpIntrospect,
                                            std::move(done), context);
}

} // namespace ExtensionProtocol
