#pragma once

#include "common/JsonLines.h"
#include "common/Result.h"
#include "ui/sidecar/SidecarClient.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The "session:" messages as the app builds and reads them. Every build* function takes the id
// to carry (take a fresh one from SidecarClient::nextId()) and leaves optional fields without a
// value out of the object. The functions that take a client build with a fresh id and send:
// "session:create" is a request (5000 ms), the others are notices whose Result tells whether
// the line was written.
namespace SessionProtocol {

// The modes the sidecar knows: "plan" stays "plan", everything else ("auto-accept" included,
// which only the app knows) goes as "default".
std::string wirePermissionMode(std::string_view mode);

struct CreateParams {
    std::string cwd{};
    std::string model{};
    std::optional<std::string> permissionMode{}; // none for a brand-new session
    // The Claude conversation a restored session continues; none for a brand-new session.
    std::optional<std::string> claudeSessionId{};
};

struct PermissionResponse {
    std::string sessionId{};
    std::string requestId{};
    bool allow = false;
    std::optional<std::string> denyMessage{};
    std::optional<std::string> feedback{};
    std::optional<bool> autoApproveEdits{};
    std::optional<bool> clearContext{};
    std::optional<Json> answers{};            // question text -> chosen answers
    std::optional<std::string> planContent{}; // left out when empty too
};

Json buildCreate(const std::string& id, const CreateParams& params);
Json buildSendMessage(const std::string& id, const std::string& sessionId,
                      const std::string& message, const std::optional<std::string>& model);
Json buildPermissionResponse(const std::string& id, const PermissionResponse& response);
Json buildStop(const std::string& id, const std::string& sessionId);
Json buildInterrupt(const std::string& id, const std::string& sessionId);
Json buildSetPermissionMode(const std::string& id, const std::string& sessionId,
                            std::string_view mode);

// The new session's id from the reply to "session:create"; a reply without one is a failure.
Result<std::string> readCreateReply(const Json& reply);

void create(SidecarClient& client, const CreateParams& params,
            SidecarClient::Callback<std::string> done, QObject* context = nullptr);
Result<void> sendMessage(SidecarClient& client, const std::string& sessionId,
                         const std::string& message, const std::optional<std::string>& model);
Result<void> respondToPermission(SidecarClient& client, const PermissionResponse& response);
Result<void> stop(SidecarClient& client, const std::string& sessionId);
Result<void> interrupt(SidecarClient& client, const std::string& sessionId);
Result<void> setPermissionMode(SidecarClient& client, const std::string& sessionId,
                               std::string_view mode);

// Events from the sidecar. Each carries the sidecar's session id.

struct MessageEvent {
    std::string sessionId{};
    std::string role{}; // "assistant", "user" or "system"
    Json content{};     // list of content blocks; only objects with a string `type` are kept
    std::string uuid{};
    std::optional<std::string> parentToolUseId{};
    std::optional<std::string> streamingUuid{};
};
struct TextDeltaEvent {
    std::string sessionId{};
    std::string uuid{}; // the streaming id
    std::string delta{};
    std::optional<std::string> parentToolUseId{};
};
struct StatusEvent {
    std::string sessionId{};
    std::string status{};         // one of the six session statuses
    std::optional<Json> result{}; // the usage result object, as the sidecar reports it
};
struct PermissionRequestEvent {
    std::string sessionId{};
    std::string requestId{};
    std::string toolName{};
    Json toolInput{}; // always an object, in the sidecar's key order
};
struct ThinkingEvent {
    std::string sessionId{};
    bool active = false;
};
struct TitleEvent {
    std::string sessionId{};
    std::string title{};
};
struct SuggestionEvent {
    std::string sessionId{};
    std::optional<std::string> suggestion{}; // none withdraws the suggestion
};
struct PlanSummaryEvent {
    std::string sessionId{};
    std::string summary{};
};
struct ErrorEvent {
    std::string sessionId{};
    std::string error{};
};
struct DebugEvent {
    std::string sessionId{};
    std::string direction{};
    double timestamp = 0;
    Json data{};
};

struct ClaudeSessionEvent {
    std::string sessionId{};
    std::string claudeSessionId{};
};
struct RetryEvent {
    std::string sessionId{};
    int attempt = 0;
    int maxRetries = 0;
    qint64 delayMs = 0;
    std::string error{};
};

using Event = std::variant<MessageEvent, TextDeltaEvent, StatusEvent, PermissionRequestEvent,
                           ThinkingEvent, TitleEvent, SuggestionEvent, PlanSummaryEvent, ErrorEvent,
                           DebugEvent, ClaudeSessionEvent, RetryEvent>;

// Reads one message from the sidecar as a session event. Nothing for other types, and for an
// event whose essential fields are missing or of the wrong type (no session id, an unknown
// status or role, a text delta without text...), which the app must ignore rather than guess.
std::optional<Event> readEvent(const Json& message);

} // namespace SessionProtocol
