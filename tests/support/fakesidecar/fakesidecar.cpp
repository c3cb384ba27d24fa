// fake-sidecar SCRIPT [RECORD]
//
// Plays SCRIPT, one directive per line, against the app on standard input and output. Every line
// read from standard input is appended to RECORD as received. Directives:
//   read              wait for the next message (messages are numbered from 1 as they are read)
//   pong              read a message and answer it with "pong" and its id
//   reply [N] JSON    write JSON as the reply to message N (the latest when N is left out): its
//                     "type" first, then the message's "id", then the other fields
//   send JSON         write JSON as one line
//   raw TEXT          write TEXT in one write; \n \r \t \\ are decoded, no line feed is added
//   stderr TEXT       the same on standard error
//   sleep MS          pause
//   exit CODE         end with CODE
//   crash             end by SIGKILL
//   echo              from here on answer "ping" with "pong" and every other message with
//                     {"type":"echo","message":<the message>} and its id
// When the script ends, the program reads (and records) until its input closes, answering
// nothing. Blank lines and lines starting with "#" are skipped.
#include "common/JsonLines.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string g_input;
FILE* g_record = nullptr;
std::vector<Json> g_messages;

void writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::exit(3);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

// The next line of standard input, or nothing at its end.
std::optional<std::string> readLine()
{
    for (;;) {
        const auto feed = g_input.find('\n');
        if (feed != std::string::npos) {
            std::string line = g_input.substr(0, feed);
            g_input.erase(0, feed + 1);
            if (g_record) {
                std::fprintf(g_record, "%s\n", line.c_str());
                std::fflush(g_record);
            }
            return line;
        }
        char chunk[65536];
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        g_input.append(chunk, static_cast<size_t>(n));
    }
}

// The next message that parses; the program ends when its input does.
Json readMessage()
{
    for (;;) {
        auto line = readLine();
        if (!line)
            std::exit(0);
        auto parsed = JsonLines::parseObject(*line);
        if (parsed) {
            g_messages.push_back(*parsed);
            return *parsed;
        }
    }
}

std::string decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char next = text[++i];
        out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next);
    }
    return out;
}

void reply(const Json& request, const Json& body)
{
    Json out = Json::object();
    if (body.contains("type"))
        out["type"] = body["type"];
    if (request.contains("id"))
        out["id"] = request["id"];
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.key() != "type" && it.key() != "id")
            out[it.key()] = it.value();
    }
    writeAll(1, out.dump() + "\n");
}

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "fake-sidecar: %s\n", why.c_str());
    std::exit(2);
}

Json parseJson(const std::string& text)
{
    auto parsed = JsonLines::parseObject(text);
    if (!parsed)
        fail("not a JSON object in the script: " + text);
    return *parsed;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2)
        fail("usage: fake-sidecar SCRIPT [RECORD]");
    std::ifstream script(argv[1]);
    if (!script)
        fail(std::string("cannot read ") + argv[1]);
    if (argc > 2) {
        g_record = std::fopen(argv[2], "a");
        if (!g_record)
            fail(std::string("cannot write ") + argv[2]);
    }

    std::string line;
    while (std::getline(script, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "read") {
            readMessage();
        } else if (word == "pong") {
            reply(readMessage(), Json{{"type", "pong"}});
        } else if (word == "reply") {
            size_t index = g_messages.size();
            std::string body = rest;
            if (!rest.empty() && rest[0] != '{') {
                const auto gap = rest.find(' ');
                index = std::stoul(rest.substr(0, gap));
                body = rest.substr(gap + 1);
            }
            if (index == 0 || index > g_messages.size())
                fail("no message " + std::to_string(index) + " to reply to");
            reply(g_messages[index - 1], parseJson(body));
        } else if (word == "send") {
            writeAll(1, parseJson(rest).dump() + "\n");
        } else if (word == "raw") {
            writeAll(1, decode(rest));
        } else if (word == "stderr") {
            writeAll(2, decode(rest));
        } else if (word == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
        } else if (word == "exit") {
            std::exit(std::stoi(rest));
        } else if (word == "crash") {
            ::kill(::getpid(), SIGKILL);
        } else if (word == "echo") {
            for (;;) {
                const Json message = readMessage();
                if (message.value("type", "") == "ping")
                    reply(message, Json{{"type", "pong"}});
                else
                    reply(message, Json{{"type", "echo"}, {"message", message}});
            }
        } else {
            fail("unknown directive: " + word);
        }
    }
    while (readLine()) {
    }
    return 0;
}
