/*
 * Shows a terminal transcript as a read-only session in the store and fills it page by page
 * through the sidecar. Opening a card puts up an empty session at once; the main file's pages
 * follow, then those of its sub-agents, one file after another, and then the session is marked
 * complete. Messages gather in a waiting list and reach the store in growing batches. Each opening
 * gets a new view number, and an answer is used only while that view is the latest and still on
 * screen. A complete session can be carried on as a new conversation in its folder.
 */
#include "ui/archive/TranscriptViewer.h"

#include "common/wire/Transcripts.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"

#include <QFileInfo>

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

TranscriptViewer::TranscriptViewer(AppStore* store, SidecarClient* sidecar,
                                   SessionCommands* commands, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_sidecar(sidecar)
    , m_commands(commands)
{
}

Session TranscriptViewer::sessionFor(const SessionRecords::ArchiveCard& card)
{
    Session s;
    s.id = card.id;
    s.cwd = card.cwd;
    s.projectPath = card.cwd;
    if (!card.title.isEmpty())
        s.title = card.title;
    s.status = SessionStatus::Completed;
    // An entry id is a fixed prefix followed by the path; the id of an empty path is the prefix
    // alone, so its length is what to cut off. The card must therefore be a transcript's, which
    // open() checks.
    s.transcriptPath = card.id.mid(SessionRecords::transcriptEntryId(QString()).size());
    // The CLI names each transcript after its conversation.
    s.claudeSessionId = QFileInfo(*s.transcriptPath).completeBaseName();
    // Not read yet: the view waits for the first page without calling it empty.
    s.messagesLoaded = false;
    return s;
}

MessageList TranscriptViewer::messagesOf(const Json& messages)
{
    MessageList list;
    if (!messages.is_array())
        return list;
    list.reserve(qsizetype(messages.size()));
    // Entries that cannot be read as a message are left out, and the rest keep their order.
    for (const Json& m : messages)
        if (auto message = SessionRecords::messageFromJson(m))
            list.append(std::make_shared<const Message>(std::move(*message)));
    return list;
}

void TranscriptViewer::open(const SessionRecords::ArchiveCard& card)
{
    if (!m_store || !SessionRecords::isTranscriptEntryId(card.id))
        return;
    // Opening the same card twice also gives a new number, so pages of the first opening cannot be
    // added to the second.
    const quint64 view = ++m_view;
    m_id = card.id;
    m_agents.clear();
    m_pending.clear();
    m_shown = 0;
    m_claudeSessionId.reset();
    m_continuing = false;
    Session session = sessionFor(card);
    // Taken before the session is moved into the store.
    const QString path = *session.transcriptPath;
    // Must come before the reading: edits are applied only while the store shows this session,
    // even the error set at once when there is no sidecar.
    m_store->showReadOnlySession(std::make_shared<const Session>(std::move(session)));
    readPage(path, 0, true, view);
}

bool TranscriptViewer::shows(quint64 view) const
{
    if (!m_store || view != m_view)
        return false;
    const StatePtr state = m_store->getState();
    const SessionPtr shown = state->sessions.viewingArchived;
    // An active session takes the conversation area, so a transcript left behind it does not count
    // as shown.
    return !state->sessions.activeId && shown && shown->id == m_id;
}

template <typename Edit> void TranscriptViewer::change(quint64 view, Edit edit)
{
    // The edit is dropped without a word once the user has moved on.
    if (!shows(view))
        return;
    // Copied before the store is told, which replaces the record.
    auto next = std::make_shared<Session>(*m_store->getState()->sessions.viewingArchived);
    edit(*next);
    m_store->replaceReadOnlySession(std::move(next));
}

template <typename Edit> void TranscriptViewer::publish(quint64 view, Edit edit)
{
    MessageList more = std::move(m_pending);
    m_pending.clear();
    // Sets how much must wait before the next batch: with 20 messages shown, the next comes at 20
    // or more waiting, then at 40, then at 80. Each batch copies the session record, so a long
    // file needs few copies.
    m_shown += more.size();
    const std::optional<QString> claude = m_claudeSessionId;
    change(view, [&](Session& s) {
        s.messagesLoaded = true;
        s.messages.append(std::move(more));
        if (claude)
            s.claudeSessionId = claude;
        // Runs last and in the same replacement, so an error or the completion mark appears
        // together with the final messages.
        edit(s);
    });
}

void TranscriptViewer::readPage(const QString& path, qint64 cursor, bool main, quint64 view)
{
    if (!m_sidecar) {
        change(view, [](Session& s) {
            s.messagesLoaded = true;
            s.actionError =
                QStringLiteral("Could not read this session: the sidecar is not running");
        });
        return;
    }
    TranscriptProtocol::ReadOptions options;
    options.cursor = cursor;
    // The first page is what the window shows first: a screenful, soon.
    options.limit = cursor == 0 && main ? FirstPageMessages : wire::transcripts::maxReadLimit;
    options.maxBytes = PageBytes;
    TranscriptProtocol::read(
        *m_sidecar, path.toStdString(), options,
        [this, path, main, view, cursor](Result<TranscriptProtocol::Page> page) {
            // Another session shown meanwhile: the rest is not read.
            if (view != m_view || !shows(view))
                return;
            // When the main file fails, the messages already read are still shown with the error,
            // its sub-agents are not read and the session is not marked complete, so it cannot be
            // continued.
            if (!page) {
                // A sub-agent that cannot be read leaves the conversation as it is.
                if (main)
                    publish(view, [&](Session& s) {
                        s.actionError =
                            QStringLiteral("Could not read this session: %1").arg(page.error());
                    });
                else
                    readNextAgent(view);
                return;
            }
            m_pending.append(messagesOf(page->messages));
            if (main && cursor == 0) {
                // Only the main file's first page fills the list; what a sub-agent's own page
                // names is not followed.
                m_agents = page->agents;
                if (!page->sessionId.empty())
                    m_claudeSessionId = qs(page->sessionId);
            }
            // The first page at once; after it, each time what waits is as much as is shown,
            // so that a long file is taken in a few times, not a page at a time.
            if (m_shown == 0 || m_pending.size() >= m_shown)
                publish(view, [](Session&) {});
            // A cursor that does not advance ends the file, since the same page would otherwise be
            // added forever.
            if (page->more && page->nextCursor > cursor)
                return readPage(path, page->nextCursor, main, view);
            readNextAgent(view);
        },
        this);
}

void TranscriptViewer::readNextAgent(quint64 view)
{
    if (view != m_view)
        return;
    if (m_agents.empty()) {
        // Also brings in messages still waiting for a full batch; without this the end of a long
        // transcript would never be shown.
        publish(view, [](Session& s) { s.transcriptComplete = true; });
        return;
    }
    const QString path = qs(m_agents.front().path);
    // Taken off before it is read, so a sub-agent that fails is passed over, not tried again.
    m_agents.erase(m_agents.begin());
    readPage(path, 0, false, view);
}

void TranscriptViewer::continueInOrvan()
{
    // A second click while the new session is being made does nothing.
    if (!m_store || !m_commands || m_continuing)
        return;
    const SessionPtr shown = m_store->getState()->sessions.viewingArchived;
    // Waits for the whole transcript, or the new conversation would carry only the messages read
    // so far.
    if (!shown || !shown->transcriptPath || !shown->transcriptComplete)
        return;
    // Copied: the store may replace the record while the session is being made.
    const Session viewed = *shown;
    const quint64 view = m_view;
    // Puts the reason on the session it concerns; if another is shown by then, the reason is
    // dropped.
    const auto refuse = [this, view](const QString& why) {
        change(view, [&](Session& s) { s.actionError = why; });
    };
    if (viewed.cwd.isEmpty())
        return refuse(QStringLiteral("This session does not say which folder it ran in"));
    if (!QFileInfo(viewed.cwd).isDir())
        return refuse(QStringLiteral("The folder %1 is no longer there").arg(viewed.cwd));
    m_continuing = true;
    SessionCommands::Carried carried{viewed.claudeSessionId.value_or(QString()), viewed.title,
                                     viewed.messages};
    m_commands->continueConversation(
        viewed.cwd, std::move(carried),
        [self = QPointer(this), view, refuse](Result<QString> created) {
            // Comes first because `refuse` holds a plain pointer to this viewer and must not run
            // once it is gone.
            if (!self)
                return;
            self->m_continuing = false;
            if (!created)
                refuse(QStringLiteral("Could not continue this session: %1").arg(created.error()));
        });
}
