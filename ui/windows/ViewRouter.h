#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

// Picks the root view of a window from its kind: "settings", "plan" and "keyboard-shortcuts"
// have views of their own; anything else, or nothing, is the main view.
class ViewRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum class View { Main, Settings, Plan, KeyboardShortcuts };
    Q_ENUM(View)

    explicit ViewRouter(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    static View route(const QString& windowKind);

    // The window kind named by a page address's "window" query parameter.
    static QString kindOfAddress(const QUrl& address);

    // The QML file of the view for `windowKind`.
    Q_INVOKABLE static QUrl viewUrl(const QString& windowKind);
};
