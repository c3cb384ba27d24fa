#pragma once

#include "host/ApplicationMenu.h"
#include "ui/common/PlanWindows.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QQuickItem;
class QQuickWindow;
class WindowShell;

// What the menu's entries do: the menu event handler for the custom ids and the standard items'
// effects on the focused window.
class MenuActions : public QObject {
    Q_OBJECT
public:
    MenuActions(WindowShell* shell, QUrl website, std::function<bool(const QUrl&)> openUrl,
                QObject* parent = nullptr);

    // Wires `menu` to this object and starts following the windows' focused text fields.
    void attach(ApplicationMenu* menu);

    // The menu event handler: compares the id exactly; unknown ids do nothing.
    void handleMenuEvent(const QString& id);
    void handleStandard(StandardItem item);

    void openSettingsWindow();
    void openKeyboardShortcutsWindow();

private:
    QQuickWindow* focusedWindow() const;
    void followFocus(const QString& label);
    void editFocused(const char* method);
    void showAbout();

    WindowShell* m_shell;
    QUrl m_website;
    std::function<bool(const QUrl&)> m_openUrl;
    // The last focused text field of each window; an open menu takes the focus for a moment, so
    // the editing items must remember where it was.
    QHash<QQuickWindow*, QPointer<QQuickItem>> m_editTargets;
};

// Plan windows as the shell makes them. The views get it before the shell exists.
class ShellPlanWindows : public PlanWindows {
public:
    void setShell(WindowShell* shell) { m_shell = shell; }
    void openPlanWindow(const QString& sessionId, const QString& title) override;

private:
    QPointer<WindowShell> m_shell;
};
