/*
 * Turns each call into a job posted to one worker thread, so SQLite work never blocks the caller.
 * Jobs share a holder that is empty until init() fills it with an open connection, and the
 * destructor empties it again. A job looks in the holder when it runs, not when it is issued, so
 * calls may follow init() without waiting for its callback. Results are posted back as queued
 * calls on the SessionDatabase object.
 */
#include "ui/state/SessionDatabase.h"

#include "ui/state/SessionSql.h"
#include "ui/storage/AppPaths.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

SessionDatabase::SessionDatabase(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_sql(std::make_shared<std::unique_ptr<SessionSql>>())
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("session database"));
    // No parent is given, because Qt refuses to move an object that has one to another thread.
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

SessionDatabase::~SessionDatabase()
{
    // Jobs run in the order issued, so once this one has run every earlier write is done.
    auto sql = m_sql;
    // Blocks until the connection is closed on the thread that used it. The destructor must
    // therefore not run on m_thread, where this call would deadlock.
    QMetaObject::invokeMethod(
        m_worker, [sql] { sql->reset(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    // The thread is a child of this object, and a QThread must not be destroyed while running.
    m_thread->wait();
}

Result<QString> SessionDatabase::defaultPath()
{
    auto dir = AppPaths::dataDir();
    if (!dir)
        return Failure{dir.error()};
    return dir.value() + QStringLiteral("/orvan-sessions.sqlite3");
}

// Callers name T explicitly, since it cannot be deduced from a lambda passed as std::function.
template <typename T>
void SessionDatabase::run(std::function<Result<T>(SessionSql&)> job, Callback<T> done)
{
    auto sql = m_sql;
    QPointer<SessionDatabase> self(this);
    QMetaObject::invokeMethod(
        m_worker,
        [sql, self, job = std::move(job), done = std::move(done)]() mutable {
            // After a failed init() the holder is still empty, so jobs answer with this failure
            // until a later init() succeeds.
            Result<T> result =
                *sql ? job(**sql) : Result<T>(Failure{QString::fromLatin1(DatabaseNotInitialized)});
            // Without a callback the job has still run, but its failure goes unreported.
            if (!done || !self)
                return;
            // Back to the caller's thread; dropped when the database has gone.
            QMetaObject::invokeMethod(
                self.data(),
                [done = std::move(done), result = std::move(result)]() mutable {
                    done(std::move(result));
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// Bypasses run(), which refuses to work while the holder is empty.
void SessionDatabase::init(Callback<void> done)
{
    auto sql = m_sql;
    const QString path = m_filePath;
    QPointer<SessionDatabase> self(this);
    QMetaObject::invokeMethod(
        m_worker,
        [sql, path, self, done = std::move(done)]() mutable {
            Result<void> result;
            QString setAside;
            // A repeated call on an open database skips this and reports success.
            if (!*sql) {
                auto opened = SessionSql::open(path, SessionSql::CurrentVersion, &setAside);
                if (opened)
                    *sql = std::move(opened.value());
                else
                    result = Failure{opened.error()};
            }
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, done = std::move(done), result, setAside]() mutable {
                    // The signal goes out before `done`, so listeners hear of the replacement
                    // before the caller starts using the new file.
                    if (!setAside.isEmpty() && self)
                        Q_EMIT self->fileSetAside(setAside);
                    if (done)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SessionDatabase::archiveSession(SessionPtr session, Callback<void> done)
{
    // Read at the call, so time spent in the queue does not shift it.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    run<void>(
        [session = std::move(session), now](SessionSql& sql) {
            return sql.putArchiveRecord(SessionRecords::archiveRecord(*session, now));
        },
        std::move(done));
}

void SessionDatabase::getArchivedSession(const QString& id, Callback<std::optional<Json>> done)
{
    // An unknown id, or a record that does not parse, gives an empty optional, not a failure.
    run<std::optional<Json>>([id](SessionSql& sql) { return sql.getArchiveRecord(id); },
                             std::move(done));
}

void SessionDatabase::searchSessions(const SearchFilter& filter, Callback<QList<Json>> done)
{
    // Offset 50 with limit 50 asks for rows 51 to 100; rows that do not parse are skipped, so a
    // page can come back short.
    run<QList<Json>>([filter](SessionSql& sql) { return sql.search(filter); }, std::move(done));
}

void SessionDatabase::searchCards(const SearchFilter& filter,
                                  Callback<QList<SessionRecords::ArchiveCard>> done)
{
    // This search can also write: cards built for older rows are stored for next time.
    run<QList<SessionRecords::ArchiveCard>>(
        [filter](SessionSql& sql) { return sql.searchCards(filter); }, std::move(done));
}

void SessionDatabase::deleteArchivedSession(const QString& id, Callback<void> done)
{
    run<void>([id](SessionSql& sql) { return sql.deleteArchiveRecord(id); }, std::move(done));
}

void SessionDatabase::getAllProjects(Callback<QStringList> done)
{
    run<QStringList>([](SessionSql& sql) { return sql.allProjects(); }, std::move(done));
}

void SessionDatabase::getSessionCount(Callback<qint64> done)
{
    // From format 6 on, terminal transcripts are left out of the count.
    run<qint64>([](SessionSql& sql) { return sql.archiveCount(); }, std::move(done));
}

void SessionDatabase::getTranscriptStamps(Callback<QHash<QString, SessionRecords::FileStamp>> done)
{
    run<QHash<QString, SessionRecords::FileStamp>>(
        [](SessionSql& sql) { return sql.transcriptStamps(); }, std::move(done));
}

void SessionDatabase::putTranscript(SessionRecords::TranscriptEntry entry, Callback<void> done)
{
    // Copies of the job share this one entry instead of duplicating its text.
    auto shared = std::make_shared<const SessionRecords::TranscriptEntry>(std::move(entry));
    run<void>([shared](SessionSql& sql) { return sql.putTranscript(*shared); }, std::move(done));
}

void SessionDatabase::dropTranscripts(const QStringList& paths, Callback<void> done)
{
    // All paths go in one transaction, so one failure keeps every row.
    run<void>([paths](SessionSql& sql) { return sql.dropTranscripts(paths); }, std::move(done));
}

// If the session's messages are not loaded, only an existing row's record is updated; a missing
// row is not created, yet the save succeeds.
void SessionDatabase::saveActiveSession(SessionPtr session, Callback<void> done)
{
    // The record is immutable, so the worker serialises it while the UI goes on.
    run<void>(
        [session = std::move(session)](SessionSql& sql) { return sql.putActiveSession(*session); },
        std::move(done));
}

void SessionDatabase::deleteActiveSession(const QString& id, Callback<void> done)
{
    run<void>([id](SessionSql& sql) { return sql.deleteActiveSession(id); }, std::move(done));
}

void SessionDatabase::loadAllActiveSessions(Callback<QList<SessionPtr>> done)
{
    run<QList<SessionPtr>>([](SessionSql& sql) { return sql.allActiveSessions(); },
                           std::move(done));
}

// An id with no saved row is a failure here, not an empty list.
void SessionDatabase::loadSessionMessages(const QString& id, Callback<MessageList> done)
{
    run<MessageList>([id](SessionSql& sql) { return sql.activeSessionMessages(id); },
                     std::move(done));
}
