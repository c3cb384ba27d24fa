/*
 * Lists and adds MCP server entries in the CLI's JSON config files. Listing reduces each entry to
 * the app's fields and passes one output list and one set of seen names from scope to scope, so
 * the order of the passes decides which definition wins. Adding first checks the request and turns
 * it into an entry, then parses the whole file, changes it in memory and replaces it. Reading
 * tells an absent file (an empty object) from an unusable one (a failure), which keeps an add from
 * overwriting content it could not parse.
 */
#include "sidecar/extensions/McpConfig.h"

#include "common/wire/Extensions.h"
#include "sidecar/extensions/ClaudeConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUrl>
#include <cstdio>
#include <optional>

namespace McpConfig {

namespace {

namespace f = wire::field;
namespace x = wire::extensions;

// Keys of the CLI's own files (~/.claude.json, .mcp.json): its format, not the app's wire. Its
// server types are the app's transports (stdio, http, sse).
namespace cfg {
constexpr char projects[] = "projects";
constexpr char mcpServers[] = "mcpServers";
constexpr char type[] = "type";
constexpr char command[] = "command";
constexpr char args[] = "args";
constexpr char env[] = "env";
constexpr char url[] = "url";
constexpr char headers[] = "headers";
} // namespace cfg

constexpr qint64 kMaxConfigSize = 64 * 1024 * 1024;

std::string s(const QString& text)
{
    return text.toStdString();
}

// Reads a JSON file. nullopt with `error` set when it exists but cannot be used; an absent file
// reads as an empty object.
std::optional<Json> readJsonFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.exists())
        return Json::object();
    if (file.size() > kMaxConfigSize || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1").arg(path);
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    // An empty or blank file counts as an empty object rather than bad JSON, so an add can fill
    // it.
    if (data.trimmed().isEmpty())
        return Json::object();
    try {
        Json value = Json::parse(data.constData(), data.constData() + data.size());
        if (!value.is_object()) {
            *error = QStringLiteral("%1 does not hold a JSON object").arg(path);
            return std::nullopt;
        }
        return value;
    } catch (const Json::exception&) {
        *error = QStringLiteral("%1 is not valid JSON").arg(path);
        return std::nullopt;
    }
}

// The key of the project in ~/.claude.json: the folder as an absolute path without a trailing
// slash.
QString projectKey(const QString& cwd)
{
    // For example "/home/a/x/../app/" gives "/home/a/app". Symbolic links stay unresolved, and an
    // empty `cwd` would give the process's current folder, so callers rule that out first.
    return QDir::cleanPath(QDir(cwd).absolutePath());
}

QString projectFile(const QString& cwd)
{
    return QDir(projectKey(cwd)).filePath(QStringLiteral(".mcp.json"));
}

// Turns an object into a name-to-text map for environment variables and headers. Text is kept and
// other values become their JSON text, so {"PORT": 8080} gives {"PORT": "8080"}. Anything but an
// object gives an empty map.
Json textMap(const Json& value)
{
    Json map = Json::object();
    if (!value.is_object())
        return map;
    for (auto it = value.begin(); it != value.end(); ++it)
        map[it.key()] = it->is_string() ? it->get<std::string>() : it->dump();
    return map;
}

// One configured server as the app sees it, or nothing for an entry the CLI would not launch.
std::optional<Json> serverInfo(const std::string& name, const Json& entry, const char* scope,
                               const QString& file)
{
    if (!entry.is_object())
        return std::nullopt;
    // Without a type, the presence of a url decides: an entry with a url is http, {"command":
    // "npx"} is stdio.
    std::string transport = entry.value(cfg::type, "");
    if (transport.empty())
        transport = entry.contains(cfg::url) ? x::transportHttp : x::transportStdio;
    Json info = Json::object();
    info[f::name] = name;
    info[f::scope] = scope;
    info[f::transport] = transport;
    if (transport == x::transportStdio) {
        const auto command = entry.find(cfg::command);
        if (command == entry.end() || !command->is_string())
            return std::nullopt;
        info[f::command] = *command;
        Json args = Json::array();
        if (entry.contains(cfg::args) && entry[cfg::args].is_array()) {
            // A numeric argument such as 8080 becomes "8080", so the app gets a list of text only.
            for (const Json& a : entry[cfg::args])
                args.push_back(a.is_string() ? a.get<std::string>() : a.dump());
        }
        info[f::args] = std::move(args);
        // Left out when it has no entries, so the app must read a missing field as none. The
        // headers below follow the same rule.
        if (entry.contains(cfg::env) && !textMap(entry[cfg::env]).empty())
            info[f::env] = textMap(entry[cfg::env]);
    } else if (transport == x::transportHttp || transport == x::transportSse) {
        const auto url = entry.find(cfg::url);
        if (url == entry.end() || !url->is_string())
            return std::nullopt;
        info[f::url] = *url;
        if (entry.contains(cfg::headers) && !textMap(entry[cfg::headers]).empty())
            info[f::headers] = textMap(entry[cfg::headers]);
    } else {
        return std::nullopt; // transports the app cannot show or reach
    }
    info[f::filePath] = s(file);
    return info;
}

// Appends the usable entries of one scope to `out`. Names already in `seen` are skipped, which
// gives earlier calls precedence.
void collect(Json& out, QSet<QString>& seen, const Json& servers, const char* scope,
             const QString& file)
{
    if (!servers.is_object())
        return;
    for (auto it = servers.begin(); it != servers.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        if (seen.contains(name))
            continue;
        if (auto info = serverInfo(it.key(), it.value(), scope, file)) {
            // Marked only once the entry proved usable: a local "db" without a command is logged
            // and leaves the name free for a project "db".
            seen.insert(name);
            out.push_back(std::move(*info));
        } else {
            std::fprintf(stderr,
                         "[extensions] MCP server \"%s\" in %s has no usable launch settings\n",
                         it.key().c_str(), qPrintable(file));
        }
    }
}

// Looks under the cleaned path first, then under the path with symbolic links resolved. The first
// project entry that has the servers key wins, even if its list is empty; the two are not merged.
Json localServers(const Json& userConfig, const QString& cwd)
{
    const auto projects = userConfig.find(cfg::projects);
    if (projects == userConfig.end() || !projects->is_object())
        return Json::object();
    for (const QString& key : {projectKey(cwd), QFileInfo(cwd).canonicalFilePath()}) {
        const auto project = projects->find(s(key));
        if (project != projects->end() && project->is_object() &&
            project->contains(cfg::mcpServers))
            return (*project)[cfg::mcpServers];
    }
    return Json::object();
}

bool writeAtomically(const QString& path, const Json& value, QString* error)
{
    const bool existed = QFileInfo::exists(path);
    if (!existed) {
        // Server settings hold secrets: a new file is readable by its owner only, from the start.
        QFile fresh(path);
        // NewOnly makes this fail if another process created the file after the check above,
        // rather than truncate it.
        if (!fresh.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            *error = QStringLiteral("Cannot create %1: %2").arg(path, fresh.errorString());
            return false;
        }
        // Valid JSON as a placeholder, so the file can still be read if a later step fails.
        // QSaveFile takes over the permissions of the file it replaces, which carries the
        // owner-only mode to the final one.
        fresh.write("{}");
        fresh.close();
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    file.write(text.data(), static_cast<qint64>(text.size()));
    // QSaveFile remembers a failed write, and commit() then returns false, so write() needs no
    // check of its own.
    if (!file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Returns end() both for a missing key and for a value that is not text, so callers make one
// comparison. The iterator points into `request`.
Json::const_iterator findString(const Json& request, const char* key)
{
    const auto it = request.find(key);
    return it != request.end() && it->is_string() ? it : request.end();
}

} // namespace

Json listServers(const QString& cwd)
{
    Json servers = Json::array();
    QSet<QString> seen;
    QString error;
    const QString userFile = ClaudeConfig::userConfigFile();
    // An unusable user file costs the user and local scopes only; the project's file is still
    // read.
    const auto user = readJsonFile(userFile, &error);
    if (!user)
        std::fprintf(stderr, "[extensions] %s\n", qPrintable(error));
    if (user && !cwd.isEmpty())
        collect(servers, seen, localServers(*user, cwd), x::mcpScopeLocal, userFile);
    if (!cwd.isEmpty()) {
        const QString file = projectFile(cwd);
        if (const auto project = readJsonFile(file, &error);
            project && project->contains(cfg::mcpServers))
            collect(servers, seen, (*project)[cfg::mcpServers], x::mcpScopeProject, file);
        else if (!project)
            std::fprintf(stderr, "[extensions] %s\n", qPrintable(error));
    }
    if (user && user->contains(cfg::mcpServers))
        collect(servers, seen, (*user)[cfg::mcpServers], x::mcpScopeUser, userFile);
    return servers;
}

Result<void> addServer(const Json& request)
{
    const std::string name = request.value(f::name, "");
    const std::string transport = request.value(f::transport, x::transportStdio);
    const std::string scope = request.contains(f::scope) && request[f::scope].is_string()
                                  ? request[f::scope].get<std::string>()
                                  : x::mcpScopeLocal;
    const QString cwd = QString::fromStdString(request.value(f::cwd, ""));

    // The CLI's own rule for names, so that every server added here can be used by it.
    static const QRegularExpression validName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!validName.match(QString::fromStdString(name)).hasMatch())
        return Failure{QStringLiteral("Invalid server name \"%1\": use letters, numbers, hyphens "
                                      "and underscores only")
                           .arg(QString::fromStdString(name))};
    if (scope != x::mcpScopeLocal && scope != x::mcpScopeProject && scope != x::mcpScopeUser)
        return Failure{QStringLiteral("Unknown scope: %1").arg(QString::fromStdString(scope))};
    // User scope needs no folder, as its entries do not depend on `cwd`.
    if ((scope == x::mcpScopeLocal || scope == x::mcpScopeProject) &&
        (cwd.isEmpty() || !QFileInfo(cwd).isDir()))
        return Failure{QStringLiteral("Not a folder: %1").arg(cwd)};

    // Read with the app's names, written with the CLI's.
    Json entry = Json::object();
    entry[cfg::type] = transport;
    if (transport == x::transportStdio) {
        const auto command = findString(request, f::command);
        if (command == request.end() || command->get<std::string>().empty())
            return Failure{QStringLiteral("Command is required for stdio transport")};
        entry[cfg::command] = *command;
        Json args = Json::array();
        if (request.contains(f::args) && request[f::args].is_array()) {
            for (const Json& a : request[f::args]) {
                // Stricter than the listing, which converts: an argument that is not text fails
                // the whole add.
                if (!a.is_string())
                    return Failure{QStringLiteral("Arguments must be text")};
                args.push_back(a);
            }
        }
        entry[cfg::args] = std::move(args);
        Json env = textMap(request.value(f::env, Json::object()));
        entry[cfg::env] = std::move(env);
    } else if (transport == x::transportHttp || transport == x::transportSse) {
        const auto url = findString(request, f::url);
        // A missing or non-text url becomes an empty QUrl, which is not valid, so the check below
        // also covers absence and *url is stored only when present.
        const QUrl parsed(url == request.end() ? QString() : QString::fromStdString(*url));
        if (!parsed.isValid() ||
            (parsed.scheme() != QLatin1String("http") &&
             parsed.scheme() != QLatin1String("https")) ||
            parsed.host().isEmpty())
            return Failure{QStringLiteral("URL must be an http or https address")};
        entry[cfg::url] = *url;
        Json headers = textMap(request.value(f::headers, Json::object()));
        if (!headers.empty())
            entry[cfg::headers] = std::move(headers);
    } else {
        return Failure{
            QStringLiteral("Unknown transport: %1").arg(QString::fromStdString(transport))};
    }

    const QString path =
        scope == x::mcpScopeProject ? projectFile(cwd) : ClaudeConfig::userConfigFile();
    QString error;
    // An absent file comes back as an empty object, so the first add to a scope can create the
    // file.
    auto config = readJsonFile(path, &error);
    if (!config)
        return Failure{error + QStringLiteral("; it was left unchanged")};

    // Points into *config, at the list to extend. operator[] creates a missing key as null, which
    // becomes an empty object; another kind of value is refused, since replacing it would lose
    // data. Until the write below, these changes exist in memory only.
    Json* servers = nullptr;
    if (scope == x::mcpScopeLocal) {
        Json& projects = (*config)[cfg::projects];
        if (projects.is_null())
            projects = Json::object();
        if (!projects.is_object())
            return Failure{QStringLiteral("%1 has an unexpected \"projects\" entry").arg(path)};
        Json& project = projects[s(projectKey(cwd))];
        if (project.is_null())
            project = Json::object();
        if (!project.is_object())
            return Failure{QStringLiteral("%1 has an unexpected project entry").arg(path)};
        servers = &project[cfg::mcpServers];
    } else {
        servers = &(*config)[cfg::mcpServers];
    }
    if (servers->is_null())
        *servers = Json::object();
    if (!servers->is_object())
        return Failure{QStringLiteral("%1 has an unexpected \"mcpServers\" entry").arg(path)};
    // Checks this scope's list only; the same name may exist in another scope, and listServers()
    // then shows the nearest.
    if (servers->contains(name))
        return Failure{QStringLiteral("MCP server %1 already exists in %2 config")
                           .arg(QString::fromStdString(name), QString::fromStdString(scope))};
    (*servers)[name] = std::move(entry);

    if (!writeAtomically(path, *config, &error))
        return Failure{error};
    return {};
}

} // namespace McpConfig
