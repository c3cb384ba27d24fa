/*
 * Turns a window kind into the QML file of its root view: the kind is read from a page address,
 * matched to an enum value, and that value picks the resource URL.
 */
#include "ui/windows/ViewRouter.h"

#include <QUrlQuery>

ViewRouter::View ViewRouter::route(const QString& windowKind)
{
    if (windowKind == QLatin1String("settings"))
        return View::Settings;
    if (windowKind == QLatin1String("plan"))
        return View::Plan;
    if (windowKind == QLatin1String("keyboard-shortcuts"))
        return View::KeyboardShortcuts;
    return View::Main;
}

QString ViewRouter::kindOfAddress(const QUrl& address)
{
    // An address without the parameter gives an empty string, which route() takes as the main
    // view.
    return QUrlQuery(address).queryItemValue(QStringLiteral("window"), QUrl::FullyDecoded);
}

QUrl ViewRouter::viewUrl(const QString& windowKind)
{
    switch (route(windowKind)) {
    case View::Settings:
        return QUrl(QStringLiteral("qrc:/Orvan/SettingsView.qml"));
    case View::Plan:
        return QUrl(QStringLiteral("qrc:/Orvan/PlanView.qml"));
    case View::KeyboardShortcuts:
        return QUrl(QStringLiteral("qrc:/Orvan/KeyboardShortcutsView.qml"));
    case View::Main:
        break;
    }
    return QUrl(QStringLiteral("qrc:/Orvan/MainView.qml"));
}
