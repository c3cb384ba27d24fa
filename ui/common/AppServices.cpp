/*
 * Keeps one set of service pointers within reach of the views by hanging it on the QML engine as a
 * dynamic property. `attach` writes that property, and `of` and `create` both read it back through
 * `servicesOf`. A view made by QML looks the services up in `classBegin` and passes them to
 * `takeServices`, where a `StoreFollower` subscribes to the store and takes the current state. The
 * lookup happens at that one moment, so `attach` has to run before the engine makes its views.
 */
#include "ui/common/AppServices.h"

#include "ui/archive/TranscriptIndex.h"
#include "ui/archive/TranscriptViewer.h"
#include "ui/sidecar/SidecarClient.h"
#include "ui/state/ActivityClock.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"
#include "ui/state/SessionDatabase.h"
#include "ui/windows/UpdateBanner.h"
#include "ui/workspace/StartupSequence.h"

namespace {

// The engine's property that holds its services.
constexpr const char* EngineProperty = "orvanServices";

// The property holds a `QPointer`, so once the services are destroyed this gives null and not a
// dangling pointer. An engine without the property gives null too, through an empty `QPointer`.
AppServices* servicesOf(const QQmlEngine* engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<AppServices*>(
        engine->property(EngineProperty).value<QPointer<QObject>>().data());
}

} // namespace

AppServices::AppServices(const Parts& parts, QObject* parent)
    : QObject(parent)
    , m_store(parts.store)
    , m_commands(parts.commands)
    , m_clock(parts.clock)
    , m_sidecar(parts.sidecar)
    , m_startup(parts.startup)
    , m_database(parts.database)
    , m_hostCommands(parts.hostCommands)
    , m_planWindows(parts.planWindows)
    , m_updates(parts.updates)
    , m_transcripts(parts.transcripts)
    , m_transcriptViewer(parts.transcriptViewer)
{
}

HostCommandRunner* AppServices::hostCommands() const
{
    // A plain pointer, unlike the `QPointer` members: it does not turn null when its target is
    // destroyed.
    return m_hostCommands;
}

TranscriptIndex* AppServices::transcripts() const
{
    return m_transcripts;
}

TranscriptViewer* AppServices::transcriptViewer() const
{
    return m_transcriptViewer;
}

UpdateBanner* AppServices::updates() const
{
    return m_updates;
}

PlanWindows* AppServices::planWindows() const
{
    return m_planWindows;
}

SessionDatabase* AppServices::database() const
{
    return m_database;
}

AppStore* AppServices::store() const
{
    return m_store;
}

SessionCommands* AppServices::commands() const
{
    return m_commands;
}

ActivityClock* AppServices::clock() const
{
    return m_clock;
}

SidecarClient* AppServices::sidecar() const
{
    return m_sidecar;
}

StartupSequence* AppServices::startup() const
{
    return m_startup;
}

void AppServices::attach(QQmlEngine* engine, AppServices* services)
{
    // Stored as `QPointer<QObject>` because `servicesOf` asks the variant for exactly that type;
    // another pointer type here would have to change there too.
    if (engine)
        engine->setProperty(EngineProperty, QVariant::fromValue(QPointer<QObject>(services)));
}

AppServices* AppServices::of(const QObject* object)
{
    return object ? servicesOf(qmlEngine(object)) : nullptr;
}

AppServices* AppServices::create(QQmlEngine* engine, QJSEngine*)
{
    AppServices* services = servicesOf(engine);
    // Owned by the app's root, never by the engine.
    if (services)
        QJSEngine::setObjectOwnership(services, QJSEngine::CppOwnership);
    return services;
}

// `UsesServices` is no `QObject` itself, so the cast goes sideways to the `QObject` the concrete
// view also derives from. Without one, `takeServices` gets null.
void UsesServices::classBegin()
{
    takeServices(AppServices::of(dynamic_cast<const QObject*>(this)));
}

void StoreFollower::takeServices(AppServices* services)
{
    if (!services || !services->store())
        return;
    m_store = services->store();
    m_commands = services->commands();
    m_subscription = StoreSubscription(
        m_store, [this](const StatePtr& next, const StatePtr&) { onState(next); });
    // Hands over the current state without waiting for a change. `m_store` and `m_commands` are
    // assigned by now, so `onState` can use them.
    onState(m_store->getState());
}
