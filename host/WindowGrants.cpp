/*
 * Decides what each window may do in the shell from the window's label alone. allows() holds the
 * whole table as a chain of label tests that ends in refusal, and granted() gets its list by
 * putting each entry of allOperations() through it, so the two cannot disagree. name() supplies
 * the text that denial() puts into its message.
 */
#include "host/WindowGrants.h"

#include <initializer_list>

namespace WindowGrants {

namespace {

using Set = std::initializer_list<ShellOp>;

constexpr Set commonSet = {ShellOp::AppInfo, ShellOp::PathHelpers, ShellOp::WindowRead};

bool in(Set set, ShellOp op)
{
    for (ShellOp o : set) {
        if (o == op)
            return true;
    }
    return false;
}

} // namespace

bool allows(const QString& label, ShellOp op)
{
    if (label == QLatin1String("main"))
        return true; // the main window holds every operation there is
    // The one test by prefix: "plan-42" gets the common set plus close and destroy, but not
    // window.focus. The other labels must match exactly, case included.
    if (label.startsWith(QLatin1String("plan-")))
        return in(commonSet, op) || op == ShellOp::WindowClose || op == ShellOp::WindowDestroy;
    if (label == QLatin1String("settings"))
        return in(commonSet, op);
    return false; // "keyboard-shortcuts" and anything unknown
}

const std::vector<ShellOp>& allOperations()
{
    static const std::vector<ShellOp> ops = [] {
        std::vector<ShellOp> all;
        // Relies on the enumerators counting up from 0 without gaps and on WindowFocus being the
        // last. An operation declared after it would be missing here and from granted(), although
        // allows() would still give it to "main".
        for (int i = 0; i <= int(ShellOp::WindowFocus); ++i)
            all.push_back(ShellOp(i));
        return all;
    }();
    return ops;
}

std::vector<ShellOp> granted(const QString& label)
{
    std::vector<ShellOp> out;
    for (ShellOp op : allOperations()) {
        if (allows(label, op))
            out.push_back(op);
    }
    return out;
}

QString name(ShellOp op)
{
    // There is no default case, so a compiler can warn when a new enumerator has no name.
    switch (op) {
    case ShellOp::AppInfo:
        return QStringLiteral("app.info");
    case ShellOp::PathHelpers:
        return QStringLiteral("path");
    case ShellOp::WindowRead:
        return QStringLiteral("window.read");
    case ShellOp::DialogMessage:
        return QStringLiteral("dialog.message");
    case ShellOp::DialogAsk:
        return QStringLiteral("dialog.ask");
    case ShellOp::DialogConfirm:
        return QStringLiteral("dialog.confirm");
    case ShellOp::DialogOpen:
        return QStringLiteral("dialog.open");
    case ShellOp::DialogSave:
        return QStringLiteral("dialog.save");
    case ShellOp::OpenPath:
        return QStringLiteral("opener.open-path");
    case ShellOp::UpdateCheck:
        return QStringLiteral("updater.check");
    case ShellOp::UpdateDownload:
        return QStringLiteral("updater.download");
    case ShellOp::UpdateInstall:
        return QStringLiteral("updater.install");
    case ShellOp::UpdateDownloadAndInstall:
        return QStringLiteral("updater.download-and-install");
    case ShellOp::Restart:
        return QStringLiteral("process.restart");
    case ShellOp::WindowCreate:
        return QStringLiteral("window.create");
    case ShellOp::WindowClose:
        return QStringLiteral("window.close");
    case ShellOp::WindowDestroy:
        return QStringLiteral("window.destroy");
    case ShellOp::WindowFocus:
        return QStringLiteral("window.focus");
    }
    return QStringLiteral("unknown");
}

QString denial(const QString& label, ShellOp op)
{
    // The two-argument arg() fills both places in one pass, so a label that itself contains "%2"
    // is not expanded again.
    return QStringLiteral("The \"%1\" window is not allowed to use %2").arg(label, name(op));
}

} // namespace WindowGrants
