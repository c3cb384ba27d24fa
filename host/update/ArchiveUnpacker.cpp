/*
 * Checks and unpacks a tar archive entry by entry with libarchive, reading through one handle and
 * writing to disk through another. Each entry's path loses its top folder, and links are judged by
 * where they lead and by the links that came before them. Only then are path and permissions
 * rewritten and the data copied. The first problem ends the work with a failure; what was written
 * by then stays in the folder, so the caller has to discard it.
 */
#include "host/update/ArchiveUnpacker.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace ArchiveUnpacker {

namespace {

// libarchive handles have their own free calls. With these deleters the many early returns in
// unpack() release both handles.
struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

QString errorOf(archive* a)
{
    // libarchive returns null when no error text has been set.
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
}

// The path's steps; none when it is absolute or climbs.
std::optional<QStringList> steps(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return std::nullopt;
    QStringList out;
    // Empty and "." steps vanish, so "app//./bin/" gives "app", "bin". The link checks compare
    // paths as text and need this single spelling.
    for (const QString& step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Refused even where it would stay inside, as in "app/x/../y".
        if (step == QLatin1String(".."))
            return std::nullopt;
        if (step != QLatin1String("."))
            out << step;
    }
    return out;
}

} // namespace

// The call that finds `top` empty sets it; later calls compare against it. With "app" as the top
// folder, "app/bin/x" gives "bin/x", while "other/x" and a path without steps, such as "./", give
// none.
std::optional<QString> insidePath(const QString& entryPath, QString& top)
{
    const auto parts = steps(entryPath);
    if (!parts || parts->isEmpty())
        return std::nullopt;
    if (top.isEmpty())
        top = parts->first();
    else if (parts->first() != top)
        return std::nullopt; // a second top folder
    return parts->mid(1).join(QLatin1Char('/'));
}

// Works on the text alone and looks at nothing on disk. For a link "bin/a", the target "../lib/x"
// goes from "bin" up to the folder and down to "lib/x", so it stays. Links met on the way are not
// followed, which is why unpack() also looks for chains.
bool linkStaysInside(const QString& linkPath, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    QStringList at = linkPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!at.isEmpty())
        at.removeLast(); // the link's own folder
    for (const QString& step : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            // Checked at each step and not just at the end: a target that climbs out and comes
            // back in is refused too.
            if (at.isEmpty())
                return false;
            at.removeLast();
        } else {
            at << step;
        }
    }
    return true;
}

namespace {

// Every path a link's target passes through on its way, its end included, relative to the folder.
QSet<QString> pathsWalked(const QString& linkPath, const QString& target)
{
    // For a link "lib/a" with the target "b/../c" the result is "lib/b" and "lib/c": a step that
    // is left again still counts, since the system would pass through it.
    QStringList at = linkPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!at.isEmpty())
        at.removeLast();
    QSet<QString> walked;
    for (const QString& step : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            // The callers have already refused targets that climb out; the check keeps
            // removeLast() off an empty list.
            if (!at.isEmpty())
                at.removeLast();
            continue;
        }
        at << step;
        walked.insert(at.join(QLatin1Char('/')));
    }
    return walked;
}

} // namespace

Result<void> unpack(const QString& archivePath, const QString& intoFolder)
{
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    // Any compression libarchive knows is accepted, but only tar as the format inside it.
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_format_gnutar(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 1 << 16) !=
        ARCHIVE_OK)
        return Failure{QStringLiteral("The update is damaged: %1").arg(errorOf(in.get()))};

    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    // Belt and braces: the disk writer refuses writing through a link or a ".." step too. (The
    // paths it is given are absolute, made below from checked relative ones.)
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    const QString base = QDir(intoFolder).absolutePath() + QLatin1Char('/');
    QString top;
    int entries = 0;
    // A link that leads through another one is judged by where it ends, not by its text: each
    // link alone may stay inside while the two together lead out. Releases hold no such chains.
    QSet<QString> symlinks;
    // Two sets, because a chain can arrive in either order: `symlinks` catches a link that leads
    // through an earlier one, `walkedByLinks` a link placed where an earlier one already leads.
    QSet<QString> walkedByLinks;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // Worse results are more negative in libarchive: an entry with a mere warning is still
        // used, while a failed or fatal read ends the unpacking.
        if (r < ARCHIVE_WARN)
            return Failure{QStringLiteral("The update is damaged: %1").arg(errorOf(in.get()))};
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry)
                                                   ? archive_entry_pathname_utf8(entry)
                                                   : archive_entry_pathname(entry));
        const auto inside = insidePath(name, top);
        if (!inside)
            return Failure{
                QStringLiteral("The update has a path outside its folder: %1").arg(name)};
        const char* hard = archive_entry_hardlink(entry);
        // A hard link is treated as a regular file, whatever type its header gives.
        const mode_t type = hard ? mode_t(AE_IFREG) : archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return Failure{
                QStringLiteral("The update has an entry that is not a file: %1").arg(name)};
        // The top folder itself is not created, as `intoFolder` takes its place. It is not counted
        // either, so an archive with nothing else in it is reported as empty.
        if (inside->isEmpty()) {
            if (type != AE_IFDIR)
                return Failure{QStringLiteral("The update has no top folder")};
            continue;
        }
        const auto chained = [&] {
            return Failure{QStringLiteral("The update has a chained link: %1").arg(name)};
        };
        if (hard) {
            // A hard link names its target by the path in the archive, top folder included, so it
            // goes through the same check. `top` is already set here, and a target under another
            // top folder is refused.
            QString hardTop = top;
            const auto target = insidePath(QString::fromUtf8(hard), hardTop);
            if (!target || target->isEmpty())
                return Failure{
                    QStringLiteral("The update has a link outside its folder: %1").arg(name)};
            // The link path is empty because the target counts from the folder's root, not from
            // where the link lies.
            for (const QString& walked : pathsWalked(QString(), *target)) {
                if (symlinks.contains(walked))
                    return chained();
            }
            // Made absolute like the entry's own path; a relative one would be looked up from the
            // process's working directory.
            archive_entry_set_hardlink(entry, QFile::encodeName(base + *target).constData());
        }
        if (type == AE_IFLNK) {
            const QString target = QString::fromUtf8(archive_entry_symlink(entry));
            if (!linkStaysInside(*inside, target))
                return Failure{
                    QStringLiteral("The update has a link outside its folder: %1").arg(name)};
            // With "a" pointing at "b/c" unpacked earlier, "b" is a walked path, so an entry that
            // makes "b" a link is refused here.
            if (walkedByLinks.contains(*inside))
                return chained();
            // Added before its own target is checked, so a link that leads through itself is
            // caught as well.
            symlinks.insert(*inside);
            const QSet<QString> walked = pathsWalked(*inside, target);
            if (walked.intersects(symlinks))
                return chained();
            walkedByLinks.unite(walked);
        }
        archive_entry_set_pathname(entry, QFile::encodeName(base + *inside).constData());
        // Nothing the archive says may make a file writable by others or set-user-id.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        // A warning from the disk writer is a failure too: a write that ran out of room comes
        // back as one, and the file would be left with a hole where its bytes should be.
        const auto cannot = [&] {
            return Failure{QStringLiteral("Cannot unpack %1: %2").arg(name, errorOf(out.get()))};
        };
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return cannot();
        const bool hasData = type == AE_IFREG && !hard;
        const la_int64_t expected = hasData ? archive_entry_size(entry) : 0;
        la_int64_t written = 0;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int got = archive_read_data_block(in.get(), &block, &size, &offset);
            if (got == ARCHIVE_EOF)
                break;
            if (got < ARCHIVE_WARN)
                return Failure{QStringLiteral("The update is damaged: %1").arg(errorOf(in.get()))};
            if (size == 0)
                continue;
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return cannot();
            written += la_int64_t(size);
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return cannot();
        // Catches a file that ended early although no call failed: 4000 bytes written of 4096 is a
        // failure.
        if (written != expected)
            return Failure{QStringLiteral("Cannot unpack %1: %2 of its %3 bytes were written")
                               .arg(name)
                               .arg(written)
                               .arg(expected)};
        ++entries;
    }
    // The disk writer leaves some folder times and permissions until it is closed, so this result
    // matters too.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return Failure{QStringLiteral("Cannot unpack the update: %1").arg(errorOf(out.get()))};
    if (entries == 0)
        return Failure{QStringLiteral("The update is empty")};
    return {};
}

} // namespace ArchiveUnpacker
