#include "ui/extensions/McpForm.h"

#include <QStringList>

namespace McpForm {

namespace {

using ExtensionProtocol::StringPairs;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// A name given twice keeps its first place and its last value, as the JSON object sent does.
void put(StringPairs& pairs, std::string name, std::string value)
{
    for (auto& pair : pairs) {
        if (pair.first == name) {
            pair.second = std::move(value);
            return;
        }
    }
    pairs.emplace_back(std::move(name), std::move(value));
}

// Splits each non-blank trimmed line at its first `separator`, which must not be the line's first
// character (a nameless entry). Header lines have their name and value trimmed as well.
Result<StringPairs> readLines(const QString& text, QChar separator, bool trimParts,
                              const QString& invalidPrefix)
{
    StringPairs pairs;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype at = line.indexOf(separator);
        if (at < 1)
            return Failure{invalidPrefix + line};
        QString name = line.left(at);
        QString value = line.mid(at + 1);
        if (trimParts) {
            name = name.trimmed();
            value = value.trimmed();
        }
        put(pairs, utf8(name), utf8(value));
    }
    return pairs;
}

std::optional<StringPairs> unlessEmpty(StringPairs pairs)
{
    if (pairs.empty())
        return std::nullopt;
    return pairs;
}

} // namespace

Result<NewMcpServer> read(const McpFormValues& values)
{
    const QString name = values.name.trimmed();
    if (name.isEmpty())
        return Failure{QStringLiteral("Name is required")};

    ExtensionProtocol::McpLaunch launch;
    launch.transport = utf8(values.transport);
    if (values.transport == QLatin1String("stdio")) {
        const QString command = values.command.trimmed();
        if (command.isEmpty())
            return Failure{QStringLiteral("Command is required for stdio transport")};
        // simplified() collapses the same white space trimmed() removes, so the two agree.
        std::vector<std::string> args;
        for (const QString& arg :
             values.args.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            args.push_back(utf8(arg));
        auto env = readLines(values.environment, QLatin1Char('='), false,
                             QStringLiteral("Invalid env line: "));
        if (!env)
            return Failure{env.error()};
        launch.command = utf8(command);
        launch.args = std::move(args);
        launch.env = unlessEmpty(std::move(env).value());
    } else {
        const QString url = values.url.trimmed();
        if (url.isEmpty())
            return Failure{QStringLiteral("URL is required for remote transport")};
        auto headers = readLines(values.headers, QLatin1Char(':'), true,
                                 QStringLiteral("Invalid header line: "));
        if (!headers)
            return Failure{headers.error()};
        launch.url = utf8(url);
        launch.headers = unlessEmpty(std::move(headers).value());
    }
    return NewMcpServer{utf8(name), std::move(launch), utf8(values.scope)};
}

QString addFailureText(const Result<ExtensionProtocol::McpAddOutcome>& outcome)
{
    if (!outcome)
        return outcome.error();
    if (outcome->success)
        return {};
    // An empty error says nothing either; the form would show an empty red box.
    if (outcome->error && !outcome->error->empty())
        return QString::fromStdString(*outcome->error);
    return QStringLiteral("Failed to add MCP server");
}

} // namespace McpForm
