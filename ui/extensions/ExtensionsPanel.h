#pragma once

#include "ui/common/AppServices.h"
#include "ui/common/RowDiff.h"
#include "ui/extensions/ExtensionsRules.h"
#include "ui/extensions/McpAddForm.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <array>

// A tool an MCP server offers.
struct McpToolView {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
public:
    QString name;
    QString description;
    bool operator==(const McpToolView&) const = default;
};

// The entry shown in the detail area, worked out in full.
struct ExtensionView {
    Q_GADGET
    Q_PROPERTY(QString kind MEMBER kind CONSTANT) // "agent", "command", "skill", "mcp"; "" for none
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString heading MEMBER heading CONSTANT) // a command's with its "/"
    Q_PROPERTY(QString scope MEMBER scope CONSTANT)
    Q_PROPERTY(QString filePath MEMBER filePath CONSTANT)
    Q_PROPERTY(QString invokeText MEMBER invokeText CONSTANT)
    // Agents: their colours, model label and tools.
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(QColor badgeColor MEMBER badgeColor CONSTANT)
    Q_PROPERTY(QString modelLabel MEMBER modelLabel CONSTANT)
    Q_PROPERTY(QStringList tools MEMBER tools CONSTANT)
    // What the body shows: the description ("" for none) or a command's whole file.
    Q_PROPERTY(QString body MEMBER body CONSTANT)
    // Servers.
    Q_PROPERTY(QString transport MEMBER transport CONSTANT)
    Q_PROPERTY(QColor transportColor MEMBER transportColor CONSTANT)
    Q_PROPERTY(QColor transportBackground MEMBER transportBackground CONSTANT)
    Q_PROPERTY(bool stdio MEMBER stdio CONSTANT)
    Q_PROPERTY(QString launchCaption MEMBER launchCaption CONSTANT) // "Command" or "URL"
    Q_PROPERTY(QString launch MEMBER launch CONSTANT) // the command line or the address
    // The variables' or headers' names: their values are often secrets and are never shown.
    Q_PROPERTY(QString maskedCaption MEMBER maskedCaption CONSTANT)
    Q_PROPERTY(QStringList maskedNames MEMBER maskedNames CONSTANT)
    Q_PROPERTY(QString maskSeparator MEMBER maskSeparator CONSTANT)
    Q_PROPERTY(QString mask MEMBER mask CONSTANT)
    // "loading", "error", "none" or "tools".
    Q_PROPERTY(QString toolsState MEMBER toolsState CONSTANT)
    Q_PROPERTY(QString toolsError MEMBER toolsError CONSTANT)
    Q_PROPERTY(QVariantList mcpTools READ mcpToolList CONSTANT)
public:
    QString kind;
    QString name;
    QString heading;
    QString scope;
    QString filePath;
    QString invokeText;
    QColor color;
    QColor badgeColor;
    QString modelLabel;
    QStringList tools;
    QString body;
    QString transport;
    QColor transportColor;
    QColor transportBackground;
    bool stdio = false;
    QString launchCaption;
    QString launch;
    QString maskedCaption;
    QStringList maskedNames;
    QString maskSeparator;
    QString mask;
    QString toolsState;
    QString toolsError;
    QList<McpToolView> toolViews;
    QVariantList mcpToolList() const;
    bool operator==(const ExtensionView&) const = default;
};

// The rows of the chosen tab's list column: group headers and entries.
class ExtensionRowsModel : public RowDiffModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the extensions panel")

public:
    enum Role {
        HeaderRole = Qt::UserRole + 1, // a group's header
        TitleRole,
        SubtitleRole,
        ColorRole, // an agent's colour; invalid for the others
        ModelLabelRole,
        ToolsTextRole,
        ChosenRole,
    };
    Q_ENUM(Role)

    struct Row {
        QString key;
        bool header = false;
        QString title;
        QString subtitle;
        QColor color;
        QString modelLabel;
        QString toolsText;
        bool chosen = false;
        bool operator==(const Row&) const = default;
    };

    using RowDiffModel::RowDiffModel;

    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};

// The extensions button and panel of one session view: the lists of the shown session's folder
// by tab, the entry chosen and its details, the actions on it, and the MCP add form. The tab and
// the lists outlive the panel's closing; everything is read from the store, where the lists are
// cached for the run.
class ExtensionsPanel : public QObject, public StoreFollower {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString cwd READ cwd WRITE setCwd NOTIFY cwdChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(QStringList tabNames READ tabNames CONSTANT)
    // Entries per tab, and their sum for the button's badge.
    Q_PROPERTY(QList<int> counts READ counts NOTIFY countsChanged)
    Q_PROPERTY(int total READ total NOTIFY countsChanged)
    Q_PROPERTY(ExtensionRowsModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The folder's list of this tab is on its way ("Refresh" waits).
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Shown in place of the list: the loading line, or the empty hint's two parts.
    Q_PROPERTY(QString loadingLine READ loadingLine NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY changed)
    Q_PROPERTY(QString emptyPlace READ emptyPlace NOTIFY changed)
    Q_PROPERTY(QString selectText READ selectText NOTIFY changed)
    // The entry shown, an ExtensionView.
    Q_PROPERTY(QVariant detail READ detailValue NOTIFY changed)
    // The Actions menu's entries besides "Invoke"; openInLabel is empty while no default editor
    // is known.
    Q_PROPERTY(QString revealLabel READ revealLabel CONSTANT)
    Q_PROPERTY(QString openInLabel READ openInLabel NOTIFY changed)
    Q_PROPERTY(bool formOpen READ formOpen NOTIFY changed)
    Q_PROPERTY(McpAddForm* form READ form CONSTANT)

public:
    explicit ExtensionsPanel(QObject* parent = nullptr);
    ~ExtensionsPanel() override;

    QString cwd() const { return m_cwd; }
    void setCwd(const QString& cwd);
    bool isOpen() const { return m_open; }
    int tab() const { return int(m_tab); }
    void setTab(int tab);
    QStringList tabNames() const;
    QList<int> counts() const;
    int total() const;
    ExtensionRowsModel* rows() { return &m_rows; }
    QString title() const;
    bool loading() const;
    QString loadingLine() const;
    bool showEmpty() const;
    QString emptyTitle() const;
    QString emptyHint() const;
    QString emptyPlace() const;
    QString selectText() const;
    const ExtensionView& detail() const { return m_detail; }
    QVariant detailValue() const { return QVariant::fromValue(m_detail); }
    QString revealLabel() const { return ExtensionsRules::revealLabel(); }
    QString openInLabel() const;
    bool formOpen() const { return m_formOpen; }
    McpAddForm* form() { return &m_form; }

    // The box's width in a window this wide.
    Q_INVOKABLE static qreal panelWidth(qreal windowWidth)
    {
        return ExtensionsRules::panelWidth(windowWidth);
    }

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void close();
    // A click on the list's row `row`.
    Q_INVOKABLE void choose(int row);
    Q_INVOKABLE void refresh();
    // The Actions menu on the shown entry.
    Q_INVOKABLE void invoke();
    Q_INVOKABLE void reveal();
    Q_INVOKABLE void openInEditor();
    // "+" opens the add form, "Cancel" closes it, "Add Server" adds what it holds.
    Q_INVOKABLE void openForm();
    Q_INVOKABLE void closeForm();
    Q_INVOKABLE void addServer();

    // Times the rows and detail were worked out, for the benchmark.
    int rebuilds() const { return m_rebuilds; }

Q_SIGNALS:
    void cwdChanged();
    void openChanged();
    void changed();
    void countsChanged();
    // "Invoke": the composer's text becomes `text` and it takes the keyboard.
    void invokeRequested(const QString& text);

private:
    // What the panel shows, taken from a state; compared to skip states that change nothing here.
    struct Inputs {
        std::array<QList<Json>, ExtensionsRules::tabCount> lists;
        std::array<bool, ExtensionsRules::tabCount> cached{};
        std::array<bool, ExtensionsRules::tabCount> loading{};
        QHash<QString, McpToolsResult> mcpTools;
        QSet<QString> mcpToolsLoading;
        DefaultEditor editor;
        bool same(const Inputs& other) const;
    };

    void takeServices(AppServices* services) override;
    void onState(const StatePtr& state) override;
    Inputs inputsOf(const AppState& state) const;
    void loadAll();
    void rebuild();
    void runHost(const char* command, const Json& args);
    ExtensionKind kind() const;
    int tabIndex() const { return int(m_tab); }

    QPointer<AppServices> m_services;
    QString m_cwd;
    bool m_open = false;
    ExtensionsRules::Tab m_tab = ExtensionsRules::Tab::Agents;
    std::optional<ExtensionsRules::EntryKey> m_chosen;
    bool m_formOpen = false;
    McpAddForm m_form;
    Inputs m_inputs;
    ExtensionRowsModel m_rows;
    // Which list entry each row stands for (-1 for a header).
    QList<int> m_rowEntries;
    QList<ExtensionsRules::EntryKey> m_keys;
    ExtensionView m_detail;
    QString m_introspected; // the server key last asked for
    int m_rebuilds = 0;
};
