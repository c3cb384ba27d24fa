/*
 * Builds the label and title of a plan window from session and plan text alone; a missing title
 * and an empty summary give "Session - Plan".
 */
#include "ui/common/PlanWindows.h"

QString PlanWindows::label(const QString& sessionId)
{
    return QStringLiteral("plan-") + sessionId;
}

QString PlanWindows::title(const std::optional<QString>& sessionTitle, const QString& planSummary)
{
    const QString session =
        sessionTitle && !sessionTitle->isEmpty() ? *sessionTitle : QStringLiteral("Session");
    const QString plan = planSummary.isEmpty() ? QStringLiteral("Plan") : planSummary;
    return session + QStringLiteral(" - ") + plan;
}
