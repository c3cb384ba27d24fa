#pragma once

#include "common/wire/Channel.h"

// The conversations the `claude` CLI keeps as JSON-lines files under its projects folder
// (~/.claude/projects, or $CLAUDE_CONFIG_DIR/projects): sessions the user ran in a terminal,
// listed and read without the CLI. Both requests wait for a reply with their id; a reply carries
// success, and error when it is false.
namespace wire::transcripts {

// Request: offset (default 0), limit (default defaultListLimit, at most maxListLimit), since
// (optional, ms since the epoch: only files changed at or after it). Reply: projectsDir, total
// (files that match), offset, and transcripts, newest first: {sessionId, project, path, size,
// modifiedAt, cwd?, title?, firstPrompt?, customTitle?, aiTitle?, firstTimestamp?,
// lastTimestamp?, error?}. Times are ms since the epoch. cwd is the folder the session ran in as
// its records say it, never guessed from the project folder's name (the CLI's naming of it loses
// characters). title is the custom title, else the AI title, else the start of the first prompt.
inline constexpr char list[] = "transcripts:list";

// Request: sessionId or path (a .jsonl file under the projects folder), cursor (default 0: a byte
// offset a reply handed back), limit (messages; default defaultReadLimit, at most maxReadLimit).
// Reply: sessionId, path, size, messages, nextCursor, more (lines wait beyond this page: ask again
// from nextCursor), pendingBytes (an unfinished last line the CLI is still writing: read again
// later from nextCursor), skipped (lines left out: unreadable, too long, of an unknown type) and
// problems ({offset, error} of the first of them). Messages are those a live session sends in
// "session:message", without type and session id, plus the typed prompts and the notes of
// interruptions: {role, content, uuid, parentToolUseId?, timestamp?, sidechain?, agentId?}.
// A session's own transcript also lists its sub-agents' transcripts in agents: {agentId, path,
// size, toolUseId?, description?}; reading one by its path gives agentId and toolUseId, and its
// messages carry the call as parentToolUseId.
// Two more request fields: maxBytes (bytes of the file a page may cover, from minPageBytes to
// the sidecar's own budget, 8 MB; smaller pages keep each reply quick to take in) and textOnly
// (for a search index: the reply has text, the page's text blocks joined by spaces, and tools,
// the tool names called, in place of messages; such a page also ends after 256 KB of text).
inline constexpr char read[] = "transcripts:read";

inline constexpr int listTimeoutMs = 15000;
inline constexpr int readTimeoutMs = 15000;

inline constexpr int defaultListLimit = 200;
inline constexpr int maxListLimit = 1000;
inline constexpr int defaultReadLimit = 200;
inline constexpr int maxReadLimit = 2000;
inline constexpr int minPageBytes = 4096;

} // namespace wire::transcripts
