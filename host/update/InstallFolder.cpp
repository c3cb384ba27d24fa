/*
 * Keeps versions of the app side by side and moves between them by switching symbolic links. The
 * state is on disk alone, in two links and a marker file, and the methods read it afresh when
 * called. An update is added, checked and made current; after that it is either settled, which
 * clears the other versions away, or undone by falling back. The steps are ordered so that a stop
 * halfway leaves `current` on a whole version.
 */
#include "host/update/InstallFolder.h"

#include "host/update/ArchiveUnpacker.h"
#include "host/update/UpdateRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const QString Versions = QStringLiteral("versions");
const QString Current = QStringLiteral("current");
const QString Downloads = QStringLiteral("downloads");
const QString Previous = QStringLiteral("previous");
const QString Started = QStringLiteral("started");

QString errnoText()
{
    // Reads the global errno, so it has to be called before any other call that could change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

InstallFolder::InstallFolder(const QString& root)
    : m_root(QDir(root).absolutePath())
{
}

std::optional<InstallFolder> InstallFolder::containing(const QString& programFolder)
{
    QDir dir(programFolder);
    // <root>/versions/<version>/bin
    if (dir.dirName() != QLatin1String("bin") || !dir.cdUp())
        return std::nullopt;
    // Each cdUp() climbs one level: from /o/versions/1.1.0/bin to 1.1.0, to versions and to /o,
    // the root. A path through the link, such as /o/current/bin, does not match, so callers must
    // pass the resolved folder.
    if (!dir.cdUp() || dir.dirName() != Versions || !dir.cdUp())
        return std::nullopt;
    const QFileInfo current(dir.filePath(Current));
    if (!current.isSymLink())
        return std::nullopt;
    return InstallFolder(dir.absolutePath());
}

QString InstallFolder::versionOf(const QString& programFolder)
{
    // Takes the name of the parent folder without checking the layout: "/o/versions/1.1.0/bin"
    // gives "1.1.0", but "/usr/bin" gives "usr".
    return QFileInfo(QDir(programFolder).absolutePath()).dir().dirName();
}

QString InstallFolder::downloads() const
{
    return m_root + QLatin1Char('/') + Downloads;
}

QString InstallFolder::versionFolder(const QString& version) const
{
    return m_root + QLatin1Char('/') + Versions + QLatin1Char('/') + version;
}

// A link counts only if it leads to an existing folder directly under this install's versions/.
// Both sides are compared in canonical form, so a root that is itself reached through a link still
// matches. A missing, dangling or foreign link gives an empty string.
QString InstallFolder::linkedVersion(const QString& name) const
{
    const QString target = QFileInfo(m_root + QLatin1Char('/') + name).symLinkTarget();
    const QFileInfo folder(target);
    if (target.isEmpty() || !folder.isDir() ||
        QFileInfo(folder.absolutePath()).canonicalFilePath() !=
            QFileInfo(m_root + QLatin1Char('/') + Versions).canonicalFilePath())
        return {};
    return folder.fileName();
}

QString InstallFolder::currentVersion() const
{
    return linkedVersion(Current);
}

QString InstallFolder::previousVersion() const
{
    return linkedVersion(Previous);
}

QString InstallFolder::highestVersion() const
{
    std::optional<UpdateRules::Version> highest;
    // Hidden folders are not listed, so an update still being unpacked does not count as
    // installed.
    const auto names = QDir(m_root + QLatin1Char('/') + Versions)
                           .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const auto version = UpdateRules::Version::parse(name);
        // A folder counts only if its name is exactly the parsed version's text, so the result can
        // be turned back into its folder's path.
        if (version && version->text == name &&
            (!highest || UpdateRules::compare(*version, *highest) > 0))
            highest = version;
    }
    return highest ? highest->text : QString();
}

QString InstallFolder::program() const
{
    // Goes through `current`, so the path stays the same from one version to the next.
    return m_root + QLatin1Char('/') + Current + QStringLiteral("/bin/orvan");
}

Result<void> InstallFolder::addVersion(const QString& version, const QString& archivePath) const
{
    // The version becomes a folder name: a slash would lead to another place, and a leading dot
    // would hide the folder from highestVersion().
    if (version.isEmpty() || version.contains(QLatin1Char('/')) ||
        version.startsWith(QLatin1Char('.')))
        return Failure{
            QStringLiteral("The update's version cannot name a folder: %1").arg(version)};
    const auto offered = UpdateRules::Version::parse(version);
    const QString highest = highestVersion();
    if (!offered || offered->text != version)
        return Failure{QStringLiteral("The update's version is not valid: %1").arg(version)};
    // An equal version is refused as well. highestVersion() returns only text that has parsed, so
    // the second parse can be dereferenced.
    if (!highest.isEmpty() &&
        UpdateRules::compare(*offered, *UpdateRules::Version::parse(highest)) <= 0)
        return Failure{
            QStringLiteral("Version %1 is not newer than the installed %2").arg(version, highest)};
    const QString versions = m_root + QLatin1Char('/') + Versions;
    if (!QDir().mkpath(versions))
        return Failure{QStringLiteral("Cannot write to %1").arg(versions)};

    // Unpacked beside the others under a name no version has, then renamed: a version folder is
    // whole or absent.
    QTemporaryDir staging(versions + QStringLiteral("/.unpack-XXXXXX"));
    // Staging inside versions/ keeps it on the same file system, which rename() needs. Until
    // auto-remove is switched off below, every return deletes the staging folder.
    if (!staging.isValid())
        return Failure{
            QStringLiteral("Cannot write to %1: %2").arg(versions, staging.errorString())};
    if (auto unpacked = ArchiveUnpacker::unpack(archivePath, staging.path()); !unpacked)
        return unpacked;
    const QFileInfo program(staging.path() + QStringLiteral("/bin/orvan"));
    if (!program.isFile() || !program.isExecutable())
        return Failure{QStringLiteral("The update does not hold the app")};

    // The temporary folder is private to the user; the version folder reads like any program's.
    QFile::setPermissions(staging.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther);
    const QString target = versionFolder(version);
    // rename() cannot replace a folder that has something in it, so a leftover has to go first.
    if (QFileInfo::exists(target) && !QDir(target).removeRecursively())
        return Failure{QStringLiteral("Cannot replace %1").arg(target)};
    if (::rename(QFile::encodeName(staging.path()).constData(),
                 QFile::encodeName(target).constData()) != 0)
        return Failure{QStringLiteral("Cannot install %1: %2")
                           .arg(target, QString::fromLocal8Bit(std::strerror(errno)))};
    // The folder now lives under its final name, and there is no staging folder left to remove.
    staging.setAutoRemove(false);
    return {};
}

Result<void> InstallFolder::checkStarts(const QString& version, int timeoutMs) const
{
    const QString program = versionFolder(version) + QStringLiteral("/bin/orvan");
    const QString expected = QStringLiteral("Orvan ") + version;
    QProcess run;
    run.setProgram(program);
    run.setArguments({QStringLiteral("--version")});
    // A program that tries to read input gets end of file at once and does not hang until the
    // timeout.
    run.setStandardInputFile(QProcess::nullDevice());
    run.start();
    const auto fail = [&](const QString& why) {
        return Failure{QStringLiteral("Version %1 does not start: %2").arg(version, why)};
    };
    if (!run.waitForStarted(timeoutMs))
        return fail(run.errorString());
    // The limit applies to starting and to finishing separately, so the whole check can take up to
    // twice `timeoutMs`.
    if (!run.waitForFinished(timeoutMs)) {
        run.kill();
        run.waitForFinished();
        return fail(QStringLiteral("it did not answer within %1 s").arg(timeoutMs / 1000.0));
    }
    if (run.exitStatus() != QProcess::NormalExit)
        return fail(QStringLiteral("it crashed"));
    // Only the first line is compared, so the program may print more below it.
    const QString answer =
        QString::fromUtf8(run.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (run.exitCode() != 0)
        return fail(QStringLiteral("it ended with status %1").arg(run.exitCode()));
    // The match is exact: an archive that holds another version's program than the one it was
    // offered as fails here. The quoted answer is cut to 200 characters to keep the message short.
    if (answer != expected)
        return fail(
            QStringLiteral("it answered \"%1\", not \"%2\"").arg(answer.left(200), expected));
    return {};
}

void InstallFolder::removeVersion(const QString& version) const
{
    // An empty version would name versions/ itself and remove all of them.
    if (version.isEmpty() || version == currentVersion() || version == previousVersion())
        return;
    QDir(versionFolder(version)).removeRecursively();
}

Result<void> InstallFolder::pointLink(const QString& name, const QString& version) const
{
    const QByteArray link = QFile::encodeName(m_root + QLatin1Char('/') + name);
    // The process id keeps two running copies from using the same temporary link. One left over
    // under this name is removed first, since symlink() fails on an existing name.
    const QByteArray fresh =
        link + ".new-" + QByteArray::number(QCoreApplication::applicationPid());
    ::unlink(fresh.constData());
    // The target is relative to the root, where the link lies, so the install still works after
    // its folder is moved.
    const QByteArray relative = QFile::encodeName(Versions + QLatin1Char('/') + version);
    // rename() replaces the old link in one step, so there is no moment without one.
    if (::symlink(relative.constData(), fresh.constData()) != 0 ||
        ::rename(fresh.constData(), link.constData()) != 0) {
        // Taken before the unlink() below, which may change errno.
        const QString why = errnoText();
        ::unlink(fresh.constData());
        return Failure{QStringLiteral("Cannot switch to version %1: %2").arg(version, why)};
    }
    return {};
}

Result<void> InstallFolder::makeCurrent(const QString& version) const
{
    if (!QFileInfo(versionFolder(version) + QStringLiteral("/bin/orvan")).isExecutable())
        return Failure{QStringLiteral("Version %1 is not installed").arg(version)};
    const QString replaced = currentVersion();
    // The version to fall back to is the last one known to work: while one is on trial, the one
    // kept before it stays.
    if (!replaced.isEmpty() && replaced != version && previousVersion().isEmpty()) {
        // Written before `current` moves, so that a stop between the two still leaves a version to
        // go back to. If 1.1.0 replaced 1.0.0 and 1.2.0 follows during the trial, `previous` stays
        // at 1.0.0.
        if (auto kept = pointLink(Previous, replaced); !kept)
            return kept;
    }
    // The marker speaks for the version being replaced and must not vouch for the new one.
    QFile::remove(m_root + QLatin1Char('/') + Started);
    return pointLink(Current, version);
}

void InstallFolder::markStarted(const QString& runningVersion) const
{
    // Without a `previous` link there is no trial, and nothing needs to be recorded.
    if (runningVersion.isEmpty() || currentVersion() != runningVersion ||
        previousVersion().isEmpty())
        return;
    // QSaveFile puts the file in place only on commit(), so startedVersion() does not read a
    // half-written version.
    QSaveFile marker(m_root + QLatin1Char('/') + Started);
    if (marker.open(QIODevice::WriteOnly)) {
        marker.write(runningVersion.toUtf8());
        marker.commit();
    }
}

QString InstallFolder::startedVersion() const
{
    QFile marker(m_root + QLatin1Char('/') + Started);
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(marker.read(256)).trimmed();
}

void InstallFolder::settle(const QString& runningVersion) const
{
    // Only the version `current` names, once it has run, may clear the others away: until then
    // the previous one stays to go back to.
    if (runningVersion.isEmpty() || currentVersion() != runningVersion)
        return;
    // Removes the link, not the folder it points at. The loop below takes the folder.
    QFile::remove(m_root + QLatin1Char('/') + Previous);
    QFile::remove(m_root + QLatin1Char('/') + Started);
    QDir versions(m_root + QLatin1Char('/') + Versions);
    // Hidden folders are included here, unlike in highestVersion(), to clear staging folders left
    // by an interrupted update.
    const auto entries =
        versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : entries) {
        if (name != runningVersion)
            QDir(versions.filePath(name)).removeRecursively();
    }
    QDir(downloads()).removeRecursively();
}

Result<QString> InstallFolder::fallBack(const QString& failedVersion) const
{
    const QString previous = previousVersion();
    // A second call for the same version fails here, as the first one has moved `current` and
    // removed `previous`.
    if (previous.isEmpty() || failedVersion.isEmpty() || currentVersion() != failedVersion)
        return Failure{QStringLiteral("There is no version to go back to")};
    // The link moves first, and nothing is removed unless that worked. With `current` at 1.1.0 and
    // `previous` at 1.0.0, `current` ends at 1.0.0 and "1.0.0" is returned.
    if (auto back = pointLink(Current, previous); !back)
        return Failure{back.error()};
    QFile::remove(m_root + QLatin1Char('/') + Previous);
    QFile::remove(m_root + QLatin1Char('/') + Started);
    // Once its folder is gone, highestVersion() no longer counts the failed version, so
    // addVersion() would accept it again.
    QDir(versionFolder(failedVersion)).removeRecursively();
    return previous;
}
