#pragma once

#include "common/JsonLines.h"
#include "sidecar/transcripts/TranscriptFiles.h"

#include <string>

// What a listing shows of one transcript, read from its two ends only: the start up to the first
// prompt the user typed (with the folder the session ran in), and the end back to the last
// record with a time (after which the CLI repeats the session's title).
namespace TranscriptSummary {

// The entry of "transcripts:list" for one file (fields in common/wire/Transcripts.h). A file that
// cannot be read keeps its entry, with the reason in `error`.
Json summarize(const TranscriptFiles::Entry& entry);

// The text the user typed in a `user` record, or empty when the record is no typed prompt: a tool
// result, a command and its output, an interruption note.
std::string typedPrompt(const Json& record);

} // namespace TranscriptSummary
