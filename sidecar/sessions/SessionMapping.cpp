/*
 * Translates the JSON lines of the Claude CLI into the blocks, figures and short texts the app
 * shows. Streamed pieces can be read in two ways that must agree: scanStreamEvent() picks the
 * needed fields out of the raw text without building a document, and streamEvent() reads the same
 * fields from a parsed one. Either result can go to trackCallUsage(), which keeps the newest
 * main-thread token counts in a variable of the caller, and usageResult() reports those when the
 * turn ends. Fields that are missing or of the wrong type are mostly tolerated and give an empty
 * or default value.
 */
#include "sidecar/sessions/SessionMapping.h"

#include "common/JsonRead.h"
#include "common/wire/Session.h"

#include <algorithm>

namespace SessionMapping {

namespace {

namespace f = wire::field;
namespace ws = wire::session;

// Collapses runs of white space into one space and trims both ends.
std::string squeezeSpaces(const std::string& text)
{
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // White space is only noted here and written before the next visible character, so
            // leading and trailing runs vanish: "  a \t b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space)
            out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once. The text must be UTF-8.
size_t codePoints(const std::string& text)
{
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Byte offset of the code point number `n`.
size_t byteOffset(const std::string& text, size_t n)
{
    // `n` counts from zero; when the text has no such code point, the result is its full size.
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            if (seen == n)
                return i;
            ++seen;
        }
    }
    return text.size();
}

} // namespace

// Limits are in code points, not bytes, so no character is split. The ellipsis takes one of them:
// with limit 60, a longer text keeps at most 59 code points before it. A limit of 0 still gives
// the ellipsis alone for a text that is not empty.
std::string cutText(const std::string& text, size_t limit)
{
    if (codePoints(text) <= limit)
        return text;
    std::string cut = text.substr(0, byteOffset(text, limit > 0 ? limit - 1 : 0));
    // Prefer ending at a word when one ends reasonably late.
    const size_t space = cut.rfind(' ');
    // Both sides are byte counts. For a 59-byte cut the bound is 59 * 2 / 3 = 39: a last space at
    // byte 39 or later ends the text there, an earlier one would lose too much and the word is cut
    // instead.
    if (space != std::string::npos && space >= cut.size() * 2 / 3)
        cut.resize(space);
    // Avoids endings such as a comma or full stop directly before the ellipsis.
    while (!cut.empty() && (cut.back() == ' ' || cut.back() == ',' || cut.back() == '.'))
        cut.pop_back();
    return cut + "\xE2\x80\xA6";
}

// The CLI's "Agent" tool is known to the app as "Task"; other names pass unchanged.
std::string appToolName(const std::string& cliName)
{
    return cliName == "Agent" ? std::string("Task") : cliName;
}

// Flattens a tool result, a plain string or a list of parts, into one text. Parts are joined by
// line breaks, so a text "a" followed by an image gives "a", a line break and "[image]". Other
// content gives an empty text.
std::string toolResultText(const Json& content)
{
    if (content.is_string())
        return content.get<std::string>();
    if (!content.is_array())
        return std::string();
    std::string out;
    for (const Json& part : content) {
        if (!part.is_object())
            continue;
        const std::string type = JsonRead::string(part, "type");
        std::string piece;
        if (type == "text")
            piece = JsonRead::string(part, "text");
        else if (type == "image")
            piece = "[image]";
        else if (type == "tool_reference")
            piece = JsonRead::string(part, "tool_name");
        // Parts of an unknown type end up here too, so they leave no blank line behind.
        if (piece.empty())
            continue;
        if (!out.empty())
            out.push_back('\n');
        out += piece;
    }
    return out;
}

// With `keepText` false only tool calls and tool results remain, which suits a caller that has no
// use for the text. Block types not named below are dropped, so the result may be an empty list.
Json contentBlocks(const Json& content, bool keepText)
{
    // Read with the CLI's names (its blocks' "type", "id", "input", "is_error"...), written with
    // the app's.
    Json blocks = Json::array();
    if (content.is_string()) {
        // An empty string gives no block, whereas an empty text block inside a list is kept.
        if (keepText && !content.get<std::string>().empty())
            blocks.push_back(Json{{f::type, ws::blockText}, {f::text, content}});
        return blocks;
    }
    if (!content.is_array())
        return blocks;
    for (const Json& block : content) {
        if (!block.is_object())
            continue;
        const std::string type = JsonRead::string(block, "type");
        if (type == "text") {
            if (keepText)
                blocks.push_back(
                    Json{{f::type, ws::blockText}, {f::text, JsonRead::string(block, "text")}});
        } else if (type == "tool_use") {
            // The app gets an object as the tool's input in every case; anything else becomes an
            // empty one.
            const auto input = block.find("input");
            blocks.push_back(
                Json{{f::type, ws::blockToolUse},
                     {f::toolUseId, JsonRead::string(block, "id")},
                     {f::toolName, appToolName(JsonRead::string(block, "name"))},
                     {f::toolInput,
                      input != block.end() && input->is_object() ? *input : Json::object()}});
        } else if (type == "tool_result") {
            const auto resultContent = block.find("content");
            // Only a real boolean true marks an error; a missing or differently typed field counts
            // as success.
            const auto isError = block.find("is_error");
            blocks.push_back(
                Json{{f::type, ws::blockToolResult},
                     {f::toolUseId, JsonRead::string(block, "tool_use_id")},
                     {f::text, resultContent != block.end() ? toolResultText(*resultContent) : ""},
                     {f::isError,
                      isError != block.end() && isError->is_boolean() && isError->get<bool>()}});
        }
    }
    return blocks;
}

// The cost is the caller's figure and is not read from the line. Token counts come from the latest
// call, because they describe how full the context is, and are left out when no call was seen.
Json usageResult(const Json& resultLine, const std::string& model, double costUsd,
                 const std::optional<CallUsage>& latestCall)
{
    Json out = Json::object();
    out[f::costUsd] = costUsd;
    if (latestCall) {
        out[f::inputTokens] = latestCall->context();
        out[f::outputTokens] = latestCall->output;
    }
    const auto duration = resultLine.find("duration_ms");
    if (duration != resultLine.end() && duration->is_number())
        out[f::durationMs] = *duration;
    // The window of the model in use; any model's when it is not listed by that name.
    const auto models = resultLine.find("modelUsage");
    if (models != resultLine.end() && models->is_object()) {
        long long window = 0;
        for (auto it = models->begin(); it != models->end(); ++it) {
            const auto w = it.value().find("contextWindow");
            // Skipped before the name is compared, so an entry for `model` without a usable window
            // does not stop the search for another.
            if (w == it.value().end() || !w->is_number())
                continue;
            // The first window found serves as a fallback, and the entry of `model` replaces it.
            // With "a" at 200000 and "b" at 1000000, model "b" gives 1000000 and an unlisted model
            // "c" gives 200000.
            if (it.key() == model || window == 0)
                window = w->get<long long>();
            if (it.key() == model)
                break;
        }
        if (window > 0)
            out[f::contextWindow] = window;
    }
    return out;
}

std::string titleFromPrompt(const std::string& prompt)
{
    // The first line that says something, as a short title.
    size_t start = 0;
    while (start < prompt.size()) {
        size_t end = prompt.find('\n', start);
        if (end == std::string::npos)
            end = prompt.size();
        const std::string line = squeezeSpaces(prompt.substr(start, end - start));
        if (!line.empty())
            return cutText(line, 60);
        // Steps over the line break; after the last line this passes the end of the prompt and
        // ends the loop. A prompt of white space only gives an empty title.
        start = end + 1;
    }
    return std::string();
}

// Returns the first line of the plan that still has words once its Markdown marks are gone, cut to
// 80 code points, or an empty string. For "## **Add** login" the leading marks go first, then the
// remaining asterisks, which leaves "Add login".
std::string planSummary(const std::string& plan)
{
    size_t start = 0;
    while (start < plan.size()) {
        size_t end = plan.find('\n', start);
        if (end == std::string::npos)
            end = plan.size();
        std::string line = squeezeSpaces(plan.substr(start, end - start));
        // Moved on before the checks below, since their `continue` would otherwise read the same
        // line again without end.
        start = end + 1;
        // Heading marks, list marks and emphasis say nothing in one line.
        size_t cut = 0;
        while (cut < line.size() && (line[cut] == '#' || line[cut] == '>' || line[cut] == '-' ||
                                     line[cut] == '*' || line[cut] == ' '))
            ++cut;
        line = line.substr(cut);
        // Removes asterisks anywhere in the line, not only those used for emphasis.
        line.erase(std::remove(line.begin(), line.end(), '*'), line.end());
        // A removed asterisk can leave two spaces together, as in "a * b", or one at the end.
        line = squeezeSpaces(line);
        if (line.empty())
            continue;
        const std::string lower = [&] {
            std::string l = line;
            std::transform(l.begin(), l.end(), l.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return l;
        }();
        // A bare "Plan" heading names nothing; the next line does.
        if (lower == "plan" || lower == "plan:" || lower == "implementation plan")
            continue;
        return cutText(line, 80);
    }
    return std::string();
}

Json retryNotice(const Json& line)
{
    // Missing or non-numeric fields count as 0; fractions are rounded to the nearest whole number,
    // so a delay of 1500.6 becomes 1501.
    const auto number = [&](const char* key) -> long long {
        const auto it = line.find(key);
        if (it == line.end() || !it->is_number())
            return 0;
        return it->is_number_float() ? static_cast<long long>(it->get<double>() + 0.5)
                                     : it->get<long long>();
    };
    // The CLI's code says what failed, the status how; either may be missing.
    std::string error = JsonRead::string(line, "error");
    const long long status = number("error_status");
    // Both checks of `error` see it before anything is appended. "overloaded" with status 529
    // gives "overloaded (HTTP 529)"; without a code the text is "HTTP 529".
    if (status > 0)
        error += (error.empty() ? "HTTP " : " (HTTP ") + std::to_string(status) +
                 (error.empty() ? "" : ")");
    if (error.empty())
        error = "The API request failed";
    Json out = Json::object();
    out[f::attempt] = number("attempt");
    out[f::maxRetries] = number("max_retries");
    out[f::delayMs] = number("retry_delay_ms");
    out[f::error] = error;
    return out;
}

// An empty return means there is nothing to report. Otherwise the text comes from the first source
// that has one: `result`, then the joined `errors`, then a general sentence with the subtype.
std::string resultError(const Json& resultLine)
{
    const auto isError = resultLine.find("is_error");
    if (isError == resultLine.end() || !isError->is_boolean() || !isError->get<bool>())
        return std::string();
    const std::string reason = JsonRead::string(resultLine, "terminal_reason");
    // A turn that was aborted is flagged as an error by the CLI but is not reported as one; every
    // reason that begins with "aborted" counts.
    if (reason.rfind("aborted", 0) == 0)
        return std::string();
    const std::string text = JsonRead::string(resultLine, "result");
    if (!text.empty())
        return text;
    const auto errors = resultLine.find("errors");
    if (errors != resultLine.end() && errors->is_array()) {
        std::string joined;
        for (const Json& e : *errors) {
            if (!e.is_string())
                continue;
            if (!joined.empty())
                joined += "\n";
            joined += e.get<std::string>();
        }
        if (!joined.empty())
            return joined;
    }
    const std::string subtype = JsonRead::string(resultLine, "subtype");
    return "Claude Code ended the turn with an error" +
           (subtype.empty() ? std::string(".") : " (" + subtype + ").");
}

namespace {

// Falls back to a shared empty object, so lookups can be chained without checking each level. The
// reference otherwise points into `object`, which must outlive it.
const Json& objectField(const Json& object, const char* key)
{
    static const Json empty = Json::object();
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : empty;
}

// A block index given as a fraction is cut like the document's own conversion does; one out of
// range is no index.
std::optional<long long> indexValue(double value)
{
    // Written as a negation so that NaN, for which both comparisons are false, is refused too. The
    // bounds lie inside the range of long long, which keeps the cast defined; 2.9 becomes 2.
    if (!(value >= -9.0e18 && value <= 9.0e18))
        return std::nullopt;
    return static_cast<long long>(value);
}

std::optional<long long> indexValue(const Json& object, const char* key = "index")
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    if (it->is_number_float())
        return indexValue(it->get<double>());
    // Converted with the same cast as the scanner's number_unsigned(), so both ways of reading a
    // line give the same number.
    if (it->is_number_unsigned())
        return static_cast<long long>(it->get<unsigned long long>());
    return it->get<long long>();
}

// Follows the parser through a line and keeps the few fields of a stream event. A key that comes
// again replaces what the earlier one gave, as in the document the full parse builds.
class StreamEventScanner {
public:
    explicit StreamEventScanner(StreamEvent& out)
        : m_out(out)
    {
    }

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(Json::number_integer_t v) { return number(static_cast<long long>(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return number(static_cast<long long>(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return number(indexValue(v)); }
    bool string(std::string& v)
    {
        // Swapping takes the text without a copy and leaves the field's old buffer to the parser.
        if (m_text)
            m_text->swap(v);
        return value();
    }
    bool binary(Json::binary_t&) { return value(); }

    bool start_object(std::size_t)
    {
        // The outermost object is the line. Any other object gets the meaning its key announced in
        // `m_next`, or Other, in which keys are ignored; a "text" deep inside an unknown object
        // therefore cannot be mistaken for the delta's.
        Scope scope = Scope::Other;
        if (m_stack.empty())
            scope = Scope::Line;
        else if (m_next != Scope::Other)
            scope = m_next;
        m_stack.push_back(scope);
        if (scope == Scope::Usage)
            m_usageStack.push_back(m_usage);
        clearTarget();
        return true;
    }
    bool key(std::string& k)
    {
        // Each key first drops what the previous one expected, then sets a target only if its
        // scope knows it. Known fields are emptied here, at the key, so a repeated key whose new
        // value has the wrong type leaves the field empty instead of keeping the old value.
        clearTarget();
        switch (m_stack.back()) {
        case Scope::Line:
            if (k == "type") {
                target(m_lineType);
            } else if (k == "parent_tool_use_id") {
                target(m_out.parent);
            } else if (k == "event") {
                // A second "event" replaces the first as a whole, so everything read from inside
                // it is reset. The parent id belongs to the line and stays.
                m_out.eventType.clear();
                m_out.index.reset();
                m_out.deltaType.clear();
                m_out.deltaText.clear();
                m_out.blockType.clear();
                m_out.messageUsage = {};
                m_out.usage = {};
                m_next = Scope::Event;
            }
            break;
        case Scope::Event:
            if (k == "type") {
                target(m_out.eventType);
            } else if (k == "index") {
                m_out.index.reset();
                m_index = true;
            } else if (k == "delta") {
                m_out.deltaType.clear();
                m_out.deltaText.clear();
                m_next = Scope::Delta;
            } else if (k == "content_block") {
                m_out.blockType.clear();
                m_next = Scope::Block;
            } else if (k == "message") {
                m_out.messageUsage = {};
                m_next = Scope::Message;
            } else if (k == "usage") {
                m_out.usage = {};
                m_usage = &m_out.usage;
                m_next = Scope::Usage;
            }
            break;
        case Scope::Message:
            if (k == "usage") {
                m_out.messageUsage = {};
                m_usage = &m_out.messageUsage;
                m_next = Scope::Usage;
            }
            break;
        case Scope::Usage:
            if (k == "input_tokens")
                count(usageScope().input);
            else if (k == "cache_creation_input_tokens")
                count(usageScope().cacheCreation);
            else if (k == "cache_read_input_tokens")
                count(usageScope().cacheRead);
            else if (k == "output_tokens")
                count(usageScope().output);
            break;
        case Scope::Delta:
            if (k == "type")
                target(m_out.deltaType);
            else if (k == "text")
                target(m_out.deltaText);
            break;
        case Scope::Block:
            if (k == "type")
                target(m_out.blockType);
            break;
        case Scope::Other:
            break;
        }
        return true;
    }
    bool end_object()
    {
        // Keeps the usage stack in step with the scopes; usageScope() relies on its top belonging
        // to the open usage object.
        if (m_stack.back() == Scope::Usage)
            m_usageStack.pop_back();
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        // Returning false stops the parse: a line must be an object, not a list.
        if (m_stack.empty())
            return false;
        // Clearing the target as well means that objects inside a list are read as Other, even
        // when the key before the list was a known one.
        m_stack.push_back(Scope::Other);
        clearTarget();
        return true;
    }
    bool end_array()
    {
        m_stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        return false;
    }

    // Meaningful only after the whole line was parsed, since "type" may come after "event". The
    // fields are therefore filled in for other lines too.
    bool isStreamEvent() const { return m_lineType == "stream_event"; }

private:
    enum class Scope { Line, Event, Delta, Block, Message, Usage, Other };

    bool value()
    {
        // A plain value alone is not a line of the CLI.
        if (m_stack.empty())
            return false;
        // A target holds for one value only, whether or not that value had the expected type.
        clearTarget();
        return true;
    }
    bool number(std::optional<long long> v)
    {
        // An empty `v`, from a fraction out of range, leaves the field without a value.
        if (m_index)
            m_out.index = v;
        if (m_count)
            *m_count = v;
        return value();
    }
    StreamEvent::Usage& usageScope() { return *m_usageStack.back(); }
    void count(std::optional<long long>& field)
    {
        field.reset();
        m_count = &field;
    }
    void target(std::string& field)
    {
        field.clear();
        m_text = &field;
    }
    void clearTarget()
    {
        m_text = nullptr;
        m_index = false;
        m_count = nullptr;
        m_next = Scope::Other;
    }

    StreamEvent& m_out;
    // Kept here because it only decides the kind of the line and is not part of the result.
    std::string m_lineType;
    // One entry for each open object or list, the innermost last.
    std::vector<Scope> m_stack;
    // Where the next string goes; null when it is to be ignored. Like `m_count`, it points at a
    // field that is filled by the very next value.
    std::string* m_text = nullptr;
    bool m_index = false;
    std::optional<long long>* m_count = nullptr;
    // The usage object being read, one per open usage scope.
    StreamEvent::Usage* m_usage = nullptr;
    std::vector<StreamEvent::Usage*> m_usageStack;
    // The scope the next object will have, set by its key and reset as soon as any value begins.
    Scope m_next = Scope::Other;
};

// A count that is missing stays without a value, which is different from 0: trackCallUsage() then
// keeps the earlier figure.
StreamEvent::Usage usageCounts(const Json& usage)
{
    StreamEvent::Usage out;
    out.input = indexValue(usage, "input_tokens");
    out.cacheCreation = indexValue(usage, "cache_creation_input_tokens");
    out.cacheRead = indexValue(usage, "cache_read_input_tokens");
    out.output = indexValue(usage, "output_tokens");
    return out;
}

} // namespace

// Does not check the line's own type; the caller must know that it is a stream event. A change to
// the fields read here needs the same change in StreamEventScanner.
StreamEvent streamEvent(const Json& line)
{
    StreamEvent out;
    out.parent = JsonRead::string(line, "parent_tool_use_id");
    const Json& event = objectField(line, "event");
    out.eventType = JsonRead::string(event, "type");
    out.index = indexValue(event);
    const Json& delta = objectField(event, "delta");
    out.deltaType = JsonRead::string(delta, "type");
    out.deltaText = JsonRead::string(delta, "text");
    out.blockType = JsonRead::string(objectField(event, "content_block"), "type");
    out.messageUsage = usageCounts(objectField(objectField(event, "message"), "usage"));
    out.usage = usageCounts(objectField(event, "usage"));
    return out;
}

// Events must come in the order they were streamed. Those of a sub-agent are ignored, as they say
// nothing about the main conversation's context.
void trackCallUsage(const StreamEvent& event, std::optional<CallUsage>& latest)
{
    if (!event.parent.empty())
        return;
    // A call's start reports what it read; its end the final output, and may correct the rest.
    const StreamEvent::Usage* counts = nullptr;
    if (event.eventType == "message_start") {
        // Starts afresh even when the event brings no counts, so figures of the previous call
        // never mix with the new one.
        latest = CallUsage{};
        counts = &event.messageUsage;
    } else if (event.eventType == "message_delta") {
        if (!latest)
            latest = CallUsage{};
        counts = &event.usage;
    } else {
        return;
    }
    // Only counts that are present overwrite. A start with input 10, cache read 900 and output 1,
    // followed by a delta with output 250 alone, ends as 10, 900 and 250.
    const auto take = [](long long& field, const std::optional<long long>& value) {
        if (value)
            field = *value;
    };
    take(latest->input, counts->input);
    take(latest->cacheCreation, counts->cacheCreation);
    take(latest->cacheRead, counts->cacheRead);
    take(latest->output, counts->output);
}

LineKind scanStreamEvent(std::string_view line, StreamEvent& out)
{
    // Cleared rather than replaced: the strings keep their room for the next line.
    out.parent.clear();
    out.eventType.clear();
    out.index.reset();
    out.deltaType.clear();
    out.deltaText.clear();
    out.blockType.clear();
    out.messageUsage = {};
    out.usage = {};
    StreamEventScanner scanner(out);
    // Malformed text, a list or a bare value ends the parse with false. `out` may then be partly
    // filled, so callers must look at the returned kind before using it.
    if (!Json::sax_parse(line.begin(), line.end(), &scanner))
        return LineKind::NotAnObject;
    return scanner.isStreamEvent() ? LineKind::StreamEvent : LineKind::Other;
}

} // namespace SessionMapping
