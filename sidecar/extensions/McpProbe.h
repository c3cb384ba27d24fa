#pragma once

#include "common/JsonLines.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QProcess;
class QTimer;

// How to reach one MCP server. Environment and header values are secrets: they go to the server
// and nowhere else (no log, no error text).
struct McpLaunch {
    QString transport; // stdio, http or sse
    QString command;
    QStringList args;
    std::vector<std::pair<QString, QString>> env;
    QString url;
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    // Reads the launch fields of an "mcp:introspect" request.
    static McpLaunch fromRequest(const Json& request);
};

// Connects to one MCP server, initialises the session, lists all its tools and disconnects.
// The outcome is reported exactly once, at the latest when `timeoutMs` has passed; then the
// server process is ended (its whole process group, after a short grace) and every connection is
// closed. The object deletes itself once everything is cleaned up.
class McpProbe : public QObject {
    Q_OBJECT
public:
    // `tools` is a list of {name, description}; `error` is empty on success.
    using Done = std::function<void(Json tools, QString error)>;

    static void start(QObject* parent, McpLaunch launch, int timeoutMs, Done done);
    ~McpProbe() override;

    // The tools of a "tools/list" result as the app lists them: {name, description}, the
    // description only when there is one; entries without a name are left out.
    static Json toolsOf(const Json& toolsListResult);

private:
    McpProbe(QObject* parent, McpLaunch launch, Done done);

    void begin(int timeoutMs);
    void finish(const QString& error);
    void cleanUp();

    // JSON-RPC over whichever transport is in use.
    void request(const char* method, Json params);
    void notify(const char* method);
    void handleMessage(const Json& message);
    void handleResponse(const Json& message);
    void listTools(const Json& cursor);

    void send(const Json& message, std::function<void()> sent = {});

    // stdio
    void startProcess();
    void readProcessOutput();

    // http (streamable) and sse
    // One stream of server-sent events being read: its lines and the event they are building.
    struct EventStream {
        LineBuffer lines;
        QByteArray event = QByteArrayLiteral("message");
        QByteArray data;
    };
    QNetworkReply* post(const QUrl& url, const Json& message);
    void readEventStream(QNetworkReply* reply, EventStream& stream,
                         const std::function<void(const QByteArray&, const QByteArray&)>& onEvent);
    void startSse();
    bool httpFailed(QNetworkReply* reply);

    McpLaunch m_launch;
    Done m_done;
    bool m_finished = false;
    int m_nextId = 1;
    int m_initializeId = 0;
    int m_toolsId = 0;
    int m_pages = 0;
    Json m_tools = Json::array();

    QProcess* m_process = nullptr;
    qint64 m_processGroup = 0;
    LineBuffer m_stdout;
    QByteArray m_stderrTail;

    QNetworkAccessManager* m_network = nullptr;
    QByteArray m_sessionId;
    QByteArray m_protocolVersion;
    QNetworkReply* m_stream = nullptr;
    EventStream m_eventStream;
    QUrl m_postUrl;
    std::vector<QNetworkReply*> m_replies;
    QTimer* m_timer = nullptr;
};
