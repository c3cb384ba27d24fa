#include "sidecar/transcripts/TranscriptReader.h"

#include "common/JsonRead.h"
#include "common/wire/Session.h"
#include "sidecar/sessions/SessionMapping.h"
#include "sidecar/transcripts/TranscriptLines.h"
#include "sidecar/transcripts/TranscriptSummary.h"

#include <QFile>
#include <cstdio>
#include <set>
#include <string_view>

namespace TranscriptReader {

namespace {

namespace f = wire::field;
namespace ws = wire::session;
using TranscriptFiles::Source;

constexpr qint64 Piece = 1 << 20;
constexpr size_t ProblemLimit = 20;

// The records the pinned CLI writes beside the conversation: how it was run, what it cost, what
// it sent the model. None of them is a message.
const std::set<std::string, std::less<>> NotConversation = {
    "attachment",
    "system",
    "progress",
    "queue-operation",
    "last-prompt",
    "custom-title",
    "ai-title",
    "tag",
    "agent-name",
    "agent-color",
    "agent-setting",
    "relocated",
    "ended-by-model",
    "continued-in",
    "pr-link",
    "frame-link",
    "file-history-snapshot",
    "file-history-delta",
    "attribution-snapshot",
    "mode",
    "permission-mode",
    "isolation-latch",
    "session-owner",
    "dev-mods",
    "memory-mode",
    "atis-latch",
    "tools-used",
    "data-flow-records",
    "data-flow-incomplete",
    "derived-from",
    "worktree-state",
    "cost-state",
    "content-replacement",
    "api-request-shape",
    "api-request-blob",
    "api-request",
    "api-request-resumed",
    "fork-context-ref",
    "observer-ref",
    "resume-head-vouch",
    "bridge-session",
    "history-suppression",
    "artifact-comment-monitor",
    "artifact-autoreact-ledger",
};

// What the app notes itself when the user interrupts a live session.
constexpr char InterruptedNote[] = "Session interrupted by user";

bool flag(const Json& record, const char* key)
{
    return JsonRead::boolean(record, key);
}

const Json& contentOf(const Json& record)
{
    static const Json none;
    const Json* message = JsonRead::member(record, "message");
    const Json* content = message ? JsonRead::member(*message, "content") : nullptr;
    return content ? *content : none;
}

// The plain text of a content value: a string, or its text blocks one per line.
std::string plainText(const Json& content)
{
    if (content.is_string())
        return content.get<std::string>();
    std::string text;
    if (content.is_array()) {
        for (const Json& block : content) {
            if (JsonRead::string(block, "type") != "text")
                continue;
            if (!text.empty())
                text.push_back('\n');
            text += JsonRead::string(block, "text");
        }
    }
    return text;
}

bool hasToolResult(const Json& content)
{
    if (!content.is_array())
        return false;
    for (const Json& block : content)
        if (JsonRead::string(block, "type") == "tool_result")
            return true;
    return false;
}

Json textBlocks(const std::string& text)
{
    return Json::array({Json{{f::type, ws::blockText}, {f::text, text}}});
}

Json messageOf(const Json& record, const Source& source, const char* role, Json content)
{
    Json out{{f::role, role}, {f::content, std::move(content)}};
    out[f::uuid] = JsonRead::string(record, "uuid");
    if (!source.toolUseId.empty())
        out[f::parentToolUseId] = source.toolUseId;
    if (const auto ms = TranscriptLines::epochMs(JsonRead::string(record, "timestamp")))
        out[f::timestamp] = *ms;
    if (source.subAgent || flag(record, "isSidechain")) {
        out[f::sidechain] = true;
        const std::string agent =
            source.subAgent ? source.agentId : JsonRead::string(record, "agentId");
        if (!agent.empty())
            out[f::agentId] = agent;
    }
    return out;
}

// Whether the record makes a message, and the message in `message`.
bool userMessage(const Json& record, const Source& source, Json& message)
{
    if (flag(record, "isMeta"))
        return false;
    const Json& content = contentOf(record);
    // The summary of the earlier conversation a compacted session goes on from.
    if (flag(record, "isCompactSummary")) {
        const std::string text = plainText(content);
        if (text.empty())
            return false;
        message = messageOf(record, source, ws::roleSystem, textBlocks(text));
        return true;
    }
    if (!hasToolResult(content) && TranscriptSummary::typedPrompt(record).empty()) {
        // No typed text: the CLI's own note of an interruption, or a command and its output.
        const std::string text = plainText(content);
        if (text.find("[Request interrupted by user") == std::string::npos)
            return false;
        message = messageOf(record, source, ws::roleSystem, textBlocks(InterruptedNote));
        return true;
    }
    Json blocks = SessionMapping::contentBlocks(content);
    if (blocks.empty())
        return false;
    message = messageOf(record, source, ws::roleUser, std::move(blocks));
    return true;
}

bool assistantMessage(const Json& record, const Source& source, Json& message)
{
    const Json& content = contentOf(record);
    const Json* error = JsonRead::member(record, "error");
    if ((error && !error->is_null()) || flag(record, "isApiErrorMessage")) {
        // The CLI's stand-in for a failed API call: what failed, from neither side.
        std::string text = plainText(content);
        if (text.empty())
            text = "The API request failed.";
        message = messageOf(record, source, ws::roleSystem, textBlocks(text));
        return true;
    }
    Json blocks = SessionMapping::contentBlocks(content);
    if (blocks.empty())
        return false;
    message = messageOf(record, source, ws::roleAssistant, std::move(blocks));
    return true;
}

void addProblem(Page& page, const Source& source, qint64 offset, const QString& error)
{
    ++page.skipped;
    if (page.problems.size() >= ProblemLimit)
        return;
    page.problems.push_back(Json{{f::offset, offset}, {f::error, error.toStdString()}});
    std::fprintf(stderr, "[transcripts] %s, line at byte %lld: %s\n", qPrintable(source.path),
                 static_cast<long long>(offset), qPrintable(error));
}

// A user, assistant or summary record as a message, when it makes one.
bool mapRecord(const Json& record, const Source& source, Json& message)
{
    const std::string type = JsonRead::string(record, "type");
    if (type == "user")
        return userMessage(record, source, message);
    if (type == "assistant")
        return assistantMessage(record, source, message);
    if (type == "summary") {
        const std::string summary = JsonRead::string(record, "summary");
        if (summary.empty())
            return false;
        message = messageOf(record, source, ws::roleSystem, textBlocks(summary));
        return true;
    }
    return false;
}

} // namespace

// What the search index keeps of a message: its text blocks and the tools it called.
void takeWords(const Json& message, Page& page, std::set<std::string, std::less<>>& seen)
{
    const Json* content = JsonRead::member(message, f::content);
    if (!content || !content->is_array())
        return;
    for (const Json& block : *content) {
        const std::string type = JsonRead::string(block, f::type);
        if (type == ws::blockText) {
            const std::string text = JsonRead::string(block, f::text);
            if (text.empty())
                continue;
            if (!page.text.empty())
                page.text += ' ';
            page.text += text;
        } else if (type == ws::blockToolUse) {
            const std::string tool = JsonRead::string(block, f::toolName);
            if (!tool.empty() && seen.insert(tool).second)
                page.tools.push_back(tool);
        }
    }
}

Result<Page> read(const Source& source, qint64 cursor, int limit, const Options& options)
{
    QFile file(source.path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{QStringLiteral("The transcript %1 could not be opened: %2")
                           .arg(source.path, file.errorString())};
    Page page;
    page.size = file.size();
    const QString readAgain = QStringLiteral("read it again from the start");
    if (cursor > page.size)
        return Failure{
            QStringLiteral("The transcript %1 has %2 bytes, fewer than the cursor %3: it "
                           "was cut or replaced; %4.")
                .arg(source.path)
                .arg(page.size)
                .arg(cursor)
                .arg(readAgain)};
    if (cursor > 0) {
        char before = 0;
        if (!file.seek(cursor - 1) || !file.getChar(&before) || before != '\n')
            return Failure{QStringLiteral("The cursor %1 is not at the start of a line of %2; %3.")
                               .arg(cursor)
                               .arg(source.path, readAgain)};
    }

    using Kind = TranscriptLines::Forward::Kind;
    TranscriptLines::Forward lines(file, cursor, LineLimit, Piece);
    TranscriptLines::RecordHead head;
    std::set<std::string, std::less<>> tools;
    size_t taken = 0;
    for (;;) {
        if (taken >= size_t(limit) || lines.position() - cursor >= options.budget ||
            qint64(page.text.size()) >= TextBudget) {
            page.more = lines.position() < page.size;
            break;
        }
        const auto item = lines.next();
        if (item.kind == Kind::End) {
            page.pendingBytes = lines.pending();
            break;
        }
        if (item.kind == Kind::Failed)
            return Failure{QStringLiteral("The transcript %1 could not be read: %2")
                               .arg(source.path, file.errorString())};
        if (item.kind == Kind::TooLong) {
            addProblem(page, source, item.offset,
                       QStringLiteral("a line of %1 bytes, longer than the %2 MB a record may have")
                           .arg(item.length)
                           .arg(LineLimit >> 20));
            continue;
        }
        if (item.text.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        if (!TranscriptLines::scanHead(item.text, head)) {
            addProblem(page, source, item.offset, TranscriptLines::unreadableReason(item.text));
            continue;
        }
        if (head.type != "user" && head.type != "assistant" && head.type != "summary") {
            if (NotConversation.count(head.type) > 0)
                continue;
            addProblem(page, source, item.offset,
                       head.type.empty() ? QStringLiteral("a record without a type")
                                         : QStringLiteral("a record of an unknown type, \"%1\"")
                                               .arg(QString::fromStdString(head.type)));
            continue;
        }
        const auto record = JsonLines::parseObject(item.text);
        Json message;
        if (!record || !mapRecord(*record, source, message))
            continue;
        ++taken;
        if (options.textOnly)
            takeWords(message, page, tools);
        else
            page.messages.push_back(std::move(message));
    }
    page.nextCursor = lines.position();
    return page;
}

} // namespace TranscriptReader
