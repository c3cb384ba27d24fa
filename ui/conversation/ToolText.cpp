/*
 * Builds the wording of tool calls from a tool's name and its JSON input, and the contents of a
 * sub-agent's card from its call, result and messages. The summaries, sentences and card fields
 * rest on the same few helpers: one looks a field up, valueText() turns any JSON value into text,
 * and cut() shortens it to one line. Missing fields lead to a shorter sentence or an empty text.
 * Colour schemes come from the theme, by built-in type first and then by the agent's own colour
 * name. Nothing is kept between calls, so each text depends only on its arguments and, for
 * colours, the theme.
 */
#include "ui/conversation/ToolText.h"

#include "common/JsonRead.h"
#include "ui/common/Theme.h"

#include <cmath>

namespace ToolText {

namespace {

QString str(const char* text)
{
    return QString::fromUtf8(text);
}

bool isSubAgent(const QString& toolName)
{
    return toolName == QLatin1String("Task") || toolName == QLatin1String("Agent");
}

// Exists and is neither null, false, zero nor empty.
bool present(const Json& input, const char* key)
{
    // The sentences of actionDescription() use this test, so an empty "path" or a false "-i" adds
    // no words to them.
    const Json* v = JsonRead::member(input, key);
    if (!v || v->is_null())
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number())
        return v->get<double>() != 0;
    if (v->is_string())
        return !v->get_ref<const std::string&>().empty();
    if (v->is_array() || v->is_object())
        return !v->empty();
    return true;
}

QString compactJson(const Json& value)
{
    // An indent of -1 keeps the JSON on one line, and the replace handler substitutes invalid
    // UTF-8 where dump() would otherwise throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString numberText(const Json& value)
{
    // The 1e15 bound keeps the cast to qint64 in range. Larger, fractional and non-finite values
    // go through the JSON writer instead, so 2.5 stays "2.5".
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 3.0 reads "3", as it does wherever numbers are shown as text.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
    }
    return compactJson(value);
}

// Null counts as missing, but false and 0 do not: they come out as "no" and "0". Callers that want
// those left out test with present() first.
QString inserted(const Json& input, const char* key, int length = -1)
{
    const Json* v = JsonRead::member(input, key);
    return v && !v->is_null() ? valueText(*v, length) : QString();
}

// The summary's text of one field: empty when missing, any other value as text.
QString summaryOf(const Json& input, const char* key, int length)
{
    const Json* v = JsonRead::member(input, key);
    if (!v || v->is_null())
        return {};
    // The second cut is for lists: valueText() shortens each element by itself, so the joined text
    // can still be too long. A string already cut to 100 characters plus "…" passes through
    // unchanged, since cutting it again keeps the same 100.
    return cut(valueText(*v, length), length);
}

std::optional<qint64> integerOf(const Json* v)
{
    if (!v || !v->is_number())
        return std::nullopt;
    // Rounds down, so 10.7 gives 10 and -0.5 gives -1. A number written as a string gives nothing.
    return qint64(std::floor(v->get<double>()));
}

} // namespace

std::optional<McpName> parseMcpName(const QString& toolName)
{
    static const QString prefix = QStringLiteral("mcp__");
    if (!toolName.startsWith(prefix))
        return std::nullopt;
    // The search starts behind the prefix, so its own underscores cannot match. In
    // "mcp__files__read__all" the separator is found at 10, which gives the server "files" and the
    // tool "read__all": only the first separator splits.
    const qsizetype split = toolName.indexOf(QLatin1String("__"), prefix.size());
    if (split < 0)
        return std::nullopt;
    return McpName{toolName.mid(prefix.size(), split - prefix.size()), toolName.mid(split + 2)};
}

// The "…" comes on top of the limit, so a shortened text can be length + 1 units long. A negative
// length shortens nothing but still replaces the line feeds.
QString cut(const QString& text, int length)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (length < 0 || out.size() <= length)
        return out;
    // With a limit of 5 and an emoji occupying units 4 and 5, only the first 4 units are kept.
    qsizetype keep = length;
    // Never leave half of a surrogate pair behind.
    if (keep > 0 && out.at(keep - 1).isHighSurrogate())
        --keep;
    return out.left(keep) + QChar(0x2026);
}

// The limit applies to each list element, not to the joined text. Without a limit cut() is skipped
// altogether, so a string keeps its line feeds.
QString valueText(const Json& value, int length)
{
    switch (value.type()) {
    case Json::value_t::string: {
        const QString s = QString::fromStdString(value.get_ref<const std::string&>());
        return length < 0 ? s : cut(s, length);
    }
    case Json::value_t::array: {
        if (value.empty())
            return QStringLiteral("[]");
        QStringList parts;
        // Up to three elements are shown in full number, but from four on only two, so the
        // remainder is at least 2: four elements read "a, b and 2 more".
        const size_t shown = value.size() <= 3 ? value.size() : 2;
        for (size_t i = 0; i < shown; ++i)
            parts << valueText(value[i], length);
        QString out = parts.join(QStringLiteral(", "));
        if (value.size() > 3)
            out += QStringLiteral(" and %1 more").arg(value.size() - 2);
        return out;
    }
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("yes") : QStringLiteral("no");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return length < 0 ? numberText(value) : cut(numberText(value), length);
    // Objects and null end up here; null reads "null", which is why the field helpers above filter
    // it out beforehand.
    default:
        return length < 0 ? compactJson(value) : cut(compactJson(value), length);
    }
}

// A tool named here shows its own field or nothing; it does not fall back to other fields. Only
// the remaining tools use the first string field in the input's order.
QString inputSummary(const QString& toolName, const Json& input)
{
    if (!input.is_object() || input.empty())
        return {};
    const auto is = [&](const char* name) {
        return toolName == QLatin1String(name);
    };
    if (is("Bash"))
        return summaryOf(input, "command", 100);
    if (is("Read"))
        return summaryOf(input, "file_path", 100);
    if (is("Edit") || is("Write") || is("NotebookEdit")) {
        const Json* path = JsonRead::member(input, "file_path");
        // Only a missing or null "file_path" gives way to "notebook_path"; an empty string is
        // still chosen and leaves the summary empty.
        return summaryOf(input, path && !path->is_null() ? "file_path" : "notebook_path", 100);
    }
    if (is("Glob"))
        return summaryOf(input, "pattern", 100);
    if (is("Grep"))
        return summaryOf(input, "pattern", 80);
    if (is("WebFetch"))
        return summaryOf(input, "url", 100);
    if (is("WebSearch"))
        return summaryOf(input, "query", 100);
    if (isSubAgent(toolName)) {
        const Json* description = JsonRead::member(input, "description");
        return summaryOf(input, description && !description->is_null() ? "description" : "prompt",
                         100);
    }
    for (const auto& [key, value] : input.items()) {
        // The first string ends the search even when it is empty, so later fields are not tried.
        if (value.is_string())
            return cut(QString::fromStdString(value.get_ref<const std::string&>()), 80);
    }
    return {};
}

// Each known tool has a wording for a missing main field, so a partly filled input still gives a
// sentence. Fields are tested with present() before they are inserted, and each has its own limit
// so that one long value does not crowd out the rest.
QString actionDescription(const QString& toolName, const Json& input)
{
    const auto is = [&](const char* name) {
        return toolName == QLatin1String(name);
    };
    const auto has = [&](const char* key) {
        return present(input, key);
    };
    const auto value = [&](const char* key, int length = -1) {
        return inserted(input, key, length);
    };

    if (is("Bash")) {
        if (has("description"))
            return value("description", 100);
        if (has("command"))
            return str("Run command: ") + value("command", 100);
        return str("Run command");
    }
    if (is("Read")) {
        if (!has("file_path"))
            return str("Read file");
        QString out = str("Read file ") + value("file_path", 60);
        // A page range takes precedence over line numbers. The line form needs only one of the two
        // fields to exist: a missing or non-numeric one counts as 0.
        if (has("pages")) {
            out += str(" (pages ") + value("pages") + str(")");
        } else if (JsonRead::member(input, "limit") || JsonRead::member(input, "offset")) {
            const qint64 start = integerOf(JsonRead::member(input, "offset")).value_or(0) + 1;
            const qint64 limit = integerOf(JsonRead::member(input, "limit")).value_or(0);
            const QString end = limit != 0 ? QString::number(start + limit - 1) : str("end");
            out += QStringLiteral(" (lines %1-%2)").arg(start).arg(end);
        }
        return out;
    }
    if (is("Grep")) {
        if (!has("pattern"))
            return str("Search files");
        QString out = str("Search for '") + value("pattern", 50) + str("'");
        if (has("path"))
            out += str(" in ") + value("path", 40);
        // Only one file filter is mentioned; the glob wins over the type when both are given.
        if (has("glob"))
            out += str(" (") + value("glob", 30) + str(" files)");
        else if (has("type"))
            out += str(" (") + value("type") + str(" files)");
        if (has("-i"))
            out += str(" (case-insensitive)");
        return out;
    }
    if (is("Glob")) {
        if (!has("pattern"))
            return str("Find files");
        QString out = str("Find files matching '") + value("pattern", 50) + str("'");
        if (has("path"))
            out += str(" in ") + value("path", 40);
        return out;
    }
    if (is("WebFetch"))
        return has("url") ? str("Fetch ") + value("url", 80) : str("Fetch URL");
    if (is("WebSearch"))
        return has("query") ? str("Search for '") + value("query", 80) + str("'")
                            : str("Web search");
    if (is("Skill")) {
        if (!has("skill"))
            return str("Run skill");
        QString out = str("Run skill: ") + value("skill");
        if (has("args"))
            out += str(" ") + value("args", 50);
        return out;
    }
    if (isSubAgent(toolName)) {
        // The type is named only together with a description. A type alone reads "Run task".
        if (has("subagent_type") && has("description"))
            return value("subagent_type") + str(": ") + value("description", 80);
        const Json* description = JsonRead::member(input, "description");
        return description && JsonRead::hasValue(*description) ? valueText(*description, 100)
                                                               : str("Run task");
    }
    if (is("TodoWrite")) {
        const Json* todos = JsonRead::member(input, "todos");
        // Anything but a list counts as no items, so size() is not asked of a single value, which
        // would count as 1.
        const size_t n = todos && todos->is_array() ? todos->size() : 0;
        return n == 1 ? str("Update task list (1 item)")
                      : QStringLiteral("Update task list (%1 items)").arg(n);
    }
    if (is("NotebookEdit")) {
        if (!has("notebook_path"))
            return str("Edit notebook");
        QString out = str("Edit notebook ") + value("notebook_path", 50);
        // Inserting and deleting are named in place of the cell, so the cell id appears only for
        // other modes or when the mode is missing. Comparing a mode that is not a string simply
        // yields false.
        const Json* mode = JsonRead::member(input, "edit_mode");
        if (mode && *mode == "insert")
            out += str(" (insert cell)");
        else if (mode && *mode == "delete")
            out += str(" (delete cell)");
        else if (has("cell_id"))
            out += str(" (cell ") + value("cell_id") + str(")");
        return out;
    }
    if (is("TaskOutput"))
        return has("task_id") ? str("Get output from task ") + value("task_id")
                              : str("Get task output");
    if (is("TaskStop"))
        return has("task_id") ? str("Stop task ") + value("task_id") : str("Stop task");
    if (is("AskUserQuestion")) {
        const Json* questions = JsonRead::member(input, "questions");
        const size_t n = questions && questions->is_array() ? questions->size() : 0;
        return n == 1 ? str("Ask you a question") : QStringLiteral("Ask you %1 questions").arg(n);
    }
    if (is("EnterPlanMode"))
        return str("Enter planning mode");
    if (is("ExitPlanMode"))
        return str("Submit plan for approval");

    const bool isObject = input.is_object();
    // Tools of a server show their bare tool name and the first field that has a value, without
    // the field's name.
    if (const auto mcp = parseMcpName(toolName)) {
        QString out = mcp->tool;
        if (isObject) {
            for (const auto& [key, v] : input.items()) {
                if (JsonRead::hasValue(v))
                    return out + str(": ") + valueText(v, 60);
            }
        }
        return out;
    }
    // Any other tool is described by its first two fields that have a value, names included, such
    // as "path: a.txt, depth: 2". The text is empty when there are none, and the tool's name is
    // not part of it.
    QStringList parts;
    if (isObject) {
        for (const auto& [key, v] : input.items()) {
            if (!JsonRead::hasValue(v))
                continue;
            parts << QString::fromStdString(key) + str(": ") + valueText(v, 40);
            if (parts.size() == 2)
                break;
        }
    }
    return parts.join(QStringLiteral(", "));
}

QString groupTitle(const QString& toolName, int count)
{
    if (toolName == QLatin1String("Read"))
        return QStringLiteral("Read %1 files").arg(count);
    if (toolName == QLatin1String("Glob"))
        return QStringLiteral("Glob %1 patterns").arg(count);
    if (toolName == QLatin1String("Grep"))
        return QStringLiteral("Grep %1 searches").arg(count);
    if (toolName == QLatin1String("WebFetch"))
        return QStringLiteral("Fetch %1 URLs").arg(count);
    if (toolName == QLatin1String("WebSearch"))
        return QStringLiteral("%1 web searches").arg(count);
    return QStringLiteral("%1 %2 calls").arg(toolName).arg(count);
}

// Values other than strings are shown as JSON here, not through valueText(): a boolean reads
// "true" rather than "yes" and a list is not abridged to its first elements. Strings lose their
// quotes, and cut() keeps a value with line feeds on one line.
QStringList inputLines(const Json& input)
{
    QStringList lines;
    if (!input.is_object())
        return lines;
    for (const auto& [key, value] : input.items()) {
        const QString text = value.is_string()
                                 ? QString::fromStdString(value.get_ref<const std::string&>())
                                 : compactJson(value);
        lines << QString::fromStdString(key) + str(": ") + cut(text, 300);
    }
    return lines;
}

QString elapsedText(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1ms").arg(ms);
    if (ms < 60000) {
        // Tenths of a second, rounded half up, in whole numbers so 12.35 s does not become 12.3.
        const qint64 tenths = (ms + 50) / 100;
        return QStringLiteral("%1.%2s").arg(tenths / 10).arg(tenths % 10);
    }
    // Rounds to whole seconds before splitting off the minutes, so the seconds part stays below
    // 60: 119600 ms becomes 120 seconds and reads "2m 0s", not "1m 60s".
    const qint64 seconds = (ms + 500) / 1000;
    return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
}

namespace {

// Each scheme takes two shades of one hue: the 500 shade at 15% behind the badge, the 400 shade at
// 30% for the border and in full for the text. The name must be one that yields a theme hue once
// the shade is appended.
Scheme hueScheme(const char* hue)
{
    const QString h = QString::fromLatin1(hue);
    return {Theme::withAlpha(Theme::hue(h + QStringLiteral("-500")), 0.15),
            Theme::withAlpha(Theme::hue(h + QStringLiteral("-400")), 0.30),
            Theme::hue(h + QStringLiteral("-400"))};
}

} // namespace

Scheme defaultScheme()
{
    const QColor accent = Theme::color(Theme::Color::Accent);
    return {Theme::withAlpha(accent, 0.10), Theme::withAlpha(accent, 0.20),
            Theme::withAlpha(accent, 0.70)};
}

// An empty answer also tells card() that the type is not built in, so a type added here gets a
// badge and ignores any agent colour.
std::optional<Scheme> builtInScheme(const QString& type)
{
    if (type == QLatin1String("Explore"))
        return hueScheme("blue");
    if (type == QLatin1String("Bash"))
        return hueScheme("green");
    if (type == QLatin1String("claude-code-guide"))
        return hueScheme("purple");
    if (type == QLatin1String("Plan"))
        return hueScheme("teal");
    return std::nullopt;
}

// The comparison is case-sensitive, and the listed names double as the theme's hue names;
// "magenta" is the one that has to be translated.
std::optional<Scheme> agentColourScheme(const QString& colourName)
{
    static const char* const hues[] = {"red",  "orange", "yellow", "green", "cyan",
                                       "blue", "purple", "pink",   "teal"};
    for (const char* hue : hues) {
        if (colourName == QLatin1String(hue))
            return hueScheme(hue);
    }
    if (colourName == QLatin1String("magenta"))
        return hueScheme("fuchsia");
    return std::nullopt;
}

std::optional<QString> agentColour(const QList<QList<Json>>& lists, const QString& type)
{
    const std::string name = type.toStdString();
    for (const QList<Json>& agents : lists) {
        for (const Json& agent : agents) {
            const Json* agentName = JsonRead::member(agent, "name");
            if (!agentName || !agentName->is_string() || *agentName != name)
                continue;
            const Json* colour = JsonRead::member(agent, "color");
            if (colour && colour->is_string())
                return QString::fromStdString(colour->get<std::string>());
            // The first agent of that name decides even without a colour; a namesake in a later
            // folder is not consulted.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QString toolCountText(int count)
{
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 tool") : QStringLiteral("%1 tools").arg(count);
}

QString subAgentReport(const QString& text)
{
    static const QLatin1String frame("[Subagent hand-back]");
    static const QLatin1String follows("The report follows:");
    // Both markers and a line feed after the second are required; if one is missing the text is
    // returned untouched, surrounding blanks included.
    if (!text.trimmed().startsWith(frame))
        return text;
    const qsizetype at = text.indexOf(follows);
    if (at < 0)
        return text;
    const qsizetype start = text.indexOf(QLatin1Char('\n'), at);
    if (start < 0)
        return text;
    QStringList report;
    for (const QString& line : text.mid(start + 1).split(QLatin1Char('\n'))) {
        // The report's lines are indented; the first one at column zero ends it.
        if (!line.isEmpty() && !line.startsWith(QLatin1String("  ")))
            break;
        // Takes off the two framing spaces only, so deeper indentation survives: "    x" becomes "
        // x". Empty lines stay as paragraph breaks.
        report << line.mid(2);
    }
    // Drops the blank lines left between the report and whatever ended it.
    while (!report.isEmpty() && report.last().trimmed().isEmpty())
        report.removeLast();
    return report.join(QLatin1Char('\n'));
}

// The header depends on the type, while status, counts and previews come from the result and the
// child messages. A null result means the call is unfinished, and then the result text, first line
// and elapsed time stay unset.
Card card(const Json& toolInput, const ContentBlock* result, const MessageList& children,
          const std::optional<QString>& agentColourName)
{
    static const QStringList general = {QStringLiteral("general-purpose"),
                                        QStringLiteral("statusline-setup")};
    Card c;
    c.type = inserted(toolInput, "subagent_type");
    c.description = inserted(toolInput, "description");

    const std::optional<Scheme> builtIn = builtInScheme(c.type);
    // A type that is neither empty, built in nor general is taken as a user-defined agent. It gets
    // a badge like the built-in ones, and only such a type may use the agent's colour.
    const bool custom = !c.type.isEmpty() && !builtIn && !general.contains(c.type);
    if (builtIn || custom) {
        c.badge = true;
        c.subtitle = c.description;
    } else {
        // Without a badge the first word of the description serves as title: "Fix login bug" gives
        // the title "Fix" and the subtitle "login bug". With no description the type stands in,
        // and "Agent" when that is empty too.
        const QString description = c.description.trimmed();
        const qsizetype space = description.indexOf(QLatin1Char(' '));
        if (description.isEmpty()) {
            c.title = c.type.isEmpty() ? str("Agent") : c.type;
        } else if (space < 0) {
            c.title = description;
        } else {
            c.title = description.left(space);
            c.subtitle = description.mid(space + 1);
        }
    }

    c.scheme = defaultScheme();
    if (builtIn)
        c.scheme = *builtIn;
    else if (custom && agentColourName)
        c.scheme = agentColourScheme(*agentColourName).value_or(defaultScheme());

    c.finished = result != nullptr;
    if (c.finished) {
        c.isError = result->isError;
        c.resultText = subAgentReport(result->text());
    }

    for (const MessagePtr& m : children) {
        if (!m->isAssistant())
            continue;
        c.toolCount += int(std::count_if(m->content.cbegin(), m->content.cend(),
                                         [](const ContentBlock& block) { return block.isCall(); }));
    }

    // The time runs from the first child message to the last, so it takes two of them. A timestamp
    // of 0 counts as unset, and equal or reversed ones leave the time empty rather than showing
    // zero or less.
    if (c.finished && children.size() >= 2) {
        const qint64 first = children.first()->timestamp;
        const qint64 last = children.last()->timestamp;
        if (first != 0 && last != 0 && last > first)
            c.elapsedMs = last - first;
    }

    if (c.finished) {
        for (const QString& line : c.resultText.split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty()) {
                c.firstLine = cut(trimmed, 120);
                break;
            }
        }
    }

    // Walks messages and blocks backwards, so the first call met is the latest. The inner break
    // leaves only the block loop; the test of latestCall in the loop's condition then stops the
    // outer one.
    for (auto m = children.crbegin(); m != children.crend() && !c.latestCall; ++m) {
        if (!(*m)->isAssistant())
            continue;
        const Content& content = (*m)->content;
        for (auto b = content.crbegin(); b != content.crend(); ++b) {
            if (b->isCall()) {
                c.latestCall = *b;
                break;
            }
        }
    }
    return c;
}

} // namespace ToolText

namespace {

Json parseInput(const QString& inputJson)
{
    // With exceptions switched off, bad JSON comes back as a discarded value. It is turned into
    // null, which the functions below treat as an input without fields.
    const Json parsed = Json::parse(inputJson.toStdString(), nullptr, false);
    return parsed.is_discarded() ? Json() : parsed;
}

} // namespace

QString ToolTextView::actionDescription(const QString& toolName, const QString& inputJson)
{
    return ToolText::actionDescription(toolName, parseInput(inputJson));
}

QString ToolTextView::inputSummary(const QString& toolName, const QString& inputJson)
{
    return ToolText::inputSummary(toolName, parseInput(inputJson));
}
