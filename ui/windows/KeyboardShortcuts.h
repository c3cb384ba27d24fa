#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

// The keyboard-shortcuts window's table and its search.
namespace KeyboardShortcuts {

struct Row {
    QString keys;   // as displayed, e.g. "⇧ Tab"
    QString action; // e.g. "Cycle permission mode"
};

struct Group {
    QString name;
    QList<Row> rows;
};

// Every group and row, in display order.
const QList<Group>& table();

// The groups whose rows match `search`: the search in lower case without surrounding white space
// must occur in a row's action or keys (also lowered). An empty query keeps everything; groups
// left without rows go; order is kept.
QList<Group> filter(const QString& search);

// The line shown when nothing matches, with the search as typed.
QString noMatchText(const QString& search);

} // namespace KeyboardShortcuts

// The same for the view: a list of {name, rows: [{keys, action}]}.
class ShortcutTable : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ShortcutTable(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    Q_INVOKABLE static QVariantList groups(const QString& search);
    Q_INVOKABLE static QString noMatchText(const QString& search)
    {
        return KeyboardShortcuts::noMatchText(search);
    }
};
