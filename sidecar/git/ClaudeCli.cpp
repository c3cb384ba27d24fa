/*
 * Locates the `claude` command-line program by trying an environment override, then the search
 * path, then a fixed list of install places, and holds the text to show when none of them has it.
 */
#include "sidecar/git/ClaudeCli.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ClaudeCli {

static bool isExecutableFile(const QString& path)
{
    // QFileInfo follows symbolic links, so a link to an executable counts; a folder, which can
    // carry the execute bit too, does not.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString findProgram()
{
    const QByteArray overridePath = qgetenv("ORVAN_CLAUDE_PATH");
    if (!overridePath.isEmpty()) {
        const QString path = QString::fromLocal8Bit(overridePath);
        return isExecutableFile(path) ? path : QString();
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("claude"));
    if (!onPath.isEmpty())
        return onPath;
    const QString home = QDir::homePath();
    // Tried in this order and the first executable file wins, so a copy under the home folder
    // beats a system-wide one.
    const QStringList usual = {
        home + QStringLiteral("/.claude/local/claude"),
        home + QStringLiteral("/.local/bin/claude"),
        home + QStringLiteral("/.npm-global/bin/claude"),
        QStringLiteral("/opt/homebrew/bin/claude"),
        QStringLiteral("/usr/local/bin/claude"),
    };
    for (const QString& candidate : usual) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

QString missingMessage()
{
    return QStringLiteral("Claude Code CLI not found. Install it with "
                          "\"npm install -g @anthropic-ai/claude-code\" and make sure `claude` is "
                          "on your PATH.");
}

} // namespace ClaudeCli
