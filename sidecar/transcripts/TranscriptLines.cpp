#include "sidecar/transcripts/TranscriptLines.h"

#include "common/JsonLines.h"

#include <QDateTime>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <vector>

namespace TranscriptLines {

Forward::Forward(QFile& file, qint64 from, qint64 maxLine, qint64 pieceSize, qint64 stopAt)
    : m_file(file)
    , m_maxLine(maxLine)
    , m_pieceSize(pieceSize)
    , m_stopAt(stopAt)
    , m_position(from)
    , m_readTo(from)
{
    m_file.seek(from);
}

bool Forward::fill()
{
    m_at = 0;
    const qint64 want = m_stopAt < 0 ? m_pieceSize : std::min(m_pieceSize, m_stopAt - m_readTo);
    if (want <= 0) {
        m_piece.clear();
        return false;
    }
    m_piece.resize(static_cast<size_t>(want));
    const qint64 n = m_file.read(m_piece.data(), want);
    m_piece.resize(n > 0 ? static_cast<size_t>(n) : 0);
    m_readTo += std::max<qint64>(n, 0);
    return n > 0;
}

Forward::Item Forward::next()
{
    m_line.clear();
    qint64 length = 0;
    bool tooLong = false;
    std::string_view whole;
    for (;;) {
        if (m_at == m_piece.size() && !fill()) {
            m_pending = length;
            return Item{m_file.error() == QFileDevice::NoError ? Kind::End : Kind::Failed,
                        m_position,
                        length,
                        {}};
        }
        const char* begin = m_piece.data() + m_at;
        const size_t available = m_piece.size() - m_at;
        const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', available));
        const size_t n = feed ? static_cast<size_t>(feed - begin) : available;
        const bool first = length == 0 && m_line.empty();
        length += static_cast<qint64>(n);
        if (!tooLong && length > m_maxLine) {
            // Passed over rather than held: the limit is what keeps memory bounded.
            tooLong = true;
            m_line.clear();
            m_line.shrink_to_fit();
        }
        if (!tooLong) {
            // A line that lies whole within the piece is handed out where it stands.
            if (first && feed)
                whole = std::string_view(begin, n);
            else
                m_line.append(begin, n);
        }
        m_at += n;
        if (!feed)
            continue;
        ++m_at;
        Item item{tooLong ? Kind::TooLong : Kind::Line, m_position, length, {}};
        m_position += length + 1;
        if (!tooLong) {
            item.text = whole.data() ? whole : std::string_view(m_line);
            if (!item.text.empty() && item.text.back() == '\r')
                item.text.remove_suffix(1);
        }
        return item;
    }
}

bool backwards(QFile& file, qint64 size, qint64 budget,
               const std::function<bool(std::string_view line)>& onLine)
{
    constexpr qint64 MinBlock = 16 * 1024;
    // file[start, start + held.size()) is held.
    std::string held;
    qint64 start = size;
    qint64 read = 0;
    const auto readMore = [&]() {
        if (start == 0 || read >= budget)
            return false;
        // Doubling the block keeps a long line from costing a copy per small block.
        const qint64 block =
            std::min({std::max<qint64>(MinBlock, qint64(held.size())), start, budget - read});
        std::string piece(static_cast<size_t>(block), '\0');
        if (!file.seek(start - block) || file.read(piece.data(), block) != block)
            return false;
        start -= block;
        read += block;
        held.insert(0, piece);
        return true;
    };
    // Bytes after the last line feed are a line still being written.
    size_t feed = std::string::npos;
    while ((feed = held.rfind('\n')) == std::string::npos) {
        if (!readMore())
            return false;
    }
    held.resize(feed + 1);
    // From here on `held` ends with the line feed of the next line to hand out.
    for (;;) {
        const size_t previous =
            held.size() < 2 ? std::string::npos : held.rfind('\n', held.size() - 2);
        if (previous == std::string::npos && start > 0) {
            if (!readMore())
                return false;
            continue;
        }
        const size_t lineStart = previous == std::string::npos ? 0 : previous + 1;
        std::string_view line(held.data() + lineStart, held.size() - 1 - lineStart);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && onLine(line))
            return true;
        if (lineStart == 0)
            return false;
        held.resize(lineStart);
    }
}

namespace {

// Follows the parser through one record and keeps the top-level fields of RecordHead.
class HeadScanner {
public:
    explicit HeadScanner(RecordHead& out)
        : m_out(out)
    {
    }

    bool null() { return value(); }
    bool boolean(bool v)
    {
        if (m_flag)
            *m_flag = v;
        return value();
    }
    bool number_integer(Json::number_integer_t) { return value(); }
    bool number_unsigned(Json::number_unsigned_t) { return value(); }
    bool number_float(Json::number_float_t, const std::string&) { return value(); }
    bool string(std::string& v)
    {
        if (m_text)
            m_text->swap(v);
        return value();
    }
    bool binary(Json::binary_t&) { return value(); }
    bool start_object(std::size_t)
    {
        ++m_depth;
        clear();
        return true;
    }
    bool key(std::string& k)
    {
        clear();
        if (m_depth != 1)
            return true;
        if (k == "type")
            m_text = &m_out.type;
        else if (k == "timestamp")
            m_text = &m_out.timestamp;
        else if (k == "cwd")
            m_text = &m_out.cwd;
        else if (k == "customTitle")
            m_text = &m_out.customTitle;
        else if (k == "aiTitle")
            m_text = &m_out.aiTitle;
        else if (k == "isSidechain")
            m_flag = &m_out.isSidechain;
        else if (k == "isMeta")
            m_flag = &m_out.isMeta;
        else if (k == "isCompactSummary")
            m_flag = &m_out.isCompactSummary;
        return true;
    }
    bool end_object()
    {
        --m_depth;
        clear();
        return true;
    }
    bool start_array(std::size_t)
    {
        // A record is an object; a list at the top is no record.
        if (m_depth == 0)
            return false;
        ++m_depth;
        clear();
        return true;
    }
    bool end_array()
    {
        --m_depth;
        clear();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        return false;
    }

private:
    bool value()
    {
        if (m_depth == 0)
            return false;
        clear();
        return true;
    }
    void clear()
    {
        m_text = nullptr;
        m_flag = nullptr;
    }

    RecordHead& m_out;
    int m_depth = 0;
    std::string* m_text = nullptr;
    bool* m_flag = nullptr;
};

bool validUtf8(std::string_view text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded =
        decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    return !decoder.hasError();
}

} // namespace

bool scanHead(std::string_view line, RecordHead& out)
{
    out = RecordHead{};
    HeadScanner scanner(out);
    return Json::sax_parse(line.begin(), line.end(), &scanner);
}

QString unreadableReason(std::string_view line)
{
    if (!validUtf8(line))
        return QStringLiteral("not valid UTF-8");
    try {
        const Json parsed = Json::parse(line.begin(), line.end());
        if (!parsed.is_object())
            return QStringLiteral("not a JSON object");
    } catch (const Json::parse_error& error) {
        return QStringLiteral("not valid JSON (at byte %1 of the line)").arg(error.byte);
    }
    return QStringLiteral("not a record");
}

std::optional<qint64> epochMs(const std::string& isoTime)
{
    if (isoTime.empty())
        return std::nullopt;
    const QDateTime time =
        QDateTime::fromString(QString::fromStdString(isoTime), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toMSecsSinceEpoch();
}

} // namespace TranscriptLines
