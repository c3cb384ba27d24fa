// The archive slice: moving sessions into the archive and reading them back.

#include "ui/state/AppStore.h"
#include "ui/state/SessionDatabase.h"
#include "ui/state/StoreEdits.h"

using namespace StoreEdits;

// A negative count is stored as 0.
void AppStore::setArchivedSessionCount(qint64 count)
{
    update([&](AppState& s) { return assign(s.archive.count, std::max<qint64>(0, count)); });
}

// Works in up to two passes: when the messages are not loaded yet, it has them read and then calls
// itself again with the same arguments. An id the store does not hold counts as success, so
// archiving a session that has already gone is no error.
void AppStore::archiveSession(const QString& id, std::function<void(Result<void>)> done)
{
    const SessionPtr session = m_state->sessions.all.value(id);
    if (!session) {
        if (done)
            done({});
        return;
    }
    // Out of the store and not in the archive would be lost for good.
    if (m_state->notices.saveProblem || !m_hooks.database) {
        if (done)
            done(Failure{m_state->notices.saveProblem.value_or(latin(DatabaseNotInitialized))});
        return;
    }
    // The archive keeps the conversation, so a restored session's is read first.
    if (!session->messagesLoaded) {
        QPointer<AppStore> self(this);
        ensureSessionMessages(id, [self, id, done](Result<void> read) {
            if (!read) {
                if (done)
                    done(std::move(read));
                return;
            }
            if (self)
                self->archiveSession(id, done);
        });
        return;
    }
    // Sessions in the store are shared and const, so the status is changed on a copy and holders
    // of the old pointer see no change.
    auto archived = std::make_shared<Session>(*session);
    // The archive never receives a session with an active status, since nothing goes on running
    // for it there.
    if (SessionStatuses::isActive(archived->status))
        archived->status = SessionStatus::Stopped;
    // This is the key of the sidebar's order lists; a session without a project is listed under
    // its working folder, as in restoreSessions.
    const QString project = session->projectPath.isEmpty() ? session->cwd : session->projectPath;
    dropStreamingBuffersOf(id);
    update([&](AppState& s) {
        s.sessions.all.remove(id);
        if (s.sessions.order.contains(project)) {
            QStringList ids = s.sessions.order.value(project);
            ids.removeAll(id);
            s.sessions.order.set(project, ids);
        }
        if (s.sessions.activeId == id)
            s.sessions.activeId.reset();
        s.archive.count += 1;
        return true;
    });
    // Has to follow the update, so that the order written no longer names the archived session.
    writeOrder(*m_state);
    // The saved live copy goes only once the archive holds the session, so a failed archive
    // write loses nothing: the session comes back at the next start.
    QPointer<AppStore> self(this);
    m_hooks.database->archiveSession(std::move(archived), [self, id, done](Result<void> result) {
        if (result && self && self->m_hooks.forgetSavedSession)
            self->m_hooks.forgetSavedSession(id);
        if (done)
            done(std::move(result));
    });
}

// Has three outcomes: a Failure when there is no database or the read fails, a null session when
// the record is missing or cannot be turned into a session, and otherwise the session, which is by
// then the one on show. Callers must check for null even on success.
void AppStore::loadArchivedSession(const QString& id, std::function<void(Result<SessionPtr>)> done)
{
    if (!m_hooks.database) {
        if (done)
            done(Failure{latin(DatabaseNotInitialized)});
        return;
    }
    QPointer<AppStore> self(this);
    m_hooks.database->getArchivedSession(id, [self, done](Result<std::optional<Json>> record) {
        if (!record) {
            if (done)
                done(Failure{record.error()});
            return;
        }
        if (!self || !record.value()) {
            if (done)
                done(SessionPtr());
            return;
        }
        auto session =
            SessionRecords::sessionFromArchive(std::move(*record.value()), self->activeClock());
        if (!session) {
            if (done)
                done(SessionPtr());
            return;
        }
        SessionPtr shared = std::make_shared<const Session>(std::move(*session));
        // Clearing activeId together with setting viewingArchived makes the archived session the
        // one shown; setActiveSession does the reverse.
        self->update([&](AppState& s) {
            s.sessions.viewingArchived = shared;
            s.sessions.activeId.reset();
            return true;
        });
        if (done)
            done(shared);
    });
}

void AppStore::showReadOnlySession(SessionPtr session)
{
    update([&](AppState& s) {
        s.sessions.viewingArchived = std::move(session);
        s.sessions.activeId.reset();
        return true;
    });
}

// Takes effect only while an archived session with the same id is on show and no live one is
// active, so a replacement that arrives late cannot push out what the user has opened since. A
// null session changes nothing.
void AppStore::replaceReadOnlySession(SessionPtr session)
{
    update([&](AppState& s) {
        if (!session || !s.sessions.viewingArchived ||
            s.sessions.viewingArchived->id != session->id || s.sessions.activeId)
            return false;
        s.sessions.viewingArchived = std::move(session);
        return true;
    });
}

// The count goes down only after the database reports success, and never below 0, so a failed
// delete leaves it as it was.
void AppStore::deleteArchivedSession(const QString& id, std::function<void(Result<void>)> done)
{
    if (!m_hooks.database) {
        if (done)
            done(Failure{latin(DatabaseNotInitialized)});
        return;
    }
    QPointer<AppStore> self(this);
    m_hooks.database->deleteArchivedSession(id, [self, done](Result<void> result) {
        if (result && self) {
            self->update([](AppState& s) {
                return assign(s.archive.count, std::max<qint64>(0, s.archive.count - 1));
            });
        }
        if (done)
            done(std::move(result));
    });
}
