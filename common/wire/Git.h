#pragma once

#include "common/JsonLines.h"
#include "common/wire/Channel.h"

// "git:" requests; every one carries cwd and waits for a reply with its id.
namespace wire::git {

inline constexpr char info[] = "git:info";
inline constexpr char checkout[] = "git:checkout";
inline constexpr char createWorktree[] = "git:create_worktree";
inline constexpr char status[] = "git:status";
inline constexpr char diff[] = "git:diff";
inline constexpr char commit[] = "git:commit";
inline constexpr char push[] = "git:push";
inline constexpr char pull[] = "git:pull";
inline constexpr char fetch[] = "git:fetch";
inline constexpr char stash[] = "git:stash";
inline constexpr char discard[] = "git:discard";
inline constexpr char log[] = "git:log";
inline constexpr char show[] = "git:show";
inline constexpr char commitFileDiff[] = "git:commit_file_diff";
inline constexpr char generateCommitMessage[] = "git:generate_commit_message";

// How long the app waits for each reply; the sidecar must answer within it.
inline constexpr int infoTimeoutMs = 5000;
inline constexpr int infoWithFetchTimeoutMs = 15000;
inline constexpr int checkoutTimeoutMs = 10000;
inline constexpr int createWorktreeTimeoutMs = 15000;
inline constexpr int statusTimeoutMs = 5000;
inline constexpr int diffTimeoutMs = 5000;
inline constexpr int commitTimeoutMs = 10000;
inline constexpr int pushTimeoutMs = 30000;
inline constexpr int pullTimeoutMs = 30000;
inline constexpr int fetchTimeoutMs = 15000;
inline constexpr int stashTimeoutMs = 10000;
inline constexpr int discardTimeoutMs = 10000;
inline constexpr int logTimeoutMs = 10000;
inline constexpr int showTimeoutMs = 10000;
inline constexpr int commitFileDiffTimeoutMs = 10000;
inline constexpr int generateCommitMessageTimeoutMs = 30000;

inline constexpr char stashPush[] = "push";
inline constexpr char stashPop[] = "pop";

// The status of a changed file in "git:status" and "git:show" replies: one letter.
inline constexpr char fileModified[] = "M";
inline constexpr char fileAdded[] = "A";
inline constexpr char fileDeleted[] = "D";
inline constexpr char fileRenamed[] = "R";
inline constexpr char fileUnmerged[] = "U";
inline constexpr char fileUntracked[] = "?";

// How long the app waits for the reply to a "git:" request; the sidecar ends its own work a
// little sooner so that a slow git answers with an error rather than a silence.
int replyTimeoutMs(const Json& request);

} // namespace wire::git
