/*
 * Turns menu choices into actions on the shell's windows. Custom ids open windows or the website,
 * while standard items act on the focused window or the application. Editing items are invoked by
 * method name on a text field, so attach() has to run first: it installs the handlers and begins
 * recording the last editable item of each window, which editFocused() falls back on.
 */
#include "host/MenuActions.h"

#include "host/WindowShell.h"
#include "ui/storage/AppConfig.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Recognises a text field by its meta-object instead of its class, so any item with invokable
// selectAll() and copy() counts. The other editing methods are not checked.
bool isEditable(QObject* item)
{
    const QMetaObject* meta = item->metaObject();
    return meta->indexOfMethod("selectAll()") >= 0 && meta->indexOfMethod("copy()") >= 0;
}

} // namespace

MenuActions::MenuActions(WindowShell* shell, QUrl website, std::function<bool(const QUrl&)> openUrl,
                         QObject* parent)
    : QObject(parent)
    , m_shell(shell)
    , m_website(std::move(website))
    , m_openUrl(std::move(openUrl))
{
}

void MenuActions::attach(ApplicationMenu* menu)
{
    // Both handlers capture this object by plain pointer, so it has to live as long as the menu
    // can call them.
    menu->setHandler([this](const QString& id) { handleMenuEvent(id); });
    menu->setStandardHandler([this](StandardItem item) { handleStandard(item); });
    // Connecting covers windows made later; the loop below covers those already there.
    connect(m_shell, &WindowShell::windowCreated, this, &MenuActions::followFocus);
    for (const QString& label : m_shell->labels())
        followFocus(label);
}

void MenuActions::followFocus(const QString& label)
{
    QQuickWindow* window = m_shell->find(label);
    if (!window)
        return;
    // Focus moving to nothing or to a non-editable item leaves the old entry in place, which is
    // what keeps the target while a menu is open.
    connect(window, &QQuickWindow::activeFocusItemChanged, this, [this, window] {
        QQuickItem* item = window->activeFocusItem();
        if (item && isEditable(item))
            m_editTargets[window] = item;
    });
    // The key is a plain pointer. Without this removal, a later window at the same address would
    // inherit the entry.
    connect(window, &QObject::destroyed, this, [this, window] { m_editTargets.remove(window); });
}

void MenuActions::handleMenuEvent(const QString& id)
{
    if (id == QLatin1String("settings")) {
        openSettingsWindow();
    } else if (id == QLatin1String("keyboard_shortcuts")) {
        openKeyboardShortcutsWindow();
    } else if (id == QLatin1String("website")) {
        // Calling an empty std::function would throw.
        if (m_openUrl)
            (void)m_openUrl(m_website); // a failure is not the user's concern here
    }
}

void MenuActions::openSettingsWindow()
{
    m_shell->showOrCreate(Windows::settings());
}

void ShellPlanWindows::openPlanWindow(const QString& sessionId, const QString& title)
{
    // Does nothing until setShell() has been called, and again once the shell is destroyed, when
    // the QPointer turns null.
    if (m_shell)
        m_shell->showOrCreate(Windows::plan(sessionId, title));
}

void MenuActions::openKeyboardShortcutsWindow()
{
    m_shell->showOrCreate(Windows::keyboardShortcuts());
}

QQuickWindow* MenuActions::focusedWindow() const
{
    QWindow* focus = QGuiApplication::focusWindow();
    const QString label = m_shell->labelOf(focus);
    return label.isEmpty() ? nullptr : m_shell->find(label);
}

void MenuActions::editFocused(const char* method)
{
    QQuickWindow* window = focusedWindow();
    if (!window)
        return;
    // The item in focus wins if it is editable; otherwise the remembered one is used, which reads
    // as null if it was deleted meanwhile.
    QQuickItem* item = window->activeFocusItem();
    if (!item || !isEditable(item))
        item = m_editTargets.value(window);
    // If the item has no such method, invokeMethod() returns false and nothing happens.
    if (item)
        QMetaObject::invokeMethod(item, method);
}

void MenuActions::showAbout()
{
    auto* box = new QMessageBox;
    // open() returns at once, so the box lives on the heap and frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About %1").arg(QLatin1String(AppConfig::productName)));
    box->setIconPixmap(QGuiApplication::windowIcon().pixmap(64, 64));
    box->setText(
        QStringLiteral("<b>%1</b><br>Version %2")
            .arg(QLatin1String(AppConfig::productName), QLatin1String(AppConfig::version)));
    box->setInformativeText(QString::fromLatin1(AppConfig::description));
    box->setStandardButtons(QMessageBox::Ok);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->open();
}

void MenuActions::handleStandard(StandardItem item)
{
    switch (item) {
    case StandardItem::About:
        showAbout();
        break;
    case StandardItem::Quit:
        QCoreApplication::quit();
        break;
    case StandardItem::Undo:
        editFocused("undo");
        break;
    case StandardItem::Redo:
        editFocused("redo");
        break;
    case StandardItem::Cut:
        editFocused("cut");
        break;
    case StandardItem::Copy:
        editFocused("copy");
        break;
    case StandardItem::Paste:
        editFocused("paste");
        break;
    case StandardItem::SelectAll:
        editFocused("selectAll");
        break;
    case StandardItem::CloseWindow:
        if (QQuickWindow* window = focusedWindow())
            (void)m_shell->close(m_shell->labelOf(window));
        break;
    case StandardItem::Minimize:
        if (QQuickWindow* window = focusedWindow())
            window->showMinimized();
        break;
    case StandardItem::Hide:
    case StandardItem::HideOthers:
    case StandardItem::ShowAll:
    case StandardItem::Services:
        break; // the system carries these out where they exist
    }
}
