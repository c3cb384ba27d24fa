/*
 * Turns the store's extension lists for one folder into a tabbed panel: counts, grouped rows, the
 * detail of one entry and a form for adding an MCP server. onState copies the parts of the state
 * it needs into m_inputs and goes on only when they differ. rebuild then derives keys, rows and
 * detail from m_inputs, the tab, the chosen key and the form. User actions change one of these and
 * call rebuild, while fetches go through ExtensionLists and come back as new store state.
 */
#include "ui/extensions/ExtensionsPanel.h"

#include "ui/common/HostCommandRunner.h"
#include "ui/common/VariantList.h"
#include "ui/conversation/ToolText.h"
#include "ui/extensions/ExtensionLists.h"
#include "ui/extensions/McpServerKey.h"

#include <QTimer>

using namespace ExtensionsRules;
using namespace ExtensionProtocol;

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QString text(const std::optional<std::string>& s)
{
    return s ? QString::fromStdString(*s) : QString();
}

// Loops over the tabs cast their index to Tab and map it here, so the arrays in Inputs are ordered
// by tab and not by the value of ExtensionKind.
ExtensionKind kindOf(Tab tab)
{
    switch (tab) {
    case Tab::Agents:
        return ExtensionKind::Agents;
    case Tab::Commands:
        return ExtensionKind::Commands;
    case Tab::Skills:
        return ExtensionKind::Skills;
    case Tab::Mcps:
        break;
    }
    return ExtensionKind::Mcps;
}

// The prefix keeps entries apart from header rows, whose keys start with "h:". The separator keeps
// name and scope apart: without it, name "a" with scope "bc" and name "ab" with scope "c" would
// share one key.
QString rowKey(const EntryKey& key)
{
    return QStringLiteral("e:") + key.name + QChar(0x1f) + key.scope;
}

// Only the names leave this function. The values of environment variables and headers are dropped,
// and the view gets a fixed mask to show in their place.
QStringList pairNames(const std::optional<StringPairs>& pairs)
{
    QStringList names;
    for (const auto& [name, value] : pairs.value_or(StringPairs{}))
        names << text(name);
    return names;
}

// One tab's entries as the panel shows them: their keys, the list rows and each one's detail.
struct Entries {
    // keys, scopes, rows and details grow together in add, so one index means the same entry in
    // all four. servers follows the same order but is filled for the MCP tab only.
    QList<EntryKey> keys;
    QStringList scopes;
    QList<ExtensionRowsModel::Row> rows; // without headers, in reply order
    std::vector<ExtensionView> details;
    std::vector<McpServerInfo> servers;

    // Sets what the tabs have in common; the row and detail passed in need only the fields special
    // to their tab, and a name or scope set there would be overwritten.
    void add(Tab tab, const std::string& name, const std::string& scope, const std::string& file,
             ExtensionRowsModel::Row row, ExtensionView detail)
    {
        const EntryKey key{text(name), text(scope)};
        row.key = rowKey(key);
        row.title = key.name;
        keys << key;
        scopes << key.scope;
        rows << std::move(row);
        detail.name = key.name;
        // Only the heading gets the slash: a command "fix" is headed "/fix", while its name, row
        // title and key stay "fix".
        detail.heading = (tab == Tab::Commands ? QStringLiteral("/") : QString()) + key.name;
        detail.scope = key.scope;
        detail.filePath = text(file);
        detail.invokeText = invokeText(tab, key.name);
        details.push_back(std::move(detail));
    }
};

Entries readEntries(Tab tab, const QList<Json>& list)
{
    Entries out;
    switch (tab) {
    case Tab::Agents:
        for (const AgentInfo& a : ExtensionLists::agents(list)) {
            const Look look = agentLook(a.color);
            ExtensionView d;
            d.kind = QStringLiteral("agent");
            d.color = look.text;
            d.badgeColor = look.badge;
            d.modelLabel = modelLabel(a.model);
            for (const std::string& tool : a.tools)
                d.tools << text(tool);
            d.body = text(a.description);
            ExtensionRowsModel::Row row;
            row.color = look.text;
            row.modelLabel = d.modelLabel;
            row.toolsText = ToolText::toolCountText(int(a.tools.size()));
            out.add(tab, a.name, a.scope, a.filePath, row, d);
        }
        break;
    case Tab::Commands:
        for (const CommandInfo& c : ExtensionLists::commands(list)) {
            ExtensionView d;
            d.kind = QStringLiteral("command");
            d.body = text(c.content);
            ExtensionRowsModel::Row row;
            row.subtitle = text(c.scope);
            out.add(tab, c.name, c.scope, c.filePath, row, d);
        }
        break;
    case Tab::Skills:
        for (const SkillInfo& s : ExtensionLists::skills(list)) {
            ExtensionView d;
            d.kind = QStringLiteral("skill");
            d.body = text(s.description);
            out.add(tab, s.name, s.scope, s.filePath, {}, d);
        }
        break;
    case Tab::Mcps:
        // Taken by non-const reference so that the server can be moved into servers at the end of
        // the loop body. The move has to stay last, because everything before it reads from s.
        for (McpServerInfo& s : ExtensionLists::mcpServers(list)) {
            const Look look = transportLook(s.launch.transport);
            ExtensionView d;
            d.kind = QStringLiteral("mcp");
            d.transport = text(s.launch.transport);
            d.transportColor = look.text;
            d.transportBackground = look.badge;
            // This flag picks the whole set of captions: "stdio" shows a command line and
            // environment names joined by " = ", while any other transport shows the URL and
            // header names joined by ": ".
            d.stdio = s.launch.transport == "stdio";
            d.launchCaption = d.stdio ? QStringLiteral("Command") : QStringLiteral("URL");
            d.launch = d.stdio ? mcpCommandLine(s.launch) : text(s.launch.url);
            d.maskedCaption = d.stdio ? QStringLiteral("Environment") : QStringLiteral("Headers");
            d.maskedNames = pairNames(d.stdio ? s.launch.env : s.launch.headers);
            d.maskSeparator = d.stdio ? QStringLiteral(" = ") : QStringLiteral(": ");
            d.mask = QString::fromUtf8(McpServerKey::Mask);
            ExtensionRowsModel::Row row;
            row.subtitle = mcpSubtitle(s);
            out.add(tab, s.name, s.scope, s.filePath, row, d);
            out.servers.push_back(std::move(s));
        }
        break;
    }
    return out;
}

// The "Tools" section of a server's detail.
void addTools(ExtensionView& detail, const QString& key, const QHash<QString, McpToolsResult>& done,
              const QSet<QString>& loading)
{
    // A server with no outcome yet counts as loading even before its request is sent, since
    // rebuild queues that request right after. A running request also hides an earlier outcome.
    detail.toolsState = QStringLiteral("loading");
    if (loading.contains(key) || !done.contains(key))
        return;
    const McpToolsResult& outcome = done[key];
    for (const Json& tool : outcome.tools)
        detail.toolViews << McpToolView{text(JsonRead::string(tool, "name")),
                                        text(JsonRead::optionalString(tool, "description"))};
    // An error wins over the tools: with two tools and an error the state is "error", though
    // toolViews still holds both. "none" therefore means the server answered without an error and
    // listed nothing.
    detail.toolsState = outcome.error                ? QStringLiteral("error")
                        : detail.toolViews.isEmpty() ? QStringLiteral("none")
                                                     : QStringLiteral("tools");
    detail.toolsError = outcome.error.value_or(QString());
}

} // namespace

QVariantList ExtensionView::mcpToolList() const
{
    return variantList(toolViews);
}

void ExtensionRowsModel::setRows(QList<Row> rows)
{
    // Rows are matched by key, and the second function names the roles that differ between the old
    // and new row of one key. The header flag is not compared because the key's prefix already
    // fixes it. A field added to Row needs a line here, or its change goes unreported.
    applyRows(
        m_rows, std::move(rows), [](const Row& r) { return r.key; },
        [](const Row& was, const Row& now) {
            QList<int> roles;
            if (was.title != now.title)
                roles << TitleRole;
            if (was.subtitle != now.subtitle)
                roles << SubtitleRole;
            if (was.color != now.color)
                roles << ColorRole;
            if (was.modelLabel != now.modelLabel)
                roles << ModelLabelRole;
            if (was.toolsText != now.toolsText)
                roles << ToolsTextRole;
            if (was.chosen != now.chosen)
                roles << ChosenRole;
            return roles;
        });
}

int ExtensionRowsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, which is one of the rows, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ExtensionRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows[index.row()];
    switch (role) {
    case HeaderRole:
        return r.header;
    case TitleRole:
        return r.title;
    case SubtitleRole:
        return r.subtitle;
    case ColorRole:
        return r.color;
    case ModelLabelRole:
        return r.modelLabel;
    case ToolsTextRole:
        return r.toolsText;
    case ChosenRole:
        return r.chosen;
    default:
        return {};
    }
}

QHash<int, QByteArray> ExtensionRowsModel::roleNames() const
{
    return {{HeaderRole, "header"},    {TitleRole, "title"},           {SubtitleRole, "subtitle"},
            {ColorRole, "entryColor"}, {ModelLabelRole, "modelLabel"}, {ToolsTextRole, "toolsText"},
            {ChosenRole, "chosen"}};
}

bool ExtensionsPanel::Inputs::same(const Inputs& other) const
{
    for (int i = 0; i < tabCount; ++i) {
        // The sharing test is a cheap pointer comparison that settles the usual case; the entries
        // are compared only when the lists do not share their data.
        if (!lists[i].isSharedWith(other.lists[i]) && lists[i] != other.lists[i])
            return false;
    }
    // mcpTools is tested for sharing only, so an equal but separate hash counts as a change. That
    // costs at most a needless rebuild and avoids comparing every server's tools.
    return cached == other.cached && loading == other.loading &&
           mcpTools.isSharedWith(other.mcpTools) && mcpToolsLoading == other.mcpToolsLoading &&
           editor == other.editor;
}

ExtensionsPanel::ExtensionsPanel(QObject* parent)
    : QObject(parent)
{
}

ExtensionsPanel::~ExtensionsPanel() = default;

void ExtensionsPanel::takeServices(AppServices* services)
{
    m_services = services;
    StoreFollower::takeServices(services);
}

ExtensionKind ExtensionsPanel::kind() const
{
    return kindOf(m_tab);
}

ExtensionsPanel::Inputs ExtensionsPanel::inputsOf(const AppState& state) const
{
    Inputs in;
    const ExtensionsSlice& e = state.extensions;
    for (int i = 0; i < tabCount; ++i) {
        const FolderLists& lists = e.of(kindOf(Tab(i)));
        const auto found = lists.byFolder.constFind(m_cwd);
        // An uncached folder leaves the list empty, so this flag is what tells "not fetched" from
        // "fetched and empty".
        in.cached[i] = found != lists.byFolder.constEnd();
        if (in.cached[i])
            in.lists[i] = *found;
        in.loading[i] = lists.loading.contains(m_cwd);
    }
    in.mcpTools = e.mcpTools;
    in.mcpToolsLoading = e.mcpToolsLoading;
    in.editor = e.defaultEditor;
    return in;
}

void ExtensionsPanel::onState(const StatePtr& state)
{
    if (!state)
        return;
    Inputs next = inputsOf(*state);
    if (next.same(m_inputs))
        return;
    // Worked out before m_inputs is replaced, as it needs the old values. Three entries replaced
    // by three others give no countsChanged, while a first reply with no entries does, because
    // cached changes.
    const bool countsSame =
        next.cached == m_inputs.cached &&
        std::equal(next.lists.begin(), next.lists.end(), m_inputs.lists.begin(),
                   [](const auto& x, const auto& y) { return x.size() == y.size(); });
    m_inputs = std::move(next);
    if (!countsSame)
        Q_EMIT countsChanged();
    // A closed panel only keeps its inputs current; toggle rebuilds when it opens.
    if (m_open)
        rebuild();
}

void ExtensionsPanel::setCwd(const QString& cwd)
{
    if (cwd == m_cwd)
        return;
    // The chosen key belongs to the old folder and is dropped with it. A form whose server is
    // still being added stays open, so that the outcome has a place to show.
    m_cwd = cwd;
    m_chosen.reset();
    if (!m_form.adding())
        m_formOpen = false;
    Q_EMIT cwdChanged();
    // Outside the store's telling: the new folder may come with a state change.
    QTimer::singleShot(0, this, [this] {
        // Sub-agent cards take their colours from the folder's agents, panel open or not.
        ExtensionLists::load(m_store, m_services ? m_services->sidecar() : nullptr,
                             ExtensionKind::Agents, m_cwd);
        // The other tabs are fetched only for an open panel. m_cwd is read when the timer fires,
        // so after two quick folder changes both calls ask for the newer folder, and load skips a
        // list already on its way.
        if (m_open)
            loadAll();
    });
    // Takes in what the store already holds for the new folder, without waiting for its next
    // change.
    if (m_store)
        onState(m_store->getState());
    // Needed besides onState, which returns early when both folders give equal inputs, for example
    // when neither is cached, although the choice and the form may have changed.
    if (m_open)
        rebuild();
}

void ExtensionsPanel::setTab(int tab)
{
    // The range is checked before the cast, so m_tab always indexes the arrays in Inputs. The form
    // flag is left alone: a form left open on the MCP tab is shown again on return.
    if (tab < 0 || tab >= tabCount || tab == int(m_tab))
        return;
    m_tab = Tab(tab);
    m_chosen.reset();
    rebuild();
}

QStringList ExtensionsPanel::tabNames() const
{
    QStringList names;
    for (int i = 0; i < tabCount; ++i)
        names << texts(Tab(i)).name;
    return names;
}

QList<int> ExtensionsPanel::counts() const
{
    QList<int> out;
    for (const QList<Json>& list : m_inputs.lists)
        out << int(list.size());
    return out;
}

int ExtensionsPanel::total() const
{
    int sum = 0;
    for (const QList<Json>& list : m_inputs.lists)
        sum += int(list.size());
    return sum;
}

QString ExtensionsPanel::title() const
{
    return texts(m_tab).title;
}

bool ExtensionsPanel::loading() const
{
    return m_inputs.loading[tabIndex()];
}

QString ExtensionsPanel::loadingLine() const
{
    // The line appears only while there is no list to show; a cached list stays visible during
    // loading.
    return loading() && !m_inputs.cached[tabIndex()] ? texts(m_tab).loading : QString();
}

bool ExtensionsPanel::showEmpty() const
{
    // A failed load ends with neither a loading mark nor a cached list, so it falls through to
    // here and shows the same empty text as a folder without entries.
    if (!loadingLine().isEmpty() || (m_tab == Tab::Mcps && m_formOpen))
        return false;
    return m_keys.isEmpty();
}

QString ExtensionsPanel::emptyTitle() const
{
    return QStringLiteral("No %1 configured").arg(texts(m_tab).label);
}

QString ExtensionsPanel::emptyHint() const
{
    return QStringLiteral("Add %1 in ").arg(texts(m_tab).label);
}

QString ExtensionsPanel::emptyPlace() const
{
    return texts(m_tab).hint;
}

QString ExtensionsPanel::selectText() const
{
    return texts(m_tab).select;
}

QString ExtensionsPanel::openInLabel() const
{
    return ExtensionsRules::openInLabel(
        m_inputs.editor.state == DefaultEditor::State::Known ? m_inputs.editor.name : QString());
}

void ExtensionsPanel::toggle()
{
    // Flipped before loading, because onState rebuilds only for an open panel. The rebuild below
    // is still needed for inputs that changed while the panel was closed, and openChanged comes
    // last so that listeners find finished rows.
    m_open = !m_open;
    if (m_open) {
        loadAll();
        ExtensionLists::askDefaultEditor(m_store,
                                         m_services ? m_services->hostCommands() : nullptr);
        rebuild();
    }
    Q_EMIT openChanged();
}

void ExtensionsPanel::close()
{
    if (!m_open)
        return;
    // Rows, detail and the chosen key are kept, so opening again in the same folder and tab
    // returns to the same entry.
    m_open = false;
    Q_EMIT openChanged();
}

void ExtensionsPanel::loadAll()
{
    SidecarClient* sidecar = m_services ? m_services->sidecar() : nullptr;
    for (int i = 0; i < tabCount; ++i)
        ExtensionLists::load(m_store, sidecar, kindOf(Tab(i)), m_cwd);
}

void ExtensionsPanel::rebuild()
{
    ++m_rebuilds;
    const Entries entries = readEntries(m_tab, m_inputs.lists[tabIndex()]);
    m_keys = entries.keys;
    const bool formShown = m_tab == Tab::Mcps && m_formOpen;
    // With the form shown no entry is: no row is marked, the detail is empty and no tools are
    // asked for. Otherwise the choice is looked up by key, so it survives a refetch that moves the
    // entry to another index.
    const int shown = formShown ? -1 : shownEntry(m_keys, m_chosen);

    QList<ExtensionRowsModel::Row> rows;
    // Maps each displayed row to its entry, with a negative number for headers. Two scopes with
    // two entries and one entry give -1, 0, 1, -1, 2, so a click on row 4 reaches entry 2.
    m_rowEntries.clear();
    for (const GroupRow& g : grouped(entries.scopes, texts(m_tab))) {
        if (g.entry < 0) {
            ExtensionRowsModel::Row header;
            header.key = QStringLiteral("h:") + g.header;
            header.header = true;
            header.title = g.header;
            rows << header;
        } else {
            rows << entries.rows[g.entry];
            rows.last().chosen = g.entry == shown;
        }
        m_rowEntries << g.entry;
    }
    m_rows.setRows(std::move(rows));

    m_detail = shown >= 0 ? entries.details[size_t(shown)] : ExtensionView();
    if (shown >= 0 && m_tab == Tab::Mcps) {
        const McpServerInfo& server = entries.servers[size_t(shown)];
        const QString key = McpServerKey::of(server.launch);
        addTools(m_detail, key, m_inputs.mcpTools, m_inputs.mcpToolsLoading);
        // Remembers the last server asked about, since the request itself changes the store and
        // leads back here. Returning to an earlier server queues a call again, but introspect ends
        // at once if the tools are cached.
        if (key != m_introspected) {
            m_introspected = key;
            // Not while the store is telling its listeners.
            QTimer::singleShot(0, this, [this, server] {
                // The server is captured by copy because entries is gone when the timer fires.
                ExtensionLists::introspect(m_store, m_services ? m_services->sidecar() : nullptr,
                                           server);
            });
        }
    }
    // Sent last, so that listeners read keys, rows and detail from the same pass.
    Q_EMIT changed();
}

void ExtensionsPanel::choose(int row)
{
    // The default covers a row outside the list, and headers are negative already, so both are
    // ignored by the check below.
    const int entry = m_rowEntries.value(row, -1);
    if (entry < 0 || entry >= m_keys.size())
        return;
    m_chosen = m_keys[entry];
    // An unsent form gives way to the chosen entry and loses its input; one waiting for its answer
    // stays in front.
    if (m_formOpen && !m_form.adding()) {
        m_formOpen = false;
        m_form.clear();
    }
    rebuild();
}

void ExtensionsPanel::refresh()
{
    // A click during loading is dropped, so a tab has no second request running beside the first.
    if (loading())
        return;
    ExtensionLists::refresh(m_store, m_services ? m_services->sidecar() : nullptr, kind(), m_cwd);
}

void ExtensionsPanel::invoke()
{
    // Copied before closing, so nothing set off by openChanged can alter the text that is sent.
    const QString text = m_detail.invokeText;
    if (text.isEmpty())
        return;
    close();
    Q_EMIT invokeRequested(text);
}

void ExtensionsPanel::runHost(const char* command, const Json& args)
{
    HostCommandRunner* host = m_services ? m_services->hostCommands() : nullptr;
    if (host) // a failure changes nothing here
        host->run(QString::fromLatin1(command), args, [](const Result<Json>&) {});
}

void ExtensionsPanel::reveal()
{
    const QString path = m_detail.filePath;
    if (!path.isEmpty())
        runHost("reveal_in_finder", Json{{"path", path.toStdString()}});
}

void ExtensionsPanel::openInEditor()
{
    const QString path = m_detail.filePath;
    if (path.isEmpty() || m_inputs.editor.state != DefaultEditor::State::Known)
        return;
    runHost("open_in_editor", Json{{"path", path.toStdString()},
                                   {"bundleId", m_inputs.editor.bundleId.toStdString()}});
}

void ExtensionsPanel::openForm()
{
    if (m_formOpen)
        return;
    m_form.clear();
    m_formOpen = true;
    m_chosen.reset();
    rebuild();
}

void ExtensionsPanel::closeForm()
{
    if (!m_formOpen)
        return;
    m_formOpen = false;
    m_form.clear();
    rebuild();
}

void ExtensionsPanel::addServer()
{
    if (m_form.adding())
        return;
    // Clears the message of the last attempt, so that it does not stand beside the new one.
    m_form.setError({});
    const Result<NewMcpServer> server = McpForm::read(m_form.values());
    if (!server) {
        m_form.setError(server.error());
        return;
    }
    // Must come before the call below: without a sidecar the callback runs at once, and setting
    // the flag afterwards would leave the form waiting for good.
    m_form.setAdding(true);
    // Built from name and scope just as Entries::add builds its keys, so it matches the new entry
    // once the list is fetched again.
    const EntryKey added{text(server->name), text(server->scope)};
    ExtensionLists::addServer(m_store, m_services ? m_services->sidecar() : nullptr, m_cwd,
                              server.value(),
                              [self = QPointer<ExtensionsPanel>(this), added](QString failure) {
                                  if (!self)
                                      return;
                                  // Ends the waiting for either outcome. After a failure the form
                                  // stays open with its values, ready for another try.
                                  self->m_form.setAdding(false);
                                  if (!failure.isEmpty()) {
                                      self->m_form.setError(failure);
                                      return;
                                  }
                                  // The server just added is the one to look at.
                                  self->m_chosen = added;
                                  // The folder's list has been requested again by now, and
                                  // m_chosen is set first, so the rebuild in closeForm can select
                                  // the new server.
                                  self->closeForm();
                              });
}
