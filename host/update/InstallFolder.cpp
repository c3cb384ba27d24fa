#include "host/update/InstallFolder.h"

#include "host/update/ArchiveUnpacker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const QString Versions = QStringLiteral("versions");
const QString Current = QStringLiteral("current");
const QString Downloads = QStringLiteral("downloads");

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
    if (!dir.cdUp() || dir.dirName() != Versions || !dir.cdUp())
        return std::nullopt;
    const QFileInfo current(dir.filePath(Current));
    if (!current.isSymLink())
        return std::nullopt;
    return InstallFolder(dir.absolutePath());
}

QString InstallFolder::downloads() const
{
    return m_root + QLatin1Char('/') + Downloads;
}

QString InstallFolder::versionFolder(const QString& version) const
{
    return m_root + QLatin1Char('/') + Versions + QLatin1Char('/') + version;
}

QString InstallFolder::currentVersion() const
{
    const QString target = QFileInfo(m_root + QLatin1Char('/') + Current).symLinkTarget();
    const QFileInfo folder(target);
    if (target.isEmpty() || !folder.isDir() ||
        QFileInfo(folder.absolutePath()).canonicalFilePath() !=
            QFileInfo(m_root + QLatin1Char('/') + Versions).canonicalFilePath())
        return {};
    return folder.fileName();
}

QString InstallFolder::program() const
{
    return m_root + QLatin1Char('/') + Current + QStringLiteral("/bin/orvan");
}

Result<void> InstallFolder::addVersion(const QString& version, const QString& archivePath) const
{
    if (version.isEmpty() || version.contains(QLatin1Char('/')) ||
        version.startsWith(QLatin1Char('.')))
        return Failure{
            QStringLiteral("The update's version cannot name a folder: %1").arg(version)};
    if (version == currentVersion())
        return Failure{QStringLiteral("Version %1 is already installed").arg(version)};
    const QString versions = m_root + QLatin1Char('/') + Versions;
    if (!QDir().mkpath(versions))
        return Failure{QStringLiteral("Cannot write to %1").arg(versions)};

    // Unpacked beside the others under a name no version has, then renamed: a version folder is
    // whole or absent.
    QTemporaryDir staging(versions + QStringLiteral("/.unpack-XXXXXX"));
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
    if (QFileInfo::exists(target) && !QDir(target).removeRecursively())
        return Failure{QStringLiteral("Cannot replace %1").arg(target)};
    if (::rename(QFile::encodeName(staging.path()).constData(),
                 QFile::encodeName(target).constData()) != 0)
        return Failure{QStringLiteral("Cannot install %1: %2")
                           .arg(target, QString::fromLocal8Bit(std::strerror(errno)))};
    staging.setAutoRemove(false);
    return {};
}

Result<void> InstallFolder::makeCurrent(const QString& version) const
{
    if (!QFileInfo(versionFolder(version) + QStringLiteral("/bin/orvan")).isExecutable())
        return Failure{QStringLiteral("Version %1 is not installed").arg(version)};
    const QByteArray link = QFile::encodeName(m_root + QLatin1Char('/') + Current);
    const QByteArray fresh =
        link + ".new-" + QByteArray::number(QCoreApplication::applicationPid());
    ::unlink(fresh.constData());
    const QByteArray relative = QFile::encodeName(Versions + QLatin1Char('/') + version);
    if (::symlink(relative.constData(), fresh.constData()) != 0 ||
        ::rename(fresh.constData(), link.constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(fresh.constData());
        return Failure{QStringLiteral("Cannot switch to version %1: %2").arg(version, why)};
    }
    return {};
}

void InstallFolder::settle(const QString& runningVersion) const
{
    // Only the version `current` names, once it runs, may clear the others away: until then the
    // previous one stays to go back to.
    if (runningVersion.isEmpty() || currentVersion() != runningVersion)
        return;
    QDir versions(m_root + QLatin1Char('/') + Versions);
    const auto entries =
        versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : entries) {
        if (name != runningVersion)
            QDir(versions.filePath(name)).removeRecursively();
    }
    QDir(downloads()).removeRecursively();
}
