#pragma once

#include "ui/common/AppServices.h"
#include "ui/common/RowDiff.h"
#include "ui/state/Records.h"
#include "ui/state/SessionDatabase.h"

#include <QObject>

class TranscriptIndex;
class TranscriptViewer;
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

// The cards of the last search, newest first; a new search arrives as the few row changes that
// make it, so the cards the user is looking at stay put.
class ArchiveCardsModel : public RowDiffModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the archive browser")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole, // "Untitled Session" when it has none
        StatusRole,
        TimeRole,    // relative time of its archiving
        DetailsRole, // project, cost, tokens and duration
        PreviewRole,
        TerminalRole, // recorded by the CLI elsewhere: read-only, neither exported nor deleted
    };
    Q_ENUM(Role)

    struct Row {
        QString id;
        QString title;
        QString status;
        QString time;
        QString details;
        QString preview;
        bool terminal = false;
        bool operator==(const Row&) const = default;
    };

    using RowDiffModel::RowDiffModel;

    void setCards(const QList<SessionRecords::ArchiveCard>& cards, qint64 nowMs);
    void remove(const QString& id);
    const QList<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};

// The archive browser of the sidebar's "History" tab: the search text and filters, a search
// 300 ms after the last change, the cards of its answer, and what a card does. It lives while the
// tab is chosen; choosing the tab again starts afresh.
class ArchiveBrowser : public QObject, public UsesServices {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(ArchiveCardsModel* cards READ cards CONSTANT)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool filtersOpen READ filtersOpen NOTIFY changed)
    Q_PROPERTY(int filterCount READ filterCount NOTIFY changed)
    // "Filters", or "Filters (N)" while N filters hold a value.
    Q_PROPERTY(QString filtersLabel READ filtersLabel NOTIFY changed)
    // The archive's projects (read each time the filters open) and the names they are shown by.
    Q_PROPERTY(QStringList projects READ projects NOTIFY changed)
    Q_PROPERTY(QStringList projectNames READ projectNames NOTIFY changed)
    // The selector's entries, "All Projects" first, and the one chosen.
    Q_PROPERTY(QStringList projectChoices READ projectChoices NOTIFY changed)
    Q_PROPERTY(int projectIndex READ projectIndex NOTIFY changed)
    Q_PROPERTY(QString project READ project NOTIFY changed)   // empty: all projects
    Q_PROPERTY(QString dateFrom READ dateFrom NOTIFY changed) // "yyyy-MM-dd" or empty
    Q_PROPERTY(QString dateTo READ dateTo NOTIFY changed)
    Q_PROPERTY(QString minCost READ minCost NOTIFY changed) // as typed
    Q_PROPERTY(QString maxCost READ maxCost NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    // The spinner shows only until the first search has answered.
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
    // What the list says without cards; empty while it has some or the first search runs.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // A short line after an export; empty otherwise.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    // Where the cards come from: "All", "Orvan" (run here) or "Terminal" (recorded by the CLI
    // elsewhere), and the one chosen.
    Q_PROPERTY(QStringList sourceChoices READ sourceChoices CONSTANT)
    Q_PROPERTY(int sourceIndex READ sourceIndex NOTIFY changed)
    // How far the reading of the terminal's sessions has come; empty when it is not running.
    Q_PROPERTY(QString indexText READ indexText NOTIFY changed)

public:
    static constexpr int debounceMs = 300;

    explicit ArchiveBrowser(QObject* parent = nullptr);
    ArchiveBrowser(AppServices* services, QObject* parent = nullptr);
    ~ArchiveBrowser() override;

    ArchiveCardsModel* cards() { return &m_cards; }
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    bool filtersOpen() const { return m_filtersOpen; }
    int filterCount() const;
    QString filtersLabel() const;
    QStringList projects() const { return m_projects; }
    QStringList projectNames() const;
    QString project() const { return m_filter.cwd.value_or(QString()); }
    QStringList projectChoices() const
    {
        return QStringList{QStringLiteral("All Projects")} + projectNames();
    }
    int projectIndex() const
    {
        return m_filter.cwd ? int(m_projects.indexOf(*m_filter.cwd)) + 1 : 0;
    }
    // By the selector's index: 0 is "All Projects".
    Q_INVOKABLE void chooseProject(int index)
    {
        setProject(index <= 0 || index > m_projects.size() ? QString() : m_projects.at(index - 1));
    }
    QString dateFrom() const;
    QString dateTo() const;
    QString minCost() const { return m_minCostText; }
    QString maxCost() const { return m_maxCostText; }
    bool searching() const { return m_searching; }
    bool showSpinner() const { return m_searching && m_firstLoad; }
    QString emptyText() const;
    QString notice() const { return m_notice; }

    Q_INVOKABLE void toggleFilters();
    // An empty path is "All Projects".
    Q_INVOKABLE void setProject(const QString& path);
    Q_INVOKABLE void setDateFrom(const QString& day);
    Q_INVOKABLE void setDateTo(const QString& day);
    Q_INVOKABLE void setMinCost(const QString& text);
    Q_INVOKABLE void setMaxCost(const QString& text);
    Q_INVOKABLE void clearFilters();
    QStringList sourceChoices() const;
    int sourceIndex() const;
    Q_INVOKABLE void chooseSource(int index);
    QString indexText() const;
    // Shows the archived session read-only in the conversation area.
    Q_INVOKABLE void viewDetails(const QString& id);
    // Removes the card at once, then searches again.
    Q_INVOKABLE void remove(const QString& id);
    // Where the save dialog opens for the card's export: the Downloads folder and the file name.
    Q_INVOKABLE QString exportPath(const QString& id) const;
    // Writes the card's archived record to `path`; the notice says where, or why not.
    Q_INVOKABLE void exportTo(const QString& id, const QString& path);
    Q_INVOKABLE void dismissNotice();

    // Runs the search now, without waiting (the debounce calls this).
    void searchNow();

Q_SIGNALS:
    void changed();

private:
    void takeServices(AppServices* services) override;
    void componentComplete() override;
    void schedule();
    void loadProjects();
    void setNotice(const QString& notice);

    QPointer<AppStore> m_store;
    QPointer<SessionDatabase> m_database;
    QPointer<TranscriptIndex> m_index;
    QPointer<TranscriptViewer> m_viewer;
    ArchiveCardsModel m_cards;
    QList<SessionRecords::ArchiveCard> m_results;
    SearchFilter m_filter;
    QString m_query;
    QString m_minCostText;
    QString m_maxCostText;
    QStringList m_projects;
    bool m_filtersOpen = false;
    bool m_searching = false;
    bool m_firstLoad = true;
    QString m_notice;
    QTimer m_debounce;
    quint64 m_searchSeq = 0;
};
