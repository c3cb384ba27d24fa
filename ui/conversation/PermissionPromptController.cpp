/*
 * Shows the first permission request of a session's queue and sends back the user's choice.
 * sessionChanged() watches the queue and calls startRequest() when another request comes to its
 * head, which resets the prompt's state and fills the models and questions its kind needs. Clicks
 * and typed text change that state, and the public choices build an answer from it and pass
 * through answer(), the one place that sends. Success is not handled there: the prompt moves on
 * when the queue does.
 */
#include "ui/conversation/PermissionPromptController.h"

#include "common/JsonRead.h"
#include "ui/common/VariantList.h"
#include "ui/conversation/ToolText.h"
#include "ui/state/SessionCommands.h"

PermissionPromptController::PermissionPromptController(QObject* parent)
    : SessionFollower(parent)
    , m_lines(new PromptLinesModel(this))
    , m_options(new QuestionOptionsModel(this))
{
}

void PermissionPromptController::sessionChanged(const SessionPtr& session)
{
    const int pending = session ? int(session->permissionRequests.size()) : 0;
    // The count is reported apart from the request, since the queue can grow behind an unchanged
    // head.
    if (pending != m_pending) {
        m_pending = pending;
        Q_EMIT queueChanged();
    }
    const PermissionRequest* head = pending > 0 ? &session->permissionRequests.first() : nullptr;
    // A request keeps its prompt state while it heads the queue; any other starts afresh,
    // including one of another session.
    const QString key = head ? sessionId() + QLatin1Char('\n') + head->requestId : QString();
    // With no request shown the key must be empty to equal the empty key of an empty queue; a bare
    // line feed would differ and restart the prompt on every call. Request "r1" of session "s1"
    // gives "s1", a line feed and "r1".
    const QString shownKey =
        m_requestId.isEmpty() ? QString() : m_requestSession + QLatin1Char('\n') + m_requestId;
    if (key == shownKey)
        return;
    if (head) {
        // Set before startRequest(), whose signals may lead handlers back here and must find the
        // request and its session in step.
        m_requestSession = sessionId();
        startRequest(*head);
    } else {
        m_requestSession.clear();
        // An empty request id is what marks the prompt as not shown, so a default request clears
        // everything by the same path as a real one.
        startRequest(PermissionRequest{});
    }
}

void PermissionPromptController::startRequest(const PermissionRequest& request)
{
    m_request = request;
    m_requestId = request.requestId;
    m_kind = PromptRules::kindOf(request.toolName);
    // Read before both fields are cleared; the error counts as well, because errorText shares the
    // answeringChanged signal.
    const bool wasAnswering = !m_answering.isEmpty() || !m_error.isEmpty();
    m_answering.clear();
    m_error.clear();
    m_feedback.clear();
    m_change.clear();
    m_current = 0;
    m_lineCountText.clear();
    m_questions.clear();
    // Every request gets lines of its own: a prompt on its way out keeps the ones it shows.
    auto* lines = new PromptLinesModel(this);
    if (!m_requestId.isEmpty() && m_kind == PromptRules::Kind::Edit) {
        lines->setDiff(LineDiff::diff(JsonRead::text(request.toolInput, "old_string"),
                                      JsonRead::text(request.toolInput, "new_string")));
    } else if (!m_requestId.isEmpty() && m_kind == PromptRules::Kind::Write) {
        const QStringList content =
            PromptRules::contentLines(JsonRead::text(request.toolInput, "content"));
        m_lineCountText = PromptRules::lineCountText(int(content.size()));
        lines->setContent(content);
    }
    // deleteLater() leaves the old model alive until control is back in the event loop, after
    // requestChanged below has let bindings move to the new one.
    if (m_lines)
        m_lines->deleteLater();
    m_lines = lines;
    if (m_kind == PromptRules::Kind::Question)
        m_questions = PromptRules::questionsOf(request.toolInput);
    // Sized to the questions just read, so no selection carries over; for other kinds it holds
    // zero questions. The signals follow only once all state is in place.
    m_questionState = PromptRules::QuestionState(int(m_questions.size()));
    Q_EMIT requestChanged();
    Q_EMIT feedbackTextChanged();
    Q_EMIT changeTextChanged();
    selectionsChanged();
    if (wasAnswering)
        Q_EMIT answeringChanged();
}

QString PermissionPromptController::kind() const
{
    // m_kind holds a value even when nothing is shown, so the request id decides.
    return m_requestId.isEmpty() ? QString() : PromptRules::kindName(m_kind);
}

QString PermissionPromptController::filePath() const
{
    return JsonRead::text(m_request.toolInput, "file_path");
}

bool PermissionPromptController::replaceAll() const
{
    const Json& input = m_request.toolInput;
    if (!input.is_object())
        return false;
    // Only a JSON true counts: a missing key, the string "true" or the number 1 all give false.
    const auto it = input.find("replace_all");
    return it != input.end() && it->is_boolean() && it->get<bool>();
}

void PermissionPromptController::setFeedbackText(const QString& text)
{
    if (text == m_feedback)
        return;
    m_feedback = text;
    Q_EMIT feedbackTextChanged();
}

QString PermissionPromptController::toolLabel() const
{
    // A name that does not parse as an MCP tool is shown whole, and mcpServer() is then empty.
    const auto mcp = ToolText::parseMcpName(m_request.toolName);
    return mcp ? mcp->tool : m_request.toolName;
}

QString PermissionPromptController::mcpServer() const
{
    const auto mcp = ToolText::parseMcpName(m_request.toolName);
    return mcp ? mcp->server : QString();
}

QString PermissionPromptController::description() const
{
    return ToolText::actionDescription(m_request.toolName, m_request.toolInput);
}

QString PermissionPromptController::detail() const
{
    return PromptRules::detailLine(m_request.toolName, m_request.toolInput);
}

QVariantList PermissionPromptController::planOptions() const
{
    return variantList(PromptRules::planOptions());
}

void PermissionPromptController::setChangeText(const QString& text)
{
    if (text == m_change)
        return;
    m_change = text;
    Q_EMIT changeTextChanged();
}

QVariantList PermissionPromptController::questions() const
{
    QVariantList list;
    for (int i = 0; i < m_questions.size(); ++i) {
        const Json& q = m_questions[i];
        list.append(QVariant::fromValue(PromptQuestion{
            JsonRead::text(q, "question"), PromptRules::questionTabLabel(q, i), multiSelect(i)}));
    }
    return list;
}

QString PermissionPromptController::questionTitle() const
{
    return PromptRules::questionTitle(int(m_questions.size()));
}

bool PermissionPromptController::multiSelect(int question) const
{
    // An index out of range gives false, so callers may pass m_current even when there are no
    // questions.
    if (question < 0 || question >= m_questions.size())
        return false;
    const auto it = m_questions[question].find("multiSelect");
    return it != m_questions[question].end() && it->is_boolean() && it->get<bool>();
}

void PermissionPromptController::setCurrentQuestion(int index)
{
    // This range check is what stops nextQuestion() and previousQuestion() at the ends: with three
    // questions, index 3 after the last and index -1 before the first are both ignored.
    if (index < 0 || index >= m_questions.size() || index == m_current)
        return;
    m_current = index;
    selectionsChanged();
}

// Builds the option rows anew from the question's JSON and the stored selection. Call it after
// every change to m_questionState, m_questions or m_current, or the rows and the bindings go
// stale. Without a current question the list becomes empty.
void PermissionPromptController::selectionsChanged()
{
    QList<QuestionOptionsModel::Option> options;
    if (m_current >= 0 && m_current < m_questions.size()) {
        const Json& question = m_questions[m_current];
        const auto it = question.find("options");
        if (it != question.end() && it->is_array()) {
            for (const Json& option : *it) {
                if (!option.is_object())
                    continue;
                const QString label = JsonRead::text(option, "label");
                // Selection is looked up by label, the same string clickOption() passes in, so two
                // options of one question with equal labels are selected together.
                options.append({label, JsonRead::text(option, "description"),
                                m_questionState.isSelected(m_current, label)});
            }
        }
    }
    m_options->setOptions(std::move(options));
    Q_EMIT selectionChanged();
}

bool PermissionPromptController::otherSelected() const
{
    // The Other row is kept as a selection under a reserved member name, alongside the option
    // labels.
    return m_questionState.isSelected(m_current, QLatin1String(PromptRules::OtherMember));
}

QString PermissionPromptController::otherText() const
{
    return m_questionState.otherText(m_current);
}

bool PermissionPromptController::currentAnswered() const
{
    return m_questionState.isAnswered(m_current);
}

QVariantList PermissionPromptController::answeredQuestions() const
{
    QVariantList answered;
    for (int i = 0; i < m_questions.size(); ++i)
        answered.append(m_questionState.isAnswered(i));
    return answered;
}

void PermissionPromptController::clickOption(const QString& label)
{
    m_questionState.click(m_current, label, multiSelect(m_current));
    selectionsChanged();
}

void PermissionPromptController::clickOther()
{
    m_questionState.click(m_current, QLatin1String(PromptRules::OtherMember),
                          multiSelect(m_current));
    selectionsChanged();
}

void PermissionPromptController::setOtherText(const QString& text)
{
    if (text == m_questionState.otherText(m_current))
        return;
    m_questionState.setOtherText(m_current, text, multiSelect(m_current));
    selectionsChanged();
}

void PermissionPromptController::nextQuestion()
{
    // Moving forward needs an answer to the current question; moving back does not.
    if (m_questionState.isAnswered(m_current))
        setCurrentQuestion(m_current + 1);
}

void PermissionPromptController::previousQuestion()
{
    setCurrentQuestion(m_current - 1);
}

void PermissionPromptController::answer(const PromptRules::Answer& answer)
{
    SessionCommands* sessionCommands = commands();
    // One answer per request: a second click while the first is on its way sends nothing.
    if (!sessionCommands || m_requestId.isEmpty() || !m_answering.isEmpty())
        return;
    // Set before the command is sent, so a failure reported during the call itself still matches
    // the id in the callback.
    m_answering = m_requestId;
    m_error.clear();
    Q_EMIT answeringChanged();
    // The controller may be gone when the result arrives, hence the guarded pointer. The id check
    // drops a late failure: if "r1" fails after "r2" took its place, m_answering is empty or "r2",
    // and the error is not shown on the wrong prompt.
    QPointer<PermissionPromptController> self(this);
    const QString requestId = m_requestId;
    sessionCommands->respondToPermission(
        sessionId(), requestId, answer, [self, requestId](Result<void> r) {
            // On success the request leaves the queue and the next one starts its own prompt; on
            // failure it stays, says why, and may be answered again.
            if (self && !r.ok() && self->m_answering == requestId) {
                self->m_answering.clear();
                self->m_error = r.error();
                Q_EMIT self->answeringChanged();
            }
        });
}

void PermissionPromptController::allow()
{
    answer(PromptRules::allow());
}

void PermissionPromptController::deny()
{
    answer(PromptRules::deny());
}

void PermissionPromptController::approveEdit()
{
    // The flag is the only difference from approveAllEdits(); both send the feedback typed so far.
    answer(PromptRules::approveEdit(m_feedback, false));
}

void PermissionPromptController::approveAllEdits()
{
    answer(PromptRules::approveEdit(m_feedback, true));
}

void PermissionPromptController::denyChange()
{
    answer(PromptRules::denyChange(m_feedback));
}

void PermissionPromptController::allowWrite()
{
    answer(PromptRules::allowWrite(m_feedback));
}

void PermissionPromptController::approveWithFeedback()
{
    if (m_kind == PromptRules::Kind::Edit)
        approveEdit();
    else if (m_kind == PromptRules::Kind::Write)
        allowWrite();
}

void PermissionPromptController::choosePlanOption(int option)
{
    // Options are numbered from 1 to 4, and other numbers send nothing.
    if (option >= 1 && option <= 4)
        answer(PromptRules::planOption(option));
}

bool PermissionPromptController::sendChange()
{
    const auto change = PromptRules::planChange(m_change);
    // Also false while an answer is on its way. Checking here, before the field is cleared, keeps
    // the typed text, since answer() would drop the call without a word.
    if (!change || !m_answering.isEmpty())
        return false;
    answer(*change);
    setChangeText(QString());
    return true;
}

void PermissionPromptController::submitAnswers()
{
    // One unanswered question holds back the whole set; skipQuestions() has no such condition.
    if (!m_questionState.allAnswered())
        return;
    answer(PromptRules::submitAnswers(m_questionState.answers(m_questions)));
}

void PermissionPromptController::skipQuestions()
{
    answer(PromptRules::skipQuestions());
}
