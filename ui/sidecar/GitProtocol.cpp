/*
 * Builds the git requests for the sidecar, reads its replies into structs and joins the two in
 * functions that take a client. Each of those gets a fresh id, builds the message and passes it to
 * the local send, which works out the time limit from the message. Failures travel in two ways.
 * Commands that change something, such as commit or push, deliver an outcome with a success flag
 * and git's error text. The queries for status, diffs, log and a commit's files go through
 * checked, which turns a failed or incomplete reply into a Failure.
 */
#include "ui/sidecar/GitProtocol.h"

#include "common/JsonRead.h"
#include "common/wire/Git.h"
#include "ui/sidecar/TypedRequest.h"

#include <cstring>

namespace GitProtocol {

namespace f = wire::field;
namespace g = wire::git;

namespace {

// Every message here starts from these three fields; the build functions add their own on top.
Json request(const char* type, const std::string& id, const std::string& cwd)
{
    return Json{{f::type, type}, {f::id, id}, {f::cwd, cwd}};
}

// Cuts ASCII white space at both ends and keeps what is inside: "  fix bug \n" has first 2 and
// last 8, so 7 characters remain, "fix bug".
std::string trimmed(const std::string& text)
{
    const char* space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    // A blank or empty text ends here; substr with npos as its start would throw.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// Serves both readStatus and readShow, whose replies list files under the same key. An entry
// without a path is dropped, as there would be no file to act on.
std::vector<FileEntry> readFiles(const Json& reply)
{
    std::vector<FileEntry> files;
    for (const Json& entry : JsonRead::array(reply, f::files)) {
        auto path = JsonRead::optionalString(entry, f::path);
        if (!path || path->empty())
            continue;
        files.push_back({std::move(*path), JsonRead::string(entry, f::status)});
    }
    return files;
}

// A reply the panel can show: one the sidecar did not mark failed and that carries `field`. A
// failed git command comes back with empty lists, which must not pass for "nothing changed".
template <typename Reader> auto checked(const char* field, Reader read)
{
    // The lambda runs after checked has returned, so it copies the reader and the pointer `field`.
    // The pointed-to text is not copied and must live on, as the wire constants do. The result
    // type follows from what the reader returns.
    return [field, read](const Json& reply) -> Result<decltype(read(reply))> {
        // A reply without a success field is not taken as failed; it goes on to the next test.
        // This test has to come first: a failed reply may lack the field as well, and git's own
        // error says more than the missing key.
        if (reply.is_object() && reply.contains(f::success) &&
            !JsonRead::boolean(reply, f::success))
            return Failure{QString::fromStdString(JsonRead::string(reply, f::error))};
        // The field has to be there but may be empty: an empty list or diff text is a valid
        // answer, a missing one is not.
        if (!reply.is_object() || !reply.contains(field))
            return Failure{QStringLiteral("The reply has no %1").arg(QLatin1String(field))};
        return read(reply);
    };
}

// `read` is either a plain reader or the lambda from checked.
template <typename T, typename Reader>
void send(SidecarClient& client, const Json& message, Reader read, SidecarClient::Callback<T> done,
          QObject* context)
{
    // The limit is computed from the finished message, so anything it may depend on must be set by
    // the build function beforehand.
    SidecarRequests::send<T>(client, message, requestTimeoutMs(message), std::move(read),
                             std::move(done), context);
}

} // namespace

// Takes the whole message and not just its type, so callers never pick a limit themselves.
int requestTimeoutMs(const Json& message)
{
    return g::replyTimeoutMs(message);
}

Json buildInfo(const std::string& id, const std::string& cwd, bool fetch)
{
    Json message = request(g::info, id, cwd);
    // Written only when true; a plain info request has no such key.
    if (fetch)
        message[f::fetch] = true;
    return message;
}

Json buildCheckout(const std::string& id, const std::string& cwd, const std::string& branch,
                   const std::optional<std::string>& baseBranch)
{
    Json message = request(g::checkout, id, cwd);
    message[f::branch] = branch;
    // Unset and empty both mean "no base given", so an empty branch name never goes out as the
    // base.
    if (baseBranch && !baseBranch->empty())
        message[f::baseBranch] = *baseBranch;
    return message;
}

Json buildCreateWorktree(const std::string& id, const std::string& cwd, const std::string& branch,
                         bool createBranch, const std::optional<std::string>& baseBranch)
{
    Json message = request(g::createWorktree, id, cwd);
    message[f::branch] = branch;
    // Written even when false, unlike the fetch flag of buildInfo. The base branch below does not
    // depend on it.
    message[f::createBranch] = createBranch;
    if (baseBranch && !baseBranch->empty())
        message[f::baseBranch] = *baseBranch;
    return message;
}

Json buildStatus(const std::string& id, const std::string& cwd)
{
    return request(g::status, id, cwd);
}

// Names a file without a commit; for the change a commit made to a file there is
// buildCommitFileDiff.
Json buildDiff(const std::string& id, const std::string& cwd, const std::string& filePath)
{
    Json message = request(g::diff, id, cwd);
    message[f::filePath] = filePath;
    return message;
}

// The object is called `out` because `message` is the commit text here.
Json buildCommit(const std::string& id, const std::string& cwd,
                 const std::vector<std::string>& files, const std::string& message)
{
    Json out = request(g::commit, id, cwd);
    out[f::files] = files;
    // Line breaks inside the text stay, so a subject and body keep their blank line. A message of
    // white space alone becomes an empty text.
    out[f::message] = trimmed(message);
    return out;
}

Json buildPush(const std::string& id, const std::string& cwd)
{
    return request(g::push, id, cwd);
}

Json buildPull(const std::string& id, const std::string& cwd)
{
    return request(g::pull, id, cwd);
}

Json buildFetch(const std::string& id, const std::string& cwd)
{
    return request(g::fetch, id, cwd);
}

// Anything but Push is sent as a pop, so a new StashAction value would need its own case here.
Json buildStash(const std::string& id, const std::string& cwd, StashAction action)
{
    Json message = request(g::stash, id, cwd);
    message[f::action] = action == StashAction::Push ? g::stashPush : g::stashPop;
    return message;
}

// The files are always named: discarding everything means listing each path, as there is no
// separate message for it.
Json buildDiscard(const std::string& id, const std::string& cwd,
                  const std::vector<std::string>& files)
{
    Json message = request(g::discard, id, cwd);
    message[f::files] = files;
    return message;
}

Json buildLog(const std::string& id, const std::string& cwd)
{
    return request(g::log, id, cwd);
}

Json buildShow(const std::string& id, const std::string& cwd, const std::string& hash)
{
    Json message = request(g::show, id, cwd);
    message[f::hash] = hash;
    return message;
}

// Hash and path together pick the diff. The reply is read by readDiff, the same as for buildDiff.
Json buildCommitFileDiff(const std::string& id, const std::string& cwd, const std::string& hash,
                         const std::string& filePath)
{
    Json message = request(g::commitFileDiff, id, cwd);
    message[f::hash] = hash;
    message[f::filePath] = filePath;
    return message;
}

// Sends the chosen paths alone; the text comes back in the reply.
Json buildGenerateCommitMessage(const std::string& id, const std::string& cwd,
                                const std::vector<std::string>& files)
{
    Json message = request(g::generateCommitMessage, id, cwd);
    message[f::files] = files;
    return message;
}

// Outside a repository the other fields keep their defaults, so callers should test isRepo before
// they use a branch or path.
Info readInfo(const Json& reply)
{
    Info info;
    info.isRepo = JsonRead::boolean(reply, f::isRepo);
    if (!info.isRepo)
        return info;
    info.currentBranch = JsonRead::string(reply, f::currentBranch);
    info.defaultBranch = JsonRead::string(reply, f::defaultBranch);
    info.branches = JsonRead::stringList(reply, f::branches);
    for (const Json& entry : JsonRead::array(reply, f::worktrees)) {
        auto path = JsonRead::optionalString(entry, f::path);
        if (!path || path->empty())
            continue;
        // Matched by position to path, branch and isMain. The path was checked above, while the
        // branch is taken as it is read.
        info.worktrees.push_back({std::move(*path), JsonRead::string(entry, f::branch),
                                  JsonRead::boolean(entry, f::isMain)});
    }
    info.toplevel = JsonRead::string(reply, f::toplevel);
    return info;
}

// Cannot tell a failed command from a tree without changes by itself, since both may give an empty
// list. status therefore wraps it in checked.
Status readStatus(const Json& reply)
{
    return Status{readFiles(reply), JsonRead::integer(reply, f::ahead),
                  JsonRead::integer(reply, f::behind)};
}

std::string readDiff(const Json& reply)
{
    return JsonRead::string(reply, f::diff);
}

// A failure is returned as a value, with the error text beside it. The callback must look at
// success and not take an arrived outcome for a done command.
Outcome readOutcome(const Json& reply)
{
    return Outcome{JsonRead::boolean(reply, f::success), JsonRead::string(reply, f::error)};
}

// The path is read whether or not the command succeeded, so it is worth using only after success
// has been checked.
WorktreeOutcome readWorktreeOutcome(const Json& reply)
{
    return WorktreeOutcome{JsonRead::boolean(reply, f::success), JsonRead::string(reply, f::error),
                           JsonRead::string(reply, f::worktreePath)};
}

// The hash is the one field an entry must have, because show and commitFileDiff find the commit by
// it. The date stays text, and the order is the reply's.
std::vector<CommitEntry> readLog(const Json& reply)
{
    std::vector<CommitEntry> entries;
    for (const Json& entry : JsonRead::array(reply, f::entries)) {
        auto hash = JsonRead::optionalString(entry, f::hash);
        if (!hash || hash->empty())
            continue;
        entries.push_back({std::move(*hash), JsonRead::string(entry, f::shortHash),
                           JsonRead::string(entry, f::message), JsonRead::string(entry, f::author),
                           JsonRead::string(entry, f::date)});
    }
    return entries;
}

// The same list as in a status reply, without the ahead and behind counts.
std::vector<FileEntry> readShow(const Json& reply)
{
    return readFiles(reply);
}

// Reads the key under which buildCommit sends its text.
std::string readGeneratedMessage(const Json& reply)
{
    return JsonRead::string(reply, f::message);
}

// Goes without checked: for a folder that is no repository, the callback gets an Info with isRepo
// false.
void info(SidecarClient& client, const std::string& cwd, bool fetch,
          SidecarClient::Callback<Info> done, QObject* context)
{
    send<Info>(client, buildInfo(client.nextId(), cwd, fetch), readInfo, std::move(done), context);
}

void checkout(SidecarClient& client, const std::string& cwd, const std::string& branch,
              const std::optional<std::string>& baseBranch, SidecarClient::Callback<Outcome> done,
              QObject* context)
{
    send<Outcome>(client, buildCheckout(client.nextId(), cwd, branch, baseBranch), readOutcome,
                  std::move(done), context);
}

void createWorktree(SidecarClient& client, const std::string& cwd, const std::string& branch,
                    bool createBranch, const std::optional<std::string>& baseBranch,
                    SidecarClient::Callback<WorktreeOutcome> done, QObject* context)
{
    send<WorktreeOutcome>(
        client, buildCreateWorktree(client.nextId(), cwd, branch, createBranch, baseBranch),
        readWorktreeOutcome, std::move(done), context);
}

// Requires the file list, so a failed git status arrives as a Failure and the panel does not show
// an empty list for it.
void status(SidecarClient& client, const std::string& cwd, SidecarClient::Callback<Status> done,
            QObject* context)
{
    send<Status>(client, buildStatus(client.nextId(), cwd), checked(f::files, readStatus),
                 std::move(done), context);
}

// An empty text means there is no difference to show; a reply without a diff arrives as a Failure.
void diff(SidecarClient& client, const std::string& cwd, const std::string& filePath,
          SidecarClient::Callback<std::string> done, QObject* context)
{
    send<std::string>(client, buildDiff(client.nextId(), cwd, filePath), checked(f::diff, readDiff),
                      std::move(done), context);
}

// The message is trimmed in buildCommit, so callers can pass the text as typed.
void commit(SidecarClient& client, const std::string& cwd, const std::vector<std::string>& files,
            const std::string& message, SidecarClient::Callback<Outcome> done, QObject* context)
{
    send<Outcome>(client, buildCommit(client.nextId(), cwd, files, message), readOutcome,
                  std::move(done), context);
}

// Like pull, fetch, stash and discard below, this reports git's refusal through the outcome's
// success and error.
void push(SidecarClient& client, const std::string& cwd, SidecarClient::Callback<Outcome> done,
          QObject* context)
{
    send<Outcome>(client, buildPush(client.nextId(), cwd), readOutcome, std::move(done), context);
}

void pull(SidecarClient& client, const std::string& cwd, SidecarClient::Callback<Outcome> done,
          QObject* context)
{
    send<Outcome>(client, buildPull(client.nextId(), cwd), readOutcome, std::move(done), context);
}

void fetch(SidecarClient& client, const std::string& cwd, SidecarClient::Callback<Outcome> done,
           QObject* context)
{
    send<Outcome>(client, buildFetch(client.nextId(), cwd), readOutcome, std::move(done), context);
}

void stash(SidecarClient& client, const std::string& cwd, StashAction action,
           SidecarClient::Callback<Outcome> done, QObject* context)
{
    send<Outcome>(client, buildStash(client.nextId(), cwd, action), readOutcome, std::move(done),
                  context);
}

void discard(SidecarClient& client, const std::string& cwd, const std::vector<std::string>& files,
             SidecarClient::Callback<Outcome> done, QObject* context)
{
    send<Outcome>(client, buildDiscard(client.nextId(), cwd, files), readOutcome, std::move(done),
                  context);
}

// An empty list is a valid log, while a reply without entries is a Failure.
void log(SidecarClient& client, const std::string& cwd,
         SidecarClient::Callback<std::vector<CommitEntry>> done, QObject* context)
{
    send<std::vector<CommitEntry>>(client, buildLog(client.nextId(), cwd),
                                   checked(f::entries, readLog), std::move(done), context);
}

// `hash` is one that readLog delivered or any other the caller has; the files come back with their
// status letters, as for the working tree.
void show(SidecarClient& client, const std::string& cwd, const std::string& hash,
          SidecarClient::Callback<std::vector<FileEntry>> done, QObject* context)
{
    send<std::vector<FileEntry>>(client, buildShow(client.nextId(), cwd, hash),
                                 checked(f::files, readShow), std::move(done), context);
}

// Has the same reader and the same required field as diff, so a caller can show both results
// alike.
void commitFileDiff(SidecarClient& client, const std::string& cwd, const std::string& hash,
                    const std::string& filePath, SidecarClient::Callback<std::string> done,
                    QObject* context)
{
    send<std::string>(client, buildCommitFileDiff(client.nextId(), cwd, hash, filePath),
                      checked(f::diff, readDiff), std::move(done), context);
}

// Delivers just the suggested text; committing with it is a separate call to commit.
void generateCommitMessage(SidecarClient& client, const std::string& cwd,
                           const std::vector<std::string>& files,
                           SidecarClient::Callback<std::string> done, QObject* context)
{
    send<std::string>(client, buildGenerateCommitMessage(client.nextId(), cwd, files),
                      readGeneratedMessage, std::move(done), context);
}

} // namespace GitProtocol
