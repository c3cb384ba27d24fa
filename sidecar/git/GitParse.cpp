/*
 * Turns the output of git's status, worktree, log and name-status commands into plain structs. The
 * parsers keep no state: each takes the whole output, walks its records in order and returns the
 * result. Status and worktree records of an unknown kind are passed over, so extra headers do no
 * harm. A rename takes up several NUL-separated pieces, which is why two of the loops move their
 * index by hand.
 */
#include "sidecar/git/GitParse.h"

#include "common/wire/Git.h"

#include <QList>

namespace GitParse {

// Output that ends in NUL splits into one empty piece too many: "a\0b\0" gives a, b and an empty
// one. Only that last piece is dropped; empty ones in the middle stay.
static QList<QByteArray> splitNul(const QByteArray& output)
{
    QList<QByteArray> records = output.split('\0');
    if (!records.isEmpty() && records.last().isEmpty())
        records.removeLast();
    return records;
}

// The text after the first `fields` space-separated fields: the path, which may hold spaces.
static QByteArray afterFields(const QByteArray& record, int fields)
{
    // Each round moves just past the next space. With 8 fields, "1 .M N... 100644 100644 100644
    // aaa bbb my file" gives "my file"; a record with too few spaces gives an empty path.
    qsizetype at = 0;
    for (int i = 0; i < fields; ++i) {
        at = record.indexOf(' ', at);
        if (at < 0)
            return {};
        ++at;
    }
    return record.mid(at);
}

static QString wireStatus(const char* status)
{
    return QString::fromLatin1(status);
}

// The app's letter for git's: mostly the same one.
static QString statusLetter(char index, char worktree)
{
    // Git writes '.' for a side without changes. The index side wins when both changed: "MD" gives
    // M, while ".D" gives D.
    const char c = index != '.' ? index : worktree;
    switch (c) {
    case 'M':
    case 'T': // a type change (file to link) is shown as a modification
        return wireStatus(wire::git::fileModified);
    case 'A':
    case 'C':
        return wireStatus(wire::git::fileAdded);
    case 'D':
        return wireStatus(wire::git::fileDeleted);
    case 'R':
        return wireStatus(wire::git::fileRenamed);
    case 'U':
        return wireStatus(wire::git::fileUnmerged);
    default:
        return QString(QChar::fromLatin1(c)); // a letter git adds later, passed on as it is
    }
}

Status parseStatus(const QByteArray& output)
{
    Status status;
    const QList<QByteArray> records = splitNul(output);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QByteArray& r = records.at(i);
        if (r.startsWith("# branch.head ")) {
            const QByteArray head = r.mid(14);
            if (head != "(detached)")
                status.branch = QString::fromUtf8(head);
        } else if (r.startsWith("# branch.oid ")) {
            // Git puts "(initial)" where the commit hash would be while the branch has no commit.
            status.unborn = r.mid(13) == "(initial)";
        } else if (r.startsWith("# branch.upstream ")) {
            status.hasUpstream = true;
        } else if (r.startsWith("# branch.ab ")) {
            const QList<QByteArray> ab = r.mid(12).split(' ');
            if (ab.size() == 2) {
                // The counts come as "+2 -1". The sign is cut off both, so `behind` becomes 1 and
                // not -1.
                status.ahead = ab.at(0).mid(1).toInt();
                status.behind = ab.at(1).mid(1).toInt();
            }
        } else if (r.startsWith("1 ") && r.size() > 3) {
            status.files.push_back(
                {QString::fromUtf8(afterFields(r, 8)), statusLetter(r.at(2), r.at(3)), {}});
        } else if (r.startsWith("2 ") && r.size() > 3) {
            FileChange change{
                QString::fromUtf8(afterFields(r, 9)), wireStatus(wire::git::fileRenamed), {}};
            // With -z the old path of a rename is a record of its own after the new one. It is
            // consumed here, or the next round would take it for an entry.
            if (i + 1 < records.size())
                change.oldPath = QString::fromUtf8(records.at(++i));
            status.files.push_back(change);
        } else if (r.startsWith("u ")) {
            status.files.push_back(
                {QString::fromUtf8(afterFields(r, 10)), wireStatus(wire::git::fileUnmerged), {}});
        } else if (r.startsWith("? ")) {
            status.files.push_back(
                {QString::fromUtf8(r.mid(2)), wireStatus(wire::git::fileUntracked), {}});
        }
    }
    return status;
}

std::vector<Worktree> parseWorktrees(const QByteArray& output)
{
    std::vector<Worktree> worktrees;
    for (const QByteArray& r : output.split('\0')) {
        if (r.startsWith("worktree ")) {
            // `worktrees.empty()` is read before the entry is added, so `isMain` is true for the
            // first one only.
            worktrees.push_back({QString::fromUtf8(r.mid(9)), {}, worktrees.empty(), false});
        } else if (worktrees.empty()) {
            continue;
        } else if (r.startsWith("branch ")) {
            QByteArray ref = r.mid(7);
            if (ref.startsWith("refs/heads/"))
                ref = ref.mid(11);
            worktrees.back().branch = QString::fromUtf8(ref);
        } else if (r == "bare") {
            worktrees.back().bare = true;
        }
    }
    return worktrees;
}

QByteArray logFormat()
{
    return "--format=%H%x1f%h%x1f%s%x1f%an%x1f%aI";
}

std::vector<Commit> parseLog(const QByteArray& output)
{
    std::vector<Commit> commits;
    for (const QByteArray& r : splitNul(output)) {
        const QList<QByteArray> f = r.split('\x1f');
        // A subject that itself holds 0x1f splits into more than five fields; such a record is
        // dropped rather than read with its fields shifted.
        if (f.size() != 5)
            continue;
        commits.push_back({QString::fromUtf8(f[0].trimmed()), QString::fromUtf8(f[1]),
                           QString::fromUtf8(f[2]), QString::fromUtf8(f[3]),
                           QString::fromUtf8(f[4])});
    }
    return commits;
}

std::vector<FileChange> parseNameStatus(const QByteArray& output)
{
    std::vector<FileChange> files;
    const QList<QByteArray> records = splitNul(output);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QByteArray code = records.at(i);
        if (code.isEmpty())
            continue;
        const char letter = code.at(0);
        // A rename is three records, such as "R100", old path, new path. Only the first character
        // of the code matters here; the digits are a similarity score.
        if ((letter == 'R' || letter == 'C') && i + 2 < records.size()) {
            FileChange change{QString::fromUtf8(records.at(i + 2)), statusLetter(letter, '.'),
                              QString::fromUtf8(records.at(i + 1))};
            files.push_back(change);
            i += 2;
        } else if (i + 1 < records.size()) {
            files.push_back({QString::fromUtf8(records.at(i + 1)), statusLetter(letter, '.'), {}});
            i += 1;
        }
    }
    return files;
}

bool isSafeRefName(const QString& name)
{
    // This only keeps a name from being taken for an option. Whether it is well formed or exists
    // is left to git.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('-'));
}

} // namespace GitParse
