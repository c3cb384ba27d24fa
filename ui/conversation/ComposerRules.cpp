/*
 * Decides, without keeping any state, what the composer shows and what its keys do. The answers
 * follow from the session's status, its messages and the current input. enabled() is the base
 * rule: placeholder() and composerShown() call it, while submission() and tabFill() receive its
 * answer as a flag.
 */
#include "ui/conversation/ComposerRules.h"

#include "ui/state/Records.h"

namespace ComposerRules {

std::optional<QString> submission(const QString& input, bool isEnabled)
{
    const QString trimmed = input.trimmed();
    if (!isEnabled || trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> tabFill(const QString& input, const std::optional<QString>& offered,
                               bool isEnabled)
{
    // Only a truly empty input qualifies: a single space blocks the fill, although submission()
    // would treat it as blank.
    if (!isEnabled || !input.isEmpty() || !offered || offered->isEmpty())
        return std::nullopt;
    return offered;
}

bool enabled(SessionStatus status)
{
    return status == SessionStatus::Idle || status == SessionStatus::Errored ||
           status == SessionStatus::Stopped;
}

QString placeholder(SessionStatus status, bool hasMessages)
{
    // Status comes first, so a busy session shows the waiting text whether or not it has messages.
    if (!enabled(status))
        return QStringLiteral("Waiting for response...");
    return hasMessages ? QStringLiteral("Send a follow-up message...")
                       : QStringLiteral("What would you like Claude to do?");
}

std::optional<QString> suggestion(const Session& session)
{
    // Narrower than enabled(): an errored or stopped session accepts a message but offers no
    // suggestion.
    if (session.status != SessionStatus::Idle || session.messages.isEmpty())
        return std::nullopt;
    if (!session.suggestion || session.suggestion->isEmpty())
        return std::nullopt;
    return session.suggestion;
}

QString shownPlaceholder(const QString& input, const QString& placeholder,
                         const std::optional<QString>& offered)
{
    if (input.isEmpty() && offered && !offered->isEmpty())
        return *offered;
    return placeholder;
}

bool composerShown(const Session& session)
{
    // A working session keeps its composer visible though disabled. A pending permission request
    // hides it whatever the status.
    const bool live = enabled(session.status) || SessionStatuses::isWorking(session.status);
    return live && session.permissionRequests.isEmpty();
}

const QStringList& modes()
{
    static const QStringList list{QStringLiteral("default"), QStringLiteral("plan"),
                                  QStringLiteral("auto-accept")};
    return list;
}

// Modes other than these two fall through to "Manual", so a mode added to modes() needs its own
// branch here and in modeColourName().
QString modeLabel(const QString& mode)
{
    if (mode == QLatin1String("plan"))
        return QStringLiteral("Plan");
    if (mode == QLatin1String("auto-accept"))
        return QStringLiteral("Auto-Accept");
    return QStringLiteral("Manual");
}

QString modeColourName(const QString& mode)
{
    if (mode == QLatin1String("plan"))
        return QStringLiteral("teal-400");
    if (mode == QLatin1String("auto-accept"))
        return QStringLiteral("purple-400");
    return QStringLiteral("text");
}

QString nextMode(const QString& mode)
{
    const qsizetype index = modes().indexOf(mode);
    if (index < 0)
        return modes().first();
    // The remainder wraps the end round: "auto-accept" is index 2, and (2 + 1) % 3 = 0 gives
    // "default".
    return modes()[(index + 1) % modes().size()];
}

bool interrupts(SessionStatus status)
{
    return SessionStatuses::isWorking(status);
}

} // namespace ComposerRules
