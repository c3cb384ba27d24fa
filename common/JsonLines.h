#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstddef>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <type_traits>

// Both programs speak one compact JSON object per line; keys keep their order on the wire.
using Json = nlohmann::ordered_json;

namespace JsonLines {

// The compact form of `value` followed by "\n". Invalid UTF-8 in strings is replaced, never thrown.
QByteArray encode(const Json& value);

// Parses one JSON object; anything else (arrays, scalars, broken text) gives nothing.
std::optional<Json> parseObject(std::string_view text);

// The brackets and strings of a piece of JSON text followed byte by byte, so that a reader can
// tell whether what it holds so far closes a value, without reading it again.
struct BracketScan {
    int depth = 0;
    bool opened = false; // an object or a list has begun
    bool inString = false;
    bool escape = false; // the byte before was a backslash inside a string
    bool broken = false; // a bracket closed that was never opened

    // Follows the bytes [begin, end). JSON has no raw line feed inside a string, so the state of
    // a line never depends on what came before its line feed.
    void follow(const char* begin, const char* end);
    // Everything opened has been closed, and no string is open.
    bool closed() const { return opened && depth == 0 && !inString && !broken; }
};

} // namespace JsonLines

// The one line reader of both programs: the sidecar's input, the app's reading of the sidecar,
// the output of the `claude` CLI and of MCP servers, and server-sent events. It collects bytes
// and hands out complete lines. A line may arrive in pieces; a line ending of "\r\n" counts as
// "\n" (the "\r" is not part of the line). There is no limit on the length of a line.
//
// Cost: every byte is searched for a line feed once. A line that arrives whole within one chunk
// given to feed() is handed out as a view into that chunk, with no copy; only the start of an
// unfinished line is copied, once, to wait for its end. Room kept between lines is given back
// when it grows past a few megabytes.
//
// Handlers may call back into the buffer while it hands out lines: bytes given meanwhile (to
// feed() or append()) are handled once those being handed out are, so lines keep their order;
// clear() also drops what is left of the bytes being read (they belonged to the stream that ended).
class LineBuffer {
public:
    // Hands each line that `chunk` completes (with what came before it) to
    // `onLine(QByteArrayView)`, in order; the view is only valid during the call. The bytes after
    // the last line feed wait for the next chunk.
    template <typename OnLine> void feed(QByteArrayView chunk, OnLine&& onLine)
    {
        feed(chunk, onLine, nullptr);
    }

    // The same; then, when the unfinished line is by its brackets and strings one whole JSON
    // object (a writer may flush an object before its line feed), offers its text (trimmed) to
    // `onObject(QByteArrayView)`, which returns whether it took it. Taken text is gone; text that
    // is refused is not offered again, as no later byte can make it one object, and waits for its
    // line feed like any other. Only the unfinished line's bytes are followed, each once.
    template <typename OnLine, typename OnObject>
    void feed(QByteArrayView chunk, OnLine&& onLine, OnObject&& onObject)
    {
        if (m_busy) {
            m_deferred.append(chunk);
            return;
        }
        consume(chunk, onLine, onObject);
        // What handlers gave meanwhile follows, in order (after a clear(), it is a new stream's).
        while (!m_deferred.isEmpty()) {
            QByteArray more;
            more.swap(m_deferred);
            consume(QByteArrayView(more), onLine, onObject);
        }
    }

    // Adds bytes without handing out lines; takeLines() hands them out later.
    void append(const char* data, qsizetype size);
    void append(const QByteArray& data) { append(data.constData(), data.size()); }

    // Calls `onLine(QByteArray)` for every complete line, in order, and keeps the remainder. Each
    // line is a copy; feed() hands out views instead.
    template <typename F> void takeLines(F&& onLine)
    {
        feed(QByteArrayView(), [&onLine](QByteArrayView line) { onLine(line.toByteArray()); });
    }

    // What is left after the last line feed (a last line without its terminator), once the
    // stream has ended; the buffer is empty afterwards. Not from inside a handler.
    QByteArray takeRemainder();
    // Bytes held: an unfinished line, and bytes not yet handed out.
    qsizetype pendingSize() const { return m_data.size() + m_deferred.size(); }
    // Forgets everything held: a new stream starts.
    void clear();

private:
    // Handles the complete lines held, then those of `chunk`, and keeps the rest. False when a
    // handler cleared the buffer, which ends the reading of this chunk.
    template <typename OnLine, typename OnObject>
    bool consume(QByteArrayView chunk, OnLine& onLine, OnObject& onObject)
    {
        if (m_searched < m_data.size() && !takeHeldLines(onLine))
            return false;
        const char* at = chunk.data();
        const char* const end = at + chunk.size();
        if (at == end)
            return offer(onObject);
        if (!m_data.isEmpty()) {
            const char* lineEnd = findFeed(at, end);
            if (!lineEnd) {
                m_data.append(at, end - at);
                m_searched = m_data.size();
                return offer(onObject);
            }
            // The held line ends in this chunk: it is handed out from a buffer of its own, so that
            // the handler sees it cut off and whatever it adds goes to a fresh line.
            QByteArray line;
            line.swap(m_data);
            line.append(at, lineEnd - at);
            resetLine();
            if (!handOut(line.constData(), line.size(), onLine))
                return false;
            reuse(line);
            at = lineEnd + 1;
        }
        while (at < end) {
            const char* lineEnd = findFeed(at, end);
            if (!lineEnd)
                break;
            if (!handOut(at, lineEnd - at, onLine))
                return false;
            at = lineEnd + 1;
        }
        if (at < end) {
            m_data.append(at, end - at);
            m_searched = m_data.size();
        }
        return offer(onObject);
    }

    // The complete lines among the bytes held (given by append()), handed out as views into the
    // buffer, which nothing changes while they are out.
    template <typename OnLine> bool takeHeldLines(OnLine& onLine)
    {
        const char* const begin = m_data.constData();
        const char* const end = begin + m_data.size();
        const char* at = begin;
        const char* lineEnd = findFeed(begin + m_searched, end);
        while (lineEnd) {
            if (!handOut(at, lineEnd - at, onLine))
                return false;
            at = lineEnd + 1;
            lineEnd = findFeed(at, end);
        }
        if (at != begin) {
            m_data.remove(0, at - begin);
            resetLine();
            settle();
        }
        m_searched = m_data.size();
        return true;
    }

    template <typename OnLine> bool handOut(const char* begin, qsizetype size, OnLine& onLine)
    {
        if (size > 0 && begin[size - 1] == '\r')
            --size;
        {
            const Busy busy(*this);
            onLine(QByteArrayView(begin, size));
        }
        return afterHandler();
    }

    template <typename OnObject> bool offer(OnObject& onObject)
    {
        if constexpr (std::is_same_v<std::decay_t<OnObject>, std::nullptr_t>) {
            return true;
        } else {
            if (m_data.isEmpty() || m_refused)
                return true;
            m_scan.follow(m_data.constData() + m_scanned, m_data.constData() + m_data.size());
            m_scanned = m_data.size();
            if (!m_scan.closed())
                return true;
            const QByteArrayView text = QByteArrayView(m_data).trimmed();
            if (text.size() < 2 || text.front() != '{' || text.back() != '}')
                return true;
            // Offered from a buffer of its own, as a line is: the handler sees it taken.
            QByteArray held;
            held.swap(m_data);
            bool taken = false;
            {
                const Busy busy(*this);
                taken = onObject(QByteArrayView(held).trimmed());
            }
            if (!afterHandler())
                return false;
            if (taken) {
                resetLine();
                reuse(held);
            } else {
                m_data.swap(held);
                m_refused = true;
            }
            return true;
        }
    }

    static const char* findFeed(const char* begin, const char* end)
    {
        return begin < end ? static_cast<const char*>(std::memchr(begin, '\n', end - begin))
                           : nullptr;
    }

    struct Busy {
        explicit Busy(LineBuffer& buffer)
            : m_buffer(buffer)
        {
            m_buffer.m_busy = true;
        }
        ~Busy() { m_buffer.m_busy = false; }
        LineBuffer& m_buffer;
    };

    // After a handler: false (and the buffer emptied) when it called clear().
    bool afterHandler();
    // A new line starts in m_data: nothing of it has been searched or followed.
    void resetLine();
    // Keeps the room of `spare`, a buffer done with, for the next unfinished line unless it is
    // large.
    void reuse(QByteArray& spare);
    // Gives back room far beyond what the held bytes need.
    void settle();

    QByteArray m_data;        // bytes not handed out yet: usually the start of one line
    qsizetype m_searched = 0; // how many of them are known to hold no line feed
    JsonLines::BracketScan m_scan;
    qsizetype m_scanned = 0; // how many of them m_scan has followed
    bool m_refused = false;  // the unfinished line was offered as an object and refused
    QByteArray m_deferred;   // bytes given while a handler ran
    bool m_busy = false;     // a handler runs
    bool m_cleared = false;  // clear() was called while a handler ran
};
