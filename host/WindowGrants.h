#pragma once

#include <QString>
#include <vector>

// The window-shell operations a window's views can reach. Host commands need no grant.
enum class ShellOp {
    // The common set: read-only facts.
    AppInfo,
    PathHelpers,
    WindowRead,
    // Native dialogs.
    DialogMessage,
    DialogAsk,
    DialogConfirm,
    DialogOpen,
    DialogSave,
    // Opening a local path with the system's default handler.
    OpenPath,
    // Updates and restart.
    UpdateCheck,
    UpdateDownload,
    UpdateInstall,
    UpdateDownloadAndInstall,
    Restart,
    // Window management.
    WindowCreate,
    WindowClose,
    WindowDestroy,
    WindowFocus,
};

// Which window may do what, kept in one place. A label not in the table may do nothing.
namespace WindowGrants {

bool allows(const QString& label, ShellOp op);

// Every operation the label is granted, in declaration order.
std::vector<ShellOp> granted(const QString& label);

// Every operation there is, in declaration order.
const std::vector<ShellOp>& allOperations();

// A stable name for messages and tests, such as "dialog.open".
QString name(ShellOp op);

// The text of a refused call.
QString denial(const QString& label, ShellOp op);

} // namespace WindowGrants
