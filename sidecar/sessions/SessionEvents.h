#pragma once

#include "common/JsonLines.h"

#include <string>

// The "session:" events the sidecar sends and its replies to "session:create", built in one place
// with the names of common/wire/Session.h. Each event carries its type and the sidecar's session
// id first; optional fields that are empty are left out. ClaudeSession sends what these build.
namespace SessionEvents {

// "session:message": `content` is a list of blocks as SessionMapping::contentBlocks makes them.
Json message(const std::string& sessionId, const char* role, Json content, const std::string& uuid,
             const std::string& parentToolUseId = {}, const std::string& streamingUuid = {});
// "session:message" with one text block, role "system": a line from neither side.
Json systemMessage(const std::string& sessionId, const std::string& text, const std::string& uuid);
Json textDelta(const std::string& sessionId, const std::string& streamingUuid,
               const std::string& delta, const std::string& parentToolUseId = {});
// `result`, the usage figures of a finished turn (SessionMapping::usageResult), when not null.
Json status(const std::string& sessionId, const std::string& status, const Json& result = Json());
Json permissionRequest(const std::string& sessionId, const std::string& requestId,
                       const std::string& toolName, const Json& toolInput);
Json thinking(const std::string& sessionId, bool active);
Json title(const std::string& sessionId, const std::string& title);
Json suggestion(const std::string& sessionId, const std::string& suggestion);
Json planSummary(const std::string& sessionId, const std::string& summary);
Json error(const std::string& sessionId, const std::string& text);
Json claudeSession(const std::string& sessionId, const std::string& claudeSessionId);
// "session:retry" for the CLI's `system/api_retry` line (SessionMapping::retryNotice).
Json retry(const std::string& sessionId, const Json& apiRetryLine);
// "session:debug" without its `data`, which SidecarServer::sendWithRawField adds as the raw text
// of the line; `direction` is wire::session::directionSend or directionReceive.
Json debugHead(const std::string& sessionId, const char* direction, qint64 timestamp);

// The reply to "session:create" (the server puts the request's id after the type).
Json created(const std::string& sessionId);
// A request refused before any work: type "error", success false and the reason.
Json refusal(const std::string& error);

} // namespace SessionEvents
