#include "sidecar/SidecarServer.h"

#include "common/wire/Channel.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/select.h>
#include <unistd.h>

namespace {

namespace f = wire::field;

std::string encoded(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Whether `json` can go into a line as it stands: it starts like a JSON value, has no control byte
// (a line feed would end the line early) and is valid UTF-8 (the line must be). The caller vouches
// for the rest: the text is one JSON value, as a parser accepted it.
bool spliceable(std::string_view json)
{
    size_t i = 0;
    while (i < json.size() && json[i] == ' ')
        ++i;
    if (i == json.size())
        return false;
    const char first = json[i];
    if (!(first == '{' || first == '[' || first == '"' || first == '-' ||
          (first >= '0' && first <= '9') || first == 't' || first == 'f' || first == 'n'))
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(json.data()) + i;
    const auto* end = reinterpret_cast<const unsigned char*>(json.data()) + json.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20)
                return false;
            ++p;
            continue;
        }
        // Well-formed sequences only (no overlong forms, surrogates or values past U+10FFFF).
        int more = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - p <= more)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int k = 2; k <= more; ++k)
            if (p[k] < 0x80 || p[k] > 0xBF)
                return false;
        p += more + 1;
    }
    return true;
}

// The app's ids are non-empty strings; anything else is no id it could be waiting on.
bool hasId(const Json& message)
{
    const auto id = message.find(f::id);
    return id != message.end() && id->is_string() && !id->get<std::string>().empty();
}

// The string value of the top-level "id" key of a line that does not parse, found by walking its
// strings and brackets: an "id" inside a text or a nested object is not the message's.
std::optional<std::string> scanId(std::string_view text)
{
    if (text.empty() || text.front() != '{')
        return std::nullopt;
    int depth = 0;
    size_t i = 0;
    // The string that starts at `text[at]` (a quote), as written, or nothing when it never ends.
    const auto stringAt = [&text](size_t at) -> std::optional<std::string_view> {
        for (size_t k = at + 1; k < text.size(); ++k) {
            if (text[k] == '\\')
                ++k;
            else if (text[k] == '"')
                return text.substr(at, k + 1 - at);
        }
        return std::nullopt;
    };
    const auto skipSpace = [&text](size_t at) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r'))
            ++at;
        return at;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const auto key = stringAt(i);
            if (!key)
                return std::nullopt;
            i += key->size();
            // The key as written, between its quotes.
            if (depth != 1 || key->substr(1, key->size() - 2) != f::id)
                continue;
            size_t at = skipSpace(i);
            if (at >= text.size() || text[at] != ':')
                continue;
            at = skipSpace(at + 1);
            if (at >= text.size() || text[at] != '"')
                continue;
            const auto value = stringAt(at);
            if (!value)
                return std::nullopt;
            const Json id = Json::parse(value->begin(), value->end(), nullptr, false);
            if (id.is_string() && !id.get<std::string>().empty())
                return id.get<std::string>();
            return std::nullopt;
        }
        ++i;
    }
    return std::nullopt;
}

// Why `text` is no message, in words for the app.
std::string unreadableReason(std::string_view text)
{
    try {
        [[maybe_unused]] const Json parsed = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        return "it is not valid JSON (at byte " + std::to_string(error.byte) + ")";
    }
    return "it is not a JSON object";
}

} // namespace

SidecarServer::SidecarServer(QObject* parent)
    : QObject(parent)
{
    onRequest(wire::ping, [this](const Json& message) {
        reply(message, Json{{f::type, wire::pong}});
    });
}

SidecarServer::~SidecarServer() = default;

void SidecarServer::on(const std::string& type, Handler handler)
{
    m_routes[type] = Route{std::move(handler), false};
}

void SidecarServer::onRequest(const std::string& type, Handler handler)
{
    m_routes[type] = Route{std::move(handler), true};
}

void SidecarServer::onStop(StopStep step)
{
    m_stopSteps.push_back(std::move(step));
}

void SidecarServer::stop(std::function<void()> done)
{
    if (m_stopSteps.empty()) {
        done();
        return;
    }
    const std::vector<StopStep> steps = m_stopSteps;
    auto left = std::make_shared<size_t>(steps.size());
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    for (const StopStep& step : steps) {
        step([left, finish] {
            if (*left == 0 || --*left > 0)
                return;
            // Moved out first: the call may end the program's loop and with it this server.
            const std::function<void()> call = std::move(*finish);
            call();
        });
    }
}

void SidecarServer::start(int inputFd, int outputFd)
{
    m_inputFd = inputFd;
    m_outputFd = outputFd;
    const int flags = ::fcntl(m_inputFd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_inputFd, F_SETFL, flags | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_inputFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SidecarServer::readInput);
}

void SidecarServer::readInput()
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(m_inputFd, chunk, sizeof chunk);
        if (n > 0) {
            // Whole lines are handled where they stand in the chunk; only an unfinished one is
            // kept for the next read.
            m_input.feed(QByteArrayView(chunk, n),
                         [this](QByteArrayView line) { handleLine(line); });
            continue;
        }
        // Handlers may change errno (a process they start, a file they miss): keep the read's.
        const int readError = n < 0 ? errno : 0;
        if (readError == EINTR)
            continue;
        if (n == 0 || (readError != EAGAIN && readError != EWOULDBLOCK)) {
            const QByteArray last = m_input.takeRemainder();
            if (!last.trimmed().isEmpty())
                handleLine(last);
            m_notifier->setEnabled(false);
            Q_EMIT inputClosed();
        }
        return;
    }
}

void SidecarServer::handleLine(QByteArrayView line)
{
    const QByteArrayView trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    const std::string_view text(trimmed.data(), static_cast<size_t>(trimmed.size()));
    auto message = JsonLines::parseObject(text);
    if (!message) {
        std::fprintf(stderr, "[sidecar] ignoring a line that is not a JSON object: %.*s\n",
                     static_cast<int>(std::min<qsizetype>(trimmed.size(), 200)), trimmed.data());
        // Its id may still be legible; the app waiting on it hears why instead of timing out.
        if (const auto id = scanId(text))
            send(
                Json{{f::type, wire::error},
                     {f::id, *id},
                     {f::success, false},
                     {f::error, "The message could not be read: " + unreadableReason(text) + "."}});
        return;
    }
    const auto typeIt = message->find(f::type);
    const std::string type =
        typeIt != message->end() && typeIt->is_string() ? typeIt->get<std::string>() : "";
    const auto route = m_routes.find(type);
    if (route == m_routes.end()) {
        std::fprintf(stderr, "[sidecar] unknown message type \"%s\"\n", type.c_str());
        // An awaited request gets a clear answer instead of running into its time-out.
        if (hasId(*message))
            reply(*message, Json{{f::type, wire::error},
                                 {f::success, false},
                                 {f::error, "Unknown message type: " + type}});
        return;
    }
    if (route->second.needsId && !hasId(*message)) {
        // Its reply could reach no one, and work nobody waits for is not started.
        std::fprintf(stderr, "[sidecar] refusing \"%s\" without an id\n", type.c_str());
        send(Json{{f::type, wire::error}, {f::success, false}, {f::error, type + " needs an id"}});
        return;
    }
    // Copied out: a handler may register handlers.
    const Handler handler = route->second.handler;
    handler(*message);
}

void SidecarServer::send(const Json& message)
{
    std::string line = encoded(message);
    line.push_back('\n');
    output(line);
}

void SidecarServer::sendWithRawField(const Json& head, std::string_view key, std::string_view json)
{
    if (!head.is_object()) {
        std::fprintf(stderr, "[sidecar] not sent: a message must be an object\n");
        return;
    }
    std::string line = encoded(head);
    line.pop_back(); // the closing brace
    if (line.size() > 1)
        line.push_back(',');
    line += encoded(Json(std::string(key)));
    line.push_back(':');
    if (spliceable(json)) {
        line.append(json.data(), json.size());
    } else {
        const Json parsed = Json::parse(json.begin(), json.end(), nullptr, false);
        line += encoded(parsed.is_discarded() ? Json(std::string(json)) : parsed);
    }
    line += "}\n";
    output(line);
}

void SidecarServer::output(std::string& line)
{
    if (m_batchDepth > 0) {
        if (m_pending.empty())
            m_pending.swap(line);
        else
            m_pending += line;
        return;
    }
    writeAll(line.data(), line.size());
}

void SidecarServer::writeAll(const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_outputFd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking descriptor that is full: wait for room rather than tear a line.
                fd_set set;
                FD_ZERO(&set);
                FD_SET(m_outputFd, &set);
                ::select(m_outputFd + 1, nullptr, &set, nullptr, nullptr);
                continue;
            }
            std::fprintf(stderr, "[sidecar] write failed: %s\n", std::strerror(errno));
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

SidecarServer::Batch::Batch(SidecarServer& server)
    : m_server(server)
{
    ++m_server.m_batchDepth;
}

SidecarServer::Batch::~Batch()
{
    if (--m_server.m_batchDepth > 0 || m_server.m_pending.empty())
        return;
    std::string pending;
    pending.swap(m_server.m_pending);
    m_server.writeAll(pending.data(), pending.size());
}

void SidecarServer::reply(const Json& request, Json body)
{
    Json out = Json::object();
    const auto type = body.find(f::type);
    if (type != body.end())
        out[f::type] = *type;
    const auto id = request.find(f::id);
    if (id != request.end())
        out[f::id] = *id;
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.key() != f::type && it.key() != f::id)
            out[it.key()] = it.value();
    }
    send(out);
}
