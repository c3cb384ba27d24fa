#pragma once

#include "common/JsonLines.h"
#include "ui/state/SessionCommands.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The rules of the permission prompts: which prompt a request gets, what each choice answers,
// the texts they show and how the question prompt's selections become answers.
namespace PromptRules {

enum class Kind { Generic, Edit, Write, Plan, Question };
Kind kindOf(const QString& toolName);
QString kindName(Kind kind); // "generic", "edit", "write", "plan", "question"

using Answer = SessionCommands::PermissionAnswer;

// The choices and what each sends.
Answer allow();                                             // generic "Allow"
Answer deny();                                              // generic "Deny"
Answer approveEdit(const QString& feedback, bool allEdits); // "Approve", "Approve All Edits"
Answer allowWrite(const QString& feedback);                 // "Allow"
Answer denyChange(const QString& feedback);                 // edit or write "Deny"
Answer planOption(int option);                              // 1..4
// Nothing for a change text that is blank.
std::optional<Answer> planChange(const QString& text);
Answer submitAnswers(const Json& answers);
Answer skipQuestions();

// The plan prompt's four options, numbered from 1.
struct PlanOption {
    Q_GADGET
    Q_PROPERTY(int option MEMBER option CONSTANT)
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
public:
    int option = 0;
    QString key;
    QString label;
};
const QList<PlanOption>& planOptions();

// "{n} permission requests pending" when more than one waits; empty otherwise.
QString pendingBanner(int pending);

// The lines a text shows in the write prompt (split at line feeds; empty gives one line).
QStringList contentLines(const QString& text);
// "{n} line" or "{n} lines".
QString lineCountText(int lines);

// A line of a diff or of written content as it is, white space and all (a re-indented line
// must read differently on its two sides); an empty line is a no-break space, so it keeps its
// height.
QString shownLine(const QString& line);

// The generic prompt's detail line for a call (already on one line).
QString detailLine(const QString& toolName, const Json& input);

// Texts of the question prompt.
QString questionTitle(int questions); // "Claude has a question" / "Claude has {n} questions"
QString questionTabLabel(const Json& question, int index); // `header`, or "Q{k}"

// The selections of the question prompt. "__other__" stands for the Other row.
inline constexpr const char* OtherMember = "__other__";

class QuestionState {
public:
    explicit QuestionState(int questions = 0);

    int count() const { return int(m_selected.size()); }
    // A click on an option (or on the Other row, `member` = OtherMember).
    void click(int question, const QString& member, bool multiSelect);
    void setOtherText(int question, const QString& text, bool multiSelect);

    QStringList selected(int question) const;
    bool isSelected(int question, const QString& member) const;
    QString otherText(int question) const;
    bool isAnswered(int question) const;
    bool allAnswered() const;

    // question text -> the selected answers joined by ", " (a later equal question text wins).
    Json answers(const QList<Json>& questions) const;

private:
    bool valid(int question) const { return question >= 0 && question < count(); }
    QList<QStringList> m_selected;
    QStringList m_other;
};

// The questions of an AskUserQuestion input (objects only); an empty list when there are none.
QList<Json> questionsOf(const Json& input);

} // namespace PromptRules
