/*
 * Builds, tracks and removes the top-level windows, keyed by label. create() makes the QML window
 * with its bridge and enters both in m_windows. An entry leaves through the close event seen in
 * eventFilter(), through destroy(), or through the destroyed signal when something else deleted
 * the window. These paths meet in forget(), which announces the removal. A label is free again as
 * soon as its entry is gone, even while the old window object still waits for deletion.
 */
#include "host/WindowShell.h"

#include "host/ShellBridge.h"
#include "ui/common/PlanWindows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtDebug>

namespace Windows {

WindowRequest main()
{
    return {QStringLiteral("main"),  QStringLiteral("main"), {},
            QStringLiteral("Orvan"), QSize(1200, 800),       QSize(800, 500)};
}

WindowRequest settings()
{
    return {QStringLiteral("settings"),
            QStringLiteral("settings"),
            {},
            QStringLiteral("Settings"),
            QSize(640, 400),
            QSize()};
}

WindowRequest keyboardShortcuts()
{
    return {QStringLiteral("keyboard-shortcuts"),
            QStringLiteral("keyboard-shortcuts"),
            {},
            QStringLiteral("Keyboard Shortcuts"),
            QSize(480, 500),
            QSize()};
}

WindowRequest plan(const QString& sessionId, const QString& title)
{
    // All plan windows share one kind; the label made from the session id keeps them apart, and
    // the view learns its session from the parameters.
    return {PlanWindows::label(sessionId),
            QStringLiteral("plan"),
            {{QStringLiteral("sessionId"), sessionId}},
            title,
            QSize(700, 800),
            QSize(400, 300)};
}

} // namespace Windows

namespace {
const QUrl windowComponent(QStringLiteral("qrc:/Orvan/AppWindow.qml"));
}

WindowShell::WindowShell(QQmlEngine* engine, ShellFacilities facilities, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_facilities(std::move(facilities))
{
}

WindowShell::~WindowShell()
{
    // The table is emptied before any window is deleted. Each deletion runs the destroyed handler
    // set up in create(), which then finds no entry and emits no windowDestroyed while the shell
    // is going away.
    const auto entries = m_windows;
    m_windows.clear();
    for (const Entry& entry : entries)
        delete entry.window.data();
}

Result<QQuickWindow*> WindowShell::create(const WindowRequest& request)
{
    if (request.label.isEmpty())
        return Failure{QStringLiteral("A window needs a label")};
    if (m_windows.contains(request.label))
        return Failure{
            QStringLiteral("A window labelled \"%1\" already exists").arg(request.label)};

    auto* bridge = new ShellBridge(request.label, this);
    // Without this the QML engine's garbage collector could claim the object. The shell is the
    // parent until there is a window to take over.
    QQmlEngine::setObjectOwnership(bridge, QQmlEngine::CppOwnership);
    const bool carriesMenu = m_facilities.appMenu && !m_facilities.menuBarWindow.isEmpty() &&
                             request.label == m_facilities.menuBarWindow;

    QQmlComponent component(m_engine, windowComponent);
    // Initial properties are in place before the component completes, so the view can use its
    // shell and parameters from its first bindings on.
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("shell"), QVariant::fromValue<QObject*>(bridge)},
         {QStringLiteral("windowKind"), request.kind},
         {QStringLiteral("params"), request.params},
         {QStringLiteral("appMenu"),
          QVariant::fromValue<QObject*>(carriesMenu ? m_facilities.appMenu : nullptr)}});
    auto* window = qobject_cast<QQuickWindow*>(object);
    // Covers both a component that failed to build (object is null, and deleting null does
    // nothing) and a root object that is not a QQuickWindow. The object goes before the bridge it
    // was given.
    if (!window) {
        delete object;
        delete bridge;
        return Failure{QStringLiteral("Could not build the \"%1\" window: %2")
                           .arg(request.label, component.errorString().trimmed())};
    }
    bridge->setParent(window);
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    window->setObjectName(request.label);
    window->setTitle(request.title);
    // A default QSize() is -1 by -1 and so not valid, while 0 by 0 is valid but empty; both mean
    // that no minimum is set here.
    if (request.minimumSize.isValid() && !request.minimumSize.isEmpty())
        window->setMinimumSize(request.minimumSize);
    if (request.size.isValid())
        window->resize(request.size);
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this, label = request.label] {
        // Only the entry of this window: a new one may already carry the label.
        const auto it = m_windows.constFind(label);
        // A QPointer already reads null when destroyed is emitted. A null entry is therefore the
        // dead window's own, and a live one belongs to a successor.
        if (it != m_windows.constEnd() && it->window.isNull())
            forget(label);
    });
    // The entry has to exist before the window is shown and announced, so that event handling and
    // windowCreated listeners can look it up.
    m_windows.insert(request.label, Entry{window, bridge});

    window->show();
    window->raise();
    window->requestActivate();
    Q_EMIT windowCreated(request.label);
    return window;
}

QQuickWindow* WindowShell::find(const QString& label) const
{
    const auto it = m_windows.constFind(label);
    return it == m_windows.constEnd() ? nullptr : it->window.data();
}

QString WindowShell::labelOf(const QWindow* window) const
{
    for (auto it = m_windows.constBegin(); it != m_windows.constEnd(); ++it) {
        if (it->window == window)
            return it.key();
    }
    return {};
}

QStringList WindowShell::labels() const
{
    return m_windows.keys();
}

Result<void> WindowShell::focus(const QString& label)
{
    QQuickWindow* window = find(label);
    if (!window)
        return Failure{QStringLiteral("There is no window labelled \"%1\"").arg(label)};
    if (window->windowState() & Qt::WindowMinimized)
        window->showNormal();
    else
        window->show();
    window->raise();
    window->requestActivate();
    return {};
}

Result<void> WindowShell::close(const QString& label)
{
    QQuickWindow* window = find(label);
    if (!window)
        return Failure{QStringLiteral("There is no window labelled \"%1\"").arg(label)};
    // Sends a close event that comes back through eventFilter(), where the notice is emitted and
    // the entry dropped. Success here says only that the window was found.
    window->close();
    return {};
}

Result<void> WindowShell::destroy(const QString& label)
{
    QQuickWindow* window = find(label);
    if (!window)
        return Failure{QStringLiteral("There is no window labelled \"%1\"").arg(label)};
    // Forgetting first frees the label at once and leaves the destroyed handler nothing to
    // announce a second time. The deletion waits for the event loop, so code of this window that
    // is still on the call stack can finish.
    forget(label);
    window->hide();
    window->deleteLater();
    return {};
}

void WindowShell::showOrCreate(const WindowRequest& request)
{
    if (find(request.label)) {
        (void)focus(request.label);
        return;
    }
    if (auto created = create(request); !created)
        qWarning().noquote() << created.error();
}

void WindowShell::bringAllToFront()
{
    const QString mainLabel = QStringLiteral("main");
    // labels() returns a copy, so entries may come and go during the loop; focus() on a label that
    // has vanished just fails.
    for (const QString& label : labels()) {
        if (label != mainLabel)
            (void)focus(label);
    }
    if (find(mainLabel))
        (void)focus(mainLabel);
}

bool WindowShell::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close) {
        auto* window = qobject_cast<QQuickWindow*>(watched);
        const QString label = labelOf(window);
        // A window that was already forgotten has no label, so a repeated close event emits
        // nothing more.
        if (!label.isEmpty()) {
            Q_EMIT closeRequested(label);
            // The close goes on: the window is gone for good once closed, and the next request
            // for its label builds a new one.
            forget(label);
            window->deleteLater();
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowShell::forget(const QString& label)
{
    // Only the call that really removes the entry emits, which keeps it to one windowDestroyed per
    // entry when removal paths overlap.
    if (m_windows.remove(label) > 0)
        Q_EMIT windowDestroyed(label);
}
