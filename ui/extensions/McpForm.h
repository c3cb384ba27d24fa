#pragma once

#include "common/Result.h"
#include "ui/sidecar/ExtensionProtocol.h"

#include <QString>
#include <string>

// The add form's fields as the user left them. Fields of the transport not chosen keep their
// text and are ignored.
struct McpFormValues {
    QString name{};
    QString transport = QStringLiteral("stdio"); // "stdio", "http" or "sse"
    QString scope = QStringLiteral("local");     // "local", "project" or "user"
    QString command{};
    QString args{};
    QString environment{}; // "KEY=value" lines
    QString url{};
    QString headers{}; // "Name: value" lines
};

// A server ready for the "mcp:add" request: the arguments of ExtensionProtocol::addMcpServer
// besides the working directory.
struct NewMcpServer {
    std::string name{};
    ExtensionProtocol::McpLaunch launch{};
    std::string scope{};
};

namespace McpForm {

// The server the form describes, or the text the form shows instead. For "stdio" the launch has
// a command and a list of arguments (possibly empty), for "http" and "sse" a url; environment and
// headers only when they have entries.
Result<NewMcpServer> read(const McpFormValues& values);

// What the form shows after the add request: the channel's message when it failed, the reply's
// error when the server was refused, empty when it was added.
QString addFailureText(const Result<ExtensionProtocol::McpAddOutcome>& outcome);

} // namespace McpForm
