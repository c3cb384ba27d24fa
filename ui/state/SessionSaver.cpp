#include "ui/state/SessionSaver.h"

#include "ui/state/AppStore.h"
#include "ui/state/SessionDatabase.h"

#include <QtDebug>
#include <memory>

SessionSaver::SessionSaver(AppStore* store, SessionDatabase* database, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_database(database)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire late; the promise is that a change is on disk within 2 s.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(BatchMs);
    connect(&m_timer, &QTimer::timeout, this, &SessionSaver::saveBatch);
}

void SessionSaver::scheduleSessionSave(const QString& id)
{
    m_batch.insert(id);
    if (!m_timer.isActive())
        m_timer.start();
}

void SessionSaver::forgetSavedSession(const QString& id)
{
    m_batch.remove(id);
    if (m_database)
        m_database->deleteActiveSession(id);
}

void SessionSaver::saveBatch()
{
    m_timer.stop();
    const QSet<QString> batch = std::exchange(m_batch, {});
    if (!m_store || !m_database)
        return;
    const StatePtr state = m_store->getState();
    QPointer<SessionSaver> self(this);
    // After failures the database may not be open (a folder that could not be written at
    // start): it is tried again first, in order with the writes.
    if (state->notices.saveProblem)
        m_database->init();
    for (const QString& id : batch) {
        SessionPtr session = state->sessions.all.value(id);
        if (!session)
            continue;
        const int count = int(session->messages.size());
        // A failed save leaves the last good copy in place and says so until a save works; the
        // next change saves again.
        m_database->saveActiveSession(std::move(session), [self, id, count](Result<void> result) {
            if (!self)
                return;
            if (self->m_store) {
                const StatePtr now = self->m_store->getState();
                if (result && now->notices.saveProblem)
                    self->m_store->setSaveProblem(std::nullopt);
                else if (!result && !now->notices.saveProblem)
                    self->m_store->setSaveProblem(saveProblemText(result.error()));
            }
            // Not saved: tried again with the next batch, whether or not it changes again.
            if (!result)
                self->scheduleSessionSave(id);
            Q_EMIT self->sessionSaved(id, count, result.ok());
        });
    }
}

QString saveProblemText(const QString& reason)
{
    return QStringLiteral("Orvan cannot save: %1").arg(reason);
}

void restoreSavedSessions(AppStore* store, SessionDatabase* database, std::function<void()> done)
{
    auto finish = [done](const QString& error) {
        if (!error.isEmpty())
            qWarning().noquote() << "Failed to restore sessions:" << error;
        if (done)
            done();
    };
    QPointer<AppStore> storeRef(store);
    QPointer<SessionDatabase> db(database);
    database->init([storeRef, db, finish](Result<void> opened) {
        if (!opened && storeRef)
            storeRef->setSaveProblem(saveProblemText(opened.error()));
        if (!opened || !db)
            return finish(opened ? QStringLiteral("the database has gone") : opened.error());
        // Both reads are issued together; the count is asked last, so it answers last.
        auto sessions = std::make_shared<Result<QList<SessionPtr>>>(QList<SessionPtr>());
        db->loadAllActiveSessions(
            [sessions](Result<QList<SessionPtr>> loaded) { *sessions = std::move(loaded); });
        db->getSessionCount([storeRef, sessions, finish](Result<qint64> count) {
            if (!storeRef)
                return finish(QString());
            if (!count)
                return finish(count.error());
            storeRef->setArchivedSessionCount(count.value());
            if (!*sessions)
                return finish(sessions->error());
            QList<SessionPtr> restored;
            for (const SessionPtr& saved : sessions->value()) {
                auto session = std::make_shared<Session>(*saved);
                if (SessionStatuses::isWorking(session->status))
                    session->status = SessionStatus::Idle;
                if (session->projectPath.isEmpty())
                    session->projectPath = session->cwd;
                session->debugMessages.clear();
                session->permissionRequests.clear();
                session->thinkingStartedAt.reset();
                session->sidecarSessionId.reset();
                restored.append(std::move(session));
            }
            storeRef->restoreSessions(restored);
            finish(QString());
        });
    });
}
