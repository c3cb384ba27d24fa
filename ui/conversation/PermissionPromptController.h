#pragma once

#include "ui/conversation/PromptLinesModel.h"
#include "ui/conversation/PromptRules.h"
#include "ui/conversation/QuestionOptionsModel.h"
#include "ui/conversation/SessionFollower.h"
#include "ui/state/AppState.h"

#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

// One question of a question prompt, as its tab and block show it.
struct PromptQuestion {
    Q_GADGET
    Q_PROPERTY(QString question MEMBER question CONSTANT)
    Q_PROPERTY(QString tabLabel MEMBER tabLabel CONSTANT)
    Q_PROPERTY(bool multiSelect MEMBER multiSelect CONSTANT)
public:
    QString question;
    QString tabLabel;
    bool multiSelect = false;
};

// The permission prompt of a session: the first queued request, its prompt's state and the
// choices that answer it.
class PermissionPromptController : public SessionFollower {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY requestChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY queueChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY queueChanged)
    Q_PROPERTY(QString requestId READ requestId NOTIFY requestChanged)
    Q_PROPERTY(QString kind READ kind NOTIFY requestChanged)
    Q_PROPERTY(QString toolName READ toolName NOTIFY requestChanged)
    Q_PROPERTY(bool answering READ answering NOTIFY answeringChanged)
    // Why the last answer could not be given (the request stays and may be answered again).
    Q_PROPERTY(QString errorText READ errorText NOTIFY answeringChanged)
    // Edit and write.
    Q_PROPERTY(QString filePath READ filePath NOTIFY requestChanged)
    Q_PROPERTY(bool replaceAll READ replaceAll NOTIFY requestChanged)
    Q_PROPERTY(QString lineCountText READ lineCountText NOTIFY requestChanged)
    Q_PROPERTY(PromptLinesModel* lines READ lines NOTIFY requestChanged)
    Q_PROPERTY(
        QString feedbackText READ feedbackText WRITE setFeedbackText NOTIFY feedbackTextChanged)
    // Generic.
    Q_PROPERTY(QString toolLabel READ toolLabel NOTIFY requestChanged)
    Q_PROPERTY(QString mcpServer READ mcpServer NOTIFY requestChanged)
    Q_PROPERTY(QString description READ description NOTIFY requestChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY requestChanged)
    // Plan: PromptRules::PlanOption values.
    Q_PROPERTY(QVariantList planOptions READ planOptions CONSTANT)
    Q_PROPERTY(QString changeText READ changeText WRITE setChangeText NOTIFY changeTextChanged)
    Q_PROPERTY(bool canSendChange READ canSendChange NOTIFY changeTextChanged)
    // Questions, as PromptQuestion values.
    Q_PROPERTY(QVariantList questions READ questions NOTIFY requestChanged)
    Q_PROPERTY(QString questionTitle READ questionTitle NOTIFY requestChanged)
    Q_PROPERTY(
        int currentQuestion READ currentQuestion WRITE setCurrentQuestion NOTIFY selectionChanged)
    // The current question's options and its Other row; whether each question is answered.
    Q_PROPERTY(QuestionOptionsModel* options READ options CONSTANT)
    Q_PROPERTY(bool otherSelected READ otherSelected NOTIFY selectionChanged)
    Q_PROPERTY(QString otherText READ otherText WRITE setOtherText NOTIFY selectionChanged)
    Q_PROPERTY(bool currentAnswered READ currentAnswered NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList answeredQuestions READ answeredQuestions NOTIFY selectionChanged)
    Q_PROPERTY(bool allAnswered READ allAnswered NOTIFY selectionChanged)

public:
    explicit PermissionPromptController(QObject* parent = nullptr);

    bool shown() const { return !m_requestId.isEmpty(); }
    int pendingCount() const { return m_pending; }
    QString bannerText() const { return PromptRules::pendingBanner(m_pending); }
    QString requestId() const { return m_requestId; }
    QString kind() const;
    QString toolName() const { return m_request.toolName; }
    bool answering() const { return !m_answering.isEmpty(); }
    QString errorText() const { return m_error; }
    QString filePath() const;
    bool replaceAll() const;
    QString lineCountText() const { return m_lineCountText; }
    PromptLinesModel* lines() const { return m_lines; }
    QString feedbackText() const { return m_feedback; }
    void setFeedbackText(const QString& text);
    QString toolLabel() const;
    QString mcpServer() const;
    QString description() const;
    QString detail() const;
    QVariantList planOptions() const;
    QString changeText() const { return m_change; }
    void setChangeText(const QString& text);
    bool canSendChange() const { return !m_change.trimmed().isEmpty(); }
    QVariantList questions() const;
    QString questionTitle() const;
    int currentQuestion() const { return m_current; }
    void setCurrentQuestion(int index);
    QuestionOptionsModel* options() const { return m_options; }
    bool otherSelected() const;
    QString otherText() const;
    void setOtherText(const QString& text);
    bool currentAnswered() const;
    QVariantList answeredQuestions() const;
    bool allAnswered() const { return m_questionState.allAnswered(); }

    // Clicks on the current question's rows.
    Q_INVOKABLE void clickOption(const QString& label);
    Q_INVOKABLE void clickOther();
    Q_INVOKABLE void nextQuestion();
    Q_INVOKABLE void previousQuestion();

    // The choices.
    Q_INVOKABLE void allow();
    Q_INVOKABLE void deny();
    Q_INVOKABLE void approveEdit();
    Q_INVOKABLE void approveAllEdits();
    Q_INVOKABLE void denyChange();
    Q_INVOKABLE void allowWrite();
    // Enter in the feedback field: the edit's or the write's approving choice.
    Q_INVOKABLE void approveWithFeedback();
    Q_INVOKABLE void choosePlanOption(int option);
    // "Send" or Enter in the change field; false when the text is blank.
    Q_INVOKABLE bool sendChange();
    Q_INVOKABLE void submitAnswers();
    Q_INVOKABLE void skipQuestions();

Q_SIGNALS:
    void requestChanged();
    void queueChanged();
    void answeringChanged();
    void feedbackTextChanged();
    void changeTextChanged();
    void selectionChanged();

protected:
    void sessionChanged(const SessionPtr& session) override;

private:
    void answer(const PromptRules::Answer& answer);
    void startRequest(const PermissionRequest& request);
    bool multiSelect(int question) const;
    // Tells the options and the bindings of a change of selection or of question.
    void selectionsChanged();

    int m_pending = 0;
    QString m_requestId;
    QString m_requestSession; // the session whose request is shown
    PermissionRequest m_request;
    PromptRules::Kind m_kind = PromptRules::Kind::Generic;
    QString m_answering; // the request whose answer is on its way
    QString m_error;
    QString m_feedback;
    QString m_change;
    QString m_lineCountText;
    QPointer<PromptLinesModel> m_lines;
    QList<Json> m_questions;
    PromptRules::QuestionState m_questionState;
    int m_current = 0;
    QuestionOptionsModel* m_options;
};
