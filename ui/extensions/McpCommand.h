#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// Environment variables and headers, in the order they were given; a name given twice keeps its
// first place and its last value.
using McpTextPairs = QList<std::pair<QString, QString>>;

// What a pasted `claude mcp add` or `claude mcp add-json` line says about a server. Optional
// fields are present only when the line gave them.
struct ParsedMcpCommand {
    QString name{};
    QString transport{}; // "stdio", "http" or "sse"
    std::optional<QString> command{};
    std::optional<QStringList> args{};
    std::optional<McpTextPairs> env{};
    std::optional<QString> url{};
    std::optional<McpTextPairs> headers{};
    std::optional<QString> scope{}; // "local", "project" or "user"

    bool operator==(const ParsedMcpCommand&) const = default;
};

// The add form's fields as a parsed line fills them. The fields of the other transport are empty.
struct McpFormFill {
    QString name{};
    QString transport{};
    std::optional<QString> scope{}; // absent: the form keeps its choice
    QString command{};
    QString args{};        // joined with single spaces
    QString environment{}; // "KEY=value" lines
    QString url{};
    QString headers{}; // "Name: value" lines

    bool operator==(const McpFormFill&) const = default;
};

namespace McpCommand {

// Shell-like words: quotes group and are dropped, a backslash keeps the next character as it is,
// spaces and tabs outside quotes separate. Line breaks stay inside words. An unclosed quote runs
// to the end; an empty quoted word yields nothing.
QStringList tokenize(const QString& rest);

// A pasted command line, with or without a leading "$ " or "> " prompt; nothing when it is not a
// `claude mcp add` or `claude mcp add-json` line that names a server.
std::optional<ParsedMcpCommand> parse(const QString& text);

McpFormFill formFill(const ParsedMcpCommand& parsed);

} // namespace McpCommand
