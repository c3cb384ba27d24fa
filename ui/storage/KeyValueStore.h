#pragma once

#include "common/Result.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

class QThread;
class KeyValueWriter;

// Text values by key, shared by every window of the process and kept in one file of the app data
// folder. Reads come from memory; each change is written in the background, coalesced with the
// changes of the same event-loop turn, by replacing the whole file atomically, so a crash leaves
// either the old or the new file, never a torn one. A file that cannot be read is set aside under
// a new name, never deleted.
class KeyValueStore : public QObject {
    Q_OBJECT
public:
    static constexpr int RetryMs = 5000;

    // Moves an unreadable file out of the way; QFile::rename unless a test stands in for it.
    using SetAside = std::function<bool(const QString& from, const QString& to)>;

    explicit KeyValueStore(const QString& filePath, QObject* parent = nullptr);
    KeyValueStore(const QString& filePath, SetAside setAside, QObject* parent = nullptr);
    ~KeyValueStore() override;

    std::optional<QString> value(const QString& key) const;
    QString value(const QString& key, const QString& fallback) const;
    bool contains(const QString& key) const { return m_values.contains(key); }
    QStringList keys() const;

    // Stores `value` under `key`; notifies and writes only when something changed.
    void setValue(const QString& key, const QString& value);
    void remove(const QString& key);

    // Waits until every change so far is on disk; the result is that of the last write.
    Result<void> flush();

    QString filePath() const { return m_filePath; }

    // The problem met while loading, if any (the file was set aside, or could not be).
    QString loadProblem() const { return m_loadProblem; }
    // False when an unreadable file could not be set aside: it is never written over, so the
    // values of this run stay in memory only.
    bool isWritable() const { return m_writable; }

Q_SIGNALS:
    void changed(const QString& key);
    // A background write failed (the file on disk is the last good one); everything is written
    // again after a while, and with the next change.
    void writeFailed(const QString& message);
    // A write worked again after failures.
    void writeRecovered();

private:
    void load(const SetAside& setAside);
    void scheduleWrite();
    void writeNow();

    QString m_filePath;
    QHash<QString, QString> m_values;
    QStringList m_order; // keys in insertion order, so the file reads naturally
    QString m_loadProblem;
    bool m_writable = true;
    bool m_writeScheduled = false;
    bool m_failing = false;
    QTimer m_retry;
    QThread* m_thread = nullptr;
    KeyValueWriter* m_writer = nullptr;
};
