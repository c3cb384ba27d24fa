/*
 * Searches the session archive and keeps the hits both as full cards in m_results and as display
 * rows in the card model. A change of query, filter or source goes through schedule(), which
 * restarts one timer; when it fires, searchNow() sends the filter to the database and the answer
 * replaces both lists. m_searchSeq tells the newest search from older ones, whose answers are
 * dropped. Callbacks given to the database and the store hold a QPointer, so an answer that comes
 * after the browser is gone does nothing. Opening a transcript and naming an export look the card
 * up in m_results.
 */
#include "ui/archive/ArchiveBrowser.h"

#include "ui/archive/ArchiveFormats.h"
#include "ui/archive/TranscriptIndex.h"
#include "ui/archive/TranscriptViewer.h"
#include "ui/state/AppStore.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcArchive, "orvan.archive")

void ArchiveCardsModel::setCards(const QList<SessionRecords::ArchiveCard>& cards, qint64 nowMs)
{
    // The new rows are built in full first and then compared with the old ones, so the texts are
    // made in one place for new and changed cards alike.
    QList<Row> rows;
    rows.reserve(cards.size());
    for (const SessionRecords::ArchiveCard& card : cards) {
        // A terminal session shows its file size where the others show cost, tokens and duration.
        if (card.source == QLatin1String(SessionRecords::SourceTerminal)) {
            rows.append(Row{
                card.id,
                card.title.isEmpty() ? QStringLiteral("Untitled Session") : card.title,
                card.status,
                ArchiveFormats::relativeTime(card.completedAt, nowMs),
                QStringList{ArchiveFormats::projectName(card.cwd), QStringLiteral("Terminal"),
                            ArchiveFormats::fileSize(card.size)}
                    .join(QStringLiteral("  ")),
                card.preview,
                true,
            });
            continue;
        }
        rows.append(Row{
            card.id,
            card.title.isEmpty() ? QStringLiteral("Untitled Session") : card.title,
            card.status,
            ArchiveFormats::relativeTime(card.completedAt, nowMs),
            QStringList{ArchiveFormats::projectName(card.cwd), ArchiveFormats::cost(card.totalCost),
                        ArchiveFormats::tokens(card.totalTokens) + QStringLiteral(" tok"),
                        ArchiveFormats::duration(card.duration)}
                .join(QStringLiteral("  ")),
            card.preview,
        });
    }
    // The first function gives the key that identifies a row, the second the roles that differ
    // between two versions of it. If only the age text of a card has moved on, just TimeRole is
    // reported. A new field in Row needs a comparison here, or views would keep its old value.
    applyRows(
        m_rows, std::move(rows), [](const Row& row) { return row.id; },
        [](const Row& was, const Row& now) {
            QList<int> roles;
            if (was.title != now.title)
                roles << TitleRole;
            if (was.status != now.status)
                roles << StatusRole;
            if (was.time != now.time)
                roles << TimeRole;
            if (was.details != now.details)
                roles << DetailsRole;
            if (was.preview != now.preview)
                roles << PreviewRole;
            if (was.terminal != now.terminal)
                roles << TerminalRole;
            return roles;
        });
}

// Takes out the first row with this id and stops, since the index is no longer valid for the loop
// after the removal. An unknown id changes nothing.
void ArchiveCardsModel::remove(const QString& id)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id != id)
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_rows.removeAt(i);
        endRemoveRows();
        return;
    }
}

int ArchiveCardsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ArchiveCardsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case StatusRole:
        return row.status;
    case TimeRole:
        return row.time;
    case DetailsRole:
        return row.details;
    case PreviewRole:
        return row.preview;
    case TerminalRole:
        return row.terminal;
    }
    return {};
}

QHash<int, QByteArray> ArchiveCardsModel::roleNames() const
{
    // These are the names QML delegates bind to. The id goes by "cardId" because id is reserved in
    // QML.
    return {{IdRole, "cardId"},        {TitleRole, "title"},     {StatusRole, "status"},
            {TimeRole, "time"},        {DetailsRole, "details"}, {PreviewRole, "preview"},
            {TerminalRole, "terminal"}};
}

ArchiveBrowser::ArchiveBrowser(QObject* parent)
    : QObject(parent)
    , m_cards(this)
{
    // Single shot, so a burst of changes leads to one search and not to a repeating one.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &ArchiveBrowser::searchNow);
}

// Schedules the first search itself, because componentComplete() is called by the QML engine and
// not for an object built from C++.
ArchiveBrowser::ArchiveBrowser(AppServices* services, QObject* parent)
    : ArchiveBrowser(parent)
{
    takeServices(services);
    schedule();
}

ArchiveBrowser::~ArchiveBrowser() = default;

void ArchiveBrowser::takeServices(AppServices* services)
{
    // Without services the pointers stay as they were; the methods that use them check them first.
    if (!services)
        return;
    m_store = services->store();
    m_database = services->database();
    m_viewer = services->transcriptViewer();
    m_index = services->transcripts();
    if (m_index) {
        // Connected before refresh() below, so that signals sent during the refresh are not
        // missed.
        connect(m_index, &TranscriptIndex::indexed, this, &ArchiveBrowser::schedule);
        connect(m_index, &TranscriptIndex::progressChanged, this, &ArchiveBrowser::changed);
        // What the terminal did since the last look, and whenever the user comes back to the
        // app (from a terminal, say) while the tab is open.
        m_index->refresh();
        // Under a plain QCoreApplication the cast gives null and the refresh on activation is left
        // out.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            connect(app, &QGuiApplication::applicationStateChanged, this,
                    [this](Qt::ApplicationState state) {
                        if (state == Qt::ApplicationActive && m_index)
                            m_index->refresh();
                    });
    }
}

void ArchiveBrowser::componentComplete()
{
    // The first search waits as long as one after a change.
    schedule();
}

void ArchiveBrowser::schedule()
{
    // Starting a running timer restarts it, so the search comes debounceMs after the last change,
    // not after the first.
    m_debounce.start();
}

void ArchiveBrowser::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT changed();
    schedule();
}

// Each end of a range counts for itself: a project with both dates set gives 3. The query text and
// the source are not counted.
int ArchiveBrowser::filterCount() const
{
    return int(m_filter.cwd.has_value()) + int(m_filter.dateFrom.has_value()) +
           int(m_filter.dateTo.has_value()) + int(m_filter.minCost.has_value()) +
           int(m_filter.maxCost.has_value());
}

QString ArchiveBrowser::filtersLabel() const
{
    const int n = filterCount();
    return n > 0 ? QStringLiteral("Filters (%1)").arg(n) : QStringLiteral("Filters");
}

// Same order and length as m_projects, so an index into the names also finds the path.
QStringList ArchiveBrowser::projectNames() const
{
    QStringList names;
    for (const QString& path : m_projects)
        names << ArchiveFormats::projectName(path);
    return names;
}

QString ArchiveBrowser::dateFrom() const
{
    return m_filter.dateFrom ? ArchiveFormats::dayOf(qint64(*m_filter.dateFrom)) : QString();
}

QString ArchiveBrowser::dateTo() const
{
    return m_filter.dateTo ? ArchiveFormats::dayOf(qint64(*m_filter.dateTo)) : QString();
}

QString ArchiveBrowser::emptyText() const
{
    // Before the first answer nothing is known about the archive, so no text claims that it is
    // empty.
    if (!m_results.isEmpty() || m_firstLoad)
        return {};
    // With a query or filter the archive itself may well hold sessions, so this comes before the
    // texts about an empty source.
    if (!m_query.isEmpty() || filterCount() > 0)
        return QStringLiteral("No matching sessions found");
    return sourceIndex() == 2 ? QStringLiteral("No sessions from the terminal yet")
                              : QStringLiteral("No archived sessions yet");
}

void ArchiveBrowser::toggleFilters()
{
    m_filtersOpen = !m_filtersOpen;
    Q_EMIT changed();
    // The projects are read again each time the section opens.
    if (m_filtersOpen)
        loadProjects();
}

void ArchiveBrowser::loadProjects()
{
    if (!m_database)
        return;
    m_database->getAllProjects([self = QPointer(this)](Result<QStringList> projects) {
        // A failed read keeps the projects listed before.
        if (!self || !projects)
            return;
        self->m_projects = projects.value();
        Q_EMIT self->changed();
    });
}

void ArchiveBrowser::setProject(const QString& path)
{
    // An empty path stands for all projects and removes the filter.
    const std::optional<QString> cwd = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    if (cwd == m_filter.cwd)
        return;
    m_filter.cwd = cwd;
    Q_EMIT changed();
    schedule();
}

void ArchiveBrowser::setDateFrom(const QString& day)
{
    // Text that is not a day removes the bound instead of keeping the old one.
    const auto parsed = ArchiveFormats::parseDay(day);
    m_filter.dateFrom =
        parsed ? std::optional<double>(ArchiveFormats::dayStart(*parsed)) : std::nullopt;
    Q_EMIT changed();
    schedule();
}

void ArchiveBrowser::setDateTo(const QString& day)
{
    const auto parsed = ArchiveFormats::parseDay(day);
    // The upper bound is the end of the day, as the lower one is its start, so the same day in
    // both fields covers that whole day.
    m_filter.dateTo =
        parsed ? std::optional<double>(ArchiveFormats::dayEnd(*parsed)) : std::nullopt;
    Q_EMIT changed();
    schedule();
}

void ArchiveBrowser::setMinCost(const QString& text)
{
    // The text is kept as typed beside the parsed number, which could not give the typed form
    // back.
    m_minCostText = text;
    m_filter.minCost = ArchiveFormats::parseCost(text);
    Q_EMIT changed();
    schedule();
}

void ArchiveBrowser::setMaxCost(const QString& text)
{
    m_maxCostText = text;
    m_filter.maxCost = ArchiveFormats::parseCost(text);
    Q_EMIT changed();
    schedule();
}

void ArchiveBrowser::clearFilters()
{
    // The source is chosen apart from the filters, and stays.
    const std::optional<QString> source = m_filter.source;
    m_filter = SearchFilter{};
    m_filter.source = source;
    // The cost texts live outside m_filter, so the reset above does not reach them. The query is
    // left alone.
    m_minCostText.clear();
    m_maxCostText.clear();
    Q_EMIT changed();
    schedule();
}

QStringList ArchiveBrowser::sourceChoices() const
{
    return {QStringLiteral("All"), QStringLiteral("Orvan"), QStringLiteral("Terminal")};
}

// The numbers are positions in sourceChoices() and must change together with it and with
// chooseSource(). No source means 0, the terminal 2, any other value 1.
int ArchiveBrowser::sourceIndex() const
{
    if (!m_filter.source)
        return 0;
    return *m_filter.source == QLatin1String(SessionRecords::SourceTerminal) ? 2 : 1;
}

void ArchiveBrowser::chooseSource(int index)
{
    // Stays unset for index 0 and for any index outside the list, which means all sources.
    std::optional<QString> source;
    if (index == 1)
        source = QString::fromLatin1(SessionRecords::SourceOrvan);
    else if (index == 2)
        source = QString::fromLatin1(SessionRecords::SourceTerminal);
    if (source == m_filter.source)
        return;
    m_filter.source = source;
    Q_EMIT changed();
    schedule();
}

QString ArchiveBrowser::indexText() const
{
    return m_index ? m_index->progressText() : QString();
}

void ArchiveBrowser::searchNow()
{
    // This can also be called directly, as after a deletion; a timer still running would then
    // repeat the same search.
    m_debounce.stop();
    // The query goes into a copy, so m_filter holds only what the filter controls and the source
    // choice have set.
    SearchFilter filter = m_filter;
    if (!m_query.isEmpty())
        filter.text = m_query;
    // If search 2 starts while search 1 is still out, the answer to 1 finds m_searchSeq at 2 and
    // is dropped, whichever order they arrive in.
    const quint64 seq = ++m_searchSeq;
    m_searching = true;
    Q_EMIT changed();
    const auto apply = [self = QPointer(this), seq](Result<QList<SessionRecords::ArchiveCard>> r) {
        // A newer search has started: its answer is the one to show.
        if (!self || seq != self->m_searchSeq)
            return;
        if (r) {
            self->m_results = std::move(r.value());
        } else {
            qCWarning(lcArchive).noquote() << "Failed to search sessions:" << r.error();
            // Hits from an earlier search would not belong to the current filter, so a failure
            // empties the list.
            self->m_results.clear();
        }
        self->m_cards.setCards(self->m_results, QDateTime::currentMSecsSinceEpoch());
        self->m_searching = false;
        self->m_firstLoad = false;
        Q_EMIT self->changed();
    };
    // The missing database is reported through the same path as a failed search, so m_searching is
    // reset here too and does not stay set.
    if (!m_database) {
        apply(Failure{QString::fromLatin1(DatabaseNotInitialized)});
        return;
    }
    m_database->searchCards(filter, apply);
}

void ArchiveBrowser::viewDetails(const QString& id)
{
    // Transcript entries are opened from the card in m_results, so an id that is not among the
    // current hits does nothing. Other ids are loaded by the store.
    if (SessionRecords::isTranscriptEntryId(id)) {
        for (const SessionRecords::ArchiveCard& card : m_results)
            if (card.id == id && m_viewer)
                m_viewer->open(card);
        return;
    }
    if (m_store)
        m_store->loadArchivedSession(id);
}

void ArchiveBrowser::remove(const QString& id)
{
    if (!m_store)
        return;
    // The card leaves the model and m_results before the store has answered, so the list and
    // emptyText() agree at once.
    m_cards.remove(id);
    m_results.removeIf([&](const SessionRecords::ArchiveCard& c) { return c.id == id; });
    Q_EMIT changed();
    // Searches again whether or not the deletion worked, so a card that could not be deleted comes
    // back if it still matches.
    m_store->deleteArchivedSession(id, [self = QPointer(this)](Result<void>) {
        if (self)
            self->searchNow();
    });
}

QString ArchiveBrowser::exportPath(const QString& id) const
{
    // Stays empty if the card is not among the current hits; the file name then has only the id to
    // go by.
    QString title;
    for (const SessionRecords::ArchiveCard& card : m_results)
        if (card.id == id)
            title = card.title;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt returns an empty string when it cannot determine the download folder.
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(ArchiveFormats::exportFileName(title, id));
}

void ArchiveBrowser::exportTo(const QString& id, const QString& path)
{
    if (!m_database || path.isEmpty())
        return;
    // The path is captured by value, since the callback may run after the caller's string is gone.
    m_database->getArchivedSession(id, [self = QPointer(this),
                                        path](Result<std::optional<Json>> record) {
        if (!self)
            return;
        // A failed read and a record that does not exist end in the same notice.
        if (!record || !record.value()) {
            self->setNotice(QStringLiteral("Could not export: the session is no longer in "
                                           "the archive"));
            return;
        }
        const std::string text = SessionRecords::exportRecord(*record.value()).dump(2);
        // QSaveFile writes to a temporary file and puts it in place only in commit(), so a failed
        // export leaves an existing file at this path as it was.
        QSaveFile file(path);
        // The order matters: a failed open or a short write skips commit(), and the unfinished
        // data is discarded with the file object.
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
            self->setNotice(
                QStringLiteral("Could not export to %1: %2").arg(path, file.errorString()));
            return;
        }
        self->setNotice(QStringLiteral("Exported to %1").arg(path));
    });
}

void ArchiveBrowser::dismissNotice()
{
    setNotice(QString());
}

// An empty string means no notice. Repeating the same text sends no signal.
void ArchiveBrowser::setNotice(const QString& notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    Q_EMIT changed();
}
