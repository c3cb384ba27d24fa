#pragma once

#include <QString>
#include <optional>

// Opens a session's plan in a window of its own: one window per session, brought to the front
// when it is already open. The host implements it; views reach it through their services.
class PlanWindows {
public:
    virtual ~PlanWindows() = default;

    virtual void openPlanWindow(const QString& sessionId, const QString& title) = 0;

    // The window's label: one plan window per session.
    static QString label(const QString& sessionId);
    // "{session title} - {plan summary}", "Session" and "Plan" standing in for empty ones.
    static QString title(const std::optional<QString>& sessionTitle, const QString& planSummary);
};
