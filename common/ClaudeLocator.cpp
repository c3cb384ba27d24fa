/*
 * Finds the claude executable for a given environment, or returns a failure whose text tells the
 * user how to install it. An override variable is tried first and is final, then PATH, then a
 * fixed list of usual install places. Nothing is cached, so a new call notices a fresh install.
 */
#include "common/ClaudeLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ClaudeLocator {

namespace {

bool isExecutableFile(const QString& path)
{
    // Links are followed, so a link to an executable passes, while a directory with its execute
    // bit set does not.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString notFoundMessage()
{
    return QStringLiteral("Claude Code was not found. Install it with \"npm install -g "
                          "@anthropic-ai/claude-code\" (or the installer at "
                          "https://claude.com/claude-code), then send your message again.");
}

Result<QString> find(const QProcessEnvironment& env)
{
    // A variable set to an empty value counts too and ends in the failure below, without a search
    // of PATH.
    if (env.contains(QLatin1String(OverrideVariable))) {
        const QString path = env.value(QLatin1String(OverrideVariable));
        if (isExecutableFile(path))
            return QFileInfo(path).absoluteFilePath();
        return Failure{notFoundMessage() + QStringLiteral(" (%1 names \"%2\", which is not an "
                                                          "executable file.)")
                                               .arg(QLatin1String(OverrideVariable), path)};
    }
    const QString pathVariable = env.value(QStringLiteral("PATH"));
    // With an empty list of folders findExecutable would search this process's own PATH instead of
    // the one in env.
    if (!pathVariable.isEmpty()) {
        const QString found = QStandardPaths::findExecutable(
            QStringLiteral("claude"),
            pathVariable.split(QDir::listSeparator(), Qt::SkipEmptyParts));
        if (!found.isEmpty())
            return found;
    }
    const QString home = env.value(QStringLiteral("HOME"), QDir::homePath());
    const QStringList places = {
        home + QStringLiteral("/.claude/local/claude"),
        home + QStringLiteral("/.local/bin/claude"),
        home + QStringLiteral("/.npm-global/bin/claude"),
        home + QStringLiteral("/.bun/bin/claude"),
        home + QStringLiteral("/.volta/bin/claude"),
        QStringLiteral("/opt/homebrew/bin/claude"),
        QStringLiteral("/usr/local/bin/claude"),
        QStringLiteral("/usr/bin/claude"),
    };
    // The first hit wins, so a copy under the home folder goes before a system-wide one.
    for (const QString& place : places) {
        if (isExecutableFile(place))
            return place;
    }
    return Failure{notFoundMessage()};
}

} // namespace ClaudeLocator
