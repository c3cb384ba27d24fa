#pragma once

#include "common/JsonLines.h"
#include "common/Result.h"
#include "ui/sidecar/SidecarClient.h"

#include <optional>
#include <string>
#include <vector>

// The CLI's transcripts as the app asks for and reads them (fields in common/wire/Transcripts.h).
// Same shape as ExtensionProtocol: build* take the id to carry, the functions taking a client send
// with a fresh id and the wire's limits. A reply saying success false becomes its error.
namespace TranscriptProtocol {

struct Summary {
    std::string sessionId{};
    std::string project{};
    std::string path{};
    qint64 size = 0;
    qint64 modifiedAt = 0;
    std::optional<std::string> cwd{};
    std::optional<std::string> title{};
    std::optional<std::string> firstPrompt{};
    std::optional<qint64> firstTimestamp{};
    std::optional<qint64> lastTimestamp{};
    std::optional<std::string> error{};
};

struct Listing {
    std::string projectsDir{};
    qint64 total = 0;
    qint64 offset = 0;
    std::vector<Summary> transcripts{};
};

struct AgentFile {
    std::string agentId{};
    std::string path{};
    std::optional<std::string> toolUseId{};
};

struct Page {
    std::string sessionId{};
    std::string path{};
    qint64 size = 0;
    Json messages = Json::array(); // as "session:message" carries them
    std::string text{};            // pages asked for text only
    std::vector<std::string> tools{};
    qint64 nextCursor = 0;
    bool more = false;
    qint64 pendingBytes = 0;
    int skipped = 0;
    std::vector<AgentFile> agents{};
};

struct ReadOptions {
    qint64 cursor = 0;
    int limit = 0;       // 0: the sidecar's default
    qint64 maxBytes = 0; // 0: the sidecar's budget
    bool textOnly = false;
};

// since: only files changed at or after it (ms since the epoch); 0 for all.
Json buildList(const std::string& id, qint64 offset, int limit, qint64 since);
Json buildRead(const std::string& id, const std::string& path, const ReadOptions& options);

Result<Listing> readListing(const Json& reply);
Result<Page> readPage(const Json& reply);

void list(SidecarClient& client, qint64 offset, int limit, qint64 since,
          SidecarClient::Callback<Listing> done, QObject* context = nullptr);
void read(SidecarClient& client, const std::string& path, const ReadOptions& options,
          SidecarClient::Callback<Page> done, QObject* context = nullptr);

} // namespace TranscriptProtocol
