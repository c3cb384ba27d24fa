/*
 * Reduces one transcript file to a JSON entry with two bounded reads. A forward pass from offset
 * zero collects the start time, the folder, the first typed prompt and the titles near the start;
 * a backward pass then looks for the newest titles and the last time. scanHead gives both passes
 * the few fields they need from a line, and only a line that may hold the prompt is parsed in full
 * and handed to typedPrompt. Titles found at the end win over those from the start, and an
 * optional value that was not found leaves its key out of the entry.
 */
#include "sidecar/transcripts/TranscriptSummary.h"

#include "common/JsonRead.h"
#include "common/wire/Fields.h"
#include "sidecar/sessions/SessionMapping.h"
#include "sidecar/transcripts/TranscriptLines.h"

#include <QFile>

namespace TranscriptSummary {

namespace {

namespace f = wire::field;
using TranscriptLines::RecordHead;

// How much of each end is read at most. The first prompt is within the first few kilobytes of
// every transcript the CLI writes, and the last timed record within its last hundred kilobytes.
constexpr qint64 HeadBudget = 1 << 20;
constexpr qint64 TailBudget = 1 << 20;
constexpr qint64 HeadPiece = 16 * 1024;
constexpr size_t PromptLimit = 200;

// Texts the CLI puts in user records itself: commands and their output, notes and reminders.
constexpr const char* NotTyped[] = {
    "<command-",          "<local-command-",   "<bash-",
    "<task-notification", "<system-reminder>", "[Request interrupted by user",
};

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the length of the text, so a text shorter than the prefix compares unequal
    // instead of being read past its end.
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view trimmedStart(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// A time that does not convert leaves the key absent, so a reader never meets a zero or null that
// stands for an unknown time.
void putTime(Json& out, const char* key, const std::string& isoTime)
{
    if (const auto ms = TranscriptLines::epochMs(isoTime))
        out[key] = *ms;
}

} // namespace

std::string typedPrompt(const Json& record)
{
    const Json* message = JsonRead::member(record, "message");
    const Json* content = message ? JsonRead::member(*message, "content") : nullptr;
    if (!content)
        return std::string();
    std::string text;
    if (content->is_string()) {
        text = content->get<std::string>();
    } else if (content->is_array()) {
        for (const Json& block : *content) {
            const std::string type = JsonRead::string(block, "type");
            // One tool result rejects the whole record, even when text blocks before it were
            // already collected.
            if (type == "tool_result")
                return std::string();
            if (type != "text")
                continue;
            // The separator is added only once there is text: blocks "fix" and "now" give
            // "fix\nnow", while an empty first block adds no leading line feed.
            if (!text.empty())
                text.push_back('\n');
            text += JsonRead::string(block, "text");
        }
    }
    // Leading white space goes before the prefixes are compared, so "\n<bash-" is still
    // recognised. The view points into the local text, which is why the result is copied on
    // return.
    const std::string_view start = trimmedStart(text);
    if (start.empty())
        return std::string();
    for (const char* prefix : NotTyped)
        if (startsWith(start, prefix))
            return std::string();
    return std::string(start);
}

Json summarize(const TranscriptFiles::Entry& entry)
{
    Json out{{f::sessionId, entry.sessionId},
             {f::project, entry.project},
             {f::path, entry.path.toStdString()},
             {f::size, entry.size},
             {f::modifiedAt, entry.modifiedMs}};
    QFile file(entry.path);
    if (!file.open(QIODevice::ReadOnly)) {
        out[f::error] = "The transcript could not be read: " + file.errorString().toStdString();
        return out;
    }

    std::string cwd, prompt, firstTime, customTitle, aiTitle;
    RecordHead head;
    TranscriptLines::Forward lines(file, 0, HeadBudget, HeadPiece, HeadBudget);
    for (;;) {
        const auto item = lines.next();
        if (item.kind != TranscriptLines::Forward::Kind::Line)
            break;
        // A line whose head cannot be scanned is passed over; it does not end the pass.
        if (!TranscriptLines::scanHead(item.text, head))
            continue;
        if (firstTime.empty())
            firstTime = head.timestamp;
        if (cwd.empty())
            cwd = head.cwd;
        if (head.type == "custom-title")
            customTitle = head.customTitle;
        else if (head.type == "ai-title")
            aiTitle = head.aiTitle;
        else if (prompt.empty() && head.type == "user" && !head.isSidechain && !head.isMeta &&
                 !head.isCompactSummary)
            if (const auto record = JsonLines::parseObject(item.text))
                prompt = typedPrompt(*record);
        // Titles are not waited for here, since the backward pass looks for newer ones.
        if (!prompt.empty() && !cwd.empty() && !firstTime.empty())
            break;
    }

    // The CLI writes the titles again after a turn's last records: the newest is at the end.
    std::string lastTime, lastCustomTitle, lastAiTitle;
    TranscriptLines::backwards(file, entry.size, TailBudget, [&](std::string_view line) {
        // The substring tests are a cheap filter that spares most lines the scan. A message may
        // quote the same words, so head.type is checked afterwards. Going backwards, the first
        // title found is the newest, and the emptiness test keeps older ones from replacing it.
        const bool custom =
            lastCustomTitle.empty() && line.find("\"custom-title\"") != std::string_view::npos;
        const bool ai = lastAiTitle.empty() && line.find("\"ai-title\"") != std::string_view::npos;
        const bool timed = line.find("\"timestamp\"") != std::string_view::npos;
        if (!(custom || ai || timed) || !TranscriptLines::scanHead(line, head))
            return false;
        if (custom && head.type == "custom-title")
            lastCustomTitle = head.customTitle;
        if (ai && head.type == "ai-title")
            lastAiTitle = head.aiTitle;
        // A title record without a time leaves this empty and the search goes on; the first record
        // with a time ends it.
        lastTime = head.timestamp;
        return !lastTime.empty();
    });
    if (!lastCustomTitle.empty())
        customTitle = lastCustomTitle;
    if (!lastAiTitle.empty())
        aiTitle = lastAiTitle;

    if (!cwd.empty())
        out[f::cwd] = cwd;
    // The prompt serves as title only when neither title record was found, and it is passed uncut;
    // PromptLimit applies to firstPrompt alone.
    std::string title = !customTitle.empty() ? customTitle
                        : !aiTitle.empty()   ? aiTitle
                                             : SessionMapping::titleFromPrompt(prompt);
    if (!title.empty())
        out[f::title] = std::move(title);
    if (!prompt.empty())
        out[f::firstPrompt] = SessionMapping::cutText(prompt, PromptLimit);
    if (!customTitle.empty())
        out[f::customTitle] = customTitle;
    if (!aiTitle.empty())
        out[f::aiTitle] = aiTitle;
    putTime(out, f::firstTimestamp, firstTime);
    putTime(out, f::lastTimestamp, lastTime);
    return out;
}

} // namespace TranscriptSummary
