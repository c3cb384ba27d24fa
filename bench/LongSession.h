/*
 * Builds a made-up session in memory, the same for the same id and count. make() runs through a
 * cycle of eight turns, and turns that call a tool add two messages: the call and its result.
 * toolUse() supplies the call block, and the two message() overloads turn content or raw JSON into
 * shared, constant messages. Timestamps grow from turn to turn and double as message ids, so their
 * spacing matters.
 */
#pragma once

// A long session of mixed traffic, as the conversation and archive benchmarks open it: typed
// requests, Markdown with code, single and grouped calls with results.
#include "ui/state/Records.h"

#include <memory>
#include <string>

namespace LongSession {

inline const char* markdownText =
    "Here is what changed in **the parser**:\n\n"
    "- it reads one line at a time\n- it keeps `partial` lines\n- errors name the line\n\n"
    "```cpp\nwhile (auto line = buffer.next()) {\n    handle(*line);\n}\n```\n\n"
    "| file | lines |\n|---|---|\n| parser.cpp | 120 |\n| lexer.cpp | 80 |\n";

inline Json toolUse(const std::string& id, const char* tool, Json input)
{
    return Json{{"type", "tool_use"}, {"toolUseId", id}, {"toolName", tool}, {"toolInput", input}};
}

inline MessagePtr message(const char* role, Content content, qint64 at)
{
    Message m;
    // A role that parse() does not know falls back to User instead of failing.
    m.role = MessageRoles::parse(QString::fromLatin1(role)).value_or(MessageRole::User);
    m.content = std::move(content);
    m.timestamp = at;
    // The uuid is the timestamp as text, so two messages of one session must not share a time.
    m.uuid = QString::number(at);
    return std::make_shared<const Message>(std::move(m));
}

// JSON blocks go through contentFromJson() first; the overload above then does the rest.
inline MessagePtr message(const char* role, Json content, qint64 at)
{
    return message(role, SessionRecords::contentFromJson(std::move(content)), at);
}

// Mixed traffic: typed requests, Markdown with code, single and grouped calls with results.
inline SessionPtr make(const QString& id, int count)
{
    auto session = std::make_shared<Session>();
    session->id = id;
    session->cwd = session->projectPath = QStringLiteral("/work/project");
    session->createdAt = 1;
    const std::string output(1500, 'x');
    // Counts turns, not messages. Eight turns give 12 messages, so 2,000 is met exactly (166
    // cycles make 1,992, five more turns make 8), while a count of 3 would end with 4, as a call
    // is not parted from its result.
    for (int i = 0; session->messages.size() < count; ++i) {
        // Turns lie 20 apart, which leaves room for a result at + 1 before the next turn.
        const qint64 at = 1'000'000 + i * 20;
        const std::string n = std::to_string(i);
        // The call id must equal the one given to toolUse() in the same turn, as it ties the
        // result to its call.
        auto result = [&](const std::string& call) {
            return message("user",
                           Json::array({Json{{"type", "tool_result"},
                                             {"toolUseId", call},
                                             {"text", output},
                                             {"isError", false}}}),
                           at + 1);
        };
        switch (i % 8) {
        case 0:
            session->messages.append(
                message("user", SessionRecords::textContent("Please look at the parser"), at));
            break;
        case 1:
            session->messages.append(
                message("assistant", SessionRecords::textContent(markdownText), at));
            break;
        case 2:
        case 3: // two reads in a row fold into one group
            session->messages.append(message(
                "assistant",
                Json::array({toolUse("r" + n, "Read", Json{{"file_path", "/work/src/f" + n}})}),
                at));
            session->messages.append(result("r" + n));
            break;
        case 4:
            session->messages.append(
                message("assistant",
                        Json::array({Json{{"type", "text"}, {"text", "Running the tests."}},
                                     toolUse("b" + n, "Bash", Json{{"command", "ctest -j2"}})}),
                        at));
            session->messages.append(result("b" + n));
            break;
        case 5:
            session->messages.append(
                message("assistant",
                        Json::array({toolUse("e" + n, "Edit",
                                             Json{{"file_path", "/work/src/parser.cpp"},
                                                  {"old_string", "a"},
                                                  {"new_string", "b"}})}),
                        at));
            session->messages.append(result("e" + n));
            break;
        default:
            session->messages.append(
                message("assistant", SessionRecords::textContent("Done. The tests pass."), at));
        }
    }
    return session;
}

} // namespace LongSession
