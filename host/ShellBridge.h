#pragma once

#include "common/Result.h"
#include "host/WindowGrants.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QVariant>

class WindowShell;
class ShellBridge;

// A child process started through the shell. Only the companion program can be one.
class ShellProcess : public QObject {
    Q_OBJECT
public:
    ShellProcess(ShellBridge* owner, QObject* parent);
    ~ShellProcess() override;

    Result<void> start(const QString& program, const QStringList& arguments);

    // Writes text to the process's standard input.
    Q_INVOKABLE bool write(const QString& text);
    Q_INVOKABLE void kill();

    QProcess* process() { return &m_process; }

Q_SIGNALS:
    void stdoutData(const QString& data);
    void stderrData(const QString& data);
    void errorOccurred(const QString& message);
    void terminated(int exitCode, int signal);

private:
    QPointer<ShellBridge> m_owner;
    QProcess m_process;
};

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
    Q_INVOKABLE void listen(const QString& name);
    Q_INVOKABLE void unlisten(const QString& name);
    Q_INVOKABLE void emitEvent(const QString& name, const QVariant& payload = {});
    Q_INVOKABLE void emitTo(const QString& target, const QString& name,
                            const QVariant& payload = {});

    // Dialogs; each answers through `callback` and never blocks.
    Q_INVOKABLE void message(const QString& text, const QVariantMap& options = {},
                             const QJSValue& callback = {});
    Q_INVOKABLE void ask(const QString& text, const QVariantMap& options = {},
                         const QJSValue& callback = {});
    Q_INVOKABLE void confirm(const QString& text, const QVariantMap& options = {},
                             const QJSValue& callback = {});
    Q_INVOKABLE void open(const QVariantMap& options = {}, const QJSValue& callback = {});
    Q_INVOKABLE void save(const QVariantMap& options = {}, const QJSValue& callback = {});

    // Child processes: only the companion program, by its relative or absolute name.
    Q_INVOKABLE QObject* startProcess(const QString& program, const QStringList& arguments = {});

    // Opens a local path with the system's default handler (a folder in the file manager).
    Q_INVOKABLE bool openPath(const QString& path);

    // Windows. `options`: label, kind, params, title, width, height, minWidth, minHeight.
    Q_INVOKABLE bool createWindow(const QVariantMap& options);
    Q_INVOKABLE bool closeWindow(const QString& label);
    Q_INVOKABLE bool destroyWindow(const QString& label);
    Q_INVOKABLE bool focusWindow(const QString& label);

    bool isListening(const QString& name) const { return m_listened.contains(name); }

    // Checks `op`; on refusal raises the script error (when called from a script) and logs.
    bool permit(ShellOp op);

    // Resolves a program a page asks for to the companion's path, or fails.
    Result<QString> resolveProgram(const QString& program) const;

Q_SIGNALS:
    void eventReceived(const QString& name, const QVariant& payload);

private:
    void raise(const QString& message);
    void callBack(const QJSValue& callback, const QJSValueList& args);

    QString m_label;
    QPointer<WindowShell> m_shell;
    QSet<QString> m_listened;
};
