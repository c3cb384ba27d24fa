#pragma once

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// Real git in temporary folders, for the tests that drive the panel and the dialogs against it.
namespace GitRepos {

// Runs git in `dir` and gives its output, trimmed. Commits carry a fixed identity and new
// repositories start on "main", whatever the machine's configuration says.
inline QString git(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("git"),
            QStringList{"-c", "user.name=Test", "-c", "user.email=test@example.com", "-c",
                        "init.defaultBranch=main"} +
                args);
    p.waitForFinished(30000);
    if (p.exitCode() != 0)
        qWarning() << "git" << args << p.readAllStandardError();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

inline QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace GitRepos
