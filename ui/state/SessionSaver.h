#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>

class AppStore;
class SessionDatabase;

// Saves live sessions in batches: the first change of a session starts a 2 s timer, later changes
// join the batch, and when it fires each session is written once as it then stands. A failed save
// puts its reason in the store's `saveProblem` and is tried again with the next batch; the next
// save that works clears it.
class SessionSaver : public QObject {
    Q_OBJECT
public:
    static constexpr int BatchMs = 2000;

    SessionSaver(AppStore* store, SessionDatabase* database, QObject* parent = nullptr);

    void scheduleSessionSave(const QString& id);
    // Drops a pending save of the session and deletes its saved copy.
    void forgetSavedSession(const QString& id);

    // Writes the batch now (what the timer does).
    void saveBatch();
    bool isPending() const { return m_timer.isActive(); }

Q_SIGNALS:
    // A batched save has finished; `messageCount` is what the written record holds.
    void sessionSaved(const QString& id, int messageCount, bool ok);

private:
    QPointer<AppStore> m_store;
    QPointer<SessionDatabase> m_database;
    QSet<QString> m_batch;
    QTimer m_timer;
};

// The line shown while sessions cannot be saved.
QString saveProblemText(const QString& reason);

// Restores the saved live sessions into the store at start-up; never fails the start-up, and
// writes "Failed to restore sessions:" with the reason to the log when something goes wrong. A
// database that cannot be opened also becomes the store's `saveProblem`.
void restoreSavedSessions(AppStore* store, SessionDatabase* database,
                          std::function<void()> done = {});
