/*
 * Finds the CLI's transcript files under a root folder and describes them without reading the
 * transcripts themselves. A request goes through `resolve`, which picks the lookup by path or by
 * session id; both end in `sourceOf`, which derives the ids from the file's place on disk. That
 * Source can then be given to `subAgents`, while `list` walks the project folders on its own. No
 * state is kept between calls, so each one sees the disk as it is then. Links are resolved before
 * a place is judged to be inside the root.
 */
#include "sidecar/transcripts/TranscriptFiles.h"

#include "common/JsonRead.h"
#include "common/wire/Fields.h"
#include "sidecar/extensions/ClaudeConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace TranscriptFiles {

namespace {

namespace f = wire::field;

const QString Suffix = QStringLiteral(".jsonl");
const QString AgentPrefix = QStringLiteral("agent-");

// The CLI names sessions by UUID and sub-agents by hex ids; anything with a separator or a dot in
// it could walk out of the folder.
bool isPlainName(const std::string& name)
{
    // An empty name would otherwise look for a file called just ".jsonl".
    if (name.empty() || name.size() > 128)
        return false;
    // The ranges are spelled out so that the locale has no say: bytes of non-ASCII UTF-8 letters
    // are refused, and "../x" fails at its first dot.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

// Both paths must already be canonical, since this only compares text. The added slash keeps
// "/a/projects-old" from counting as inside "/a/projects"; the root itself does not count either.
// A missing root or file has an empty canonical path and gives false.
bool isInside(const QString& canonicalRoot, const QString& canonicalPath)
{
    return !canonicalRoot.isEmpty() && canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
}

qint64 modifiedMs(const QFileInfo& info)
{
    return info.lastModified().toMSecsSinceEpoch();
}

// The sub-agent's notes beside its transcript (agent-<id>.meta.json): its call and task.
Json agentNotes(const QString& transcriptPath)
{
    // Swaps the suffix: "agent-7f.jsonl" becomes "agent-7f.meta.json". The path must end in
    // `Suffix`, as the length is cut off unchecked.
    QFile file(transcriptPath.left(transcriptPath.size() - Suffix.size()) +
               QStringLiteral(".meta.json"));
    constexpr qint64 NotesLimit = 256 * 1024;
    // Notes are optional: missing, oversized or unparsable ones all become an empty object, so
    // callers simply find no fields.
    if (!file.open(QIODevice::ReadOnly) || file.size() > NotesLimit)
        return Json::object();
    const QByteArray text = file.readAll();
    auto notes = JsonLines::parseObject(std::string_view(text.constData(), size_t(text.size())));
    return notes ? std::move(*notes) : Json::object();
}

// Ids come from the path alone: "/p/s1/subagents/agent-7f.jsonl" gives agent "7f" of session "s1",
// and "/p/s1.jsonl" gives session "s1".
Source sourceOf(const QString& canonicalPath)
{
    Source source;
    source.path = canonicalPath;
    const QFileInfo info(canonicalPath);
    const QString base = info.completeBaseName();
    const QDir parent = info.dir();
    // <project>/<sessionId>/subagents/agent-<id>.jsonl
    if (parent.dirName() == QLatin1String("subagents") && base.startsWith(AgentPrefix)) {
        source.subAgent = true;
        source.agentId = base.mid(AgentPrefix.size()).toStdString();
        // `parent` is the subagents folder, so the `dir()` of its path is the session's folder,
        // whose name is the id.
        source.sessionId = QFileInfo(parent.absolutePath()).dir().dirName().toStdString();
        source.toolUseId = JsonRead::string(agentNotes(canonicalPath), "toolUseId");
    } else {
        source.sessionId = base.toStdString();
    }
    return source;
}

// The same id can exist under several project folders, so all are searched and the most recently
// modified file wins; on a tie the first one listed stays.
Result<Source> bySessionId(const QString& root, const std::string& sessionId)
{
    if (!isPlainName(sessionId))
        return Failure{QStringLiteral("\"%1\" is not a session id of the claude CLI.")
                           .arg(QString::fromStdString(sessionId))};
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString name = QString::fromStdString(sessionId) + Suffix;
    QString newest;
    qint64 newestMs = 0;
    for (const QFileInfo& dir : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QFileInfo file(dir.absoluteFilePath() + QLatin1Char('/') + name);
        if (!file.isFile())
            continue;
        const QString canonical = file.canonicalFilePath();
        if (!isInside(canonicalRoot, canonical))
            continue;
        // The empty check lets the first match in whatever its time, even one not above the
        // starting 0.
        if (newest.isEmpty() || modifiedMs(file) > newestMs) {
            newest = canonical;
            newestMs = modifiedMs(file);
        }
    }
    if (newest.isEmpty())
        return Failure{QStringLiteral("No transcript of session %1 in %2.")
                           .arg(QString::fromStdString(sessionId), root)};
    return sourceOf(newest);
}

// A relative path is taken from `root`, an absolute one as it is.
Result<Source> byPath(const QString& root, const QString& path)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString absolute = QDir::cleanPath(QDir(root).absoluteFilePath(path));
    const QFileInfo info(absolute);
    const QString canonical = info.canonicalFilePath();
    const QString outside =
        QStringLiteral(
            "%1 is not a transcript of the claude CLI: only .jsonl files in %2 are read.")
            .arg(path, root);
    if (canonical.isEmpty()) {
        // Gone, or never there: said as much only of a place a transcript could be.
        if (absolute.startsWith(QDir::cleanPath(root) + QLatin1Char('/')) &&
            absolute.endsWith(Suffix))
            return Failure{QStringLiteral("The transcript %1 does not exist.").arg(path)};
        return Failure{outside};
    }
    // Judged on the resolved path, so a link inside the root that leads elsewhere is refused, and
    // the suffix must be that of the link's target.
    if (!isInside(canonicalRoot, canonical) || !canonical.endsWith(Suffix) ||
        !QFileInfo(canonical).isFile())
        return Failure{outside};
    return sourceOf(canonical);
}

} // namespace

QString projectsDir()
{
    return ClaudeConfig::userDir() + QStringLiteral("/projects");
}

// Looks one level down only, so sub-agent transcripts, which lie deeper, are not listed. A missing
// root gives an empty list.
std::vector<Entry> list(const QString& root)
{
    std::vector<Entry> out;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return out;
    for (const QFileInfo& dir : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A linked folder counts only when it leads to a place inside.
        const bool dirLinked = dir.isSymLink();
        if (dirLinked && !isInside(canonicalRoot, dir.canonicalFilePath()))
            continue;
        const std::string project = dir.fileName().toStdString();
        const QFileInfoList files =
            QDir(dir.absoluteFilePath())
                .entryInfoList({QStringLiteral("*") + Suffix}, QDir::Files | QDir::NoDotAndDotDot);
        for (const QFileInfo& file : files) {
            // Resolving each path costs a file system lookup; without a link on the way, a file
            // found under the root is inside it already.
            if ((dirLinked || file.isSymLink()) &&
                !isInside(canonicalRoot, file.canonicalFilePath()))
                continue;
            out.push_back(Entry{file.absoluteFilePath(), file.completeBaseName().toStdString(),
                                project, file.size(), modifiedMs(file)});
        }
    }
    return out;
}

// A path wins over a session id when both are given; empty values count as absent.
Result<Source> resolve(const QString& root, const Json& request)
{
    if (const auto path = JsonRead::optionalText(request, f::path); path && !path->isEmpty())
        return byPath(root, *path);
    if (const auto id = JsonRead::optionalString(request, f::sessionId); id && !id->empty())
        return bySessionId(root, *id);
    return Failure{QStringLiteral("Say which transcript to read: a sessionId or a path.")};
}

// Gives an empty array for a sub-agent's own Source or when the folder is missing.
Json subAgents(const Source& session)
{
    Json out = Json::array();
    if (session.subAgent)
        return out;
    const QFileInfo main(session.path);
    const QDir dir(main.absolutePath() + QLatin1Char('/') +
                   QString::fromStdString(session.sessionId) + QStringLiteral("/subagents"));
    // The bound here is the project folder, narrower than the root the other lookups use.
    const QString canonicalRoot = QFileInfo(main.absolutePath()).canonicalFilePath();
    QFileInfoList files =
        dir.entryInfoList({AgentPrefix + QStringLiteral("*") + Suffix}, QDir::Files);
    // Oldest first; files with equal times keep the order of the listing.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return modifiedMs(a) < modifiedMs(b);
    });
    for (const QFileInfo& file : files) {
        const QString canonical = file.canonicalFilePath();
        if (!isInside(canonicalRoot, canonical))
            continue;
        const Json notes = agentNotes(canonical);
        Json agent{{f::agentId, file.completeBaseName().mid(AgentPrefix.size()).toStdString()},
                   {f::path, canonical.toStdString()},
                   {f::size, file.size()}};
        // Empty or missing notes leave the key out instead of sending an empty string.
        if (const auto call = JsonRead::optionalString(notes, "toolUseId"); call && !call->empty())
            agent[f::toolUseId] = *call;
        if (const auto task = JsonRead::optionalString(notes, "description");
            task && !task->empty())
            agent[f::description] = *task;
        out.push_back(std::move(agent));
    }
    return out;
}

} // namespace TranscriptFiles
