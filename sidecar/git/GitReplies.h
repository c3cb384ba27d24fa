#pragma once

#include "common/JsonLines.h"
#include "sidecar/git/GitParse.h"

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// The bodies of the replies to "git:" requests, built in one place with the names of
// common/wire/Git.h. GitService sends what these build; the server adds the type and the
// request's id in front.
namespace GitReplies {

// "git:info" for a folder that is in no repository (or is no folder).
Json notARepo();

// "git:info" for a working tree.
struct Info {
    QString currentBranch; // empty when detached
    QString defaultBranch;
    QStringList branches; // local ones first, then remote ones without a local namesake
    std::vector<GitParse::Worktree> worktrees; // paths as the app compares them (resolved)
    QString toplevel;
};
Json info(const Info& info);

// "git:status": the changed files and how far the branch is from its upstream.
Json status(const GitParse::Status& status);
// "git:show": the files a commit changed.
Json files(const std::vector<GitParse::FileChange>& files);
// "git:diff" and "git:commit_file_diff". A diff longer than `DiffCapBytes` is cut at the end of a
// line, and a last line says how much was left out: the reply crosses the channel as one line,
// and nobody reads megabytes of one file's diff.
inline constexpr qsizetype DiffCapBytes = 4 * 1024 * 1024;
Json diff(const QByteArray& text);
// "git:log".
Json log(const std::vector<GitParse::Commit>& commits);
// "git:generate_commit_message".
Json commitMessage(const QString& message);
// "git:create_worktree".
Json worktreeCreated(const QString& path);
// The requests that only succeed or fail (checkout, commit, push, pull, fetch, stash, discard).
Json done();

// `body` as the reply to `request`: every reply has its request's type (the server puts the
// request's id right after it).
Json forRequest(const Json& request, Json body);

// A failed request of `type`: what its reply holds on success, empty (so the app reads no stale
// value), then success false and the error.
Json failure(const std::string& type, const QString& error);

} // namespace GitReplies
