#include "host/Application.h"

#include "host/ApplicationMenu.h"
#include "host/DesktopNotices.h"
#include "host/HostCommands.h"
#include "host/MenuActions.h"
#include "host/NativeMenu.h"
#include "host/SingleInstance.h"
#include "host/WindowShell.h"
#include "host/update/Relaunch.h"
#include "host/update/ReleaseSettings.h"
#include "host/update/UpdateRules.h"
#include "host/update/Updater.h"
#include "ui/archive/TranscriptIndex.h"
#include "ui/archive/TranscriptViewer.h"
#include "ui/common/AppServices.h"
#include "ui/common/Theme.h"
#include "ui/sidecar/SidecarClient.h"
#include "ui/state/ActivityClock.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"
#include "ui/state/SessionDatabase.h"
#include "ui/state/SessionSaver.h"
#include "ui/state/SidecarSupervisor.h"
#include "ui/storage/AppConfig.h"
#include "ui/storage/AppPaths.h"
#include "ui/storage/KeyValueStore.h"
#include "ui/windows/UpdateBanner.h"
#include "ui/workspace/StartupSequence.h"

#ifdef Q_OS_MACOS
#include "host/platform/macos/MacNotices.h"
#else
#include "host/platform/linux/FreedesktopNotices.h"
#endif

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcInstance, "orvan.instance", QtWarningMsg)

namespace {

QIcon appIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/32x32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/128x128.png"), QSize(128, 128));
    icon.addFile(QStringLiteral(":/icons/128x128@2x.png"), QSize(256, 256));
    return icon;
}

} // namespace

// How long after the sidecar starts the terminal's sessions are first indexed: the start-up's
// own work comes first.
constexpr int IndexDelayMs = 1500;

struct AppInstance::Parts {
    std::unique_ptr<KeyValueStore> keyValues;
    std::unique_ptr<SidecarClient> sidecar;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<SessionDatabase> database;
    std::unique_ptr<SessionSaver> saver;
    std::unique_ptr<ActivityClock> clock;
    std::unique_ptr<SessionCommands> commands;
    std::unique_ptr<SidecarSupervisor> supervisor;
    std::unique_ptr<TranscriptIndex> transcripts;
    std::unique_ptr<TranscriptViewer> transcriptViewer;
    // Desktop notices of sessions that need the user.
    std::unique_ptr<NoticeSink> noticeSink;
    std::unique_ptr<NoticeKeeper> notices;
    std::unique_ptr<StartupSequence> startup;
    // Only a per-user install updates itself; the banner is there either way, checking nothing
    // without an updater.
    std::unique_ptr<Updater> updater;
    std::unique_ptr<UpdateBanner> updateBanner;
    QString runningVersion; // its version folder's name, in a per-user install
    AppInstance::Options options;
    ShellPlanWindows planWindows;
    std::unique_ptr<HostCommands> hostCommands;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<ApplicationMenu> menu;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<WindowShell> shell;
    std::unique_ptr<MenuActions> actions;
    QPointer<QQuickWindow> mainWindow;

    // The state, its saving, the clock, the sidecar and the session commands, joined together.
    // `databaseFile` a failure: the sessions live in memory only, and the store says why.
    void buildServices(const Result<QString>& databaseFile);
    // The main window's start-up over them.
    void buildStartup();
    void buildUpdater();
};

void AppInstance::Parts::buildUpdater()
{
    const QString programFolder = options.programFolder.isEmpty()
                                      ? QCoreApplication::applicationDirPath()
                                      : options.programFolder;
    // A per-user install updates itself; the Debian package's only learns of a release; a build
    // run from its build folder never checks.
    const auto install = InstallFolder::containing(programFolder);
    runningVersion = InstallFolder::versionOf(programFolder);
    const bool packaged =
        !install && UpdateRules::installedByPackage(programFolder + QStringLiteral("/orvan"));
    if ((ReleaseSettings::enabled || options.release) && (install || packaged)) {
        UpdaterConfig config;
        if (options.release) {
            config = *options.release;
        } else {
            config.endpoint = QUrl(QString::fromLatin1(ReleaseSettings::endpoint));
            config.publicKey = QString::fromLatin1(ReleaseSettings::publicKey);
            config.currentVersion = QString::fromLatin1(AppConfig::version);
            config.target = UpdateRules::currentTarget();
            config.trusted = QSslCertificate::fromData(QByteArray(ReleaseSettings::certificates));
            config.defaultPage = QUrl(QString::fromLatin1(AppConfig::website));
        }
        updater = std::make_unique<Updater>(config, install);
        // The run ends as a quit would; the new version starts once this one is gone.
        QObject::connect(updater.get(), &Updater::restartRequested, qApp, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    }
    updateBanner = std::make_unique<UpdateBanner>(updater.get());
}

void AppInstance::Parts::buildServices(const Result<QString>& databaseFile)
{
    KeyValueStore* kv = keyValues.get();
    sidecar = std::make_unique<SidecarClient>();
    store = std::make_unique<AppStore>(kv);
    AppStore* appStore = store.get();
    if (databaseFile) {
        database = std::make_unique<SessionDatabase>(databaseFile.value());
        saver = std::make_unique<SessionSaver>(appStore, database.get());
        QObject::connect(
            database.get(), &SessionDatabase::fileSetAside, appStore,
            [appStore](const QString& message) { appStore->addSetAsideNotice(message); });
    } else {
        appStore->setSaveProblem(saveProblemText(databaseFile.error()));
    }
    clock = std::make_unique<ActivityClock>(appStore, kv);

    // The settings file: a write that fails says so until one works; a file that could not be
    // read is announced once, with where it was kept.
    QObject::connect(kv, &KeyValueStore::writeFailed, appStore, [appStore](const QString& why) {
        appStore->setSettingsProblem(QStringLiteral("Orvan cannot save: %1").arg(why));
    });
    QObject::connect(kv, &KeyValueStore::writeRecovered, appStore,
                     [appStore] { appStore->setSettingsProblem(std::nullopt); });
    if (!kv->loadProblem().isEmpty())
        appStore->addSetAsideNotice(kv->loadProblem());
    if (!kv->isWritable())
        appStore->setSettingsProblem(
            QStringLiteral("Orvan cannot save settings: %1").arg(kv->loadProblem()));

    commands = std::make_unique<SessionCommands>(sidecar.get(), appStore, clock.get());
    supervisor = std::make_unique<SidecarSupervisor>(sidecar.get(), commands.get(), appStore);
    // A session that needs the sidecar while it is being started again waits for it.
    commands->setEnsureSidecar(
        [client = QPointer<SidecarClient>(sidecar.get()),
         context = QPointer<AppStore>(appStore)](std::function<void(Result<void>)> done) {
            if (!client)
                return done(Failure{QStringLiteral("Sidecar not started")});
            client->start(std::move(done), context);
        });

    transcriptViewer = std::make_unique<TranscriptViewer>(appStore, sidecar.get(), commands.get());
    if (database)
        transcripts = std::make_unique<TranscriptIndex>(sidecar.get(), database.get());

    AppStore::Hooks hooks;
    if (saver) {
        hooks.scheduleSessionSave = [s = saver.get()](const QString& id) {
            s->scheduleSessionSave(id);
        };
        hooks.forgetSavedSession = [s = saver.get()](const QString& id) {
            s->forgetSavedSession(id);
        };
        hooks.database = database.get();
    }
    hooks.getActiveClock = [c = clock.get()] {
        return c->getActiveClock();
    };
    appStore->setHooks(hooks);
}

void AppInstance::Parts::buildStartup()
{
    startup = std::make_unique<StartupSequence>();
    StartupSequence::Steps steps;
    steps.wireSessionEvents = [this] {
        commands->wireSessionEvents();
    };
    steps.startSidecar = [this](StartupSequence::Done done) {
        sidecar->start(
            [this, done = std::move(done)](Result<void> started) {
                // From here on a sidecar that stops is started again.
                if (started)
                    supervisor->watch();
                // The terminal's sessions join the history once the window is up.
                if (started && transcripts)
                    QTimer::singleShot(IndexDelayMs, transcripts.get(),
                                       [t = transcripts.get()] { t->refresh(true); });
                done(std::move(started));
            },
            startup.get());
    };
    steps.restoreSessions = [this](std::function<void()> done) {
        if (!database)
            return done();
        restoreSavedSessions(store.get(), database.get(), std::move(done));
    };
    steps.startActivityClock = [this] {
        clock->startActivityClock();
    };
    steps.stopActivityClock = [this] {
        clock->stopActivityClock();
    };
    startup->setSteps(std::move(steps));

    AppServices::Parts handed;
    handed.store = store.get();
    handed.commands = commands.get();
    handed.clock = clock.get();
    handed.sidecar = sidecar.get();
    handed.startup = startup.get();
    handed.database = database.get();
    handed.planWindows = &planWindows;
    hostCommands = std::make_unique<HostCommands>();
    handed.hostCommands = hostCommands.get();
    buildUpdater();
    handed.updates = updateBanner.get();
    handed.transcripts = transcripts.get();
    handed.transcriptViewer = transcriptViewer.get();
    services = std::make_unique<AppServices>(handed);
}

AppInstance::AppInstance(Options options)
    : m_parts(std::make_unique<Parts>())
{
    m_parts->options = std::move(options);
}

AppInstance::~AppInstance()
{
    Parts& p = *m_parts;
    p.notices.reset();
    p.noticeSink.reset();
    // Windows first (the main view stops the activity clock), then what they used.
    p.shell.reset();
    p.actions.reset();
    p.engine.reset();
    p.menu.reset();
    if (p.saver && p.saver->isPending())
        p.saver->saveBatch();
    // Its end of input lets the sidecar stop its sessions in order before it exits.
    if (p.sidecar)
        p.sidecar->shutdown();
    p.services.reset();
    p.updateBanner.reset();
    p.updater.reset();
    p.startup.reset();
    p.supervisor.reset();
    p.transcriptViewer.reset();
    p.transcripts.reset();
    p.commands.reset();
    p.clock.reset();
    p.saver.reset();
    p.database.reset();
    p.store.reset();
    p.keyValues.reset();
    p.sidecar.reset();
}

WindowShell& AppInstance::shell()
{
    return *m_parts->shell;
}

QQuickWindow* AppInstance::mainWindow() const
{
    return m_parts->mainWindow;
}

AppServices* AppInstance::services() const
{
    return m_parts->services.get();
}

QString AppInstance::relaunchProgram() const
{
    return m_parts->updater ? m_parts->updater->relaunchProgram() : QString();
}

Result<void> AppInstance::start()
{
    Parts& p = *m_parts;
    auto kvFile = AppPaths::keyValueFile();
    if (!kvFile)
        return Failure{
            QStringLiteral("Orvan cannot keep its settings and sessions. %1.").arg(kvFile.error())};
    p.keyValues = std::make_unique<KeyValueStore>(kvFile.value());

    // Without a database file the sessions of this run are not saved; the app still works and
    // says so.
    auto databaseFile = SessionDatabase::defaultPath();
    if (!databaseFile)
        qWarning().noquote() << "Sessions will not be saved:" << databaseFile.error();
    p.buildServices(databaseFile);
    p.buildStartup();

    // The set-up step: the menu is built before the main window so that the window can carry it
    // where the platform has no global menu bar.
    auto built = AppMenu::build(AppMenu::layout());
    if (!built)
        return Failure{
            QStringLiteral("Failed to build the application menu: %1").arg(built.error())};
    p.menu = std::make_unique<ApplicationMenu>(built.value());
    auto native = installNativeMenu(p.menu.get());
    if (!native)
        return Failure{
            QStringLiteral("Failed to install the application menu: %1").arg(native.error())};

    p.engine = std::make_unique<QQmlEngine>();
    p.engine->addImportPath(QStringLiteral("qrc:/"));
    AppServices::attach(p.engine.get(), p.services.get());
    const auto openUrl = [](const QUrl& url) {
        return QDesktopServices::openUrl(url);
    };
    ShellFacilities facilities;
    facilities.openUrl = openUrl;
    facilities.appMenu = native.value() ? nullptr : p.menu.get();
    p.shell = std::make_unique<WindowShell>(p.engine.get(), facilities);
    p.planWindows.setShell(p.shell.get());

    p.actions = std::make_unique<MenuActions>(
        p.shell.get(), QUrl(QString::fromLatin1(AppConfig::website)), openUrl);
    p.actions->attach(p.menu.get());
    if (!native.value())
        p.menu->installShortcutFilter();

    auto mainWindow = p.shell->create(Windows::main());
    if (!mainWindow)
        return Failure{
            QStringLiteral("error while running the application: %1").arg(mainWindow.error())};
    p.mainWindow = mainWindow.value();
    // The window is up: a version on trial after an update has started.
    if (p.updater && p.updater->install())
        p.updater->install()->markStarted(p.runningVersion);

#ifdef Q_OS_MACOS
    p.noticeSink = std::make_unique<MacNotices>();
#else
    p.noticeSink = std::make_unique<FreedesktopNotices>(QDBusConnection::sessionBus(),
                                                        QGuiApplication::desktopFileName() +
                                                            QLatin1String(".desktop"));
#endif
    p.notices = std::make_unique<NoticeKeeper>(p.store.get(), p.noticeSink.get(),
                                               [window = QPointer<QQuickWindow>(p.mainWindow)] {
                                                   if (!window)
                                                       return;
                                                   if (window->visibility() == QWindow::Minimized)
                                                       window->showNormal();
                                                   window->raise();
                                                   window->requestActivate();
                                               });
    return {};
}

QMessageBox* startFailureWindow(const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(AppConfig::productName),
                                text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

int run(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(AppConfig::productName));
    QApplication::setApplicationVersion(QString::fromLatin1(AppConfig::version));
    QApplication::setDesktopFileName(QString::fromLatin1(AppConfig::bundleId));
    QApplication::setWindowIcon(appIcon());

    // Nothing in the data folder is touched before this process holds it.
    const auto dataDir = AppPaths::dataDir();
    SingleInstance instance(AppPaths::instanceSocket(),
                            dataDir ? dataDir.value() + QStringLiteral("/instance.lock")
                                    : QString());
    switch (instance.claim()) {
    case SingleInstance::Role::Primary:
        break;
    case SingleInstance::Role::Secondary:
        return EXIT_SUCCESS; // the running instance came to the front
    case SingleInstance::Role::Blocked: {
        const QString text = instance.blockedMessage();
        std::fprintf(stderr, "%s\n", qPrintable(text));
        // Where there is a screen, a window says so too.
        if (QGuiApplication::platformName() != QLatin1String("offscreen") &&
            QGuiApplication::platformName() != QLatin1String("minimal"))
            startFailureWindow(text)->exec();
        return EXIT_FAILURE;
    }
    }
    // A version on trial after an update has quit cleanly once: see below.
    const QString programFolder = QCoreApplication::applicationDirPath();
    const auto install = InstallFolder::containing(programFolder);
    const QString running = InstallFolder::versionOf(programFolder);

    QFont font(Theme::monospaceFamily());
    font.setStyleHint(QFont::Monospace);
    QApplication::setFont(font);

    int status = EXIT_SUCCESS;
    QString relaunch;
    {
        AppInstance root;
        if (auto started = root.start(); !started) {
            std::fprintf(stderr, "%s\n", qPrintable(started.error()));
            // A window says so: started from a desktop, nobody reads standard error.
            startFailureWindow(started.error())->exec();
            return EXIT_FAILURE;
        }

        QObject::connect(&instance, &SingleInstance::activationRequested, &root.shell(), [&root] {
            qCDebug(lcInstance) << "activation requested; bringing the windows to the front";
            root.shell().bringAllToFront();
        });

        status = app.exec();
        relaunch = root.relaunchProgram();
    }
    if (!relaunch.isEmpty() && install) {
        // Everything is saved and the sidecar has stopped; the new version must not find this
        // one still holding the instance. This process stays until it has started, to go back
        // to this version if it does not.
        instance.release();
        Relaunch::startAndWatch(*install, QCoreApplication::arguments().mid(1));
    } else if (install && status == EXIT_SUCCESS) {
        // A clean quit: this version works, and the ones it replaced can go.
        install->settle(running);
    }
    return status;
}
