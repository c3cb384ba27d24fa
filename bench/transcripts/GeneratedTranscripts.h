/*
 * Builds JSON Lines transcripts of a chosen size and writes them into a tree of project folders.
 * The set writer picks the paths and sizes, the file writer joins turns until the size is reached,
 * and each turn is a fixed group of eight records. Nothing is random: ids, times and folders all
 * follow from the file and turn numbers, so the same arguments give the same bytes.
 */
#pragma once

#include "common/JsonLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <string>

// Transcripts shaped as the CLI writes them, of any size, for the benchmarks.
namespace GeneratedTranscripts {

// File 3 and number 10 give "00000003-0000-4000-8000-00000000000a". The zero padding keeps each id
// at 36 characters, which fits the buffer with its closing null.
inline std::string id(int file, int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", file, n);
    return text;
}

// One turn as the CLI writes it: the prompt, what it attaches for the model, a reply with a tool
// call, the tool's result and the closing reply.
inline std::string turn(int file, int n, const std::string& session, const std::string& cwd)
{
    // The minute runs from 10 to 59, so it always has two digits, and turn 50 has the same time as
    // turn 0.
    const std::string time = "2026-01-05T10:" + std::to_string(10 + n % 50) + ":00.000Z";
    const auto line = [](const Json& record) {
        return record.dump() + "\n";
    };
    const auto base = [&](const char* type, int k) {
        // Eight numbers are set aside per turn, so ids of different turns never meet. In turn 2
        // the prompt is 16, the attachment 17 with 16 as its parent, and so on to the closing
        // reply at 21.
        return Json{{"parentUuid", id(file, n * 8 + k - 1)},
                    {"isSidechain", false},
                    {"type", type},
                    {"uuid", id(file, n * 8 + k)},
                    {"timestamp", time},
                    {"cwd", cwd},
                    {"sessionId", session},
                    {"version", "2.1.328"}};
    };
    std::string out;
    Json prompt = base("user", 0);
    prompt["message"] = {{"role", "user"}, {"content", "Please look at part " + std::to_string(n)}};
    out += line(prompt);
    Json attachment = base("attachment", 1);
    // Filler makes up nearly all of a turn: 13,000 characters here, 3,000 in the tool result and
    // 20,000 in the request shape, against a few short lines of conversation.
    attachment["attachment"] = {{"type", "skill_listing"}, {"content", std::string(13000, 's')}};
    out += line(attachment);
    Json text = base("assistant", 2);
    text["message"] = {{"id", "msg_" + std::to_string(n)},
                       {"role", "assistant"},
                       {"content", Json::array({{{"type", "text"}, {"text", "I'll read it."}}})}};
    out += line(text);
    // The call repeats the message id of the text before it, so the two records are parts of one
    // reply. The closing reply has an id of its own.
    Json call = base("assistant", 3);
    call["message"] = {{"id", "msg_" + std::to_string(n)},
                       {"role", "assistant"},
                       {"content", Json::array({{{"type", "tool_use"},
                                                 {"id", "toolu_" + std::to_string(n)},
                                                 {"name", "Read"},
                                                 {"input", {{"file_path", cwd + "/a.cpp"}}}}})}};
    out += line(call);
    Json result = base("user", 4);
    result["message"] = {{"role", "user"},
                         {"content", Json::array({{{"tool_use_id", "toolu_" + std::to_string(n)},
                                                   {"type", "tool_result"},
                                                   {"content", std::string(3000, 'r')}}})}};
    out += line(result);
    // This record and the last-prompt one are not made with base(), so they have no uuid and stay
    // outside the parent chain. The closing reply therefore names the tool result as its parent.
    Json shape{{"type", "api-request-shape"},
               {"sessionId", session},
               {"shape", {{"system", std::string(20000, 'p')}}}};
    out += line(shape);
    Json reply = base("assistant", 5);
    reply["message"] = {{"id", "msg_b" + std::to_string(n)},
                        {"role", "assistant"},
                        {"content", Json::array({{{"type", "text"}, {"text", "Done."}}})}};
    out += line(reply);
    out +=
        line(Json{{"type", "last-prompt"}, {"lastPrompt", "Please look"}, {"sessionId", session}});
    return out;
}

// `size` is a minimum, as only whole turns are added: 100,000 bytes take three turns of a little
// over 36,000 each. The title record comes on top, and is the only one when `size` is zero.
inline bool writeTranscript(const QString& path, int file, qint64 size)
{
    const std::string session = id(file, 0);
    // The same `file % 20` picks the folder in writeSet(), so the recorded cwd and the folder name
    // agree only while both use it.
    const std::string cwd = "/home/u/project-" + std::to_string(file % 20);
    std::string text;
    for (int n = 0; qint64(text.size()) < size; ++n)
        text += turn(file, n, session, cwd);
    text += Json{{"type", "custom-title"}, {"customTitle", "Bench"}, {"sessionId", session}}.dump();
    text += "\n";
    QFile out(path);
    return out.open(QIODevice::WriteOnly) &&
           out.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// `files` transcripts under `config`/projects in 20 project folders, the first of `bigSize` and
// the others of `size` bytes; their paths, and false when one could not be written.
inline bool writeSet(const QString& config, int files, qint64 size, qint64 bigSize,
                     QStringList& paths, qint64& total)
{
    // `paths` and `total` are added to, not reset. After a failure the last path is the file that
    // could not be written, and `total` leaves it out.
    for (int i = 0; i < files; ++i) {
        const QString folder = config + QStringLiteral("/projects/-home-u-project-%1").arg(i % 20);
        QDir().mkpath(folder);
        paths << folder + '/' + QString::fromStdString(id(i, 0)) + QStringLiteral(".jsonl");
        if (!writeTranscript(paths.back(), i, i == 0 ? bigSize : size))
            return false;
        total += QFileInfo(paths.back()).size();
    }
    return true;
}

} // namespace GeneratedTranscripts
