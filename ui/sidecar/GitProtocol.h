#pragma once

#include "common/JsonLines.h"
#include "common/Result.h"
#include "ui/sidecar/SidecarClient.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The "git:" requests as the app builds them and reads their replies. Every request carries
// `cwd` (the folder to act on) and waits for its reply within the limit of its type (see
// requestTimeoutMs). build* functions take the id to carry; the functions that take a client
// build with a fresh id, send, and hand the read reply to the callback (see SidecarClient for
// how callbacks run). A git failure the sidecar reports (`success` false) is a value, not a
// failed Result: only the channel fails a Result.
namespace GitProtocol {

struct FileEntry {
    std::string path{};   // passed back unchanged in diff, commit, discard, commit_file_diff
    std::string status{}; // one letter: "M", "A", "D", "R", "?", "U"
};

struct WorktreeEntry {
    std::string path{};
    std::string branch{};
    bool isMain = false;
};

struct CommitEntry {
    std::string hash{};
    std::string shortHash{};
    std::string message{};
    std::string author{};
    std::string date{}; // ISO 8601
};

struct Info {
    bool isRepo = false;
    // Only read when isRepo is true.
    std::string currentBranch{};
    std::string defaultBranch{};
    std::vector<std::string> branches{};
    std::vector<WorktreeEntry> worktrees{};
    std::string toplevel{};
};

struct Status {
    std::vector<FileEntry> files{};
    std::int64_t ahead = 0;
    std::int64_t behind = 0;
};

struct Outcome {
    bool success = false;
    std::string error{}; // empty when the sidecar gave none
};

struct WorktreeOutcome {
    bool success = false;
    std::string error{};
    std::string worktreePath{};
};

enum class StashAction { Push, Pop };

// How long the app waits for the reply to a message of `type` ("git:info" with fetch: 15000).
int requestTimeoutMs(const Json& message);

Json buildInfo(const std::string& id, const std::string& cwd, bool fetch);
// An empty baseBranch counts as none.
Json buildCheckout(const std::string& id, const std::string& cwd, const std::string& branch,
                   const std::optional<std::string>& baseBranch);
Json buildCreateWorktree(const std::string& id, const std::string& cwd, const std::string& branch,
                         bool createBranch, const std::optional<std::string>& baseBranch);
Json buildStatus(const std::string& id, const std::string& cwd);
Json buildDiff(const std::string& id, const std::string& cwd, const std::string& filePath);
// The message goes trimmed of surrounding white space.
Json buildCommit(const std::string& id, const std::string& cwd,
                 const std::vector<std::string>& files, const std::string& message);
Json buildPush(const std::string& id, const std::string& cwd);
Json buildPull(const std::string& id, const std::string& cwd);
Json buildFetch(const std::string& id, const std::string& cwd);
Json buildStash(const std::string& id, const std::string& cwd, StashAction action);
Json buildDiscard(const std::string& id, const std::string& cwd,
                  const std::vector<std::string>& files);
Json buildLog(const std::string& id, const std::string& cwd);
Json buildShow(const std::string& id, const std::string& cwd, const std::string& hash);
Json buildCommitFileDiff(const std::string& id, const std::string& cwd, const std::string& hash,
                         const std::string& filePath);
Json buildGenerateCommitMessage(const std::string& id, const std::string& cwd,
                                const std::vector<std::string>& files);

// Readers: missing or mistyped fields give empty values; list entries without their key field
// (a file's path, a worktree's path, a commit's hash) are skipped.
Info readInfo(const Json& reply);
Status readStatus(const Json& reply);
std::string readDiff(const Json& reply);
Outcome readOutcome(const Json& reply);
WorktreeOutcome readWorktreeOutcome(const Json& reply);
std::vector<CommitEntry> readLog(const Json& reply);
std::vector<FileEntry> readShow(const Json& reply);
std::string readGeneratedMessage(const Json& reply); // empty when none was proposed

void info(SidecarClient& client, const std::string& cwd, bool fetch,
          SidecarClient::Callback<Info> done, QObject* context = nullptr);
void checkout(SidecarClient& client, const std::string& cwd, const std::string& branch,
              const std::optional<std::string>& baseBranch, SidecarClient::Callback<Outcome> done,
              QObject* context = nullptr);
void createWorktree(SidecarClient& client, const std::string& cwd, const std::string& branch,
                    bool createBranch, const std::optional<std::string>& baseBranch,
                    SidecarClient::Callback<WorktreeOutcome> done, QObject* context = nullptr);
// status, diff, log, show and commitFileDiff fail when the sidecar marks the reply failed or it
// lacks the field they read, so that a failed command never reads as an empty result.
void status(SidecarClient& client, const std::string& cwd, SidecarClient::Callback<Status> done,
            QObject* context = nullptr);
void diff(SidecarClient& client, const std::string& cwd, const std::string& filePath,
          SidecarClient::Callback<std::string> done, QObject* context = nullptr);
void commit(SidecarClient& client, const std::string& cwd, const std::vector<std::string>& files,
            const std::string& message, SidecarClient::Callback<Outcome> done,
            QObject* context = nullptr);
// What changed shows in the next status; the outcome says whether git did it.
void push(SidecarClient& client, const std::string& cwd, SidecarClient::Callback<Outcome> done,
          QObject* context = nullptr);
void pull(SidecarClient& client, const std::string& cwd, SidecarClient::Callback<Outcome> done,
          QObject* context = nullptr);
void fetch(SidecarClient& client, const std::string& cwd, SidecarClient::Callback<Outcome> done,
           QObject* context = nullptr);
void stash(SidecarClient& client, const std::string& cwd, StashAction action,
           SidecarClient::Callback<Outcome> done, QObject* context = nullptr);
void discard(SidecarClient& client, const std::string& cwd, const std::vector<std::string>& files,
             SidecarClient::Callback<Outcome> done, QObject* context = nullptr);
void log(SidecarClient& client, const std::string& cwd,
         SidecarClient::Callback<std::vector<CommitEntry>> done, QObject* context = nullptr);
void show(SidecarClient& client, const std::string& cwd, const std::string& hash,
          SidecarClient::Callback<std::vector<FileEntry>> done, QObject* context = nullptr);
void commitFileDiff(SidecarClient& client, const std::string& cwd, const std::string& hash,
                    const std::string& filePath, SidecarClient::Callback<std::string> done,
                    QObject* context = nullptr);
void generateCommitMessage(SidecarClient& client, const std::string& cwd,
                           const std::vector<std::string>& files,
                           SidecarClient::Callback<std::string> done, QObject* context = nullptr);

} // namespace GitProtocol
