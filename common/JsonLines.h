#pragma once

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// Both programs speak one compact JSON object per line; keys keep their order on the wire.
using Json = nlohmann::ordered_json;

namespace JsonLines {

// The compact form of `value` followed by "\n". Invalid UTF-8 in strings is replaced, never thrown.
QByteArray encode(const Json& value);

// Parses one JSON object; anything else (arrays, scalars, broken text) gives nothing.
std::optional<Json> parseObject(std::string_view text);

} // namespace JsonLines

// Collects bytes and hands out complete lines. A line may arrive in pieces; "\r\n" endings are
// accepted. Bytes after the last line feed stay until more data comes.
class LineBuffer {
public:
    void append(const char* data, qsizetype size);
    void append(const QByteArray& data) { append(data.constData(), data.size()); }

    // Calls `onLine(QByteArray)` for every complete line, in order, and keeps the remainder.
    template <typename F> void takeLines(F&& onLine)
    {
        qsizetype start = 0;
        for (;;) {
            const qsizetype end = m_data.indexOf('\n', start);
            if (end < 0)
                break;
            qsizetype len = end - start;
            if (len > 0 && m_data.at(end - 1) == '\r')
                --len;
            onLine(m_data.mid(start, len));
            start = end + 1;
        }
        if (start > 0)
            m_data.remove(0, start);
    }

    // What is left after the last line feed (a last line without its terminator).
    QByteArray takeRemainder();
    qsizetype pendingSize() const { return m_data.size(); }

private:
    QByteArray m_data;
};
