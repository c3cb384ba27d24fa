#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// Readers of git's machine output (always the -z forms, so any byte may appear in a path).
namespace GitParse {

struct FileChange {
    QString path;
    QString status;  // one letter (wire::git::fileModified...): M A D R U ?
    QString oldPath; // renames only
};

struct Status {
    std::vector<FileChange> files;
    int ahead = 0;
    int behind = 0;
    bool hasUpstream = false;
    QString branch;      // empty when detached
    bool unborn = false; // no commit yet
};

// `git status --porcelain=v2 -z --branch`.
Status parseStatus(const QByteArray& output);

struct Worktree {
    QString path;
    QString branch; // empty when detached
    bool isMain = false;
    bool bare = false;
};

// `git worktree list --porcelain -z`; the first entry is the main worktree.
std::vector<Worktree> parseWorktrees(const QByteArray& output);

struct Commit {
    QString hash;
    QString shortHash;
    QString message;
    QString author;
    QString date;
};

// The log format used by git:log: fields separated by 0x1f, records by NUL.
QByteArray logFormat();
std::vector<Commit> parseLog(const QByteArray& output);

// `git diff-tree --name-status -z`.
std::vector<FileChange> parseNameStatus(const QByteArray& output);

// A branch name that may be passed to git: not empty and not read as an option.
bool isSafeRefName(const QString& name);

} // namespace GitParse
