#pragma once

#include "common/Result.h"
#include "host/WindowGrants.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QVariant>

class WindowShell;
class ShellBridge;

// The `shell` object a window's views see. Every call is checked against the window's grants;
// a refused call throws a script error with a clear text and does nothing.
class ShellBridge : public QObject {
    Q_OBJECT
public:
    ShellBridge(QString label, WindowShell* shell, QObject* parent = nullptr);

    QString label() const { return m_label; }

    // Checks one operation for this window; the failure carries the refusal's text.
    Result<void> check(ShellOp op) const;

    // Common set.
    Q_INVOKABLE QVariant appName();
    Q_INVOKABLE QVariant appVersion();
    Q_INVOKABLE QVariant appIdentifier();
    Q_INVOKABLE QVariant windowLabel();
    Q_INVOKABLE QVariant windowExists(const QString& label);
    Q_INVOKABLE QVariant appDataDir();

    // Dialogs; each answers through `callback` and never blocks.
    Q_INVOKABLE void message(const QString& text, const QVariantMap& options = {},
                             const QJSValue& callback = {});
    Q_INVOKABLE void ask(const QString& text, const QVariantMap& options = {},
                         const QJSValue& callback = {});
    Q_INVOKABLE void confirm(const QString& text, const QVariantMap& options = {},
                             const QJSValue& callback = {});
    Q_INVOKABLE void open(const QVariantMap& options = {}, const QJSValue& callback = {});
    Q_INVOKABLE void save(const QVariantMap& options = {}, const QJSValue& callback = {});

    // Opens a local path with the system's default handler (a folder in the file manager).
    Q_INVOKABLE bool openPath(const QString& path);

    // Windows. `options`: label, kind, params, title, width, height, minWidth, minHeight.
    Q_INVOKABLE bool createWindow(const QVariantMap& options);
    Q_INVOKABLE bool closeWindow(const QString& label);
    Q_INVOKABLE bool destroyWindow(const QString& label);
    Q_INVOKABLE bool focusWindow(const QString& label);

    // Checks `op`; on refusal raises the script error (when called from a script) and logs.
    bool permit(ShellOp op);

private:
    void raise(const QString& message);
    void callBack(const QJSValue& callback, const QJSValueList& args);

    QString m_label;
    QPointer<WindowShell> m_shell;
};
