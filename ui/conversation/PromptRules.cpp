/*
 * Holds the decisions behind the permission prompts: stateless functions map a tool name to a
 * prompt kind, a choice to an Answer and a tool's input to the texts shown. QuestionState adds the
 * one piece of state, the selections of a question prompt. There questionsOf picks the usable
 * questions, a QuestionState is made for their number, clicks and typed text change it by index,
 * and answers() turns it into JSON. answers() does not check completeness, so allAnswered() has to
 * be asked first.
 */
#include "ui/conversation/PromptRules.h"

#include "common/JsonRead.h"

namespace PromptRules {
namespace {

const QString DeniedByUser = QStringLiteral("Denied by user");

// Tells "no feedback" apart from a text. Only a truly empty string counts as none; a single space
// is passed on as it is.
std::optional<QString> unlessEmpty(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

Kind kindOf(const QString& toolName)
{
    // The names are compared exactly, case included, so "edit" or a name not listed here ends as
    // Generic.
    if (toolName == QLatin1String("ExitPlanMode"))
        return Kind::Plan;
    if (toolName == QLatin1String("AskUserQuestion"))
        return Kind::Question;
    if (toolName == QLatin1String("Edit"))
        return Kind::Edit;
    if (toolName == QLatin1String("Write"))
        return Kind::Write;
    return Kind::Generic;
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Edit:
        return QStringLiteral("edit");
    case Kind::Write:
        return QStringLiteral("write");
    case Kind::Plan:
        return QStringLiteral("plan");
    case Kind::Question:
        return QStringLiteral("question");
    // Breaks to the shared return below, which also gives a value outside the enumerators a name.
    case Kind::Generic:
        break;
    }
    return QStringLiteral("generic");
}

Answer allow()
{
    return Answer{.allow = true};
}

Answer deny()
{
    return Answer{.allow = false, .denyMessage = DeniedByUser};
}

Answer approveEdit(const QString& feedback, bool allEdits)
{
    Answer answer{.allow = true, .feedback = unlessEmpty(feedback)};
    // Left unset for a single approval rather than set to false, as in planOption.
    if (allEdits)
        answer.autoApproveEdits = true;
    return answer;
}

Answer allowWrite(const QString& feedback)
{
    return Answer{.allow = true, .feedback = unlessEmpty(feedback)};
}

Answer denyChange(const QString& feedback)
{
    // The feedback is used twice. "use tabs" becomes both the message and the feedback; an empty
    // one gives the message "Denied by user" and no feedback, so the message is never empty.
    return Answer{.allow = false,
                  .denyMessage = feedback.isEmpty() ? DeniedByUser : feedback,
                  .feedback = unlessEmpty(feedback)};
}

Answer planOption(int option)
{
    // The options combine two flags: 1 sets both, 2 only clearContext, 3 only autoApproveEdits and
    // 4 neither. Any other number would also give a plain allow, so the caller must check the
    // range first.
    Answer answer{.allow = true};
    // A false flag is not sent at all.
    if (option == 1 || option == 3)
        answer.autoApproveEdits = true;
    if (option == 1 || option == 2)
        answer.clearContext = true;
    return answer;
}

std::optional<Answer> planChange(const QString& text)
{
    // A wish for changes is sent as a denial whose message is the trimmed text: "  add tests " is
    // sent as "add tests".
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return Answer{.allow = false, .denyMessage = trimmed};
}

Answer submitAnswers(const Json& answers)
{
    return Answer{.allow = true, .answers = answers};
}

Answer skipQuestions()
{
    return Answer{.allow = false, .denyMessage = QStringLiteral("Skipped by user")};
}

const QList<PlanOption>& planOptions()
{
    // The numbers and labels must agree with the flags planOption sets for them. The list is built
    // on the first call and shared by later ones.
    static const QList<PlanOption> options{
        {1, QStringLiteral("1"), QStringLiteral("Yes, clear context & auto-accept edits")},
        {2, QStringLiteral("2"), QStringLiteral("Yes, clear context & manually approve edits")},
        {3, QStringLiteral("3"), QStringLiteral("Yes, auto-accept edits")},
        {4, QStringLiteral("4"), QStringLiteral("Yes, manually approve edits")},
    };
    return options;
}

QString pendingBanner(int pending)
{
    if (pending <= 1)
        return {};
    return QStringLiteral("%1 permission requests pending").arg(pending);
}

QStringList contentLines(const QString& text)
{
    // Empty parts are kept, so "a" followed by a line feed gives two lines, "a" and an empty one.
    return text.split(QLatin1Char('\n'));
}

QString lineCountText(int lines)
{
    return lines == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(lines);
}

QString shownLine(const QString& line)
{
    return line.isEmpty() ? QString(QChar(0x00A0)) : line;
}

QString detailLine(const QString& tool, const Json& input)
{
    QString detail;
    if (tool == QLatin1String("Bash")) {
        detail = JsonRead::shownText(input, "command");
    } else if (tool == QLatin1String("Read")) {
        detail = JsonRead::shownText(input, "file_path");
    } else if (tool == QLatin1String("Grep")) {
        detail =
            QStringLiteral("pattern: %1, path: %2")
                .arg(JsonRead::shownText(input, "pattern"), JsonRead::shownText(input, "path"));
    } else if (tool == QLatin1String("Glob")) {
        detail = QStringLiteral("pattern: ") + JsonRead::shownText(input, "pattern");
    } else if (tool == QLatin1String("WebFetch")) {
        detail = JsonRead::shownText(input, "url");
    } else if (tool == QLatin1String("WebSearch")) {
        detail = JsonRead::shownText(input, "query");
    } else if (tool == QLatin1String("Skill")) {
        detail = JsonRead::shownText(input, "skill");
        if (JsonRead::hasValue(input, "args"))
            detail += QLatin1Char(' ') + JsonRead::shownText(input, "args");
    } else if (tool == QLatin1String("Task")) {
        detail = JsonRead::hasValue(input, "description")
                     ? JsonRead::shownText(input, "description")
                     : JsonRead::shownText(input, "prompt");
    } else if (input.is_object()) {
        // A tool without a branch above shows its first two fields that hold a value, in the
        // object's own order. Skipped fields do not use up one of the two places.
        QStringList parts;
        for (auto it = input.begin(); it != input.end() && parts.size() < 2; ++it) {
            if (!JsonRead::hasValue(*it))
                continue;
            // Strings are shown without quotes, other values as JSON text, such as [1,2] for a
            // list.
            QString value =
                it->is_string() ? JsonRead::text(*it) : QString::fromStdString(it->dump());
            // Cut per value, so a long first field cannot push out the second; a cut value has 103
            // characters with its dots.
            if (value.size() > 100)
                value = value.left(100) + QStringLiteral("...");
            parts.append(value);
        }
        detail = parts.join(QStringLiteral(" | "));
    }
    // Drawn on one line.
    return detail.simplified();
}

QString questionTitle(int questions)
{
    if (questions <= 1)
        return QStringLiteral("Claude has a question");
    return QStringLiteral("Claude has %1 questions").arg(questions);
}

QString questionTabLabel(const Json& question, int index)
{
    const QString header = JsonRead::shownText(question, "header");
    if (!header.isEmpty())
        return header;
    // The index counts from 0 and the label from 1, so the first question without a header is
    // "Q1".
    return QStringLiteral("Q%1").arg(index + 1);
}

QList<Json> questionsOf(const Json& input)
{
    QList<Json> list;
    if (!input.is_object())
        return list;
    const auto it = input.find("questions");
    if (it == input.end() || !it->is_array())
        return list;
    // Entries that are no objects are dropped and the rest keep their order. Question indexes
    // elsewhere refer to this filtered list, not to the input's array.
    for (const Json& question : *it) {
        if (question.is_object())
            list.append(question);
    }
    return list;
}

// Both lists get the same length and are never resized, so the one bounds check in valid() covers
// both. A negative number counts as 0.
QuestionState::QuestionState(int questions)
    : m_selected(std::max(0, questions))
    , m_other(std::max(0, questions))
{
}

void QuestionState::click(int question, const QString& member, bool multiSelect)
{
    if (!valid(question))
        return;
    QStringList& set = m_selected[question];
    if (multiSelect) {
        // With several choices a click toggles. Unticking Other this way leaves its text in
        // m_other, so ticking it again brings the text back into the answer.
        if (set.contains(member))
            set.removeAll(member);
        else
            set.append(member);
        return;
    }
    // With a single choice the click replaces the selection, so a second click on the same option
    // does not clear it. Choosing a real option also drops the text typed for Other.
    set = QStringList{member};
    if (member != QLatin1String(OtherMember))
        m_other[question].clear();
}

void QuestionState::setOtherText(int question, const QString& text, bool multiSelect)
{
    if (!valid(question))
        return;
    m_other[question] = text;
    QStringList& set = m_selected[question];
    const QString other = QLatin1String(OtherMember);
    const bool blank = text.trimmed().isEmpty();
    // Typing is enough to select Other; with a single choice it pushes out the option chosen
    // before.
    if (!blank && !set.contains(other)) {
        if (multiSelect)
            set.append(other);
        else
            set = QStringList{other};
    } else if (blank && set.contains(other) && multiSelect) {
        // Blank text unticks Other only among several choices. With a single choice it stays
        // selected, and isAnswered() then reports the question as open.
        set.removeAll(other);
    }
}

QStringList QuestionState::selected(int question) const
{
    return valid(question) ? m_selected[question] : QStringList();
}

bool QuestionState::isSelected(int question, const QString& member) const
{
    return valid(question) && m_selected[question].contains(member);
}

QString QuestionState::otherText(int question) const
{
    return valid(question) ? m_other[question] : QString();
}

bool QuestionState::isAnswered(int question) const
{
    if (!valid(question) || m_selected[question].isEmpty())
        return false;
    // Other with blank text keeps the question open even beside a real option: "A" and Other with
    // " " is not answered.
    return !(m_selected[question].contains(QLatin1String(OtherMember)) &&
             m_other[question].trimmed().isEmpty());
}

bool QuestionState::allAnswered() const
{
    // With no questions the loop does not run and the result is true.
    for (int q = 0; q < count(); ++q) {
        if (!isAnswered(q))
            return false;
    }
    return true;
}

Json QuestionState::answers(const QList<Json>& questions) const
{
    Json result = Json::object();
    // Stops at the shorter of the two lists, so a list of another length cannot index past the
    // end.
    for (int q = 0; q < int(questions.size()) && q < count(); ++q) {
        QStringList parts;
        // Parts follow the order of the clicks, not of the options: "B", then "A", then Other with
        // " x " gives "B, A, x".
        for (const QString& member : m_selected[q])
            parts.append(member == QLatin1String(OtherMember) ? m_other[q].trimmed() : member);
        result[JsonRead::shownText(questions[q], "question").toStdString()] =
            parts.join(QStringLiteral(", ")).toStdString();
    }
    return result;
}

} // namespace PromptRules
