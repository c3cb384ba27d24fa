/*
 * Names the JSON keys that the app and the sidecar exchange, as constants in one flat namespace.
 * Both sides must use the same text: the JsonRead functions treat an unknown key like a missing
 * one, so a text changed on one side raises no error and just yields fallbacks. Renaming a
 * constant leaves the wire format alone; changing its text does not. The constants are char
 * arrays, so `==` between two of them compares addresses, not text.
 */
#pragma once

// Field names of the messages between the app and the sidecar, in both directions. One list for
// every message family, so that a name used by several families is defined once.
namespace wire::field {

// Envelope
inline constexpr char type[] = "type";
// The app's ids are wire::idPrefix and a counter that starts at 1 with each run, so `msg-1` comes
// back in the next run and an id is unique only within one.
inline constexpr char id[] = "id";

// Shared by several families
inline constexpr char cwd[] = "cwd";
// JsonRead::boolean() gives false by default, so a reply without this field reads as a failure.
inline constexpr char success[] = "success";
// The same text as wire::error, which is a message type and not a key. An error reply uses both:
// `{"type":"error","success":false,"error":"..."}`.
inline constexpr char error[] = "error";
// A key apart from `messages` below; lookups match the whole name.
inline constexpr char message[] = "message";
inline constexpr char model[] = "model";
inline constexpr char files[] = "files";
inline constexpr char filePath[] = "filePath";
inline constexpr char path[] = "path";
inline constexpr char status[] = "status";
inline constexpr char branch[] = "branch";
inline constexpr char hash[] = "hash";
inline constexpr char name[] = "name";
// wire::extensions has two sets of scope values, project and global, and local, project and user.
// They share only `project`, so a value from one set may mean nothing in the other.
inline constexpr char scope[] = "scope";
inline constexpr char description[] = "description";
inline constexpr char tools[] = "tools";
inline constexpr char content[] = "content";
inline constexpr char data[] = "data";
inline constexpr char text[] = "text";

// Sessions
inline constexpr char sessionId[] = "sessionId";
inline constexpr char permissionMode[] = "permissionMode";
// A key of its own beside the envelope's `id`, so one message can carry both.
inline constexpr char requestId[] = "requestId";
inline constexpr char allow[] = "allow";
inline constexpr char denyMessage[] = "denyMessage";
inline constexpr char feedback[] = "feedback";
inline constexpr char autoApproveEdits[] = "autoApproveEdits";
inline constexpr char clearContext[] = "clearContext";
inline constexpr char answers[] = "answers";
inline constexpr char planContent[] = "planContent";
inline constexpr char role[] = "role";
inline constexpr char uuid[] = "uuid";
inline constexpr char parentToolUseId[] = "parentToolUseId";
inline constexpr char streamingUuid[] = "streamingUuid";
inline constexpr char delta[] = "delta";
inline constexpr char result[] = "result";
inline constexpr char toolName[] = "toolName";
inline constexpr char toolInput[] = "toolInput";
inline constexpr char toolUseId[] = "toolUseId";
inline constexpr char isError[] = "isError";
inline constexpr char active[] = "active";
inline constexpr char title[] = "title";
inline constexpr char suggestion[] = "suggestion";
inline constexpr char summary[] = "summary";
inline constexpr char direction[] = "direction";
inline constexpr char timestamp[] = "timestamp";
// "session:create" (optional) and "session:claude_session": Claude's own conversation id.
inline constexpr char claudeSessionId[] = "claudeSessionId";
// "session:retry"
inline constexpr char attempt[] = "attempt";
inline constexpr char maxRetries[] = "maxRetries";
inline constexpr char delayMs[] = "delayMs";

// Usage result inside "session:status"
inline constexpr char costUsd[] = "costUsd";
// JsonRead::integer() gives 0 for a missing count, which looks like a real 0; a fallback such as
// -1 keeps them apart.
inline constexpr char inputTokens[] = "inputTokens";
inline constexpr char outputTokens[] = "outputTokens";
inline constexpr char durationMs[] = "durationMs";
inline constexpr char contextWindow[] = "contextWindow";

// Git
inline constexpr char fetch[] = "fetch";
inline constexpr char isRepo[] = "isRepo";
inline constexpr char currentBranch[] = "currentBranch";
inline constexpr char defaultBranch[] = "defaultBranch";
inline constexpr char branches[] = "branches";
inline constexpr char worktrees[] = "worktrees";
// Lower case throughout, unlike `defaultBranch` and its other neighbours. Keys are case-sensitive,
// so `topLevel` would find nothing.
inline constexpr char toplevel[] = "toplevel";
inline constexpr char isMain[] = "isMain";
inline constexpr char baseBranch[] = "baseBranch";
inline constexpr char createBranch[] = "createBranch";
inline constexpr char worktreePath[] = "worktreePath";
inline constexpr char ahead[] = "ahead";
inline constexpr char behind[] = "behind";
inline constexpr char diff[] = "diff";
inline constexpr char action[] = "action";
inline constexpr char entries[] = "entries";
inline constexpr char shortHash[] = "shortHash";
inline constexpr char author[] = "author";
inline constexpr char date[] = "date";

// Extensions
inline constexpr char agents[] = "agents";
inline constexpr char commands[] = "commands";
inline constexpr char skills[] = "skills";
inline constexpr char mcpServers[] = "mcpServers";
inline constexpr char color[] = "color";
// wire::extensions defines the values: stdio, http and sse.
inline constexpr char transport[] = "transport";
inline constexpr char command[] = "command";
inline constexpr char args[] = "args";
// JsonRead::optionalStringPairs() suits such pairs, as it keeps the sender's order. It skips
// values that are not strings, so `{"PORT":8080}` gives no pair, while `{"PORT":"8080"}` does.
inline constexpr char env[] = "env";
inline constexpr char url[] = "url";
inline constexpr char headers[] = "headers";
inline constexpr char serverName[] = "serverName";

// Transcripts of the `claude` CLI
inline constexpr char transcripts[] = "transcripts";
inline constexpr char projectsDir[] = "projectsDir";
// The same text as the scope value wire::extensions::scopeProject, but here it is a key.
inline constexpr char project[] = "project";
inline constexpr char offset[] = "offset";
// Numbers must be sent as JSON numbers: JsonRead::integer() gives its fallback for `"50"` in
// quotes.
inline constexpr char limit[] = "limit";
inline constexpr char since[] = "since";
inline constexpr char total[] = "total";
inline constexpr char size[] = "size";
inline constexpr char modifiedAt[] = "modifiedAt";
inline constexpr char firstPrompt[] = "firstPrompt";
inline constexpr char customTitle[] = "customTitle";
inline constexpr char aiTitle[] = "aiTitle";
inline constexpr char firstTimestamp[] = "firstTimestamp";
inline constexpr char lastTimestamp[] = "lastTimestamp";
inline constexpr char cursor[] = "cursor";
inline constexpr char nextCursor[] = "nextCursor";
inline constexpr char more[] = "more";
inline constexpr char pendingBytes[] = "pendingBytes";
inline constexpr char messages[] = "messages";
inline constexpr char skipped[] = "skipped";
inline constexpr char problems[] = "problems";
inline constexpr char agentId[] = "agentId";
inline constexpr char sidechain[] = "sidechain";
// JsonRead::boolean() accepts only true and false; 1 or `"true"` gives the fallback.
inline constexpr char textOnly[] = "textOnly";
inline constexpr char maxBytes[] = "maxBytes";

} // namespace wire::field
