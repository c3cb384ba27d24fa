#pragma once

#include "common/Result.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>

class QQmlEngine;
class QQuickWindow;
class QWindow;
class ShellBridge;

// What a window is: its label (one window per label), the kind of view it shows with the view's
// parameters (these stand in for a page address), its title and sizes.
struct WindowRequest {
    QString label;
    QString kind;
    QVariantMap params;
    QString title;
    QSize size;
    QSize minimumSize; // empty: no minimum
};

// The windows the host knows by heart.
namespace Windows {
WindowRequest main();
WindowRequest settings();
WindowRequest keyboardShortcuts();
// One per session.
WindowRequest plan(const QString& sessionId, const QString& title);
} // namespace Windows

// What the shell hands to windows besides themselves.
struct ShellFacilities {
    std::function<bool(const QUrl&)> openUrl;       // default handler for addresses and local paths
    QObject* appMenu = nullptr;                     // shown by the window that carries the menu bar
    QString menuBarWindow = QStringLiteral("main"); // label of that window; empty for none
};

// Owns every top-level window, at most one per label. Each window is the app's QML window
// component showing the view its kind selects, with a `shell` object limited to its grants.
class WindowShell : public QObject {
    Q_OBJECT
public:
    WindowShell(QQmlEngine* engine, ShellFacilities facilities, QObject* parent = nullptr);
    ~WindowShell() override;

    // Creates and shows a window; fails when the label is taken or the view cannot be built.
    Result<QQuickWindow*> create(const WindowRequest& request);

    QQuickWindow* find(const QString& label) const;
    QString labelOf(const QWindow* window) const;
    QStringList labels() const;

    // Brings the window to the front and gives it the keyboard focus.
    Result<void> focus(const QString& label);
    // Asks the window to close, as its close button does: listeners hear of it, then it goes.
    Result<void> close(const QString& label);
    // Removes the window at once, without a close notice.
    Result<void> destroy(const QString& label);

    // Shows the window with the label if it exists, else creates it; failures are dropped.
    void showOrCreate(const WindowRequest& request);

    // Brings every window to the front, the main window last so that it ends on top.
    void bringAllToFront();

    const ShellFacilities& facilities() const { return m_facilities; }
    QQmlEngine* engine() const { return m_engine; }

Q_SIGNALS:
    void windowCreated(const QString& label);
    void closeRequested(const QString& label);
    void windowDestroyed(const QString& label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QQuickWindow> window;
        QPointer<ShellBridge> bridge;
    };
    void forget(const QString& label);

    QQmlEngine* m_engine;
    ShellFacilities m_facilities;
    QHash<QString, Entry> m_windows;
};
