#pragma once

#include "common/JsonLines.h"
#include "common/Result.h"

#include <QString>
#include <string>
#include <vector>

// Where the CLI keeps its transcripts, and which files a request may read: only those inside its
// projects folder (~/.claude/projects, or $CLAUDE_CONFIG_DIR/projects), whatever a path or a
// symbolic link says. Nothing here writes, moves or locks a file.
namespace TranscriptFiles {

QString projectsDir();

// One session's transcript: projects/<project>/<sessionId>.jsonl.
struct Entry {
    QString path;
    std::string sessionId;
    std::string project; // the folder's name, made by the CLI from the session's folder
    qint64 size = 0;
    qint64 modifiedMs = 0;
};

// Every session transcript of `root`, in no particular order. A folder of the user's that is not
// there is no error: nothing has been recorded yet.
std::vector<Entry> list(const QString& root);

// A transcript to read: a session's own, or one of its sub-agents' (in <sessionId>/subagents/).
struct Source {
    QString path;
    std::string sessionId;
    bool subAgent = false;
    std::string agentId;
    std::string toolUseId; // the sub-agent's call in its session, when its notes name it
};

// The file a "transcripts:read" request names by `sessionId` or `path`. A session id found in
// more than one project folder (a session resumed elsewhere) means its newest file.
Result<Source> resolve(const QString& root, const Json& request);

// The sub-agents' transcripts of a session's transcript:
// [{agentId, path, size, toolUseId?, description?}], oldest first.
Json subAgents(const Source& session);

} // namespace TranscriptFiles
