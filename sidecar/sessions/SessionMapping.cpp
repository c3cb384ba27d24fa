#include "sidecar/sessions/SessionMapping.h"

#include <algorithm>

namespace SessionMapping {

namespace {

std::string stringField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Collapses runs of white space into one space and trims both ends.
std::string squeezeSpaces(const std::string& text)
{
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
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

size_t codePoints(const std::string& text)
{
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Byte offset of the code point number `n`.
size_t byteOffset(const std::string& text, size_t n)
{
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

std::string cutText(const std::string& text, size_t limit)
{
    if (codePoints(text) <= limit)
        return text;
    std::string cut = text.substr(0, byteOffset(text, limit > 0 ? limit - 1 : 0));
    // Prefer ending at a word when one ends reasonably late.
    const size_t space = cut.rfind(' ');
    if (space != std::string::npos && space >= cut.size() * 2 / 3)
        cut.resize(space);
    while (!cut.empty() && (cut.back() == ' ' || cut.back() == ',' || cut.back() == '.'))
        cut.pop_back();
    return cut + "\xE2\x80\xA6";
}

std::string appToolName(const std::string& cliName)
{
    return cliName == "Agent" ? std::string("Task") : cliName;
}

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
        const std::string type = stringField(part, "type");
        std::string piece;
        if (type == "text")
            piece = stringField(part, "text");
        else if (type == "image")
            piece = "[image]";
        else if (type == "tool_reference")
            piece = stringField(part, "tool_name");
        if (piece.empty())
            continue;
        if (!out.empty())
            out.push_back('\n');
        out += piece;
    }
    return out;
}

Json contentBlocks(const Json& content, bool keepText)
{
    Json blocks = Json::array();
    if (content.is_string()) {
        if (keepText && !content.get<std::string>().empty())
            blocks.push_back(Json{{"type", "text"}, {"text", content}});
        return blocks;
    }
    if (!content.is_array())
        return blocks;
    for (const Json& block : content) {
        if (!block.is_object())
            continue;
        const std::string type = stringField(block, "type");
        if (type == "text") {
            if (keepText)
                blocks.push_back(Json{{"type", "text"}, {"text", stringField(block, "text")}});
        } else if (type == "tool_use") {
            const auto input = block.find("input");
            blocks.push_back(
                Json{{"type", "tool_use"},
                     {"toolUseId", stringField(block, "id")},
                     {"toolName", appToolName(stringField(block, "name"))},
                     {"toolInput",
                      input != block.end() && input->is_object() ? *input : Json::object()}});
        } else if (type == "tool_result") {
            const auto resultContent = block.find("content");
            const auto isError = block.find("is_error");
            blocks.push_back(
                Json{{"type", "tool_result"},
                     {"toolUseId", stringField(block, "tool_use_id")},
                     {"text", resultContent != block.end() ? toolResultText(*resultContent) : ""},
                     {"isError",
                      isError != block.end() && isError->is_boolean() && isError->get<bool>()}});
        }
    }
    return blocks;
}

Json usageResult(const Json& resultLine, const std::string& model, double costUsd)
{
    Json out = Json::object();
    out["costUsd"] = costUsd;
    const auto usage = resultLine.find("usage");
    if (usage != resultLine.end() && usage->is_object()) {
        long long input = 0;
        for (const char* key :
             {"input_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"}) {
            const auto it = usage->find(key);
            if (it != usage->end() && it->is_number())
                input += it->get<long long>();
        }
        out["inputTokens"] = input;
        const auto output = usage->find("output_tokens");
        if (output != usage->end() && output->is_number())
            out["outputTokens"] = *output;
    }
    const auto duration = resultLine.find("duration_ms");
    if (duration != resultLine.end() && duration->is_number())
        out["durationMs"] = *duration;
    // The window of the model in use; any model's when it is not listed by that name.
    const auto models = resultLine.find("modelUsage");
    if (models != resultLine.end() && models->is_object()) {
        long long window = 0;
        for (auto it = models->begin(); it != models->end(); ++it) {
            const auto w = it.value().find("contextWindow");
            if (w == it.value().end() || !w->is_number())
                continue;
            if (it.key() == model || window == 0)
                window = w->get<long long>();
            if (it.key() == model)
                break;
        }
        if (window > 0)
            out["contextWindow"] = window;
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
        start = end + 1;
    }
    return std::string();
}

std::string planSummary(const std::string& plan)
{
    size_t start = 0;
    while (start < plan.size()) {
        size_t end = plan.find('\n', start);
        if (end == std::string::npos)
            end = plan.size();
        std::string line = squeezeSpaces(plan.substr(start, end - start));
        start = end + 1;
        // Heading marks, list marks and emphasis say nothing in one line.
        size_t cut = 0;
        while (cut < line.size() && (line[cut] == '#' || line[cut] == '>' || line[cut] == '-' ||
                                     line[cut] == '*' || line[cut] == ' '))
            ++cut;
        line = line.substr(cut);
        line.erase(std::remove(line.begin(), line.end(), '*'), line.end());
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

std::string resultError(const Json& resultLine)
{
    const auto isError = resultLine.find("is_error");
    if (isError == resultLine.end() || !isError->is_boolean() || !isError->get<bool>())
        return std::string();
    const std::string reason = stringField(resultLine, "terminal_reason");
    if (reason.rfind("aborted", 0) == 0)
        return std::string();
    const std::string text = stringField(resultLine, "result");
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
    const std::string subtype = stringField(resultLine, "subtype");
    return "Claude Code ended the turn with an error" +
           (subtype.empty() ? std::string(".") : " (" + subtype + ").");
}

} // namespace SessionMapping
