#pragma once

#include "common/JsonLines.h"

#include <optional>
#include <string>
#include <string_view>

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

// The tokens one API call reported: what it read (fresh, written to the cache, read from the
// cache) and what it wrote.
struct CallUsage {
    long long input = 0;
    long long cacheCreation = 0;
    long long cacheRead = 0;
    long long output = 0;

    long long context() const { return input + cacheCreation + cacheRead; }
};

// The usage figures of a `result` line: cost is `costBase` plus the process's cumulative cost.
// The token figures are those of `latestCall`, the conversation's newest main-thread API call
// (the `result` line sums every call of the turn, which is no measure of the context); without
// one they are left out.
Json usageResult(const Json& resultLine, const std::string& model, double costUsd,
                 const std::optional<CallUsage>& latestCall);

// A short title made from the user's first message; empty when there is nothing to make one of.
std::string titleFromPrompt(const std::string& prompt);

// A one-line summary of a plan: its first heading or first line, without Markdown marks.
std::string planSummary(const std::string& plan);

// Cuts `text` to at most `limit` characters (code points), ending in "…" when cut.
std::string cutText(const std::string& text, size_t limit);

// The fields of "session:retry" for the CLI's `system/api_retry` line: the attempt, the most the
// CLI makes, the wait before the next one and a short text of what failed.
Json retryNotice(const Json& line);

// The error text of a failed turn's `result`, or empty when the turn was only interrupted.
std::string resultError(const Json& resultLine);

// The fields of a "stream_event" line that make events: most of what the CLI writes during a
// reply is these lines, one per streamed piece. A field that is missing or of another kind is
// empty, as in the full document.
struct StreamEvent {
    // Token counts of a usage object; a count that is missing or no number is empty.
    struct Usage {
        std::optional<long long> input;         // input_tokens
        std::optional<long long> cacheCreation; // cache_creation_input_tokens
        std::optional<long long> cacheRead;     // cache_read_input_tokens
        std::optional<long long> output;        // output_tokens
    };

    std::string parent;             // parent_tool_use_id
    std::string eventType;          // event.type
    std::optional<long long> index; // event.index
    std::string deltaType;          // event.delta.type
    std::string deltaText;          // event.delta.text
    std::string blockType;          // event.content_block.type
    Usage messageUsage;             // event.message.usage (a call's start)
    Usage usage;                    // event.usage (a call's end)
};

// Follows the main thread's API calls through their streamed start and end: `latest` becomes the
// newest call's usage. Sub-agents' calls and every other piece leave it as it is.
void trackCallUsage(const StreamEvent& event, std::optional<CallUsage>& latest);

// The same fields taken from a parsed line.
StreamEvent streamEvent(const Json& line);

enum class LineKind { NotAnObject, StreamEvent, Other };

// Reads one line of the CLI without building its document: the whole text is checked as JSON,
// and for a "stream_event" line its fields are filled in. Any other line needs the full parse.
LineKind scanStreamEvent(std::string_view line, StreamEvent& out);

} // namespace SessionMapping
