/*
 * Gives the scripts of one window access to application facts, dialogs and window control. Each
 * script-facing operation first passes permit(), which asks the grants for this window's label and
 * raises a script error on refusal. Dialog answers arrive later through a script callback, so they
 * check that the bridge still exists. Window operations go to the shell, which is held weakly and
 * may be gone, in which case they return false.
 */
#include "host/ShellBridge.h"

#include "host/Dialogs.h"
#include "host/WindowShell.h"
#include "ui/storage/AppConfig.h"
#include "ui/storage/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtDebug>

// The label is set here and not changed afterwards, so the grants checked for this object stay
// those of one window.
ShellBridge::ShellBridge(QString label, WindowShell* shell, QObject* parent)
    : QObject(parent)
    , m_label(std::move(label))
    , m_shell(shell)
{
}

// Only answers the question; permit() is the variant that also logs and throws.
Result<void> ShellBridge::check(ShellOp op) const
{
    if (!WindowGrants::allows(m_label, op))
        return Failure{WindowGrants::denial(m_label, op)};
    return {};
}

// The engine is null when no script engine knows this object, as in a call from plain C++; then
// the message is only logged.
void ShellBridge::raise(const QString& message)
{
    qWarning().noquote() << message;
    // throwError() does not leave the C++ function. The script sees the error once the invoked
    // method returns, so callers have to return early themselves.
    if (QJSEngine* engine = qjsEngine(this))
        engine->throwError(message);
}

bool ShellBridge::permit(ShellOp op)
{
    const auto allowed = check(op);
    if (!allowed)
        raise(allowed.error());
    return allowed.ok();
}

void ShellBridge::callBack(const QJSValue& callback, const QJSValueList& args)
{
    // Callbacks are optional: the default is an undefined value, which is not callable, and the
    // answer is then dropped.
    if (!callback.isCallable())
        return;
    const QJSValue result = QJSValue(callback).call(args);
    // An error thrown inside the callback comes back as an error value. The script call that
    // opened the dialog has usually returned by then, so the error is logged here.
    if (result.isError())
        qWarning().noquote() << "Dialog callback failed:" << result.toString();
}

QVariant ShellBridge::appName()
{
    return permit(ShellOp::AppInfo) ? QVariant(QString::fromLatin1(AppConfig::productName))
                                    : QVariant();
}

QVariant ShellBridge::appVersion()
{
    return permit(ShellOp::AppInfo) ? QVariant(QString::fromLatin1(AppConfig::version))
                                    : QVariant();
}

QVariant ShellBridge::appIdentifier()
{
    return permit(ShellOp::AppInfo) ? QVariant(QString::fromLatin1(AppConfig::bundleId))
                                    : QVariant();
}

QVariant ShellBridge::windowLabel()
{
    return permit(ShellOp::WindowRead) ? QVariant(m_label) : QVariant();
}

QVariant ShellBridge::windowExists(const QString& label)
{
    if (!permit(ShellOp::WindowRead))
        return {};
    // With the shell gone this answers false, while a refusal above gives an invalid value along
    // with the script error.
    return m_shell && m_shell->find(label) != nullptr;
}

QVariant ShellBridge::appDataDir()
{
    if (!permit(ShellOp::PathHelpers))
        return {};
    // A failure to find the folder gives an invalid value without a script error, so a script has
    // to test the result.
    auto dir = AppPaths::dataDir();
    return dir ? QVariant(dir.value()) : QVariant();
}

namespace {

// Keys left out become empty strings. The buttons come from the calling method, so a script cannot
// choose them through the options.
Dialogs::MessageOptions messageOptions(const QVariantMap& options, Dialogs::Buttons buttons)
{
    Dialogs::MessageOptions out;
    out.title = options.value(QStringLiteral("title")).toString();
    out.kind = options.value(QStringLiteral("kind")).toString();
    out.buttons = buttons;
    return out;
}

// Serves both open() and save(). Flags left out read as false, and a single string under "filters"
// becomes a list of one.
Dialogs::FileOptions fileOptions(const QVariantMap& options)
{
    Dialogs::FileOptions out;
    out.title = options.value(QStringLiteral("title")).toString();
    out.defaultPath = options.value(QStringLiteral("defaultPath")).toString();
    out.directory = options.value(QStringLiteral("directory")).toBool();
    out.multiple = options.value(QStringLiteral("multiple")).toBool();
    out.nameFilters = options.value(QStringLiteral("filters")).toStringList();
    return out;
}

} // namespace

void ShellBridge::message(const QString& text, const QVariantMap& options, const QJSValue& callback)
{
    if (!permit(ShellOp::DialogMessage))
        return;
    // The dialog can outlive the window's bridge. The QPointer is tested before the captured this
    // is used, and the answer is dropped if the bridge has gone.
    Dialogs::showMessage(text, messageOptions(options, Dialogs::Buttons::Ok),
                         [this, self = QPointer(this), callback](bool) {
                             if (self)
                                 callBack(callback, {});
                         });
}

void ShellBridge::ask(const QString& text, const QVariantMap& options, const QJSValue& callback)
{
    if (!permit(ShellOp::DialogAsk))
        return;
    Dialogs::showMessage(text, messageOptions(options, Dialogs::Buttons::YesNo),
                         [this, self = QPointer(this), callback](bool yes) {
                             if (self)
                                 callBack(callback, {QJSValue(yes)});
                         });
}

void ShellBridge::confirm(const QString& text, const QVariantMap& options, const QJSValue& callback)
{
    if (!permit(ShellOp::DialogConfirm))
        return;
    Dialogs::showMessage(text, messageOptions(options, Dialogs::Buttons::OkCancel),
                         [this, self = QPointer(this), callback](bool ok) {
                             if (self)
                                 callBack(callback, {QJSValue(ok)});
                         });
}

void ShellBridge::open(const QVariantMap& options, const QJSValue& callback)
{
    if (!permit(ShellOp::DialogOpen))
        return;
    // Kept for the callback because it decides the answer's shape: one chosen file arrives as an
    // array of one when this is true and as a plain string otherwise.
    const bool multiple = options.value(QStringLiteral("multiple")).toBool();
    Dialogs::showOpen(fileOptions(options),
                      [this, self = QPointer(this), callback, multiple](const QStringList& paths) {
                          if (!self)
                              return;
                          QJSEngine* engine = qjsEngine(this);
                          // A cancelled dialog gives an empty list and so null to the script, also
                          // when several files were allowed.
                          if (paths.isEmpty() || !engine) {
                              callBack(callback, {QJSValue(QJSValue::NullValue)});
                          } else if (multiple) {
                              callBack(callback, {engine->toScriptValue(paths)});
                          } else {
                              callBack(callback, {QJSValue(paths.first())});
                          }
                      });
}

void ShellBridge::save(const QVariantMap& options, const QJSValue& callback)
{
    if (!permit(ShellOp::DialogSave))
        return;
    Dialogs::showSave(fileOptions(options), [this, self = QPointer(this),
                                             callback](const QString& path) {
        // Null marks a cancelled dialog, so that a script need not compare with an empty string.
        if (self)
            callBack(callback, {path.isEmpty() ? QJSValue(QJSValue::NullValue) : QJSValue(path)});
    });
}

bool ShellBridge::openPath(const QString& path)
{
    if (!permit(ShellOp::OpenPath) || !m_shell)
        return false;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute()) {
        raise(QStringLiteral("Only an absolute local path can be opened, not \"%1\"").arg(path));
        return false;
    }
    // The opener may be unset; the result is then false.
    const auto& open = m_shell->facilities().openUrl;
    return open && open(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool ShellBridge::createWindow(const QVariantMap& options)
{
    if (!permit(ShellOp::WindowCreate) || !m_shell)
        return false;
    WindowRequest request;
    request.label = options.value(QStringLiteral("label")).toString();
    request.kind = options.value(QStringLiteral("kind")).toString();
    request.params = options.value(QStringLiteral("params")).toMap();
    request.title = options.value(QStringLiteral("title")).toString();
    // Each dimension has its own default: a width of 500 alone gives 500 by 600. The minimum size
    // defaults to 0 by 0.
    request.size = QSize(options.value(QStringLiteral("width"), 800).toInt(),
                         options.value(QStringLiteral("height"), 600).toInt());
    request.minimumSize = QSize(options.value(QStringLiteral("minWidth"), 0).toInt(),
                                options.value(QStringLiteral("minHeight"), 0).toInt());
    auto created = m_shell->create(request);
    // A failed creation reaches the script as an error carrying the shell's text.
    if (!created)
        raise(created.error());
    return created.ok();
}

bool ShellBridge::closeWindow(const QString& label)
{
    if (!permit(ShellOp::WindowClose) || !m_shell)
        return false;
    // Unlike createWindow(), a failure here only returns false and its text is dropped;
    // destroyWindow() and focusWindow() do the same.
    return m_shell->close(label).ok();
}

bool ShellBridge::destroyWindow(const QString& label)
{
    if (!permit(ShellOp::WindowDestroy) || !m_shell)
        return false;
    return m_shell->destroy(label).ok();
}

bool ShellBridge::focusWindow(const QString& label)
{
    if (!permit(ShellOp::WindowFocus) || !m_shell)
        return false;
    return m_shell->focus(label).ok();
}
