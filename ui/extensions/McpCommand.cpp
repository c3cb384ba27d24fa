/*
 * Turns a pasted command line into the add form's fields in two steps: parse() reads the line into
 * a ParsedMcpCommand, and formFill() flattens that into the strings the form shows. parse() strips
 * a prompt, then picks one of two readers by regular expression. One takes the settings from a
 * JSON object; the other splits the rest into words with tokenize() and sorts them into flags and
 * positionals. A line that can't be read gives an empty optional, with no error text.
 */
#include "ui/extensions/McpCommand.h"

#include "common/JsonLines.h"

#include <QRegularExpression>

namespace McpCommand {

namespace {

// Captures the server name and everything after it. The dot also matches line breaks, so JSON
// pasted over several lines is captured whole. With Unicode properties on, `\s` accepts a no-break
// space as well.
const QRegularExpression& addJsonLine()
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
                                           R"(claude\s+mcp\s+add-json\s+(\S+)\s+(.*))")),
                                       QRegularExpression::DotMatchesEverythingOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The white space required after `add` keeps an `add-json` line from matching here, so the result
// doesn't depend on which pattern parse() tries first.
const QRegularExpression& addLine()
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(claude\s+mcp\s+add\s+(.*))")),
        QRegularExpression::DotMatchesEverythingOption |
            QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// A name given again replaces the value in place, as in the object the sidecar is sent.
void put(McpTextPairs& pairs, const QString& name, const QString& value)
{
    for (auto& pair : pairs) {
        if (pair.first == name) {
            pair.second = value;
            return;
        }
    }
    pairs.append({name, value});
}

// JSON typed by hand often has numbers where the CLI wants text ("PORT": 3000); they are kept as
// written rather than lost. Null, lists and objects have no text form and are skipped.
std::optional<QString> scalarText(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    if (value.is_number() || value.is_boolean())
        return QString::fromStdString(value.dump());
    return std::nullopt;
}

// A missing key and a value without a text form give the same result: nothing.
std::optional<QString> textMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? std::nullopt : scalarText(*it);
}

// A member that is not an array counts as absent, while an empty array gives a present but empty
// list. Elements without a text form are dropped: ["-p", 3000, null] gives "-p" and "3000".
std::optional<QStringList> listMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return std::nullopt;
    QStringList out;
    for (const Json& element : *it) {
        if (auto text = scalarText(element))
            out.append(*text);
    }
    return out;
}

std::optional<McpTextPairs> pairsMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return std::nullopt;
    McpTextPairs out;
    for (const auto& [name, value] : it->items()) {
        if (auto text = scalarText(value))
            put(out, QString::fromStdString(name), *text);
    }
    return out;
}

// Succeeds for any JSON object, even one without a command or url; those fields then stay absent
// and formFill() shows them empty. The scope is left unset here.
std::optional<ParsedMcpCommand> parseAddJson(const QString& name, QString rest)
{
    rest = rest.trimmed();
    // The JSON is usually quoted for the shell, and one matching outer pair is removed. The size
    // check keeps a lone quote character from counting as both the opening and the closing one.
    if (rest.size() >= 2 && ((rest.startsWith('\'') && rest.endsWith('\'')) ||
                             (rest.startsWith('"') && rest.endsWith('"'))))
        rest = rest.mid(1, rest.size() - 2);
    const std::string utf8 = rest.toStdString();
    // Anything but an object has no server settings to read.
    const auto config = JsonLines::parseObject(utf8);
    if (!config)
        return std::nullopt;

    ParsedMcpCommand parsed;
    parsed.name = name;
    const auto type = textMember(*config, "type");
    // An absent type compares unequal to both words, so it takes the stdio branch, as does any
    // other type. The comparison is case-sensitive, unlike the flags read by parseAdd().
    if (type == QStringLiteral("http") || type == QStringLiteral("sse")) {
        parsed.transport = *type;
        parsed.url = textMember(*config, "url");
        parsed.headers = pairsMember(*config, "headers");
    } else {
        parsed.transport = QStringLiteral("stdio");
        parsed.command = textMember(*config, "command");
        parsed.args = listMember(*config, "args");
        parsed.env = pairsMember(*config, "env");
    }
    return parsed;
}

// The value of `--flag=value`: up to a second "=", if any.
QString inlineValue(const QString& token)
{
    return token.section(QLatin1Char('='), 1, 1);
}

// Matches without regard to case and returns the lower-case form, so "HTTP" becomes "http" and
// later code can compare exactly. For an unknown word the callers keep the value they already had.
std::optional<QString> knownWord(const QString& word, std::initializer_list<const char*> known)
{
    const QString lower = word.toLower();
    for (const char* k : known) {
        if (lower == QLatin1String(k))
            return lower;
    }
    return std::nullopt;
}

std::optional<QString> transportWord(const QString& word)
{
    return knownWord(word, {"http", "sse", "stdio"});
}

std::optional<QString> scopeWord(const QString& word)
{
    return knownWord(word, {"local", "project", "user"});
}

// Collects flags and positionals first and assigns them afterwards, because the transport decides
// what the positionals mean and its flag may come after them.
std::optional<ParsedMcpCommand> parseAdd(const QString& rest)
{
    const QStringList tokens = tokenize(rest.trimmed());

    QString transport = QStringLiteral("stdio");
    std::optional<QString> scope;
    McpTextPairs env;
    McpTextPairs headers;
    QStringList positionals;
    std::optional<qsizetype> beforeSeparator; // positionals before "--", once seen

    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& token = tokens[i];
        const bool hasNext = i + 1 < tokens.size();
        if (token == QLatin1String("--")) {
            // Words after "--" belong to the server's own command and are taken without reading
            // them as flags. For `-e A=1 srv -- npx -y pkg` the count is 1 and the positionals
            // become srv, npx, -y, pkg.
            beforeSeparator = positionals.size();
            positionals.append(tokens.mid(i + 1));
            break;
        }
        if (token == QLatin1String("--transport") || token == QLatin1String("-t")) {
            if (hasNext) {
                // The index moves on even when the word is unknown; otherwise that word would be
                // read again as a positional and could become the name.
                if (auto word = transportWord(tokens[++i]))
                    transport = *word;
            }
        } else if (token.startsWith(QLatin1String("--transport="))) {
            if (auto word = transportWord(inlineValue(token)))
                transport = *word;
        } else if (token == QLatin1String("--scope") || token == QLatin1String("-s")) {
            if (hasNext) {
                if (auto word = scopeWord(tokens[++i]))
                    scope = *word;
            }
        } else if (token.startsWith(QLatin1String("--scope="))) {
            if (auto word = scopeWord(inlineValue(token)))
                scope = *word;
        } else if (token == QLatin1String("--env") || token == QLatin1String("-e")) {
            if (hasNext) {
                const QString& variable = tokens[++i];
                // Splits at the first "=", so "A=b=c" gives A the value "b=c". A variable without
                // "=" or without a name is dropped, though its word is still consumed.
                const qsizetype eq = variable.indexOf(QLatin1Char('='));
                if (eq > 0)
                    put(env, variable.left(eq), variable.mid(eq + 1));
            }
        } else if (token == QLatin1String("--header") || token == QLatin1String("-H")) {
            // The CLI's short form too: read as an unknown flag, its value would become the name.
            if (hasNext) {
                const QString& header = tokens[++i];
                // The first colon separates, so "Time: 10:30" keeps "10:30" as its value. Trimming
                // removes the space usually typed after the colon.
                const qsizetype colon = header.indexOf(QLatin1Char(':'));
                if (colon > 0)
                    put(headers, header.left(colon).trimmed(), header.mid(colon + 1).trimmed());
            }
        } else if (!token.startsWith(QLatin1Char('-'))) {
            positionals.append(token);
        }
    }

    if (positionals.isEmpty())
        return std::nullopt;

    ParsedMcpCommand parsed;
    parsed.transport = transport;
    parsed.scope = scope;

    // For a remote server the positionals are the name and then the url. Variables given with
    // --env are not carried over, just as headers are not for stdio.
    if (transport != QLatin1String("stdio")) {
        parsed.name = positionals[0];
        if (positionals.size() > 1)
            parsed.url = positionals[1];
        if (!headers.isEmpty())
            parsed.headers = headers;
        return parsed;
    }

    if (!env.isEmpty())
        parsed.env = env;
    // With a separator, the command line starts at the stored count: in the example above, npx
    // becomes the command and -y, pkg the arguments.
    if (beforeSeparator) {
        const QStringList commandLine = positionals.mid(*beforeSeparator);
        // A zero count means no name came before "--", and an empty remainder means no command
        // followed it. Neither describes a server to start.
        if (*beforeSeparator == 0 || commandLine.isEmpty())
            return std::nullopt;
        parsed.name = positionals[0];
        parsed.command = commandLine[0];
        parsed.args = commandLine.mid(1);
        return parsed;
    }
    // Without a separator the second positional is the command and the rest its arguments. A name
    // alone is accepted, leaving the command absent.
    parsed.name = positionals[0];
    if (positionals.size() > 1) {
        parsed.command = positionals[1];
        parsed.args = positionals.mid(2);
    }
    return parsed;
}

// Writes one pair per line, the layout McpForm::read() splits again at the first separator. No
// pairs give an empty string.
QString joinedPairs(const McpTextPairs& pairs, QLatin1String separator)
{
    QStringList lines;
    lines.reserve(pairs.size());
    for (const auto& [name, value] : pairs)
        lines.append(name + separator + value);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QStringList tokenize(const QString& rest)
{
    QStringList tokens;
    QString current;
    bool inSingle = false;
    bool inDouble = false;
    bool escapeNext = false;
    for (const QChar c : rest) {
        // Tested before everything else so that an escaped quote, blank or backslash is plain
        // text. This holds inside single quotes too, and a backslash at the very end adds nothing.
        if (escapeNext) {
            current.append(c);
            escapeNext = false;
        } else if (c == QLatin1Char('\\')) {
            escapeNext = true;
        } else if (c == QLatin1Char('\'') && !inDouble) {
            // A quote only switches the mode and does not end the word, so `'c d'"e"` is the
            // single word "c de". Inside the other kind of quote it is an ordinary character.
            inSingle = !inSingle;
        } else if (c == QLatin1Char('"') && !inSingle) {
            inDouble = !inDouble;
        } else if ((c == QLatin1Char(' ') || c == QLatin1Char('\t')) && !inSingle && !inDouble) {
            // Several blanks in a row would otherwise produce empty words.
            if (!current.isEmpty()) {
                tokens.append(current);
                current.clear();
            }
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        tokens.append(current);
    return tokens;
}

std::optional<ParsedMcpCommand> parse(const QString& text)
{
    QString line = text.trimmed();
    // Removes one prompt character and the white space after it, because the patterns must match
    // from the very first character.
    if (line.startsWith(QLatin1Char('$')) || line.startsWith(QLatin1Char('>'))) {
        qsizetype start = 1;
        while (start < line.size() && line[start].isSpace())
            ++start;
        line = line.mid(start);
    }

    if (const auto m = addJsonLine().match(line); m.hasMatch())
        return parseAddJson(m.captured(1), m.captured(2));
    if (const auto m = addLine().match(line); m.hasMatch())
        return parseAdd(m.captured(1));
    return std::nullopt;
}

McpFormFill formFill(const ParsedMcpCommand& parsed)
{
    McpFormFill fill;
    fill.name = parsed.name;
    fill.transport = parsed.transport;
    fill.scope = parsed.scope;
    // Only the chosen transport's fields are filled; absent values become empty strings, since the
    // form has no notion of a missing field.
    if (parsed.transport == QLatin1String("stdio")) {
        fill.command = parsed.command.value_or(QString());
        fill.args = parsed.args.value_or(QStringList()).join(QLatin1Char(' '));
        fill.environment = joinedPairs(parsed.env.value_or(McpTextPairs()), QLatin1String("="));
    } else {
        fill.url = parsed.url.value_or(QString());
        fill.headers = joinedPairs(parsed.headers.value_or(McpTextPairs()), QLatin1String(": "));
    }
    return fill;
}

} // namespace McpCommand
