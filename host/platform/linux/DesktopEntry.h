#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Reading freedesktop desktop entries: the files that name an application, its display name and
// the command that starts it. An application's identifier is its desktop file id, the file's
// path below an "applications" folder with "/" turned into "-" ("vendor/app.desktop" is
// "vendor-app.desktop").
namespace DesktopEntry {

// The keys of the "Desktop Entry" group (localized keys as written, "Name[de]"), with the
// format's escapes (\s \n \t \r \\) undone.
using Group = QHash<QString, QString>;

Group parse(QByteArrayView text);
// The group of the file at `path`; empty when it cannot be read.
Group read(const QString& path);

// The value of `key` for `locale` ("ll_CC.ENCODING@MODIFIER"): key[ll_CC@MODIFIER],
// key[ll_CC], key[ll@MODIFIER], key[ll], then key; empty when none is there.
QString localized(const Group& group, const QString& key, const QString& locale);
// The locale messages are shown in: LC_ALL, LC_MESSAGES, then LANG.
QString messagesLocale();

// What an Exec line's field codes stand for.
struct LaunchFields {
    QString file;     // %f %F %u %U
    QString name;     // %c
    QString icon;     // %i gives "--icon" and it, when there is one
    QString location; // %k
};

// The program and its arguments for the Exec value `exec`: split by the format's quoting rules,
// then field codes replaced; a substituted value is one argument, never split or read again.
// When the line takes no file, the file goes last. None when no program can be read from it.
std::optional<QStringList> commandLine(const QString& exec, const LaunchFields& fields);

// The "applications" folders, most important first: XDG_DATA_HOME (~/.local/share), then
// XDG_DATA_DIRS (/usr/local/share:/usr/share).
QStringList applicationDirs();

// The file of desktop file id `id` in the first of `dirs` that has it; empty when none does or
// `id` is not a desktop file id.
QString find(const QString& id, const QStringList& dirs);

} // namespace DesktopEntry
