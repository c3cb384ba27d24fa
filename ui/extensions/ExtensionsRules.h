#pragma once

#include "ui/sidecar/ExtensionProtocol.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the extensions panel computes from the lists: texts, colours, groups and the entry shown.
namespace ExtensionsRules {

// In the order of the tab bar.
enum class Tab { Agents, Commands, Mcps, Skills };
inline constexpr int tabCount = 4;

struct TabTexts {
    QString name;            // the tab's own label
    QString title;           // over the list
    QString loading;         // while the first list is on its way
    QString label;           // "No {label} configured"
    QString hint;            // where entries are added
    QString select;          // the detail area with nothing chosen
    QStringList scopes;      // the groups' scope values, in display order
    QStringList groupLabels; // and their headers
};
const TabTexts& texts(Tab tab);

// An entry is told apart from the others by its name together with its scope.
struct EntryKey {
    QString name;
    QString scope;
    bool operator==(const EntryKey&) const = default;
};

// One row of a list column: a group's header, or the entry at `entry` in reply order.
struct GroupRow {
    QString header; // empty for an entry
    int entry = -1;
    bool operator==(const GroupRow&) const = default;
};
// Entries under their groups' headers, the groups in `texts.scopes` order and each group's entries
// in reply order. A group with no entries, and an entry of a scope no group has, is left out.
QList<GroupRow> grouped(const QStringList& entryScopes, const TabTexts& texts);

// The index of the entry shown: the one chosen while it is still listed, else the first in reply
// order; -1 for an empty list.
int shownEntry(const QList<EntryKey>& entries, const std::optional<EntryKey>& chosen);

// An agent's colour and its badges' background; anything but the six known names is blue.
struct Look {
    QColor text;
    QColor badge;
    bool operator==(const Look&) const = default;
};
Look agentLook(const std::optional<std::string>& colour);
// The badge of a transport: stdio blue, http green, sse yellow.
Look transportLook(const std::string& transport);

// None for an absent or "inherit" model; otherwise the model with its first letter in capitals.
QString modelLabel(const std::optional<std::string>& model);

// The second line of an MCP server's row: the command for stdio, else the address, else the
// transport.
QString mcpSubtitle(const ExtensionProtocol::McpServerInfo& server);
// The command and its arguments, one space between each.
QString mcpCommandLine(const ExtensionProtocol::McpLaunch& launch);

// What "Invoke" puts into the composer: "use {name}" for an agent, "/{name}" otherwise; nothing
// for a server.
QString invokeText(Tab tab, const QString& name);

// The Actions menu's entry that shows the file in the file manager: "Reveal in Finder" on macOS,
// "Show in Files" elsewhere.
QString revealLabel();
// "Open in {editor}", or nothing while no editor is known.
QString openInLabel(const QString& editorName);

// The panel's width in a window this wide: up to 672 px, 16 px from each side.
qreal panelWidth(qreal windowWidth);

} // namespace ExtensionsRules
