/*
 * Builds the JSON objects the sidecar sends to the app about a session. The event builders start
 * from one helper that sets the type and the session id, then add their own fields; the two
 * replies, created() and refusal(), write their fields directly. Nothing here sends or remembers
 * anything: a call returns a new object, and delivering it is the caller's part.
 */
#include "sidecar/sessions/SessionEvents.h"

#include "common/wire/Session.h"
#include "sidecar/sessions/SessionMapping.h"

namespace SessionEvents {

namespace f = wire::field;
namespace ws = wire::session;

namespace {

Json event(const char* type, const std::string& sessionId)
{
    return Json{{f::type, type}, {f::sessionId, sessionId}};
}

// `fields` after the type and the session id, in their order.
Json event(const char* type, const std::string& sessionId, Json fields)
{
    // A key in `fields` equal to that of the type or the session id would replace the head's
    // value, so callers must not pass those.
    Json out = event(type, sessionId);
    for (auto it = fields.begin(); it != fields.end(); ++it)
        out[it.key()] = std::move(it.value());
    return out;
}

} // namespace

// `uuid` names the message itself; `streamingUuid`, when given, names the streamed text it
// completes, so that a receiver can match it with earlier textDelta() events.
Json message(const std::string& sessionId, const char* role, Json content, const std::string& uuid,
             const std::string& parentToolUseId, const std::string& streamingUuid)
{
    Json out = event(ws::message, sessionId);
    out[f::role] = role;
    out[f::content] = std::move(content);
    out[f::uuid] = uuid;
    if (!parentToolUseId.empty())
        out[f::parentToolUseId] = parentToolUseId;
    if (!streamingUuid.empty())
        out[f::streamingUuid] = streamingUuid;
    return out;
}

Json systemMessage(const std::string& sessionId, const std::string& text, const std::string& uuid)
{
    // Content stays a list even for this single block, the same shape that other messages have.
    return message(sessionId, ws::roleSystem,
                   Json::array({Json{{f::type, ws::blockText}, {f::text, text}}}), uuid);
}

Json textDelta(const std::string& sessionId, const std::string& streamingUuid,
               const std::string& delta, const std::string& parentToolUseId)
{
    Json out = event(ws::textDelta, sessionId);
    // The streaming id goes out as `uuid` here, while message() carries it as `streamingUuid`
    // beside its own `uuid`.
    out[f::uuid] = streamingUuid;
    out[f::delta] = delta;
    if (!parentToolUseId.empty())
        out[f::parentToolUseId] = parentToolUseId;
    return out;
}

Json status(const std::string& sessionId, const std::string& status, const Json& result)
{
    Json out = event(ws::status, sessionId);
    out[f::status] = status;
    // Only null leaves the field out; an empty object is still sent.
    if (!result.is_null())
        out[f::result] = result;
    return out;
}

Json permissionRequest(const std::string& sessionId, const std::string& requestId,
                       const std::string& toolName, const Json& toolInput)
{
    Json out = event(ws::permissionRequest, sessionId);
    out[f::requestId] = requestId;
    out[f::toolName] = toolName;
    out[f::toolInput] = toolInput;
    return out;
}

Json thinking(const std::string& sessionId, bool active)
{
    Json out = event(ws::thinking, sessionId);
    out[f::active] = active;
    return out;
}

Json title(const std::string& sessionId, const std::string& title)
{
    Json out = event(ws::title, sessionId);
    out[f::title] = title;
    return out;
}

Json suggestion(const std::string& sessionId, const std::string& suggestion)
{
    Json out = event(ws::suggestion, sessionId);
    out[f::suggestion] = suggestion;
    return out;
}

Json planSummary(const std::string& sessionId, const std::string& summary)
{
    Json out = event(ws::planSummary, sessionId);
    out[f::summary] = summary;
    return out;
}

Json error(const std::string& sessionId, const std::string& text)
{
    Json out = event(ws::error, sessionId);
    out[f::error] = text;
    return out;
}

Json claudeSession(const std::string& sessionId, const std::string& claudeSessionId)
{
    Json out = event(ws::claudeSession, sessionId);
    out[f::claudeSessionId] = claudeSessionId;
    return out;
}

Json retry(const std::string& sessionId, const Json& apiRetryLine)
{
    // The notice's fields become fields of the event itself rather than an object nested under a
    // key.
    return event(ws::retry, sessionId, SessionMapping::retryNotice(apiRetryLine));
}

Json debugHead(const std::string& sessionId, const char* direction, qint64 timestamp)
{
    Json out = event(ws::debug, sessionId);
    out[f::direction] = direction;
    out[f::timestamp] = timestamp;
    return out;
}

Json created(const std::string& sessionId)
{
    return Json{{f::type, ws::created}, {f::sessionId, sessionId}};
}

Json refusal(const std::string& error)
{
    // Has no session id, unlike the other objects built here.
    return Json{{f::type, wire::error}, {f::success, false}, {f::error, error}};
}

} // namespace SessionEvents
