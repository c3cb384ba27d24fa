/*
 * Finds desktop entry files, reads their main group and turns an Exec value into a program with
 * arguments. The functions chain: applicationDirs() gives the folders for find(), read() loads the
 * file found, localized() picks a display text, and commandLine() builds the command. Exec text
 * passes through two layers of escaping: parse() undoes the file format's, then splitWords()
 * undoes the quoting of the command line, so commandLine() expects a value that parse() has
 * already handled. No state is kept between calls; the environment and the file system are read
 * afresh.
 */
#include "host/platform/linux/DesktopEntry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <utility>

namespace DesktopEntry {

namespace {

QString unescape(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i].unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        case '\\':
            out += u'\\';
            break;
        default:
            // Not an escape of the format: it belongs to the value (an Exec line's \" for one).
            out += u'\\';
            out += value[i];
        }
    }
    return out;
}

// True only for a word that is nothing but the code. One inside a longer word, as in "--file=%f",
// is left to the character loop in commandLine().
bool isFileCode(QStringView word)
{
    return word == u"%f" || word == u"%F" || word == u"%u" || word == u"%U";
}

// Splits an Exec value into words: blanks separate them, double quotes hold blanks, and inside
// quotes a backslash keeps the next " ` $ or \ literal.
std::optional<QStringList> splitWords(const QString& exec)
{
    QStringList words;
    QString word;
    // Tracked apart from the text so that an empty pair of quotes still counts: app "" x gives
    // three words, the second one empty.
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'"')
                quoted = false;
            else if (c == u'\\' && i + 1 < exec.size() &&
                     QStringView(u"\"`$\\").contains(exec[i + 1]))
                word += exec[++i];
            else
                word += c;
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord)
                words.append(std::exchange(word, QString()));
            inWord = false;
        } else {
            inWord = true;
            if (c == u'"')
                quoted = true;
            else if (c == u'\\' && i + 1 < exec.size())
                word += exec[++i];
            else
                word += c;
        }
    }
    // An unclosed quote makes the whole line unreadable. A blank line gives an empty list instead,
    // and commandLine() refuses both.
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.append(word);
    return words;
}

} // namespace

Group parse(QByteArrayView text)
{
    Group group;
    const QString all = QString::fromUtf8(text);
    bool inEntry = false;
    for (QStringView line : QStringView(all).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (inEntry)
                break; // the actions' groups that follow have keys of the same names
            inEntry = trimmed == u"[Desktop Entry]";
            continue;
        }
        // Skips keys outside the wanted group, lines without "=" and lines with nothing before it.
        const qsizetype equals = line.indexOf(u'=');
        if (!inEntry || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        // Blanks after "=" and a final carriage return are dropped, but trailing blanks belong to
        // the value: "Name = My App " gives "My App " with its last blank.
        QStringView value = line.mid(equals + 1);
        while (!value.isEmpty() && (value.front() == u' ' || value.front() == u'\t'))
            value = value.mid(1);
        if (value.endsWith(u'\r'))
            value.chop(1);
        // The first of several equal keys wins.
        if (!key.isEmpty() && !group.contains(key))
            group.insert(key, unescape(value));
    }
    return group;
}

Group read(const QString& path)
{
    QFile file(path);
    // An unreadable file looks the same to the caller as one without the group: both give an empty
    // result.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

QString localized(const Group& group, const QString& key, const QString& locale)
{
    // The modifier is cut off first because it follows the encoding; cutting at the dot first
    // would lose it. "sr_RS.UTF-8@latin" becomes sr, RS and latin, and the suffixes tried are
    // sr_RS@latin, sr_RS, sr@latin and sr.
    QStringView rest = locale;
    QStringView modifier;
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.mid(at + 1);
        rest = rest.left(at);
    }
    if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0)
        rest = rest.left(dot);
    const qsizetype underscore = rest.indexOf(u'_');
    // Without an underscore the index is -1, for which left() returns the whole view, so "de" is
    // all language.
    const QString lang = rest.left(underscore).toString();
    const QString country = underscore >= 0 ? rest.mid(underscore + 1).toString() : QString();
    const QString mod = modifier.toString();

    QStringList tried;
    if (!country.isEmpty() && !mod.isEmpty())
        tried << lang + u'_' + country + u'@' + mod;
    if (!country.isEmpty())
        tried << lang + u'_' + country;
    if (!mod.isEmpty())
        tried << lang + u'@' + mod;
    if (!lang.isEmpty())
        tried << lang;
    for (const QString& suffix : std::as_const(tried)) {
        const auto it = group.constFind(key + u'[' + suffix + u']');
        if (it != group.constEnd())
            return *it;
    }
    return group.value(key);
}

QString messagesLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        // A variable that is set but empty counts as not set. With none set, the empty locale
        // makes localized() use the plain key.
        if (!value.isEmpty())
            return value;
    }
    return {};
}

std::optional<QStringList> commandLine(const QString& exec, const LaunchFields& fields)
{
    // Quotes first, codes second: what a code stands for is never split or unquoted.
    const std::optional<QStringList> words = splitWords(exec);
    if (!words || words->isEmpty())
        return std::nullopt;
    // The program is a path or a name, never a code.
    QString program;
    const QString& first = words->first();
    // "%%" stands for one percent sign, so "my%%app" starts "my%app". Any other use of "%" here,
    // also at the end, makes the line unusable.
    for (qsizetype i = 0; i < first.size(); ++i) {
        if (first[i] == u'%' && (++i == first.size() || first[i] != u'%'))
            return std::nullopt;
        program += first[i];
    }

    // With the name "My App" and the file "/tmp/a b", the line edit --title=%c %f becomes three
    // arguments: edit, --title=My App and /tmp/a b.
    QStringList command = {program};
    bool tookFile = false;
    for (qsizetype w = 1; w < words->size(); ++w) {
        const QString& word = words->at(w);
        if (isFileCode(word)) {
            command << fields.file;
            tookFile = true;
            continue;
        }
        // Handled as a whole word because it yields two arguments, or none without an icon.
        if (word == u"%i") {
            if (!fields.icon.isEmpty())
                command << QStringLiteral("--icon") << fields.icon;
            continue;
        }
        QString out;
        // Tells a quoted empty argument, which is kept, from a word whose codes all came to
        // nothing, which is dropped.
        bool hadCode = false;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word[i] != u'%') {
                out += word[i];
                continue;
            }
            hadCode = true;
            // A lone "%" at the end of a word is dropped.
            if (++i == word.size())
                break;
            switch (word[i].unicode()) {
            case 'f':
            case 'F':
            case 'u':
            case 'U':
                out += fields.file;
                tookFile = true;
                break;
            case 'c':
                out += fields.name;
                break;
            case 'k':
                out += fields.location;
                break;
            case '%':
                out += u'%';
                break;
            default:
                break; // %i inside a word, the deprecated %d %D %n %N %v %m, and unknown codes
            }
        }
        // A word that was only codes for nothing is no argument.
        if (!hadCode || !out.isEmpty())
            command << out;
    }
    // An application whose line takes no file still gets it: started without, an editor shows
    // nothing of what was asked for.
    if (!tookFile)
        command << fields.file;
    return command;
}

QStringList applicationDirs()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    QStringList dirs;
    // The user's folder comes first, so find() prefers an entry there over a system one with the
    // same id.
    for (const QString& dir : QStringList{home} + system.split(u':', Qt::SkipEmptyParts)) {
        // Relative entries are invalid in these variables and would depend on the working folder.
        if (QDir::isAbsolutePath(dir))
            dirs << QDir::cleanPath(dir) + QStringLiteral("/applications");
    }
    return dirs;
}

QString find(const QString& id, const QStringList& dirs)
{
    // The id is joined to a folder path below. A real id has its slashes turned into dashes, so
    // one with a slash is refused.
    if (!id.endsWith(QLatin1String(".desktop")) || id.contains(u'/') || id.startsWith(u'.'))
        return {};
    for (const QString& dir : dirs) {
        const QString direct = dir + u'/' + id;
        if (QFileInfo(direct).isFile())
            return direct;
        // Without a dash the id cannot stand for a file in a subfolder, so the walk through the
        // tree is spared.
        if (!id.contains(u'-'))
            continue;
        const QDir base(dir);
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QString relative = base.relativeFilePath(file);
            // The mapping is not unique: "a-b/c.desktop" and "a/b-c.desktop" both give
            // "a-b-c.desktop". The first match of the walk is taken, after a file directly in the
            // folder.
            if (relative.replace(u'/', u'-') == id)
                return file;
        }
    }
    return {};
}

} // namespace DesktopEntry
