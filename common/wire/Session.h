#pragma once

#include "common/wire/Channel.h"

// "session:" messages: requests and notices from the app, events from the sidecar.
namespace wire::session {

// From the app
inline constexpr char create[] = "session:create"; // request; replies with sessionId
inline constexpr char sendMessage[] = "session:send_message";
inline constexpr char permissionResponse[] = "session:permission_response";
inline constexpr char stop[] = "session:stop";
inline constexpr char interrupt[] = "session:interrupt";
inline constexpr char setPermissionMode[] = "session:set_permission_mode";

inline constexpr int createTimeoutMs = 5000;
// The type of the sidecar's reply to "session:create" (the app reads only its id and fields).
inline constexpr char created[] = "session:created";

// From the sidecar; each carries sessionId and no id
inline constexpr char message[] = "session:message";
inline constexpr char textDelta[] = "session:text_delta";
inline constexpr char status[] = "session:status";
inline constexpr char permissionRequest[] = "session:permission_request";
inline constexpr char thinking[] = "session:thinking";
inline constexpr char title[] = "session:title";
inline constexpr char suggestion[] = "session:suggestion";
inline constexpr char planSummary[] = "session:plan_summary";
inline constexpr char error[] = "session:error";
inline constexpr char debug[] = "session:debug";
// The Claude conversation the session continues became known or changed: the app keeps it with
// the session so that a later "session:create" can resume it.
inline constexpr char claudeSession[] = "session:claude_session";
// The CLI is retrying a failed API call; the next event of the session ends the retry.
inline constexpr char retry[] = "session:retry";

// The modes the sidecar knows; "auto-accept" never crosses the wire.
inline constexpr char modeDefault[] = "default";
inline constexpr char modePlan[] = "plan";
// The app's own mode, sent as "default"; the sidecar takes it so if it ever arrives.
inline constexpr char modeAutoAccept[] = "auto-accept";

inline constexpr char statusIdle[] = "idle";
inline constexpr char statusRunning[] = "running";
inline constexpr char statusWaitingPermission[] = "waiting_permission";
inline constexpr char statusCompleted[] = "completed";
inline constexpr char statusErrored[] = "errored";
inline constexpr char statusStopped[] = "stopped";

inline constexpr char roleAssistant[] = "assistant";
inline constexpr char roleUser[] = "user";
inline constexpr char roleSystem[] = "system";

// Content block kinds inside "session:message"
inline constexpr char blockText[] = "text";
inline constexpr char blockToolUse[] = "tool_use";
inline constexpr char blockToolResult[] = "tool_result";

// "session:debug": a line the sidecar wrote to the CLI, or one it read from it
inline constexpr char directionSend[] = "send";
inline constexpr char directionReceive[] = "receive";

} // namespace wire::session
