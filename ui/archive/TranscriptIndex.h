#pragma once

#include "common/Result.h"
#include "ui/sidecar/TranscriptProtocol.h"
#include "ui/state/Records.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <deque>

class SessionDatabase;
class SidecarClient;

// Keeps the sessions the `claude` CLI recorded (in a terminal, say) in the archive's search. A
// run lists the CLI's transcripts, reads the words of each new or changed one through the
// sidecar, a small page at a time, and puts them in the database; unchanged files are not read
// again and the entries of files that are gone go. Nothing here waits: the window goes on.
class TranscriptIndex : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY progressChanged)
    // "Reading terminal sessions… 12 of 40" while a run reads some; empty otherwise.
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)

public:
    // Bytes of the file each page of words covers: replies stay small to take in.
    static constexpr qint64 PageBytes = 1 << 20;
    // Transcripts read at once (the sidecar reads two files at a time).
    static constexpr int Parallel = 2;

    TranscriptIndex(SidecarClient* sidecar, SessionDatabase* database, QObject* parent = nullptr);

    // Starts a run unless one is under way, in which case another follows it. A full run lists
    // every transcript (and drops the entries of files that are gone); otherwise only those
    // changed since the last run began are listed.
    void refresh(bool full = false);

    bool running() const { return m_running; }
    QString progressText() const;
    // The last run's failure (listing or the database); empty when it went well.
    QString lastError() const { return m_lastError; }
    // How many transcripts the last run read (new or changed ones).
    int lastRunRead() const { return m_total; }

    // The archive entry of a transcript: its summary, its words and the tools it called.
    static SessionRecords::TranscriptEntry entryFor(const TranscriptProtocol::Summary& summary,
                                                    std::string text,
                                                    const std::vector<std::string>& tools);

Q_SIGNALS:
    void progressChanged();
    // Entries were put or dropped: a search may now answer differently.
    void indexed();
    // A run ended (with lastError() empty when it went well).
    void finished();

private:
    struct Reading {
        TranscriptProtocol::Summary summary;
        std::string text;
        std::vector<std::string> tools;
        qint64 cursor = 0;
    };

    void start(bool full);
    void listFrom(qint64 offset);
    void compare();
    void readNext();
    void readPage(std::shared_ptr<Reading> reading);
    void put(std::shared_ptr<Reading> reading);
    void oneDone();
    void finish(const QString& error);

    QPointer<SidecarClient> m_sidecar;
    QPointer<SessionDatabase> m_database;
    bool m_running = false;
    quint64 m_run = 0; // answers to an earlier run are let go
    bool m_full = false;
    bool m_again = false;
    bool m_againFull = false;
    qint64 m_runStartedAt = 0;
    qint64 m_lastRunStartedAt = 0;
    std::vector<TranscriptProtocol::Summary> m_listed;
    std::deque<TranscriptProtocol::Summary> m_toRead;
    int m_reading = 0;
    int m_done = 0;
    int m_total = 0;
    QString m_lastError;
};
