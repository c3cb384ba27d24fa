/*
 * Writes and parses single JSON lines, and holds the parts of the line reader that do not depend
 * on the handler's type. The templates in the header find the line feeds and run the handlers;
 * they call afterHandler() after each handler, and reuse() and settle() to manage room. While a
 * handler runs, m_busy sends new bytes to m_deferred, so the bytes being read stay put.
 */
#include "common/JsonLines.h"

namespace JsonLines {

QByteArray encode(const Json& value)
{
    // Compact output escapes line feeds inside strings, so the one added below is the only raw one
    // and marks the end of the line.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.push_back('\n');
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<Json> parseObject(std::string_view text)
{
    // With exceptions off, broken text comes back as a discarded value, which the next check turns
    // into nothing.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

// Braces and square brackets share one count, so this tells where a value may end, not that it is
// valid JSON. All state is in the members, so a text may be cut anywhere: after `{"a\` the escape
// flag waits for the next call, which then skips a quote as part of the string.
void BracketScan::follow(const char* p, const char* e)
{
    while (p < e) {
        if (inString) {
            if (escape) {
                escape = false;
                ++p;
                continue;
            }
            // The rest of a string is skipped at memchr's pace: only a quote or a backslash
            // matters inside it.
            const auto* quote = static_cast<const char*>(std::memchr(p, '"', e - p));
            const char* stop = quote ? quote : e;
            // Only a backslash before the quote found matters: it may escape that quote, so the
            // quote is searched for again after the escaped byte.
            const auto* slash = static_cast<const char*>(std::memchr(p, '\\', stop - p));
            if (slash) {
                escape = true;
                p = slash + 1;
            } else if (quote) {
                inString = false;
                p = quote + 1;
            } else {
                p = e;
            }
            continue;
        }
        switch (*p) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            ++depth;
            opened = true;
            break;
        case '}':
        case ']':
            // `broken` stays set, so `}{` is not taken as closed although its depth is back at 0.
            if (--depth < 0)
                broken = true;
            break;
        default:
            break;
        }
        ++p;
    }
}

} // namespace JsonLines

namespace {

// Room a buffer keeps between lines; more is given back.
constexpr qsizetype kRetainBytes = 4 * 1024 * 1024;

} // namespace

void LineBuffer::append(const char* data, qsizetype size)
{
    if (m_busy)
        m_deferred.append(data, size);
    else
        m_data.append(data, size);
}

QByteArray LineBuffer::takeRemainder()
{
    Q_ASSERT(!m_busy);
    QByteArray rest;
    rest.swap(m_data);
    rest.append(m_deferred);
    m_deferred.clear();
    resetLine();
    // A last line `abc\r` comes out as `abc`, as it would have with its line feed.
    if (rest.endsWith('\r'))
        rest.chop(1);
    return rest;
}

void LineBuffer::clear()
{
    // Dropped at once, even while a handler runs: bytes the same handler gives after this call
    // belong to the new stream and must survive afterHandler().
    m_deferred.clear();
    if (m_busy) {
        // The handler may still be reading the line it was given: the buffer empties once it
        // returns.
        m_cleared = true;
        return;
    }
    m_data.clear();
    resetLine();
}

// Carries out a clear() that had to wait. It leaves m_deferred alone, which by now holds only
// bytes given after that clear().
bool LineBuffer::afterHandler()
{
    if (!m_cleared)
        return true;
    m_cleared = false;
    m_data.clear();
    resetLine();
    return false;
}

void LineBuffer::resetLine()
{
    m_searched = 0;
    m_scan = {};
    m_scanned = 0;
    m_refused = false;
}

void LineBuffer::reuse(QByteArray& spare)
{
    if (!m_data.isEmpty() || spare.capacity() > kRetainBytes ||
        spare.capacity() <= m_data.capacity())
        return;
    // resize(0) keeps the allocation, which is what is wanted here; clear() would free it.
    spare.resize(0);
    m_data.swap(spare);
}

void LineBuffer::settle()
{
    // The gap between the two limits avoids giving room back only to need it again: 10 MiB of room
    // holding 3 MiB is kept, holding 1 MiB it shrinks.
    if (m_data.capacity() > kRetainBytes && m_data.size() < kRetainBytes / 2)
        m_data.squeeze();
}
