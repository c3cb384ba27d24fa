/*
 * Records desktop notification and launcher traffic in plain lists that a test can read back.
 * Notify appends each request and hands out its id, CloseNotification only appends to a second
 * list, and standing() works out what is still shown from the two. ActionInvoked is declared for a
 * test to emit, as no slot here raises it.
 */
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// Stands in for the desktop's notification service and keeps what it was asked.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        uint id;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Notice> notified;
    QList<uint> closed;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    uint nextId = 1;

    // The notices on screen now, by id.
    QMap<uint, QString> standing() const
    {
        QMap<uint, QString> out;
        // Goes in arrival order, so a replacement overwrites the text held under the same id.
        for (const Notice& n : notified)
            out.insert(n.id, n.summary + " | " + n.body);
        for (uint id : closed)
            out.remove(id);
        return out;
    }

public Q_SLOTS:
    uint Notify(const QString&, uint replaces, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int)
    {
        // Zero means a new notice: two such calls return 1 and 2, and a later one replacing 1
        // returns 1 and leaves nextId at 3.
        const uint id = replaces ? replaces : nextId++;
        notified << Notice{id, replaces, summary, body, actions, hints};
        return id;
    }
    void CloseNotification(uint id) { closed << id; }
    QStringList GetCapabilities() { return capabilities; }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action);
};

// Hears the launcher's count.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> updates;
    QStringList uris;
public Q_SLOTS:
    void onUpdate(const QString& uri, const QVariantMap& properties)
    {
        uris << uri;
        updates << properties;
    }
};
