/*
 * Turns session actions into JSON messages for the sidecar and the sidecar's messages back into
 * typed events. Outgoing messages start from a shared envelope of type and id; the client
 * functions build one with a fresh id and hand it to the client. Creating a session goes through
 * the typed request helper, so its caller later gets the new id or a failure, while the other
 * actions are sent without registering a wait. Incoming messages are sorted by type in readEvent
 * and passed to a reader that either yields an event or drops the message. No state is kept here
 * between calls.
 */
#include "ui/sidecar/SessionProtocol.h"

#include "common/JsonRead.h"
#include "common/wire/Session.h"
#include "ui/sidecar/TypedRequest.h"

#include <algorithm>
#include <array>

namespace SessionProtocol {

namespace f = wire::field;
namespace s = wire::session;

namespace {

// Two pairs that each begin with a string make the JSON library build an object here, not a list
// of lists.
Json envelope(const char* type, const std::string& id)
{
    return Json{{f::type, type}, {f::id, id}};
}

Json withSession(const char* type, const std::string& id, const std::string& sessionId)
{
    Json message = envelope(type, id);
    message[f::sessionId] = sessionId;
    return message;
}

// The comparison is by content and exact, so "Assistant" would not match "assistant".
bool oneOf(const std::string& value, std::initializer_list<const char*> allowed)
{
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const char* candidate) { return value == candidate; });
}

} // namespace

// Both buildCreate and buildSetPermissionMode pass their mode through here, so a mode only the app
// knows stays off the wire. An empty mode also becomes the default one.
std::string wirePermissionMode(std::string_view mode)
{
    return mode == s::modePlan ? s::modePlan : s::modeDefault;
}

Json buildCreate(const std::string& id, const CreateParams& params)
{
    Json message = envelope(s::create, id);
    message[f::cwd] = params.cwd;
    message[f::model] = params.model;
    // A mode that is not set leaves the field out, which differs from sending the default mode.
    if (params.permissionMode)
        message[f::permissionMode] = wirePermissionMode(*params.permissionMode);
    // An empty conversation id counts as none, so the sidecar is not asked to continue a
    // conversation without a name.
    if (params.claudeSessionId && !params.claudeSessionId->empty())
        message[f::claudeSessionId] = *params.claudeSessionId;
    return message;
}

Json buildSendMessage(const std::string& id, const std::string& sessionId,
                      const std::string& message, const std::optional<std::string>& model)
{
    Json out = withSession(s::sendMessage, id, sessionId);
    out[f::message] = message;
    // Only presence is tested: a model that is set but empty is still sent.
    if (model)
        out[f::model] = *model;
    return out;
}

Json buildPermissionResponse(const std::string& id, const PermissionResponse& response)
{
    Json out = withSession(s::permissionResponse, id, response.sessionId);
    out[f::requestId] = response.requestId;
    out[f::allow] = response.allow;
    if (response.denyMessage)
        out[f::denyMessage] = *response.denyMessage;
    if (response.feedback)
        out[f::feedback] = *response.feedback;
    // The test is whether a value is set, not what it is: an explicit false is sent, while an
    // unset flag leaves the field out. The same holds for clearContext.
    if (response.autoApproveEdits)
        out[f::autoApproveEdits] = *response.autoApproveEdits;
    if (response.clearContext)
        out[f::clearContext] = *response.clearContext;
    // A JSON null counts as no answers, just like an unset value.
    if (response.answers && !response.answers->is_null())
        out[f::answers] = *response.answers;
    if (response.planContent && !response.planContent->empty())
        out[f::planContent] = *response.planContent;
    return out;
}

Json buildStop(const std::string& id, const std::string& sessionId)
{
    return withSession(s::stop, id, sessionId);
}

Json buildInterrupt(const std::string& id, const std::string& sessionId)
{
    return withSession(s::interrupt, id, sessionId);
}

Json buildSetPermissionMode(const std::string& id, const std::string& sessionId,
                            std::string_view mode)
{
    Json out = withSession(s::setPermissionMode, id, sessionId);
    out[f::permissionMode] = wirePermissionMode(mode);
    return out;
}

Result<std::string> readCreateReply(const Json& reply)
{
    std::string sessionId = JsonRead::string(reply, f::sessionId);
    // Keying a session by an empty or made-up id would mix it up with others. A refusal says why
    // in its own words.
    if (sessionId.empty()) {
        const std::string error = JsonRead::string(reply, f::error);
        if (!error.empty())
            return Failure{QString::fromStdString(error)};
        return Failure{QStringLiteral("The sidecar's reply to session:create has no sessionId")};
    }
    return sessionId;
}

// readCreateReply is passed along to turn the raw reply into the session id or a failure, which is
// what `done` receives.
void create(SidecarClient& client, const CreateParams& params,
            SidecarClient::Callback<std::string> done, QObject* context)
{
    SidecarRequests::send<std::string>(client, buildCreate(client.nextId(), params),
                                       s::createTimeoutMs, readCreateReply, std::move(done),
                                       context);
}

// The message carries an id, but SidecarClient::send registers no waiter for it. Success means the
// whole line was accepted for writing, not that the sidecar acted on it; without a running process
// it fails at once.
Result<void> sendMessage(SidecarClient& client, const std::string& sessionId,
                         const std::string& message, const std::optional<std::string>& model)
{
    return client.send(buildSendMessage(client.nextId(), sessionId, message, model));
}

Result<void> respondToPermission(SidecarClient& client, const PermissionResponse& response)
{
    return client.send(buildPermissionResponse(client.nextId(), response));
}

Result<void> stop(SidecarClient& client, const std::string& sessionId)
{
    return client.send(buildStop(client.nextId(), sessionId));
}

Result<void> interrupt(SidecarClient& client, const std::string& sessionId)
{
    return client.send(buildInterrupt(client.nextId(), sessionId));
}

Result<void> setPermissionMode(SidecarClient& client, const std::string& sessionId,
                               std::string_view mode)
{
    return client.send(buildSetPermissionMode(client.nextId(), sessionId, mode));
}

// --- Events --------------------------------------------------------------------------------------

namespace {

// An unknown role drops the message, but a bad content block is only left out. From
// [{"type":"text"}, 5, {"x":1}] the first block alone is kept.
std::optional<Event> readMessage(const Json& m, std::string sessionId)
{
    std::string role = JsonRead::string(m, f::role);
    if (!oneOf(role, {s::roleAssistant, s::roleUser, s::roleSystem}))
        return std::nullopt;
    // Starts as an empty list so that content is a list even when no block is kept; the message is
    // still delivered then.
    Json content = Json::array();
    for (const Json& block : JsonRead::array(m, f::content)) {
        if (block.is_object() && JsonRead::optionalString(block, f::type))
            content.push_back(block);
    }
    return MessageEvent{std::move(sessionId),
                        std::move(role),
                        std::move(content),
                        JsonRead::string(m, f::uuid),
                        JsonRead::optionalString(m, f::parentToolUseId),
                        JsonRead::optionalString(m, f::streamingUuid)};
}

// The uuid must not be empty, because the text has to be matched to its stream. The delta only has
// to be a string, so an empty one passes.
std::optional<Event> readTextDelta(const Json& m, std::string sessionId)
{
    auto uuid = JsonRead::optionalString(m, f::uuid);
    auto delta = JsonRead::optionalString(m, f::delta);
    if (!uuid || uuid->empty() || !delta)
        return std::nullopt;
    return TextDeltaEvent{std::move(sessionId), std::move(*uuid), std::move(*delta),
                          JsonRead::optionalString(m, f::parentToolUseId)};
}

std::optional<Event> readStatus(const Json& m, std::string sessionId)
{
    std::string status = JsonRead::string(m, f::status);
    if (!oneOf(status, {s::statusIdle, s::statusRunning, s::statusWaitingPermission,
                        s::statusCompleted, s::statusErrored, s::statusStopped}))
        return std::nullopt;
    // A result that is not an object is left out, but the status itself still gets through.
    std::optional<Json> result;
    if (const Json* value = JsonRead::member(m, f::result); value && value->is_object())
        result = *value;
    return StatusEvent{std::move(sessionId), std::move(status), std::move(result)};
}

// The request id must not be empty, since buildPermissionResponse sends it back to name the
// request being answered.
std::optional<Event> readPermissionRequest(const Json& m, std::string sessionId)
{
    auto requestId = JsonRead::optionalString(m, f::requestId);
    auto toolName = JsonRead::optionalString(m, f::toolName);
    if (!requestId || requestId->empty() || !toolName)
        return std::nullopt;
    const Json* input = JsonRead::member(m, f::toolInput);
    return PermissionRequestEvent{std::move(sessionId), std::move(*requestId), std::move(*toolName),
                                  input && input->is_object() ? *input : Json::object()};
}

// Three cases: a missing or null field withdraws the suggestion, a string sets it (even an empty
// one), and another type drops the event so that malformed data does not clear what is shown.
std::optional<Event> readSuggestion(const Json& m, std::string sessionId)
{
    const Json* value = JsonRead::member(m, f::suggestion);
    if (!value || value->is_null())
        return SuggestionEvent{std::move(sessionId), std::nullopt};
    if (!value->is_string())
        return std::nullopt;
    return SuggestionEvent{std::move(sessionId), value->get<std::string>()};
}

// Nothing here drops the event: a timestamp that is not a number becomes 0 and missing data
// becomes JSON null.
std::optional<Event> readDebug(const Json& m, std::string sessionId)
{
    double timestamp = 0;
    if (const Json* value = JsonRead::member(m, f::timestamp); value && value->is_number())
        timestamp = value->get<double>();
    const Json* data = JsonRead::member(m, f::data);
    return DebugEvent{std::move(sessionId), JsonRead::string(m, f::direction), timestamp,
                      data ? *data : Json()};
}

std::optional<Event> readRetry(const Json& m, std::string sessionId)
{
    // Reads through double, so a fraction is cut off: 1500.9 gives 1500. A missing or non-numeric
    // field gives 0.
    const auto number = [&](const char* key) -> qint64 {
        const Json* value = JsonRead::member(m, key);
        return value && value->is_number() ? qint64(value->get<double>()) : 0;
    };
    // A negative delay is raised to 0, so -250 gives 0. The explicit qint64 is needed because the
    // literal 0 is an int and std::max could not deduce one type from both.
    return RetryEvent{std::move(sessionId), int(number(f::attempt)), int(number(f::maxRetries)),
                      std::max<qint64>(0, number(f::delayMs)), JsonRead::string(m, f::error)};
}

// E is filled by position, so its first two members must be the session id and then the text. Both
// are strings in the events used here, so swapping them would still compile and mix them up.
template <typename E>
std::optional<Event> readText(const Json& m, std::string sessionId, const char* key)
{
    auto text = JsonRead::optionalString(m, key);
    if (!text)
        return std::nullopt;
    return E{std::move(sessionId), std::move(*text)};
}

} // namespace

// Type and session id are checked before the sorting, so the readers can rely on a session id that
// is not empty. It is moved only in a branch that returns, so no later branch sees an emptied
// string.
std::optional<Event> readEvent(const Json& message)
{
    const auto type = JsonRead::optionalString(message, f::type);
    if (!type)
        return std::nullopt;
    std::string sessionId = JsonRead::string(message, f::sessionId);
    if (sessionId.empty())
        return std::nullopt;
    const Json& m = message;
    if (*type == s::message)
        return readMessage(m, std::move(sessionId));
    if (*type == s::textDelta)
        return readTextDelta(m, std::move(sessionId));
    if (*type == s::status)
        return readStatus(m, std::move(sessionId));
    if (*type == s::permissionRequest)
        return readPermissionRequest(m, std::move(sessionId));
    if (*type == s::thinking) {
        // Without the flag there is no telling whether thinking began or ended, so the event is
        // dropped instead of reading as false.
        auto active = JsonRead::optionalBool(m, f::active);
        if (!active)
            return std::nullopt;
        return ThinkingEvent{std::move(sessionId), *active};
    }
    if (*type == s::title)
        return readText<TitleEvent>(m, std::move(sessionId), f::title);
    if (*type == s::suggestion)
        return readSuggestion(m, std::move(sessionId));
    if (*type == s::planSummary)
        return readText<PlanSummaryEvent>(m, std::move(sessionId), f::summary);
    if (*type == s::error)
        return readText<ErrorEvent>(m, std::move(sessionId), f::error);
    if (*type == s::debug)
        return readDebug(m, std::move(sessionId));
    if (*type == s::claudeSession) {
        auto conversation = JsonRead::optionalString(m, f::claudeSessionId);
        // An empty id could not be used to continue the conversation later, as buildCreate leaves
        // an empty one out.
        if (!conversation || conversation->empty())
            return std::nullopt;
        return ClaudeSessionEvent{std::move(sessionId), std::move(*conversation)};
    }
    if (*type == s::retry)
        return readRetry(m, std::move(sessionId));
    return std::nullopt;
}

} // namespace SessionProtocol
