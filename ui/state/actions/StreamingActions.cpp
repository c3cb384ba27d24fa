// Streamed text: the pieces of a reply are gathered and put into its session at most every
// StreamFlushMs, so a fast stream costs a few state changes a second, not one per piece.

#include "ui/state/AppStore.h"
#include "ui/state/StoreEdits.h"

#include <QTimerEvent>

using namespace StoreEdits;

namespace {

// Allows about 31 flushes a second for each stream (1000 / 32), as every stream has its own timer.
constexpr int StreamFlushMs = 32;

} // namespace

// The first piece of a stream creates its buffer and an empty placeholder message; later pieces
// only grow the buffer. That is why id and parentToolUseId count only on the first call.
void AppStore::appendTextDelta(const QString& id, const QString& streamingId, const QString& piece,
                               const std::optional<QString>& parentToolUseId)
{
    auto it = m_buffers.find(streamingId);
    if (it == m_buffers.end()) {
        it = m_buffers.emplace(streamingId, StreamBuffer{id, streamingId, {}, false, 0}).first;
        Message placeholder;
        placeholder.role = MessageRole::Assistant;
        placeholder.content = SessionRecords::textContent(QString());
        placeholder.uuid = streamingId;
        placeholder.parentToolUseId = parentToolUseId;
        placeholder.timestamp = now();
        placeholder.streaming = true;
        auto shared = std::make_shared<const Message>(std::move(placeholder));
        updateSession(id, [&](Session& s) {
            s.messages.append(shared);
            return true;
        });
    }
    StreamBuffer& buffer = it->second;
    buffer.text += piece;
    buffer.dirty = true;
    // A running timer is left alone. Restarting it on each piece would keep postponing the flush
    // of a steady stream; as it is, pieces at 0, 10 and 20 ms go out together at about 32 ms.
    if (!buffer.flushTimer) {
        buffer.flushTimer = startTimer(StreamFlushMs);
        m_timerStreams.insert(buffer.flushTimer, streamingId);
    }
}

void AppStore::timerEvent(QTimerEvent* event)
{
    const int timerId = event->timerId();
    const auto it = m_timerStreams.find(timerId);
    if (it == m_timerStreams.end())
        return QObject::timerEvent(event);
    // startTimer repeats, so killing it at the first tick makes it fire once. Zeroing flushTimer
    // below lets the next piece start a new one.
    killTimer(timerId);
    // Copied before the erase, which destroys the value the iterator points to.
    const QString streamingId = *it;
    m_timerStreams.erase(it);
    if (auto buffer = m_buffers.find(streamingId); buffer != m_buffers.end())
        buffer->second.flushTimer = 0;
    flushStreamingBuffer(streamingId);
}

// Puts the whole text gathered so far into the message, not just the new pieces, so a repeated
// flush cannot double anything. The buffer stays for the pieces still to come.
void AppStore::flushStreamingBuffer(const QString& streamingId)
{
    const auto it = m_buffers.find(streamingId);
    if (it == m_buffers.end() || !it->second.dirty)
        return;
    it->second.dirty = false;
    const QString sessionId = it->second.sessionId;
    const Content content = SessionRecords::textContent(it->second.text);
    // What the user saw joins the save batch: a crash keeps all but the last moments of a long
    // reply (the batch writes each session once, however many pieces came).
    scheduleSave(sessionId);
    updateSession(sessionId, [&](Session& s) {
        // The streaming message is nearly always the newest one.
        for (qsizetype i = s.messages.size() - 1; i >= 0; --i) {
            if (s.messages.at(i)->uuid != streamingId)
                continue;
            // Messages are shared as const, so a copy is filled and swapped in; whoever holds the
            // old pointer keeps seeing the old text.
            auto filled = std::make_shared<Message>(*s.messages.at(i));
            filled->content = content;
            s.messages[i] = std::move(filled);
            return true;
        }
        return false;
    });
}

// Text not yet flushed is discarded. The timers go with their buffers, so no later tick looks for
// a stream that has gone.
void AppStore::dropStreamingBuffersOf(const QString& sessionId)
{
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
        if (it->second.sessionId != sessionId) {
            ++it;
            continue;
        }
        if (it->second.flushTimer) {
            killTimer(it->second.flushTimer);
            m_timerStreams.remove(it->second.flushTimer);
        }
        it = m_buffers.erase(it);
    }
}

// The given message replaces the placeholder at its position, and buffered text that was not
// flushed is dropped in its favour. Removing the buffer and timer first means no late flush can
// overwrite the final content.
void AppStore::finalizeStreamingMessage(const QString& id, const QString& streamingId,
                                        Message message)
{
    scheduleSave(id);
    if (const auto it = m_buffers.find(streamingId); it != m_buffers.end()) {
        if (it->second.flushTimer) {
            killTimer(it->second.flushTimer);
            m_timerStreams.remove(it->second.flushTimer);
        }
        m_buffers.erase(it);
    }
    auto shared = std::make_shared<const Message>(std::move(message));
    updateSession(id, [&](Session& s) {
        for (qsizetype i = 0; i < s.messages.size(); ++i) {
            if (s.messages.at(i)->uuid == streamingId) {
                s.messages[i] = shared;
                return true;
            }
        }
        // Reached when the session has no placeholder, as when a reply arrives without any
        // streamed pieces.
        s.messages.append(shared);
        return true;
    });
}

// Stays true between flushes too: the buffer lives from the first piece until the message is
// finalized or the session's buffers are dropped.
bool AppStore::hasStreamingBuffer(const QString& streamingId) const
{
    return m_buffers.find(streamingId) != m_buffers.end();
}
