#include "sidecar/SidecarServer.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

SidecarServer::SidecarServer(QObject* parent)
    : QObject(parent)
{
    on("ping", [this](const Json& message) { reply(message, Json{{"type", "pong"}}); });
}

SidecarServer::~SidecarServer() = default;

void SidecarServer::on(const std::string& type, Handler handler)
{
    m_handlers[type] = std::move(handler);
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
            m_input.append(chunk, n);
            continue;
        }
        // Handlers may change errno (a process they start, a file they miss): keep the read's.
        const int readError = n < 0 ? errno : 0;
        if (readError == EINTR)
            continue;
        m_input.takeLines([this](const QByteArray& line) { handleLine(line); });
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

void SidecarServer::handleLine(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    auto message = JsonLines::parseObject(std::string_view(trimmed.constData(), trimmed.size()));
    if (!message) {
        std::fprintf(stderr, "[sidecar] ignoring a line that is not a JSON object: %.200s\n",
                     trimmed.constData());
        return;
    }
    const auto typeIt = message->find("type");
    const std::string type =
        typeIt != message->end() && typeIt->is_string() ? typeIt->get<std::string>() : "";
    const auto handler = m_handlers.find(type);
    if (handler != m_handlers.end()) {
        handler->second(*message);
        return;
    }
    std::fprintf(stderr, "[sidecar] unknown message type \"%s\"\n", type.c_str());
    // An awaited request gets a clear answer instead of running into its time-out.
    const auto id = message->find("id");
    if (id != message->end() && id->is_string() && !id->get<std::string>().empty())
        reply(*message, Json{{"type", "error"},
                             {"success", false},
                             {"error", "Unknown message type: " + type}});
}

void SidecarServer::send(const Json& message)
{
    const QByteArray line = JsonLines::encode(message);
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(m_outputFd, data, static_cast<size_t>(left));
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
        left -= n;
    }
}

void SidecarServer::reply(const Json& request, Json body)
{
    Json out = Json::object();
    const auto type = body.find("type");
    if (type != body.end())
        out["type"] = *type;
    const auto id = request.find("id");
    if (id != request.end())
        out["id"] = *id;
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.key() != "type" && it.key() != "id")
            out[it.key()] = it.value();
    }
    send(out);
}
