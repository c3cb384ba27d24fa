#pragma once

#include "common/Result.h"
#include "ui/workspace/StartupSequence.h"

#include <QObject>
#include <QQmlEngine>
#include <memory>

class ActivityClock;
class AppStore;
class KeyValueStore;
class SessionCommands;
class SessionDatabase;
class SessionSaver;
class SidecarClient;
class SidecarSupervisor;

// What the windows share for a run: the store and what saves it, the activity clock, the sidecar
// link and the session commands, joined together; and the main window's start-up over them.
class AppServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(StartupSequence* startup READ startup CONSTANT)
public:
    // `databaseFile` a failure: the sessions live in memory only, and the store says why.
    AppServices(KeyValueStore* keyValues, const Result<QString>& databaseFile,
                SidecarClient* sidecar, QObject* parent = nullptr);
    ~AppServices() override;

    static AppServices* instance();
    static AppServices* create(QQmlEngine*, QJSEngine*);

    StartupSequence* startup() const { return m_startup; }
    AppStore* store() const { return m_store.get(); }
    ActivityClock* clock() const { return m_clock.get(); }
    SessionCommands* commands() const { return m_commands.get(); }

    // Writes what is waiting to be saved; for the end of the run.
    void flush();

private:
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<SessionDatabase> m_database;
    std::unique_ptr<SessionSaver> m_saver;
    std::unique_ptr<ActivityClock> m_clock;
    std::unique_ptr<SessionCommands> m_commands;
    std::unique_ptr<SidecarSupervisor> m_supervisor;
    StartupSequence* m_startup;
};
