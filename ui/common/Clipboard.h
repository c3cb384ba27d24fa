#pragma once

#include <QObject>
#include <QQmlEngine>

// The system clipboard for the views.
class Clipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Clipboard(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // True once the text is on the clipboard.
    Q_INVOKABLE static bool setText(const QString& text);
};
