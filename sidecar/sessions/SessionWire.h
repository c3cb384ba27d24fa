/*
 * Fixed strings that name each session message and each session status, grouped by who sends them.
 * The values are the text that travels between the two processes, so changing one means both sides
 * must be built with the same spelling. They are plain `const char*`: comparing two of them with
 * `==` compares addresses, so one side has to be a std::string or string_view.
 */
#pragma once

// Message types and field names of the session messages between the app and the sidecar.
namespace SessionWire {

// From the app.
inline constexpr const char* Create = "session:create";
inline constexpr const char* SendMessage = "session:send_message";
inline constexpr const char* PermissionResponse = "session:permission_response";
inline constexpr const char* Stop = "session:stop";
inline constexpr const char* Interrupt = "session:interrupt";
inline constexpr const char* SetPermissionMode = "session:set_permission_mode";

// To the app.
inline constexpr const char* Created = "session:created";
inline constexpr const char* Message = "session:message";
inline constexpr const char* TextDelta = "session:text_delta";
inline constexpr const char* Status = "session:status";
inline constexpr const char* PermissionRequest = "session:permission_request";
inline constexpr const char* Thinking = "session:thinking";
inline constexpr const char* Title = "session:title";
inline constexpr const char* Suggestion = "session:suggestion";
inline constexpr const char* PlanSummary = "session:plan_summary";
inline constexpr const char* Error = "session:error";
inline constexpr const char* Debug = "session:debug";

// Statuses.
inline constexpr const char* Idle = "idle";
// Status values, unlike the constants above, which name whole messages.
inline constexpr const char* Running = "running";
inline constexpr const char* WaitingPermission = "waiting_permission";
inline constexpr const char* Errored = "errored";
inline constexpr const char* Stopped = "stopped";

} // namespace SessionWire
