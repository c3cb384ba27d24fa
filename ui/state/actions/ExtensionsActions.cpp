// The extension lists slice: agents, commands, skills and MCP servers per folder, and the tools
// each MCP server offers, for this run only.

#include "ui/state/AppStore.h"
#include "ui/state/StoreEdits.h"

using namespace StoreEdits;

// Stores a fetched list and ends the folder's loading state in the same step. Returns true if the
// list, the loading mark or the folder order changed.
bool FolderLists::set(const QString& folder, const QList<Json>& list)
{
    // The contains check makes a first, empty list count as a change; value() alone gives an empty
    // list for an unknown folder too.
    bool changed = !byFolder.contains(folder) || byFolder.value(folder) != list;
    if (changed)
        byFolder.insert(folder, list);
    // Uses |= and not ||, so the loading mark is removed even when the list has already changed.
    changed |= setMember(loading, folder, false);
    // `folders` keeps the order of first arrival; a list set again for a known folder does not
    // move it.
    if (!folders.contains(folder)) {
        folders.append(folder);
        changed = true;
    }
    return changed;
}

bool FolderLists::setLoading(const QString& folder, bool on)
{
    return setMember(loading, folder, on);
}

// The loading mark stays as it is. A folder set again after this goes to the end of `folders`.
bool FolderLists::invalidate(const QString& folder)
{
    folders.removeAll(folder);
    return byFolder.remove(folder) > 0;
}

FolderLists& ExtensionsSlice::of(ExtensionKind kind)
{
    switch (kind) {
    case ExtensionKind::Agents:
        return agents;
    case ExtensionKind::Commands:
        return commands;
    case ExtensionKind::Skills:
        return skills;
    case ExtensionKind::Mcps:
        break;
    }
    return mcps;
}

const FolderLists& ExtensionsSlice::of(ExtensionKind kind) const
{
    // The non-const overload only picks a member and writes nothing, so the cast changes no state
    // and the switch exists once.
    return const_cast<ExtensionsSlice*>(this)->of(kind);
}

void AppStore::setExtensionList(ExtensionKind kind, const QString& folder, const QList<Json>& list)
{
    updateSlice(&AppState::extensions,
                [&](ExtensionsSlice& e) { return e.of(kind).set(folder, list); });
}

void AppStore::setExtensionLoading(ExtensionKind kind, const QString& folder, bool on)
{
    updateSlice(&AppState::extensions,
                [&](ExtensionsSlice& e) { return e.of(kind).setLoading(folder, on); });
}

void AppStore::invalidateExtensionList(ExtensionKind kind, const QString& folder)
{
    updateSlice(&AppState::extensions,
                [&](ExtensionsSlice& e) { return e.of(kind).invalidate(folder); });
}

void AppStore::setMcpTools(const QString& serverKey, const McpToolsResult& result)
{
    // Results are not compared with the earlier ones, so each call reports a change, even for an
    // equal result.
    updateSlice(&AppState::extensions, [&](ExtensionsSlice& e) {
        e.mcpTools.insert(serverKey, result);
        setMember(e.mcpToolsLoading, serverKey, false);
        return true;
    });
}

void AppStore::setMcpToolsLoading(const QString& serverKey, bool loading)
{
    updateSlice(&AppState::extensions, [&](ExtensionsSlice& e) {
        return setMember(e.mcpToolsLoading, serverKey, loading);
    });
}

void AppStore::setDefaultEditor(const DefaultEditor& editor)
{
    updateSlice(&AppState::extensions, [&](ExtensionsSlice& e) {
        if (e.defaultEditor == editor)
            return false;
        e.defaultEditor = editor;
        return true;
    });
}
