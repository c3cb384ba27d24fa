#pragma once

#include "ui/state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

class ActivityClock;
class AppStore;
class HostCommandRunner;
class PlanWindows;
class SessionCommands;
class SessionDatabase;
class SidecarClient;
class StartupSequence;
class TranscriptIndex;
class TranscriptViewer;
class UpdateBanner;

Q_MOC_INCLUDE("ui/workspace/StartupSequence.h")
Q_MOC_INCLUDE("ui/windows/UpdateBanner.h")

// What the views work with, built by the app's root and handed to them: the store, the session
// commands, the activity clock, the sidecar link, the main window's start-up, the archive, the
// host's commands and its plan windows. Views that QML makes find it through their engine; views
// made in code are handed it.
class AppServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(StartupSequence* startup READ startup CONSTANT)
    Q_PROPERTY(UpdateBanner* updates READ updates CONSTANT)
public:
    struct Parts {
        AppStore* store = nullptr;
        SessionCommands* commands = nullptr;
        ActivityClock* clock = nullptr;
        SidecarClient* sidecar = nullptr;
        StartupSequence* startup = nullptr;
        SessionDatabase* database = nullptr;       // none while sessions cannot be saved
        HostCommandRunner* hostCommands = nullptr; // outlives the services
        PlanWindows* planWindows = nullptr;        // likewise
        UpdateBanner* updates = nullptr;           // the offer of a newer release
        TranscriptIndex* transcripts = nullptr;    // the CLI's sessions in the archive's search
        TranscriptViewer* transcriptViewer = nullptr;
    };

    explicit AppServices(const Parts& parts, QObject* parent = nullptr);

    AppStore* store() const;
    SessionCommands* commands() const;
    ActivityClock* clock() const;
    SidecarClient* sidecar() const;
    StartupSequence* startup() const;
    SessionDatabase* database() const;
    HostCommandRunner* hostCommands() const;
    PlanWindows* planWindows() const;
    UpdateBanner* updates() const;
    TranscriptIndex* transcripts() const;
    TranscriptViewer* transcriptViewer() const;

    // Hands `services` to every view `engine` makes from now on.
    static void attach(QQmlEngine* engine, AppServices* services);
    // The services of the engine that made `object`; null for an object made in code or by an
    // engine that was handed none.
    static AppServices* of(const QObject* object);
    static AppServices* create(QQmlEngine* engine, QJSEngine*);

private:
    QPointer<AppStore> m_store;
    QPointer<SessionCommands> m_commands;
    QPointer<ActivityClock> m_clock;
    QPointer<SidecarClient> m_sidecar;
    QPointer<StartupSequence> m_startup;
    QPointer<SessionDatabase> m_database;
    HostCommandRunner* m_hostCommands = nullptr;
    PlanWindows* m_planWindows = nullptr;
    QPointer<UpdateBanner> m_updates;
    QPointer<TranscriptIndex> m_transcripts;
    QPointer<TranscriptViewer> m_transcriptViewer;
};

// A view that works with the app's services. Made by QML it takes its engine's services as it
// begins, before any of its properties is set; made in code it is handed them.
class UsesServices : public QQmlParserStatus {
public:
    void classBegin() override;
    void componentComplete() override {}

protected:
    // Called once, with the services (null when there are none).
    virtual void takeServices(AppServices* services) = 0;
};

// A view that follows the store of its services: it keeps the store and the session commands and
// is told every new state, the current one first.
class StoreFollower : public UsesServices {
protected:
    virtual void onState(const StatePtr& state) = 0;
    void takeServices(AppServices* services) override;

    QPointer<AppStore> m_store;
    QPointer<SessionCommands> m_commands;
    StoreSubscription m_subscription;
};
