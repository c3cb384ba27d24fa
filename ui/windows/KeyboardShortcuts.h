#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

// The keyboard-shortcuts window's table and its search.
namespace KeyboardShortcuts {

struct Row {
    Q_GADGET
    Q_PROPERTY(QString keys MEMBER keys CONSTANT)
    Q_PROPERTY(QString action MEMBER action CONSTANT)
public:
    QString keys;   // as displayed, e.g. "⇧ Tab"
    QString action; // e.g. "Cycle permission mode"
};

struct Group {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QVariantList rows READ rowList CONSTANT)
public:
    QString name;
    QList<Row> rows;
    QVariantList rowList() const;
};

// Every group and row, in display order.
const QList<Group>& table();

// The groups whose rows match `search`: the search in lower case without surrounding white space
// must occur in a row's action or keys (also lowered). An empty query keeps everything; groups
// left without rows go; order is kept.
QList<Group> filter(const QString& search);

// `key` with the Command key (Ctrl outside macOS) as the table writes it: "Ctrl+J", "⌘ J".
QString keysOf(const QString& key);

// The line shown when nothing matches, with the search as typed.
QString noMatchText(const QString& search);

} // namespace KeyboardShortcuts

// The same for the view, as KeyboardShortcuts::Group values.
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
