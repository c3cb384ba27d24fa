/*
 * Works out where the app's files live and prepares the folder that holds them. Asking for the
 * key-value file goes through the data folder, which is created and restricted again on each
 * request, and a failure there is passed up with its text. The socket path is only put together;
 * nothing is created for it.
 */
#include "ui/storage/AppPaths.h"

#include "ui/storage/AppConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppPaths {

// mkpath also succeeds for a folder that already exists, so its permissions are reset as well.
// Only the last folder is restricted, not its parents.
Result<void> ensurePrivateDir(const QString& path)
{
    if (path.isEmpty())
        return Failure{QStringLiteral("No folder for the app's data could be found")};
    if (!QDir().mkpath(path)) {
        // Say why where it can be told: the nearest part of the path that is there.
        QFileInfo there(path);
        // Climbs until something exists or the root is its own parent. For /a/b/c/d where /a/b is
        // a file, it stops at /a/b and names that.
        while (!there.exists() && there.absoluteFilePath() != there.absolutePath())
            there = QFileInfo(there.absolutePath());
        if (there.exists() && !there.isDir())
            return Failure{QStringLiteral("Could not create the folder %1: %2 is a file, not a "
                                          "folder")
                               .arg(path, there.absoluteFilePath())};
        if (there.exists() && !there.isWritable())
            return Failure{QStringLiteral("Could not create the folder %1: %2 cannot be written")
                               .arg(path, there.absoluteFilePath())};
        return Failure{QStringLiteral("Could not create the folder %1").arg(path)};
    }
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return Failure{QStringLiteral("Could not restrict the folder %1 to its owner").arg(path)};
    return {};
}

Result<QString> dataDir()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (auto made = ensurePrivateDir(path); !made)
        return Failure{made.error()};
    return path;
}

Result<QString> keyValueFile()
{
    auto dir = dataDir();
    if (!dir)
        return Failure{dir.error()};
    return dir.value() + QStringLiteral("/key-value-store.json");
}

QString instanceSocket()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QLatin1Char('/') + QLatin1String(AppConfig::bundleId) +
           QStringLiteral(".instance");
}

} // namespace AppPaths
