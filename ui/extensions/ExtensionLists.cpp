/*
 * Fetches a folder's agents, commands, skills and MCP servers through the sidecar, keeps the raw
 * entries in the store and turns them into typed records on demand. load and refresh both end in
 * fetch, which marks the folder as loading, sends the request and writes the answer back.
 * introspect and askDefaultEditor follow the same pattern for a server's tools and the host's
 * editor: they mark the state as pending before asking, so a second call returns early. Answers
 * can arrive after the store is gone, so the callbacks hold it through a QPointer and check it
 * before writing.
 */
#include "ui/extensions/ExtensionLists.h"

#include "common/JsonRead.h"
#include "common/wire/Extensions.h"
#include "common/wire/Fields.h"
#include "ui/common/HostCommandRunner.h"
#include "ui/extensions/McpServerKey.h"
#include "ui/sidecar/SidecarClient.h"
#include "ui/state/AppStore.h"

#include <QPointer>

namespace ExtensionLists {

namespace f = wire::field;
namespace x = wire::extensions;
using namespace ExtensionProtocol;

namespace {

// The MCP case leaves the switch and returns below it, so every path returns a key while the
// switch needs no default; a compiler can then still warn when a new kind is not handled.
// listRequest is built the same way, and both must agree on each kind.
const char* replyKey(ExtensionKind kind)
{
    switch (kind) {
    case ExtensionKind::Agents:
        return f::agents;
    case ExtensionKind::Commands:
        return f::commands;
    case ExtensionKind::Skills:
        return f::skills;
    case ExtensionKind::Mcps:
        break;
    }
    return f::mcpServers;
}

Json listRequest(ExtensionKind kind, const std::string& id, const std::string& cwd)
{
    switch (kind) {
    case ExtensionKind::Agents:
        return buildAgentsList(id, cwd);
    case ExtensionKind::Commands:
        return buildCommandsList(id, cwd);
    case ExtensionKind::Skills:
        return buildSkillsList(id, cwd);
    case ExtensionKind::Mcps:
        break;
    }
    return buildMcpsList(id, cwd);
}

// The entries the readers take: objects with a name.
QList<Json> namedEntries(const Json& reply, const char* key)
{
    QList<Json> out;
    for (const Json& entry : JsonRead::array(reply, key)) {
        // Filtering happens before caching because the panel's counts are the sizes of the cached
        // lists: of the entries "a", "" and one without a name, only the first is kept and the
        // count is 1.
        const auto name = JsonRead::optionalString(entry, f::name);
        if (name && !name->empty())
            out.append(entry);
    }
    return out;
}

void fetch(AppStore* store, SidecarClient* sidecar, ExtensionKind kind, const QString& folder,
           std::function<void()> finished)
{
    // Set before the request goes out, so that a load for the same folder finds it on its way and
    // sends no second one.
    store->setExtensionLoading(kind, folder, true);
    const QPointer<AppStore> guard(store);
    auto done = [guard, kind, folder, finished = std::move(finished)](Result<Json> reply) {
        if (guard) {
            if (reply)
                guard->setExtensionList(kind, folder, namedEntries(reply.value(), replyKey(kind)));
            else
                guard->setExtensionLoading(kind, folder, false);
        }
        // Runs outside the store check: a caller waiting for the end of a refresh is told even
        // when the store is gone or the request failed.
        if (finished)
            finished();
    };
    // The missing sidecar goes through the same callback as a failed reply, so the loading mark is
    // taken back and finished still runs, here before fetch returns.
    if (!sidecar) {
        done(Failure{QStringLiteral("Sidecar not started")});
        return;
    }
    sidecar->request(listRequest(kind, sidecar->nextId(), folder.toStdString()), std::move(done),
                     x::listTimeoutMs, store);
}

template <typename T, typename Read>
std::vector<T> read(const QList<Json>& list, const char* key, Read reader)
{
    // The protocol's readers expect a whole reply, so the cached entries are put back under the
    // key they came with. The assignment yields a reference to the array inside reply, and the
    // loop fills that array directly.
    Json reply = Json::object();
    Json& entries = reply[key] = Json::array();
    for (const Json& entry : list)
        entries.push_back(entry);
    return reader(reply);
}

} // namespace

void load(AppStore* store, SidecarClient* sidecar, ExtensionKind kind, const QString& folder)
{
    if (!store || folder.isEmpty())
        return;
    const FolderLists& lists = store->getState()->extensions.of(kind);
    if (lists.byFolder.contains(folder) || lists.loading.contains(folder))
        return;
    fetch(store, sidecar, kind, folder, {});
}

void refresh(AppStore* store, SidecarClient* sidecar, ExtensionKind kind, const QString& folder,
             std::function<void()> finished)
{
    if (!store || folder.isEmpty()) {
        // With nothing to fetch, finished still runs, so a caller can rely on it.
        if (finished)
            finished();
        return;
    }
    store->invalidateExtensionList(kind, folder);
    fetch(store, sidecar, kind, folder, std::move(finished));
}

void introspect(AppStore* store, SidecarClient* sidecar, const McpServerInfo& server)
{
    if (!store)
        return;
    const QString key = McpServerKey::of(server.launch);
    {
        // The reference into the state is confined to this block, so nothing reads through it once
        // setMcpToolsLoading below has changed the store.
        const ExtensionsSlice& e = store->getState()->extensions;
        if (e.mcpTools.contains(key) || e.mcpToolsLoading.contains(key))
            return;
    }
    store->setMcpToolsLoading(key, true);
    const QPointer<AppStore> guard(store);
    auto done = [guard, key](Result<McpIntrospection> reply) {
        if (!guard)
            return;
        McpToolsResult outcome;
        if (!reply) {
            outcome.error = reply.error();
        } else {
            for (const McpToolInfo& tool : reply->tools) {
                Json entry{{f::name, tool.name}};
                if (tool.description)
                    entry[f::description] = *tool.description;
                outcome.tools.append(std::move(entry));
            }
            // A reply can carry tools and an error together; both are kept, unlike a failed
            // request, which leaves only the error.
            if (reply->error)
                outcome.error = QString::fromStdString(*reply->error);
        }
        guard->setMcpTools(key, outcome);
    };
    if (!sidecar) {
        done(Failure{QStringLiteral("Sidecar not started")});
        return;
    }
    introspectMcpServer(*sidecar, server, std::move(done), store);
}

void addServer(AppStore* store, SidecarClient* sidecar, const QString& folder,
               const NewMcpServer& server, std::function<void(QString failure)> done)
{
    if (!sidecar) {
        done(McpForm::addFailureText(Failure{QStringLiteral("Sidecar not started")}));
        return;
    }
    const QPointer<AppStore> guard(store);
    addMcpServer(*sidecar, folder.toStdString(), server.name, server.launch, server.scope,
                 [guard, sidecar = QPointer<SidecarClient>(sidecar), folder,
                  done = std::move(done)](Result<McpAddOutcome> outcome) {
                     const QString failure = McpForm::addFailureText(outcome);
                     // Without a store there is no list to fetch again, so done runs at once, with
                     // an empty text if the server was added.
                     if (!failure.isEmpty() || !guard) {
                         done(failure);
                         return;
                     }
                     // done waits for the new list, so that a caller can find the added server in
                     // it. It also runs if that fetch fails, still with an empty text, since the
                     // adding itself succeeded.
                     refresh(guard, sidecar, ExtensionKind::Mcps, folder, [done] { done({}); });
                 });
}

void askDefaultEditor(AppStore* store, HostCommandRunner* host)
{
    if (!store ||
        store->getState()->extensions.defaultEditor.state != DefaultEditor::State::Unasked)
        return;
    if (!host) {
        store->setDefaultEditor({DefaultEditor::State::None, {}, {}});
        return;
    }
    store->setDefaultEditor({DefaultEditor::State::Asking, {}, {}});
    const QPointer<AppStore> guard(store);
    host->run(QStringLiteral("get_default_editor"), Json::object(), [guard](Result<Json> answer) {
        if (!guard)
            return;
        DefaultEditor editor{DefaultEditor::State::None, {}, {}};
        if (answer && answer.value().is_object()) {
            const auto name = JsonRead::optionalString(answer.value(), "name");
            const auto bundle = JsonRead::optionalString(answer.value(), "bundle_id");
            // Both values are needed: a name without a bundle id, a failed call or an answer that
            // is no object all leave the state at None, which is not Unasked and so stops further
            // asking.
            if (name && !name->empty() && bundle && !bundle->empty())
                editor = {DefaultEditor::State::Known, QString::fromStdString(*name),
                          QString::fromStdString(*bundle)};
        }
        guard->setDefaultEditor(editor);
    });
}

std::vector<AgentInfo> agents(const QList<Json>& list)
{
    return read<AgentInfo>(list, f::agents, readAgents);
}

std::vector<CommandInfo> commands(const QList<Json>& list)
{
    return read<CommandInfo>(list, f::commands, readCommands);
}

std::vector<SkillInfo> skills(const QList<Json>& list)
{
    return read<SkillInfo>(list, f::skills, readSkills);
}

std::vector<McpServerInfo> mcpServers(const QList<Json>& list)
{
    return read<McpServerInfo>(list, f::mcpServers, readMcpServers);
}

} // namespace ExtensionLists
