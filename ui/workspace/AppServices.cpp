/*
 * Builds the shared services in dependency order, joins them with signals and callbacks, and
 * publishes them through static instance pointers. State changes reach the saver, the database and
 * the clock through the hooks given to the store, while the start-up sequence gets its steps as
 * lambdas that run later. Without a database there is no saver, and those parts of the wiring are
 * left out. At the end of the run, waiting saves are written before the pointers are withdrawn and
 * the members go.
 */
#include "ui/workspace/AppServices.h"

#include "host/KeyValueStore.h"
#include "ui/sidecar/SidecarClient.h"
#include "ui/state/ActivityClock.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"
#include "ui/state/SessionDatabase.h"
#include "ui/state/SessionSaver.h"
#include "ui/state/SidecarSupervisor.h"

namespace {
AppServices* s_instance = nullptr;
}

AppServices::AppServices(KeyValueStore* keyValues, const Result<QString>& databaseFile,
                         SidecarClient* sidecar, QObject* parent)
    : QObject(parent)
    , m_store(std::make_unique<AppStore>(keyValues))
    , m_startup(new StartupSequence(this))
{
    // The database and the saver exist together or not at all, so later code tests either pointer
    // to learn whether sessions are kept on disk.
    if (databaseFile) {
        m_database = std::make_unique<SessionDatabase>(databaseFile.value());
        m_saver = std::make_unique<SessionSaver>(m_store.get(), m_database.get());
    } else {
        m_store->setSaveProblem(saveProblemText(databaseFile.error()));
    }
    m_clock = std::make_unique<ActivityClock>(m_store.get(), keyValues);

    // The settings file: a write that fails says so until one works; a file that could not be
    // read is announced once, with where it was kept.
    if (keyValues) {
        AppStore* store = m_store.get();
        connect(keyValues, &KeyValueStore::writeFailed, this, [store](const QString& why) {
            store->setSettingsProblem(QStringLiteral("Orvan cannot save: %1").arg(why));
        });
        connect(keyValues, &KeyValueStore::writeRecovered, this,
                [store] { store->setSettingsProblem(std::nullopt); });
        if (!keyValues->loadProblem().isEmpty())
            store->addSetAsideNotice(keyValues->loadProblem());
        if (!keyValues->isWritable())
            store->setSettingsProblem(QStringLiteral("Orvan cannot save settings: %1")
                                          .arg(keyValues->loadProblem()));
    }
    if (m_database) {
        AppStore* store = m_store.get();
        connect(m_database.get(), &SessionDatabase::fileSetAside, this,
                [store](const QString& message) { store->addSetAsideNotice(message); });
    }
    m_commands = std::make_unique<SessionCommands>(sidecar, m_store.get(), m_clock.get());
    m_supervisor =
        std::make_unique<SidecarSupervisor>(sidecar, m_commands.get(), m_store.get());
    // A session that needs the sidecar while it is being started again waits for it.
    m_commands->setEnsureSidecar(
        [sidecar = QPointer<SidecarClient>(sidecar), this](std::function<void(Result<void>)> done) {
            if (!sidecar)
                return done(Failure{QStringLiteral("Sidecar not started")});
            sidecar->start(std::move(done), this);
        });

    // The hooks hold raw pointers, so they are filled in only now that the saver, the database and
    // the clock exist.
    AppStore::Hooks hooks;
    if (m_saver) {
        hooks.scheduleSessionSave = [saver = m_saver.get()](const QString& id) {
            saver->scheduleSessionSave(id);
        };
        hooks.forgetSavedSession = [saver = m_saver.get()](const QString& id) {
            saver->forgetSavedSession(id);
        };
        hooks.database = m_database.get();
    }
    hooks.getActiveClock = [clock = m_clock.get()] {
        return clock->getActiveClock();
    };
    m_store->setHooks(hooks);

    StartupSequence::Steps steps;
    steps.wireSessionEvents = [this] {
        m_commands->wireSessionEvents();
    };
    steps.startSidecar = [sidecar, this](StartupSequence::Done done) {
        sidecar->start(
            [this, done = std::move(done)](Result<void> started) {
                // From here on a sidecar that stops is started again.
                if (started)
                    m_supervisor->watch();
                done(std::move(started));
            },
            this);
    };
    steps.restoreSessions = [this](std::function<void()> done) {
        // With nothing to restore from, the step still has to report that it is done, or the
        // start-up would wait for it.
        if (!m_database)
            return done();
        restoreSavedSessions(m_store.get(), m_database.get(), std::move(done));
    };
    steps.startActivityClock = [this] {
        m_clock->startActivityClock();
    };
    steps.stopActivityClock = [this] {
        m_clock->stopActivityClock();
    };
    m_startup->setSteps(std::move(steps));

    // Published last, so that code reaching a service through its instance finds it with hooks and
    // steps in place.
    AppStore::setInstance(m_store.get());
    ActivityClock::setInstance(m_clock.get());
    SessionCommands::setInstance(m_commands.get());
    s_instance = this;
}

AppServices::~AppServices()
{
    // Comes first, while the saver, the database and the store are all still alive; the members
    // are destroyed only after this body.
    flush();
    // Each pointer is cleared only if it is still this object's own, so that services set up later
    // by another instance stay published.
    if (s_instance == this)
        s_instance = nullptr;
    if (SessionCommands::instance() == m_commands.get())
        SessionCommands::setInstance(nullptr);
    if (ActivityClock::instance() == m_clock.get())
        ActivityClock::setInstance(nullptr);
    if (AppStore::instance() == m_store.get())
        AppStore::setInstance(nullptr);
}

AppServices* AppServices::instance()
{
    return s_instance;
}

// The factory for the QML singleton: it hands out the object the application built and makes none
// itself, so the result is null while there is no instance.
AppServices* AppServices::create(QQmlEngine*, QJSEngine*)
{
    // Owned by the application, never by the engine.
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void AppServices::flush()
{
    if (m_saver && m_saver->isPending())
        m_saver->saveBatch();
}
