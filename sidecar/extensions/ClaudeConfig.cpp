/*
 * Works out the user's configuration paths on each call, from one environment variable or else the
 * home folder.
 */
#include "sidecar/extensions/ClaudeConfig.h"

#include <QDir>

namespace ClaudeConfig {

static QString overrideDir()
{
    return QString::fromLocal8Bit(qgetenv("CLAUDE_CONFIG_DIR"));
}

QString userDir()
{
    const QString dir = overrideDir();
    return dir.isEmpty() ? QDir::homePath() + QStringLiteral("/.claude") : QDir::cleanPath(dir);
}

QString userConfigFile()
{
    // By default the file sits beside ~/.claude, not inside it.
    const QString dir = overrideDir();
    return (dir.isEmpty() ? QDir::homePath() : QDir::cleanPath(dir)) +
           QStringLiteral("/.claude.json");
}

} // namespace ClaudeConfig
