/*
 * Answers editor and file manager requests on a Linux desktop through xdg-mime, xdg-open, desktop
 * entries and the session bus. Each command reports through its Answer callback, with a failure or
 * with JSON that is null where there is nothing to tell. Opening an editor answers once the launch
 * has been tried; the default editor query and the file manager call answer later, when the
 * process or the bus replies.
 */
#include "host/PlatformCommands.h"

#include "host/HostProcess.h"
#include "host/platform/linux/DesktopEntry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace PlatformCommands {

namespace {

Result<Json> startedOrFailure(const Result<void>& started)
{
    if (started)
        return Json(nullptr);
    return Failure{started.error()};
}

void openFolderOf(const QString& path, const Answer& done)
{
    // cleanPath() drops a trailing slash first, so that the item's parent is taken: "/a/b/"
    // becomes "/a/b" and opens "/a". Uncleaned, it would open "/a/b" itself.
    const QString folder = QFileInfo(QDir::cleanPath(path)).absolutePath();
    done(startedOrFailure(HostProcess::startDetached(QStringLiteral("xdg-open"), {folder})));
}

} // namespace

void defaultEditor(QObject* context, Answer done)
{
    const QStringList args = {QStringLiteral("query"), QStringLiteral("default"),
                              QStringLiteral("text/markdown")};
    HostProcess::run(context, QStringLiteral("xdg-mime"), args, [done](ProcessOutput output) {
        // Only the first line counts as the id. A failed query leaves it empty, which ends in a
        // null answer and not in a failure.
        const QString id = output.succeeded
                               ? QString::fromUtf8(output.out).trimmed().section(u'\n', 0, 0)
                               : QString();
        const QString file = DesktopEntry::find(id, DesktopEntry::applicationDirs());
        const QString name =
            file.isEmpty()
                ? QString()
                : DesktopEntry::localized(DesktopEntry::read(file), QStringLiteral("Name"),
                                          DesktopEntry::messagesLocale());
        done(name.isEmpty() ? Json(nullptr) : editorInfo(id, name));
    });
}

void openInEditor(QObject*, const QString& path, const QString& editorId, Answer done)
{
    const QString file = DesktopEntry::find(editorId, DesktopEntry::applicationDirs());
    if (file.isEmpty()) {
        done(Failure{QStringLiteral("No application \"%1\" is installed").arg(editorId)});
        return;
    }
    const DesktopEntry::Group entry = DesktopEntry::read(file);
    // The Exec line may have placeholders for the file, the translated name, the icon and the
    // entry's own path, so all four are gathered before it is expanded.
    const DesktopEntry::LaunchFields fields{
        HostProcess::absolutePath(path),
        DesktopEntry::localized(entry, QStringLiteral("Name"), DesktopEntry::messagesLocale()),
        entry.value(QStringLiteral("Icon")), file};
    const std::optional<QStringList> command =
        DesktopEntry::commandLine(entry.value(QStringLiteral("Exec")), fields);
    if (!command) {
        done(Failure{
            QStringLiteral("The application \"%1\" has no command to start it").arg(editorId)});
        return;
    }
    // The first item is the program and the rest are its arguments. Success means only that the
    // program was started, not that it opened the file.
    done(startedOrFailure(HostProcess::startDetached(command->first(), command->mid(1))));
}

void reveal(QObject* context, const QString& path, Answer done)
{
    const QString target = HostProcess::absolutePath(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(target, done);
        return;
    }
    // The file manager's own service selects the item; without one, its folder is opened.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromUtf8(QUrl::fromLocalFile(target).toEncoded())} << QString();
    // `context` owns the watcher and is the connection's receiver: if it is destroyed before the
    // reply, `done` is not called.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [target, done](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError())
                             openFolderOf(target, done);
                         else
                             done(Json(nullptr));
                     });
}

} // namespace PlatformCommands
