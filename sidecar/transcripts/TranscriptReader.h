#pragma once

#include "common/JsonLines.h"
#include "common/Result.h"
#include "sidecar/transcripts/TranscriptFiles.h"

#include <string>
#include <vector>

// Reads a transcript a page at a time from a byte offset, as the messages a live session sends
// ("session:message" without its type and session id). The file is opened read-only, and only
// the line being read is held, whatever the size of the file.
namespace TranscriptReader {

// Longer lines are left out (and reported); a pasted image or a large tool result stays well
// below it.
inline constexpr qint64 LineLimit = 16 << 20;
// A page ends after this many bytes of the file even when it has fewer messages than asked for,
// so that a reply stays small whatever the records hold.
inline constexpr qint64 PageBudget = 8 << 20;

// A page for the search index instead of the messages: their words and the tools they called.
inline constexpr qint64 TextBudget = 256 << 10;

struct Options {
    // Bytes of the file a page may cover (a line longer than it still makes its page).
    qint64 budget = PageBudget;
    bool textOnly = false;
};

struct Page {
    Json messages = Json::array();
    // With textOnly: the text blocks of the page's messages, joined by spaces, and the tools
    // called, each once. The page ends once the text passes TextBudget.
    std::string text;
    std::vector<std::string> tools;
    qint64 size = 0;
    qint64 nextCursor = 0;
    bool more = false;
    qint64 pendingBytes = 0;
    int skipped = 0;
    Json problems = Json::array(); // {offset, error}, the first few of the page
};

// Up to `limit` messages from the line that starts at byte `cursor`. Records that are not part of
// the conversation (settings, costs, what the CLI attached for the model, meta and command
// records) give no message; lines that cannot be read and records of a type the CLI is not known
// to write are skipped and reported.
Result<Page> read(const TranscriptFiles::Source& source, qint64 cursor, int limit,
                  const Options& options = {});

} // namespace TranscriptReader
