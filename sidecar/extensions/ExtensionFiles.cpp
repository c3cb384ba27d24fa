/*
 * Reads agent, command and skill definitions from disk and turns them into JSON arrays. Each
 * listing goes through the source folders in order, finds the files, reads them under a size
 * limit, parses front matter for agents and skills, then sorts that folder's own entries. A
 * definition that cannot be read or parsed is logged to stderr and left out, so one bad file does
 * not cost the rest. Nothing is kept between calls, so each result reflects the disk at that
 * moment.
 */
#include "sidecar/extensions/ExtensionFiles.h"

#include "common/wire/Extensions.h"
#include "sidecar/extensions/ClaudeConfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <yaml-cpp/yaml.h>

namespace ExtensionFiles {

namespace {

namespace f = wire::field;
namespace x = wire::extensions;

// Definition files are small; anything bigger is not one and is not read into memory.
constexpr qint64 kMaxFileSize = 1024 * 1024;

struct Source {
    QString dir; // the .claude folder
    const char* scope;
};

// The project's folder and the user's; a project that is the home folder counts once, as global.
std::vector<Source> sources(const QString& cwd)
{
    std::vector<Source> list;
    const QString user = ClaudeConfig::userDir();
    const QString project = QDir(cwd).absoluteFilePath(QStringLiteral(".claude"));
    const QString userCanonical = QFileInfo(user).canonicalFilePath();
    const QString projectCanonical = QFileInfo(project).canonicalFilePath();
    // A canonical path is empty when the folder does not exist, so two missing folders would
    // compare equal without the emptiness test. An empty `cwd` would resolve against the process's
    // own working directory, so it gives no project source.
    if (!cwd.isEmpty() && (projectCanonical.isEmpty() || projectCanonical != userCanonical))
        list.push_back({project, x::scopeProject});
    list.push_back({user, x::scopeGlobal});
    return list;
}

void skip(const QString& path, const QString& why)
{
    std::fprintf(stderr, "[extensions] skipping %s: %s\n", qPrintable(path), qPrintable(why));
}

std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    // Checked before the file is opened, so an oversized one is never loaded; exactly 1048576
    // bytes still passes.
    if (file.size() > kMaxFileSize) {
        skip(path, QStringLiteral("larger than 1 MB"));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        skip(path, file.errorString());
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

// `present` tells a file without a block from one whose block is empty: agents need the block,
// skills can do without it.
struct FrontMatter {
    bool present = false;
    YAML::Node node;
};

// The YAML block between a first line "---" and the next "---". Fails (nullopt) when the block
// is not valid YAML or not a mapping.
std::optional<FrontMatter> frontMatter(const QString& path, QString text)
{
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!text.startsWith(QLatin1String("---\n")))
        return FrontMatter{};
    // The search starts at the line feed ending the opening line, so an empty block closes at
    // once: "---\n---" gives 3 and no YAML.
    const qsizetype end = text.indexOf(QLatin1String("\n---"), 3);
    if (end < 0) {
        skip(path, QStringLiteral("front matter is not closed with ---"));
        return std::nullopt;
    }
    // Keeps the line feed before the closing line: for "---\na: 1\n---", `end` is 8 and the 5
    // characters from index 4 are "a: 1\n".
    const QString yaml = text.mid(4, end - 3);
    try {
        FrontMatter fm;
        fm.present = true;
        fm.node = YAML::Load(yaml.toStdString());
        // An empty block loads as null and becomes an empty mapping, so that it passes the check
        // below.
        if (fm.node.IsNull())
            fm.node = YAML::Node(YAML::NodeType::Map);
        if (!fm.node.IsMap()) {
            skip(path, QStringLiteral("front matter is not a mapping"));
            return std::nullopt;
        }
        return fm;
    } catch (const YAML::Exception& e) {
        skip(path,
             QStringLiteral("malformed front matter: %1").arg(QString::fromStdString(e.what())));
        return std::nullopt;
    }
}

// A scalar field as text; absent, null, empty or not a scalar gives nothing.
std::optional<std::string> scalar(const YAML::Node& map, const char* key)
{
    const YAML::Node value = map[key];
    // Presence is tested first because yaml-cpp throws when a missing key's node is asked for its
    // kind, and the callers do not catch it.
    if (!value || !value.IsScalar())
        return std::nullopt;
    std::string text = value.Scalar();
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return std::nullopt;
    // For "  red " `first` is 2 and the last kept index is 4, so 3 characters remain. The check
    // above ensures there is a last one.
    text = text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
    return text;
}

// Tools come as "Read, Grep" or as a YAML list.
Json toolList(const YAML::Node& map)
{
    // Stays an empty array when the field is absent or of another kind, so the caller can store it
    // untested.
    Json tools = Json::array();
    const YAML::Node value = map["tools"];
    auto add = [&tools](const QString& name) {
        const QString trimmed = name.trimmed();
        // Drops the blanks that stray commas leave: "Read,,Grep" gives two tools.
        if (!trimmed.isEmpty())
            tools.push_back(trimmed.toStdString());
    };
    if (value && value.IsSequence()) {
        for (const auto& item : value) {
            if (item.IsScalar())
                add(QString::fromStdString(item.Scalar()));
        }
    } else if (value && value.IsScalar()) {
        for (const QString& part : QString::fromStdString(value.Scalar()).split(QLatin1Char(',')))
            add(part);
    }
    return tools;
}

// Markdown files under `dir`, sorted by their path relative to it.
QStringList markdownFiles(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, {QStringLiteral("*.md")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // Directory iteration has no fixed order. Sorting here makes the result repeatable, and the
    // later stable sort keeps this order among equal names.
    std::sort(files.begin(), files.end());
    return files;
}

// Sorts only the entries from index `from` on, so the project's stay ahead of the global ones.
// Names compare by byte, which puts "Zed" before "apple". Every entry must already have a string
// name.
void sortByName(Json& list, size_t from)
{
    std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(from), list.end(),
                     [](const Json& a, const Json& b) {
                         return a[f::name].get<std::string>() < b[f::name].get<std::string>();
                     });
}

} // namespace

Json listAgents(const QString& cwd)
{
    Json agents = Json::array();
    for (const Source& source : sources(cwd)) {
        // Index of this source's first entry: after two project agents, the global ones start at
        // 2. The same name in both scopes gives two entries.
        const size_t start = agents.size();
        for (const QString& path : markdownFiles(source.dir + QStringLiteral("/agents"))) {
            const auto text = readText(path);
            if (!text)
                continue;
            const auto fm = frontMatter(path, *text);
            if (!fm)
                continue;
            if (!fm->present) {
                skip(path, QStringLiteral("no front matter"));
                continue;
            }
            // Front matter keys are the file format's; the entry's are the app's.
            Json agent = Json::object();
            // The complete base name drops only the last suffix, so "code.review.md" falls back to
            // "code.review".
            agent[f::name] =
                scalar(fm->node, "name").value_or(QFileInfo(path).completeBaseName().toStdString());
            agent[f::scope] = source.scope;
            if (auto color = scalar(fm->node, "color"))
                agent[f::color] = *color;
            if (auto model = scalar(fm->node, "model"))
                agent[f::model] = *model;
            agent[f::tools] = toolList(fm->node);
            if (auto description = scalar(fm->node, "description"))
                agent[f::description] = *description;
            agent[f::filePath] = QFileInfo(path).absoluteFilePath().toStdString();
            agents.push_back(std::move(agent));
        }
        sortByName(agents, start);
    }
    return agents;
}

Json listCommands(const QString& cwd)
{
    Json commands = Json::array();
    for (const Source& source : sources(cwd)) {
        const size_t start = commands.size();
        const QString root = source.dir + QStringLiteral("/commands");
        const QDir rootDir(root);
        for (const QString& path : markdownFiles(root)) {
            const auto text = readText(path);
            if (!text)
                continue;
            // A command in a sub-folder is named after its folders: frontend/test.md is
            // frontend:test.
            QString name = rootDir.relativeFilePath(path);
            name.chop(3);
            name.replace(QLatin1Char('/'), QLatin1Char(':'));
            // The content is the whole file, front matter included, since commands are not parsed
            // here.
            commands.push_back({{f::name, name.toStdString()},
                                {f::scope, source.scope},
                                {f::content, text->toStdString()},
                                {f::filePath, QFileInfo(path).absoluteFilePath().toStdString()}});
        }
        sortByName(commands, start);
    }
    return commands;
}

Json listSkills(const QString& cwd)
{
    Json skills = Json::array();
    for (const Source& source : sources(cwd)) {
        const size_t start = skills.size();
        const QDir root(source.dir + QStringLiteral("/skills"));
        // Only direct sub-folders count as skills; deeper ones are not searched.
        const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& folder : folders) {
            const QString path = root.absoluteFilePath(folder + QStringLiteral("/SKILL.md"));
            // A folder without SKILL.md is passed over without a log line, as it is not a broken
            // skill.
            if (!QFileInfo(path).isFile())
                continue;
            const auto text = readText(path);
            if (!text)
                continue;
            const auto fm = frontMatter(path, *text);
            if (!fm)
                continue;
            Json skill = Json::object();
            // Without front matter the node is null and its lookups find nothing, so the skill is
            // still listed under its folder's name.
            skill[f::name] = scalar(fm->node, "name").value_or(folder.toStdString());
            skill[f::scope] = source.scope;
            if (auto description = scalar(fm->node, "description"))
                skill[f::description] = *description;
            skill[f::filePath] = path.toStdString();
            skills.push_back(std::move(skill));
        }
        sortByName(skills, start);
    }
    return skills;
}

} // namespace ExtensionFiles
