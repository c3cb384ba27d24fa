#include "host/Application.h"

#include "host/AppConfig.h"
#include "host/AppPaths.h"
#include "host/ApplicationMenu.h"
#include "host/KeyValueStore.h"
#include "host/MenuActions.h"
#include "host/NativeMenu.h"
#include "host/SingleInstance.h"
#include "host/WindowShell.h"
#include "ui/common/Theme.h"
#include "ui/sidecar/SidecarClient.h"
#include "ui/state/SessionDatabase.h"
#include "ui/workspace/AppServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QIcon>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QQmlEngine>
#include <QPointer>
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

struct AppInstance::Parts {
    std::unique_ptr<KeyValueStore> keyValues;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<ApplicationMenu> menu;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<WindowShell> shell;
    std::unique_ptr<MenuActions> actions;
    QPointer<QQuickWindow> mainWindow;
};

AppInstance::AppInstance()
    : m_parts(std::make_unique<Parts>())
{
}

AppInstance::~AppInstance()
{
    Parts& p = *m_parts;
    // Windows first (the main view stops the activity clock), then what they used.
    p.shell.reset();
    p.actions.reset();
    p.engine.reset();
    p.menu.reset();
    if (p.services)
        p.services->flush();
    // Its end of input lets the sidecar stop its sessions in order before it exits.
    SidecarClient::getInstance().shutdown();
    p.services.reset();
    KeyValueStore::setInstance(nullptr);
    p.keyValues.reset();
    delete &SidecarClient::getInstance(); // the next run starts a client of its own
}

WindowShell& AppInstance::shell()
{
    return *m_parts->shell;
}

QQuickWindow* AppInstance::mainWindow() const
{
    return m_parts->mainWindow;
}

Result<void> AppInstance::start()
{
    Parts& p = *m_parts;
    auto kvFile = AppPaths::keyValueFile();
    if (!kvFile)
        return Failure{
            QStringLiteral("Orvan cannot keep its settings and sessions. %1.").arg(kvFile.error())};
    p.keyValues = std::make_unique<KeyValueStore>(kvFile.value());
    KeyValueStore::setInstance(p.keyValues.get());

    // Without a database file the sessions of this run are not saved; the app still works and
    // says so.
    auto databaseFile = SessionDatabase::defaultPath();
    if (!databaseFile)
        qWarning().noquote() << "Sessions will not be saved:" << databaseFile.error();
    p.services = std::make_unique<AppServices>(p.keyValues.get(), databaseFile,
                                               &SidecarClient::getInstance());

    // The set-up step: the menu is built before the main window so that the window can carry it
    // where the platform has no global menu bar.
    auto built = AppMenu::build(AppMenu::spec());
    if (!built)
        return Failure{QStringLiteral("Failed to build the application menu: %1").arg(built.error())};
    p.menu = std::make_unique<ApplicationMenu>(built.value());
    auto native = installNativeMenu(p.menu.get());
    if (!native)
        return Failure{
            QStringLiteral("Failed to install the application menu: %1").arg(native.error())};

    p.engine = std::make_unique<QQmlEngine>();
    p.engine->addImportPath(QStringLiteral("qrc:/"));
    const auto openUrl = [](const QUrl& url) {
        return QDesktopServices::openUrl(url);
    };
    ShellFacilities facilities;
    facilities.sidecarProgram = AppPaths::sidecarProgram();
    facilities.openUrl = openUrl;
    facilities.appMenu = native.value() ? nullptr : p.menu.get();
    p.shell = std::make_unique<WindowShell>(p.engine.get(), facilities);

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

    SingleInstance instance(AppPaths::instanceSocket());
    if (instance.claim() == SingleInstance::Role::Secondary)
        return EXIT_SUCCESS; // the running instance came to the front

    QFont font(Theme::monospaceFamily());
    font.setStyleHint(QFont::Monospace);
    QApplication::setFont(font);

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

    return app.exec();
}
