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
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcInstance, "orvan.instance", QtWarningMsg)

namespace {

[[noreturn]] void fatal(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

QIcon appIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/32x32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/128x128.png"), QSize(128, 128));
    icon.addFile(QStringLiteral(":/icons/128x128@2x.png"), QSize(256, 256));
    return icon;
}

} // namespace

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

    auto kvFile = AppPaths::keyValueFile();
    if (!kvFile)
        fatal(QStringLiteral("error while running the application: %1").arg(kvFile.error()));
    KeyValueStore store(kvFile.value());
    KeyValueStore::setInstance(&store);

    // Without a database file the sessions of this run are not saved; the app still works.
    auto databaseFile = SessionDatabase::defaultPath();
    if (!databaseFile)
        qWarning().noquote() << "Sessions will not be saved:" << databaseFile.error();
    AppServices services(&store, databaseFile ? databaseFile.value() : QString(),
                         &SidecarClient::getInstance());

    // The set-up step: the menu is built before the main window so that the window can carry it
    // where the platform has no global menu bar.
    auto built = AppMenu::build(AppMenu::spec());
    if (!built)
        fatal(QStringLiteral("Failed to build the application menu: %1").arg(built.error()));
    ApplicationMenu menu(built.value());
    auto native = installNativeMenu(&menu);
    if (!native)
        fatal(QStringLiteral("Failed to install the application menu: %1").arg(native.error()));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const auto openUrl = [](const QUrl& url) {
        return QDesktopServices::openUrl(url);
    };
    ShellFacilities facilities;
    facilities.sidecarProgram = AppPaths::sidecarProgram();
    facilities.openUrl = openUrl;
    facilities.appMenu = native.value() ? nullptr : &menu;
    WindowShell shell(&engine, facilities);

    MenuActions actions(&shell, QUrl(QString::fromLatin1(AppConfig::website)), openUrl);
    actions.attach(&menu);
    if (!native.value())
        menu.installShortcutFilter();

    QObject::connect(&instance, &SingleInstance::activationRequested, &shell, [&shell] {
        qCDebug(lcInstance) << "activation requested; bringing the windows to the front";
        shell.bringAllToFront();
    });

    auto mainWindow = shell.create(Windows::main());
    if (!mainWindow)
        fatal(QStringLiteral("error while running the application: %1").arg(mainWindow.error()));

    const int code = app.exec();
    KeyValueStore::setInstance(nullptr);
    return code;
}
