#pragma once

#include "common/JsonLines.h"

#include <string>

// Pure translations from what the `claude` CLI writes to what the app is told.
namespace SessionMapping {

// The content blocks of an assistant or user message of the CLI ("text", "tool_use" with the
// input in the CLI's key order, "tool_result" with its text and error flag). Thinking and other
// kinds the app does not show are left out. `keepText` false drops plain text (the user's own
// typed prompt and the CLI's interruption markers, which the app makes itself).
Json contentBlocks(const Json& content, bool keepText = true);

// The tool name the app knows: the current CLI calls the sub-agent tool "Agent", older ones and
// the app "Task".
std::string appToolName(const std::string& cliName);

// The text of a tool result's content: a string as it is, or the text parts of a list.
std::string toolResultText(const Json& content);

// The usage figures of a `result` line: cost is `costBase` plus the process's cumulative cost.
Json usageResult(const Json& resultLine, const std::string& model, double costUsd);

// A short title made from the user's first message; empty when there is nothing to make one of.
std::string titleFromPrompt(const std::string& prompt);

// A one-line summary of a plan: its first heading or first line, without Markdown marks.
std::string planSummary(const std::string& plan);

// Cuts `text` to at most `limit` characters (code points), ending in "…" when cut.
std::string cutText(const std::string& text, size_t limit);

// The error text of a failed turn's `result`, or empty when the turn was only interrupted.
std::string resultError(const Json& resultLine);

} // namespace SessionMapping
