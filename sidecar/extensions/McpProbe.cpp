/*
 * Asks an MCP server for its tools and reports them, or an error, through one callback. The
 * exchange is a chain driven by events: initialize, the initialized notification, then tools/list
 * page by page, each step started by the outcome of the one before. Process output and HTTP
 * answers feed the same message handler, and outgoing messages pass through one send function.
 * Success, failure and the timeout all end in finish(), which reports once and then starts the
 * clean-up. The probe owns itself: it is deleted after the clean-up, or earlier with its parent.
 */
#include "sidecar/extensions/McpProbe.h"

#include "common/wire/Extensions.h"
#include "sidecar/ChildProcess.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

namespace f = wire::field;
namespace x = wire::extensions;

constexpr const char* kProtocolVersion = "2025-06-18";
// A server ends on its own when its input closes or it gets SIGTERM; this is how long it may take.
constexpr int kGraceMs = 2000;
// Guards against a server that keeps handing out cursors.
constexpr int kMaxPages = 100;
constexpr qsizetype kStderrTail = 2000;

// The last line of the text, at most 300 characters: "starting\nError: no token\n" gives "Error:
// no token". Trimming first keeps the final newline from producing an empty last line.
QString lastLine(const QByteArray& text)
{
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.last().trimmed()).left(300);
}

} // namespace

// Members of the wrong type read as missing, and nothing is reported here. begin() turns a missing
// command or url into an error.
McpLaunch McpLaunch::fromRequest(const Json& request)
{
    McpLaunch launch;
    auto text = [&request](const char* key) {
        const auto it = request.find(key);
        return it != request.end() && it->is_string()
                   ? QString::fromStdString(it->get<std::string>())
                   : QString();
    };
    launch.transport = text(f::transport);
    if (launch.transport.isEmpty())
        launch.transport = QString::fromLatin1(x::transportStdio);
    launch.command = text(f::command);
    launch.url = text(f::url);
    if (request.contains(f::args) && request[f::args].is_array()) {
        for (const Json& a : request[f::args]) {
            if (a.is_string())
                launch.args.append(QString::fromStdString(a.get<std::string>()));
        }
    }
    // The text members of an object member, in order.
    const auto pairs = [&request](const char* key, auto add) {
        if (!request.contains(key) || !request[key].is_object())
            return;
        for (auto it = request[key].begin(); it != request[key].end(); ++it) {
            if (it->is_string())
                add(it.key(), it->template get<std::string>());
        }
    };
    pairs(f::env, [&launch](const std::string& name, const std::string& value) {
        launch.env.emplace_back(QString::fromStdString(name), QString::fromStdString(value));
    });
    pairs(f::headers, [&launch](const std::string& name, const std::string& value) {
        launch.headers.emplace_back(QByteArray::fromStdString(name),
                                    QByteArray::fromStdString(value));
    });
    return launch;
}

// The probe deletes itself, so no pointer is returned. `done` can run before this returns, for
// example when the command is empty. It does not run if `parent` is destroyed first.
void McpProbe::start(QObject* parent, McpLaunch launch, int timeoutMs, Done done)
{
    auto* self = new McpProbe(parent, std::move(launch), std::move(done));
    self->begin(timeoutMs);
}

McpProbe::McpProbe(QObject* parent, McpLaunch launch, Done done)
    : QObject(parent)
    , m_launch(std::move(launch))
    , m_done(std::move(done))
{
}

// kill() with a negative number signals a whole process group. The check for > 0 matters, as 0
// would signal this program's own group.
McpProbe::~McpProbe()
{
    // Going away with the program: take the server's whole process group along.
    if (m_process && m_process->state() != QProcess::NotRunning && m_processGroup > 0)
        ::kill(static_cast<pid_t>(-m_processGroup), SIGKILL);
}

void McpProbe::begin(int timeoutMs)
{
    // Created before anything that can fail, because finish() stops it. It covers the whole
    // exchange, further pages included, and is not restarted; 30000 ms reads as "30 seconds" in
    // the message.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this, timeoutMs]() {
        finish(QStringLiteral("The MCP server did not answer within %1 seconds")
                   .arg(timeoutMs / 1000));
    });
    m_timer->start(timeoutMs);

    const QString& t = m_launch.transport;
    if (t == QLatin1String(x::transportStdio)) {
        if (m_launch.command.isEmpty()) {
            finish(QStringLiteral("No command to start the MCP server"));
            return;
        }
        startProcess();
        return;
    }
    if (t != QLatin1String(x::transportHttp) && t != QLatin1String(x::transportSse)) {
        finish(QStringLiteral("Unknown transport: %1").arg(t));
        return;
    }
    const QUrl url(m_launch.url);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        finish(QStringLiteral("Not an http or https address: %1").arg(m_launch.url));
        return;
    }
    m_network = new QNetworkAccessManager(this);
    // Over http the given address takes the messages directly. Over sse it only opens the stream,
    // and initialize waits until the server has named the address for messages.
    if (t == QLatin1String(x::transportHttp)) {
        m_postUrl = url;
        request("initialize", {});
    } else {
        startSse();
    }
}

// Ends the probe; an empty `error` means success. Only the first call counts, so a timeout and a
// process exit may both call it. On an error the tools already collected are dropped and the
// caller gets an empty array.
void McpProbe::finish(const QString& error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer->stop();
    auto done = std::move(m_done);
    done(error.isEmpty() ? m_tools : Json::array(), error);
    cleanUp();
}

// Releases the transport and schedules the deletion. An HTTP session or a running process needs
// time to end, so those paths return early and delete the probe from a signal handler.
void McpProbe::cleanUp()
{
    for (QNetworkReply* reply : m_replies) {
        // abort() emits finished(), whose handler removes the reply from m_replies. Disconnecting
        // first keeps that from changing the list during this loop.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_replies.clear();
    if (m_stream) {
        m_stream->disconnect(this);
        m_stream->abort();
        m_stream->deleteLater();
        m_stream = nullptr;
    }
    if (m_network && !m_sessionId.isEmpty()) {
        // Ends the server's session; the answer does not matter, only that we stop waiting soon.
        QNetworkRequest end(m_postUrl);
        end.setRawHeader("Mcp-Session-Id", m_sessionId);
        for (const auto& [name, value] : m_launch.headers)
            end.setRawHeader(name, value);
        end.setTransferTimeout(kGraceMs);
        QNetworkReply* reply = m_network->deleteResource(end);
        // finished() also follows a failure or the 2000 ms transfer timeout, so the probe does not
        // wait for a good answer.
        connect(reply, &QNetworkReply::finished, this, &QObject::deleteLater);
        return;
    }
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Drops the handlers of startProcess(), which treat an exit as an error; from here on the
        // exit is expected.
        m_process->disconnect(this);
        connect(m_process, &QProcess::finished, this, [this]() {
            // Helpers the server started may still be around in its group.
            if (m_processGroup > 0)
                ::kill(static_cast<pid_t>(-m_processGroup), SIGKILL);
            deleteLater();
        });
        // Closing the input and SIGTERM ask the server to end. If it is still running after
        // kGraceMs, the timer kills it; if it exited earlier, the probe is deleted and the timer
        // does not fire.
        m_process->closeWriteChannel();
        if (m_processGroup > 0)
            ::kill(static_cast<pid_t>(-m_processGroup), SIGTERM);
        QTimer::singleShot(kGraceMs, this, [this]() {
            if (m_processGroup > 0)
                ::kill(static_cast<pid_t>(-m_processGroup), SIGKILL);
            m_process->kill();
        });
        return;
    }
    deleteLater();
}

// --- JSON-RPC ------------------------------------------------------------------------------

void McpProbe::request(const char* method, Json params)
{
    const int id = m_nextId++;
    if (std::string(method) == "initialize") {
        m_initializeId = id;
        params = {{"protocolVersion", kProtocolVersion},
                  {"capabilities", Json::object()},
                  {"clientInfo", {{"name", "orvan"}, {"version", "1.0.0"}}}};
    } else {
        m_toolsId = id;
    }
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
}

// A notification gets no JSON-RPC answer that could trigger the next step, so listing the tools
// hangs on the callback of send().
void McpProbe::notify(const char* method)
{
    // Over HTTP the tools are asked for only once the server has taken the notification.
    send({{"jsonrpc", "2.0"}, {"method", method}}, [this]() { listTools(nullptr); });
}

void McpProbe::listTools(const Json& cursor)
{
    if (m_finished)
        return;
    // Counted before the comparison: starting from 0, 100 pages are requested and the 101st call
    // ends the probe with an error instead of a partial list.
    if (++m_pages > kMaxPages) {
        finish(QStringLiteral("The MCP server listed too many pages of tools"));
        return;
    }
    Json params = Json::object();
    if (cursor.is_string())
        params["cursor"] = cursor;
    request("tools/list", std::move(params));
}

// "method" is tested before "id", since a server's own request may carry an id equal to one of
// ours. A batch can hold messages after the one that ended the probe, hence the first check.
void McpProbe::handleMessage(const Json& message)
{
    if (m_finished)
        return;
    if (message.contains("method")) {
        // Requests from the server: answer a ping, decline everything else.
        if (!message.contains("id"))
            return;
        if (message["method"] == "ping")
            send({{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", Json::object()}});
        else
            send({{"jsonrpc", "2.0"},
                  {"id", message["id"]},
                  {"error", {{"code", -32601}, {"message", "Method not found"}}}});
        return;
    }
    if (message.contains("id"))
        handleResponse(message);
}

// Accepts only the answer to the pending initialize or tools/list request. The first leads to the
// notification, the second adds a page of tools and asks for the next or finishes.
void McpProbe::handleResponse(const Json& message)
{
    const Json& id = message["id"];
    if (!id.is_number_integer())
        return;
    const int number = id.get<int>();
    if (number != m_initializeId && number != m_toolsId)
        return;
    if (message.contains("error")) {
        const Json& error = message["error"];
        const std::string text =
            error.is_object() && error.contains("message") && error["message"].is_string()
                ? error["message"].get<std::string>()
                : error.dump();
        finish(QStringLiteral("The MCP server answered with an error: %1")
                   .arg(QString::fromStdString(text)));
        return;
    }
    const Json result = message.value("result", Json::object());
    if (number == m_initializeId) {
        m_initializeId = 0;
        // Stored before the notification goes out, as post() sends it as a header from then on.
        if (result.contains("protocolVersion") && result["protocolVersion"].is_string())
            m_protocolVersion =
                QByteArray::fromStdString(result["protocolVersion"].get<std::string>());
        notify("notifications/initialized");
        return;
    }
    // Cleared before listTools(), which records the id of the next page's request; clearing it
    // afterwards would make that answer look unknown.
    m_toolsId = 0;
    for (Json& tool : toolsOf(result))
        m_tools.push_back(std::move(tool));
    const Json cursor = result.value("nextCursor", Json());
    if (cursor.is_string() && !cursor.get<std::string>().empty())
        listTools(cursor);
    else
        finish({});
}

// `sent` runs inside this call for a process, but over HTTP only after the reply has finished
// without failing and its body has been handled. While there is no address to post to, the message
// is dropped and `sent` does not run.
void McpProbe::send(const Json& message, std::function<void()> sent)
{
    if (m_finished)
        return;
    if (m_process) {
        m_process->write(JsonLines::encode(message));
        if (sent)
            sent();
        return;
    }
    if (!m_network || m_postUrl.isEmpty())
        return;
    QNetworkReply* reply = post(m_postUrl, message);
    const bool streamable = m_launch.transport == QLatin1String(x::transportHttp);
    auto buffer = std::make_shared<EventStream>();
    if (streamable) {
        connect(reply, &QNetworkReply::readyRead, this, [this, reply, buffer]() {
            // The session starts with the answer to initialize, which may still be streaming
            // when the next message goes out.
            const QByteArray session = reply->rawHeader("Mcp-Session-Id");
            if (!session.isEmpty())
                m_sessionId = session;
            const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            if (!type.startsWith("text/event-stream"))
                return; // a plain JSON answer is read whole when it is complete
            readEventStream(reply, *buffer, [this](const QByteArray&, const QByteArray& data) {
                if (auto parsed =
                        JsonLines::parseObject(std::string_view(data.constData(), data.size())))
                    handleMessage(*parsed);
            });
        });
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, buffer, streamable, sent]() {
        // Removed first, so that a finish() below does not abort this reply in cleanUp().
        std::erase(m_replies, reply);
        reply->deleteLater();
        if (m_finished || httpFailed(reply))
            return;
        if (streamable) {
            const QByteArray session = reply->rawHeader("Mcp-Session-Id");
            if (!session.isEmpty())
                m_sessionId = session;
            const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            const QByteArray body = reply->readAll();
            // An empty body is no error: a notification has nothing to answer.
            if (type.startsWith("application/json") && !body.trimmed().isEmpty()) {
                try {
                    const Json parsed =
                        Json::parse(body.constData(), body.constData() + body.size());
                    if (parsed.is_array()) {
                        for (const Json& m : parsed)
                            handleMessage(m);
                    } else {
                        handleMessage(parsed);
                    }
                } catch (const Json::exception&) {
                    finish(QStringLiteral("The MCP server sent an answer that is not JSON"));
                    return;
                }
            }
        }
        // Handling the body may have ended the probe, so m_finished is tested again.
        if (sent && !m_finished)
            sent();
    });
    m_replies.push_back(reply);
}

// Tools without a text name are skipped, and an empty description is left out: [{"name": "a",
// "description": ""}, {"title": "b"}] gives [{"name": "a"}].
Json McpProbe::toolsOf(const Json& toolsListResult)
{
    // Read with MCP's names, written with the app's.
    Json tools = Json::array();
    const auto listed = toolsListResult.find("tools");
    if (listed == toolsListResult.end() || !listed->is_array())
        return tools;
    for (const Json& tool : *listed) {
        if (!tool.is_object() || !tool.contains("name") || !tool["name"].is_string())
            continue;
        Json info{{f::name, tool["name"]}};
        if (tool.contains("description") && tool["description"].is_string() &&
            !tool["description"].get<std::string>().empty())
            info[f::description] = tool["description"];
        tools.push_back(std::move(info));
    }
    return tools;
}

// --- stdio ---------------------------------------------------------------------------------

void McpProbe::startProcess()
{
    m_process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : m_launch.env)
        env.insert(name, value);
    m_process->setProcessEnvironment(env);
    m_process->setProgram(m_launch.command);
    m_process->setArguments(m_launch.args);
    m_process->setWorkingDirectory(QDir::homePath());
    // Its own process group, so that helpers it starts (npx starts node) end with it.
    ChildProcess::prepare(*m_process, ChildProcess::Group::Own);
    connect(m_process, &QProcess::started, this, [this]() {
        // The process leads its own group, so its id is also the group's. It is known only once
        // the process has started.
        m_processGroup = m_process->processId();
        request("initialize", {});
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &McpProbe::readProcessOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, [this]() {
        // Kept only for the error text if the server dies; never logged, it may echo secrets.
        m_stderrTail += m_process->readAllStandardError();
        if (m_stderrTail.size() > kStderrTail)
            m_stderrTail = m_stderrTail.right(kStderrTail);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // QProcess emits no finished() after a failed start, so that is reported here; a crash
        // reaches the handler below.
        if (error == QProcess::FailedToStart)
            finish(QStringLiteral("Could not start %1: %2")
                       .arg(m_launch.command, m_process->errorString()));
    });
    connect(m_process, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                // A server may answer and exit at once, so the remaining output is handled first.
                // If that completes the list, finish() has already run and the call at the end
                // does nothing.
                readProcessOutput();
                m_stderrTail += m_process->readAllStandardError();
                QString error =
                    status == QProcess::CrashExit
                        ? QStringLiteral("The MCP server stopped before it answered")
                        : QStringLiteral("The MCP server exited before it answered (exit code %1)")
                              .arg(exitCode);
                const QString detail = lastLine(m_stderrTail);
                if (!detail.isEmpty())
                    error += QStringLiteral(": ") + detail;
                if (m_processGroup > 0)
                    ::kill(static_cast<pid_t>(-m_processGroup), SIGKILL);
                // The system may reuse the number once the group is gone, so it must not be
                // signalled again.
                m_processGroup = 0;
                finish(error);
            });
    m_process->start();
}

// Takes the output line by line, one message each; text that is not a JSON object, such as a log
// line, is skipped.
void McpProbe::readProcessOutput()
{
    m_stdout.feed(m_process->readAllStandardOutput(), [this](QByteArrayView line) {
        const QByteArrayView trimmed = line.trimmed();
        if (auto parsed = JsonLines::parseObject(std::string_view(trimmed.data(), trimmed.size())))
            handleMessage(*parsed);
    });
}

// --- http and sse --------------------------------------------------------------------------

QNetworkReply* McpProbe::post(const QUrl& url, const Json& message)
{
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    req.setRawHeader("Accept", "application/json, text/event-stream");
    for (const auto& [name, value] : m_launch.headers)
        req.setRawHeader(name, value);
    if (!m_sessionId.isEmpty())
        req.setRawHeader("Mcp-Session-Id", m_sessionId);
    if (!m_protocolVersion.isEmpty())
        req.setRawHeader("MCP-Protocol-Version", m_protocolVersion);
    return m_network->post(req, JsonLines::encode(message));
}

// Returns false for a good reply; otherwise it ends the probe itself, so callers just stop.
bool McpProbe::httpFailed(QNetworkReply* reply)
{
    // Reads as 0 when no HTTP answer came, which selects the network error text. With 401 the
    // message ends in "HTTP 401 Unauthorized"; trimming removes the space left by an empty reason
    // phrase.
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && code < 400)
        return false;
    if (code >= 400)
        finish(QStringLiteral("The MCP server answered HTTP %1 %2")
                   .arg(code)
                   .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                   .trimmed());
    else
        finish(QStringLiteral("Could not reach the MCP server: %1").arg(reply->errorString()));
    return true;
}

// Parses the newly arrived bytes and calls `onEvent` for each completed event. The lines "event:
// endpoint", "data: /msg?id=1" and a blank one give ("endpoint", "/msg?id=1"). Other fields and
// comment lines are ignored.
void McpProbe::readEventStream(
    QNetworkReply* reply, EventStream& stream,
    const std::function<void(const QByteArray&, const QByteArray&)>& onEvent)
{
    // Server-sent events: "field: value" lines, an event ended by a blank line.
    stream.lines.feed(reply->readAll(), [this, &stream, &onEvent](QByteArrayView line) {
        if (m_finished)
            return;
        if (line.isEmpty()) {
            // Both are reset before the callback, so nothing leaks into the next event; that one
            // counts as "message" unless it is named. An event without data is dropped.
            QByteArray event = std::exchange(stream.event, QByteArrayLiteral("message"));
            const QByteArray data = std::exchange(stream.data, QByteArray());
            if (!data.isEmpty())
                onEvent(event, data);
        } else if (line.startsWith("event:")) {
            stream.event = line.sliced(6).trimmed().toByteArray();
        } else if (line.startsWith("data:")) {
            // One leading space belongs to the format, further ones to the data. Several data
            // lines join with newlines: "data: a" and "data: b" give "a\nb".
            QByteArrayView piece = line.sliced(5);
            if (piece.startsWith(' '))
                piece = piece.sliced(1);
            if (!stream.data.isEmpty())
                stream.data += '\n';
            stream.data.append(piece);
        }
    });
}

// Opens the long-lived GET on which the server's messages arrive. The first event named endpoint
// gives the address to post to, and only then does the handshake start.
void McpProbe::startSse()
{
    const QUrl streamUrl(m_launch.url);
    QNetworkRequest req(streamUrl);
    req.setRawHeader("Accept", "text/event-stream");
    for (const auto& [name, value] : m_launch.headers)
        req.setRawHeader(name, value);
    m_stream = m_network->get(req);
    connect(m_stream, &QNetworkReply::readyRead, this, [this, streamUrl]() {
        readEventStream(
            m_stream, m_eventStream,
            [this, streamUrl](const QByteArray& event, const QByteArray& data) {
                if (event == "endpoint" && m_postUrl.isEmpty()) {
                    // The address may be relative: a stream opened at /sse that names
                    // "/messages?s=1" gives that path on the same host.
                    const QUrl target = streamUrl.resolved(QUrl(QString::fromUtf8(data)));
                    // Messages (and the headers with them) only go back to the same
                    // server.
                    if (target.scheme() != streamUrl.scheme() ||
                        target.host() != streamUrl.host() || target.port() != streamUrl.port()) {
                        finish(QStringLiteral("The MCP server named an endpoint on "
                                              "another origin"));
                        return;
                    }
                    m_postUrl = target;
                    request("initialize", {});
                } else if (event == "message") {
                    if (auto parsed =
                            JsonLines::parseObject(std::string_view(data.constData(), data.size())))
                        handleMessage(*parsed);
                }
            });
    });
    // The stream has to stay open until the tools are in, so its end is a failure even with a good
    // status.
    connect(m_stream, &QNetworkReply::finished, this, [this]() {
        if (m_finished)
            return;
        if (!httpFailed(m_stream))
            finish(QStringLiteral("The MCP server closed the connection before it answered"));
    });
}
