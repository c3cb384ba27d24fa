#pragma once

#include "ui/sidecar/TranscriptProtocol.h"
#include "ui/state/Records.h"

#include <QObject>
#include <QPointer>

class AppStore;
class SessionCommands;
class SidecarClient;

// Shows a session the `claude` CLI recorded, read-only, from its transcript: the first page at
// once, the rest page by page after it (then its sub-agents' transcripts), so that a large file
// opens quickly and is never read whole at once. "Continue in Orvan" makes it a live session whose
// CLI resumes that conversation.
class TranscriptViewer : public QObject {
    Q_OBJECT
public:
    static constexpr int FirstPageMessages = 200;
    // Bytes of the file a page covers, so that taking one in never holds up the window.
    static constexpr qint64 PageBytes = 1 << 20;

    TranscriptViewer(AppStore* store, SidecarClient* sidecar, SessionCommands* commands,
                     QObject* parent = nullptr);

    // Opens the archive card of a transcript (its id names the file).
    void open(const SessionRecords::ArchiveCard& card);
    // Carries the transcript shown on in a live session in its folder.
    void continueInOrvan();

    // The session a card opens as, before any of its messages is read.
    static Session sessionFor(const SessionRecords::ArchiveCard& card);
    // The messages of a page; entries that are not messages are left out.
    static MessageList messagesOf(const Json& messages);

private:
    void readPage(const QString& path, qint64 cursor, bool main, quint64 view);
    void readNextAgent(quint64 view);
    // Whether the transcript opened as `view` is still the one shown.
    bool shows(quint64 view) const;
    // What was read and waits put in the shown transcript, with `edit`.
    template <typename Edit> void publish(quint64 view, Edit edit);
    // The shown transcript changed by `edit`, unless another is shown by now.
    template <typename Edit> void change(quint64 view, Edit edit);

    QPointer<AppStore> m_store;
    QPointer<SidecarClient> m_sidecar;
    QPointer<SessionCommands> m_commands;
    quint64 m_view = 0;
    QString m_id;
    std::vector<TranscriptProtocol::AgentFile> m_agents;
    MessageList m_pending; // read, not shown yet
    qsizetype m_shown = 0; // messages shown so far
    std::optional<QString> m_claudeSessionId;
    bool m_continuing = false;
};
