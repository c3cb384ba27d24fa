/*
 * Builds the JSON bodies of the git replies from parsed results. The builders keep no state; they
 * convert text to UTF-8 and start their lists as empty arrays, so a list without entries is sent
 * as [] and not as null. On an error, failure() begins with the empty success body of that request
 * type and adds the error to it. forRequest() puts the request's type on a body that is otherwise
 * finished.
 */
#include "sidecar/git/GitReplies.h"

#include "common/wire/Git.h"

namespace GitReplies {

namespace f = wire::field;
namespace g = wire::git;

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

// What each kind of reply holds on success, empty: the fields the app reads from it.
Json emptyBody(const std::string& type)
{
    // A failed info request therefore also tells the app that `isRepo` is false.
    if (type == g::info)
        return notARepo();
    if (type == g::status)
        return Json{{f::files, Json::array()}, {f::ahead, 0}, {f::behind, 0}};
    if (type == g::diff || type == g::commitFileDiff)
        return Json{{f::diff, ""}};
    if (type == g::log)
        return Json{{f::entries, Json::array()}};
    if (type == g::show)
        return Json{{f::files, Json::array()}};
    if (type == g::generateCommitMessage)
        return Json{{f::message, ""}};
    // Types that only succeed or fail have no fields to empty; failure() adds all they need.
    return Json::object();
}

} // namespace

Json notARepo()
{
    return Json{{f::isRepo, false}};
}

Json info(const Info& info)
{
    Json branches = Json::array();
    for (const QString& b : info.branches)
        branches.push_back(s(b));
    Json worktrees = Json::array();
    for (const GitParse::Worktree& w : info.worktrees)
        worktrees.push_back(
            {{f::path, s(w.path)}, {f::branch, s(w.branch)}, {f::isMain, w.isMain}});
    return Json{{f::isRepo, true},
                {f::currentBranch, s(info.currentBranch)},
                {f::defaultBranch, s(info.defaultBranch)},
                {f::branches, std::move(branches)},
                {f::worktrees, std::move(worktrees)},
                {f::toplevel, s(info.toplevel)}};
}

// The old path of a rename is not sent. status() extends this same body with its two counts.
Json files(const std::vector<GitParse::FileChange>& files)
{
    Json list = Json::array();
    for (const auto& change : files)
        list.push_back({{f::path, s(change.path)}, {f::status, s(change.status)}});
    return Json{{f::files, std::move(list)}};
}

Json status(const GitParse::Status& status)
{
    Json out = files(status.files);
    out[f::ahead] = status.ahead;
    out[f::behind] = status.behind;
    return out;
}

Json diff(const QByteArray& text)
{
    if (text.size() <= DiffCapBytes)
        return Json{{f::diff, text.toStdString()}};
    // At a line's end, so neither a line nor a character is cut in two.
    qsizetype keep = text.lastIndexOf('\n', DiffCapBytes - 1) + 1;
    // Without a newline in the first 4 MiB, lastIndexOf gives -1 and `keep` is 0. The cut then
    // falls at the cap and steps back while the first byte left out is a UTF-8 continuation byte
    // (10xxxxxx). A three-byte character starting at cap - 1 is thus left out whole, with `keep`
    // at cap - 1.
    if (keep <= 0) {
        keep = DiffCapBytes;
        while (keep > 0 && (quint8(text[keep]) & 0xC0) == 0x80)
            --keep;
    }
    QByteArray kept = text.left(keep);
    if (!kept.endsWith('\n'))
        kept += '\n';
    // Counted in units of 1024 * 1024 bytes: 6 MiB of text cut at 4 MiB reports "2.0 MB".
    const double leftOut = double(text.size() - keep) / (1024.0 * 1024.0);
    kept += QByteArray("[The diff is cut here: ") + QByteArray::number(leftOut, 'f', 1) +
            QByteArray(" MB more is not shown]\n");
    return Json{{f::diff, kept.toStdString()}};
}

Json log(const std::vector<GitParse::Commit>& commits)
{
    Json entries = Json::array();
    for (const auto& c : commits)
        entries.push_back({{f::hash, s(c.hash)},
                           {f::shortHash, s(c.shortHash)},
                           {f::message, s(c.message)},
                           {f::author, s(c.author)},
                           {f::date, s(c.date)}});
    return Json{{f::entries, std::move(entries)}};
}

Json commitMessage(const QString& message)
{
    return Json{{f::success, true}, {f::message, s(message)}};
}

Json worktreeCreated(const QString& path)
{
    return Json{{f::success, true}, {f::worktreePath, s(path)}};
}

Json done()
{
    return Json{{f::success, true}};
}

Json forRequest(const Json& request, Json body)
{
    // Overwrites any type already in the body; a request without one gets an empty string.
    body[f::type] = request.value(f::type, "");
    return body;
}

Json failure(const std::string& type, const QString& error)
{
    Json body = emptyBody(type);
    body[f::success] = false;
    body[f::error] = s(error);
    return body;
}

} // namespace GitReplies
