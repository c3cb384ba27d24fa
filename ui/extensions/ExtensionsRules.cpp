/*
 * Turns the lists of agents, commands, MCP servers and skills into what the panel displays: tab
 * texts, grouped rows, the entry shown, colours and labels. The functions keep no state beyond
 * constant tables, so the same input gives the same result. A tab's `texts` supply the scopes that
 * `grouped` sorts entries by, and both `grouped` and `shownEntry` refer to entries by their index
 * in the reply, which lets a caller match rows to entries.
 */
#include "ui/extensions/ExtensionsRules.h"

#include "common/wire/Extensions.h"
#include "ui/common/Colors.h"
#include "ui/common/Theme.h"

#include <algorithm>

namespace ExtensionsRules {

namespace x = wire::extensions;

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

TabTexts listTexts(const QString& name, const QString& label, const QString& hint,
                   const QString& select, QStringList scopes, QStringList groups)
{
    // The name serves as both tab label and list title; "agents" as label makes "Loading
    // agents...".
    return TabTexts{name,   name,  QStringLiteral("Loading %1...").arg(label), label, hint, select,
                    scopes, groups};
}

} // namespace

const TabTexts& texts(Tab tab)
{
    static const QStringList projectGlobal{x::scopeProject, x::scopeGlobal};
    static const QStringList projectGlobalLabels{QStringLiteral("Project"),
                                                 QStringLiteral("Global")};
    // Built on the first call and kept, so the returned reference stays valid. The elements must
    // stand in the order of `Tab`, whose value is the index below.
    static const TabTexts all[tabCount] = {
        listTexts(QStringLiteral("Agents"), QStringLiteral("agents"),
                  QStringLiteral(".claude/agents/"), QStringLiteral("Select an agent"),
                  projectGlobal, projectGlobalLabels),
        listTexts(QStringLiteral("Commands"), QStringLiteral("commands"),
                  QStringLiteral(".claude/commands/"), QStringLiteral("Select a command"),
                  projectGlobal, projectGlobalLabels),
        TabTexts{QStringLiteral("MCPs"),
                 QStringLiteral("MCP Servers"),
                 QStringLiteral("Loading MCP servers..."),
                 QStringLiteral("MCP servers"),
                 QStringLiteral("settings.json mcpServers"),
                 QStringLiteral("Select an MCP server"),
                 {x::mcpScopeLocal, x::mcpScopeProject, x::mcpScopeUser},
                 {QStringLiteral("Local"), QStringLiteral("Project"), QStringLiteral("User")}},
        listTexts(QStringLiteral("Skills"), QStringLiteral("skills"),
                  QStringLiteral(".claude/skills/"), QStringLiteral("Select a skill"),
                  projectGlobal, projectGlobalLabels),
    };
    return all[int(tab)];
}

// Walks all entries once per scope, which keeps reply order inside a group. With scopes project,
// global and entries global, project, global, the rows are: Project header, entry 1, Global
// header, entries 0 and 2.
QList<GroupRow> grouped(const QStringList& entryScopes, const TabTexts& texts)
{
    QList<GroupRow> rows;
    for (qsizetype g = 0; g < texts.scopes.size(); ++g) {
        bool headed = false;
        for (qsizetype i = 0; i < entryScopes.size(); ++i) {
            if (entryScopes[i] != texts.scopes[g])
                continue;
            // The header waits for the group's first match, so an empty group leaves no header
            // behind.
            if (!headed) {
                rows.append(GroupRow{texts.groupLabels.value(g), -1});
                headed = true;
            }
            rows.append(GroupRow{{}, int(i)});
        }
    }
    return rows;
}

int shownEntry(const QList<EntryKey>& entries, const std::optional<EntryKey>& chosen)
{
    if (entries.isEmpty())
        return -1;
    if (chosen) {
        const qsizetype at = entries.indexOf(*chosen);
        if (at >= 0)
            return int(at);
    }
    // Also reached when the chosen entry has gone from the list. Entry 0 need not be in the top
    // row, since grouping may place its scope lower.
    return 0;
}

Look agentLook(const std::optional<std::string>& colour)
{
    struct Known {
        const char* name;
        double l, c, h;    // dot and text
        double bl, bc, bh; // badge, drawn at 15 %
    };
    static const Known known[] = {
        {"red", .704, .191, 22.216, .637, .237, 25.331},
        {"yellow", .852, .199, 91.936, .795, .184, 86.047},
        {"green", .792, .209, 151.711, .723, .219, 149.579},
        {"cyan", .789, .154, 211.53, .715, .143, 215.221},
        {"blue", .707, .165, 254.624, .623, .214, 259.815},
        {"magenta", .74, .238, 322.16, .667, .295, 322.15},
    };
    // Blue, by its position in the table: reordering `known` changes the fallback. An absent
    // colour or a name that doesn't match exactly, case included, keeps it.
    const Known* pick = &known[4];
    for (const Known& k : known) {
        if (colour && *colour == k.name)
            pick = &k;
    }
    return Look{Colors::fromOklch(pick->l, pick->c, pick->h),
                Theme::withAlpha(Colors::fromOklch(pick->bl, pick->bc, pick->bh), 0.15)};
}

// Borrows the agents' palette; any transport other than http and sse comes out blue, not just
// stdio.
Look transportLook(const std::string& transport)
{
    if (transport == x::transportHttp)
        return agentLook("green");
    if (transport == x::transportSse)
        return agentLook("yellow");
    return agentLook("blue");
}

QString modelLabel(const std::optional<std::string>& model)
{
    // The empty check also protects `label[0]` below, which needs at least one character. "sonnet"
    // becomes "Sonnet".
    if (!model || model->empty() || *model == "inherit")
        return {};
    QString label = text(*model);
    label[0] = label[0].toUpper();
    return label;
}

// Arguments are joined as they are, without quotes: "npx" with "-y" and "pkg" gives "npx -y pkg".
QString mcpCommandLine(const ExtensionProtocol::McpLaunch& launch)
{
    QStringList words{text(launch.command.value_or(std::string()))};
    for (const std::string& arg : launch.args.value_or(std::vector<std::string>{}))
        words << text(arg);
    return words.join(QLatin1Char(' '));
}

QString mcpSubtitle(const ExtensionProtocol::McpServerInfo& server)
{
    const ExtensionProtocol::McpLaunch& launch = server.launch;
    // Stdio is decided first, so a url on such a server is ignored, and a missing command gives an
    // empty line rather than the transport's name.
    if (launch.transport == x::transportStdio)
        return text(launch.command.value_or(std::string()));
    if (launch.url)
        return text(*launch.url);
    return text(launch.transport);
}

QString invokeText(Tab tab, const QString& name)
{
    switch (tab) {
    case Tab::Agents:
        return QStringLiteral("use ") + name;
    case Tab::Commands:
    case Tab::Skills:
        return QLatin1Char('/') + name;
    case Tab::Mcps:
        break;
    }
    return {};
}

QString revealLabel()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("Reveal in Finder");
#else
    return QStringLiteral("Show in Files");
#endif
}

QString openInLabel(const QString& editorName)
{
    return editorName.isEmpty() ? QString() : QStringLiteral("Open in ") + editorName;
}

qreal panelWidth(qreal windowWidth)
{
    // 32 is both side margins together. A 600 px window gives 568, one of 704 or more gives 672,
    // and one narrower than 32 gives 0 instead of a negative width.
    return std::max<qreal>(0, std::min<qreal>(672, windowWidth - 32));
}

} // namespace ExtensionsRules
