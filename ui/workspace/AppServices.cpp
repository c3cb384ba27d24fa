#include "ui/workspace/AppServices.h"

#include "ui/sidecar/SidecarClient.h"
#include "ui/state/ActivityClock.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"
#include "ui/state/SessionDatabase.h"
#include "ui/state/SessionSaver.h"

namespace {
AppServices* s_instance = nullptr;
}

AppServices::AppServices(KeyValueStore* keyValues, const Result<QString>& databaseFile,
                         SidecarClient* sidecar, QObject* parent)
    : QObject(parent)
    , m_store(std::make_unique<AppStore>(keyValues))
    , m_startup(new StartupSequence(this))
{
    if (databaseFile) {
        m_database = std::make_unique<SessionDatabase>(databaseFile.value());
        m_saver = std::make_unique<SessionSaver>(m_store.get(), m_database.get());
    } else {
        m_store->setSaveProblem(saveProblemText(databaseFile.error()));
    }
    m_clock = std::make_unique<ActivityClock>(m_store.get(), keyValues);
    m_commands = std::make_unique<SessionCommands>(sidecar, m_store.get(), m_clock.get());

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
        sidecar->start(std::move(done), this);
    };
    steps.restoreSessions = [this](std::function<void()> done) {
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

    AppStore::setInstance(m_store.get());
    ActivityClock::setInstance(m_clock.get());
    SessionCommands::setInstance(m_commands.get());
    s_instance = this;
}

AppServices::~AppServices()
{
    flush();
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
