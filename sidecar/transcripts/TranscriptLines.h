#pragma once

#include <QFile>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Reading the CLI's transcripts a line at a time, in either direction, without ever holding more
// than one line (and one piece of the file) in memory: a transcript may be hundreds of megabytes
// and is being appended to while it is read.
namespace TranscriptLines {

// The complete lines of a file from a byte offset on, read in pieces. A line longer than
// `maxLine` is passed over without being held. A last line without its line feed is no line yet:
// the CLI may be writing it, so reading ends before it.
class Forward {
public:
    enum class Kind { Line, TooLong, End, Failed };
    struct Item {
        Kind kind = Kind::End;
        qint64 offset = 0;     // of the line's first byte
        qint64 length = 0;     // without the line feed
        std::string_view text; // a Line's text (without a trailing "\r"), valid until next()
    };

    // Reads no further than `stopAt` when it is given: what lies beyond counts as not written yet.
    Forward(QFile& file, qint64 from, qint64 maxLine, qint64 pieceSize = 1 << 20,
            qint64 stopAt = -1);

    Item next();
    // Just after the last line handed out: where reading goes on later.
    qint64 position() const { return m_position; }
    // At the end: the bytes of an unfinished last line.
    qint64 pending() const { return m_pending; }

private:
    bool fill();

    QFile& m_file;
    qint64 m_maxLine;
    qint64 m_pieceSize;
    qint64 m_stopAt;
    qint64 m_position;
    qint64 m_readTo;
    std::string m_piece;
    size_t m_at = 0;
    std::string m_line;
    qint64 m_pending = 0;
};

// Hands the complete lines of the first `size` bytes of `file` to `onLine`, from the last one
// back, until it returns true (found) or `budget` bytes have been read; an unfinished last line
// is passed over. False when nothing was found.
bool backwards(QFile& file, qint64 size, qint64 budget,
               const std::function<bool(std::string_view line)>& onLine);

// The top-level fields of a record the readers decide by, read without building the document.
struct RecordHead {
    std::string type;
    std::string timestamp;
    std::string cwd;
    std::string customTitle;
    std::string aiTitle;
    bool isSidechain = false;
    bool isMeta = false;
    bool isCompactSummary = false;
};

// Fills `out` from one line; false when the line is not one JSON object.
bool scanHead(std::string_view line, RecordHead& out);

// Why a line that is no JSON object could not be read, in words for the user.
QString unreadableReason(std::string_view line);

// An ISO 8601 time of a record as ms since the epoch; nothing when it is no such time.
std::optional<qint64> epochMs(const std::string& isoTime);

} // namespace TranscriptLines
