#pragma once

#include "ui/conversation/LineDiff.h"
#include "ui/conversation/PromptRules.h"
#include "ui/conversation/TaskList.h"
#include "ui/state/AppState.h"
#include "ui/state/AppStore.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantList>
#include <functional>

// Follows one session of the store (`AppStore::instance()`): `sessionChanged` runs whenever the
// record of `sessionId` is replaced, and once more when the id changes.
class SessionFollower : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY sessionIdChanged)

public:
    explicit SessionFollower(QObject* parent = nullptr);
    ~SessionFollower() override;

    QString sessionId() const { return m_sessionId; }
    void setSessionId(const QString& id);

Q_SIGNALS:
    void sessionIdChanged();

protected:
    // The live session, or null.
    SessionPtr session() const;
    StatePtr state() const;
    // Called with the record (null when the store has none) when it is not the one seen last.
    virtual void sessionChanged(const SessionPtr& session) = 0;
    // Called when the store changed anywhere (after sessionChanged).
    virtual void stateChanged(const StatePtr&) {}
    // Looks the session up again and calls sessionChanged when it differs; `force` always calls.
    void refresh(bool force);
    // Also an archived session that is being viewed.
    bool m_includeArchived = false;

private:
    QString m_sessionId;
    SessionPtr m_seen;
    QPointer<AppStore> m_store;
    std::function<void()> m_unsubscribe;
};

// The composer, the permission-mode bar and the branch badge of one session.
class ComposerController : public SessionFollower {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QString suggestion READ suggestion NOTIFY changed)
    Q_PROPERTY(bool autofocus READ autofocus NOTIFY changed)
    Q_PROPERTY(QString permissionMode READ permissionMode NOTIFY changed)
    Q_PROPERTY(QString gitBranch READ gitBranch NOTIFY changed)
    Q_PROPERTY(bool isWorktree READ isWorktree NOTIFY changed)
    Q_PROPERTY(QStringList modes READ modes CONSTANT)
    // What the input holds (the view keeps it here), and the placeholder it shows with it.
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY changed)
    Q_PROPERTY(QString shownPlaceholder READ shownPlaceholder NOTIFY changed)

public:
    explicit ComposerController(QObject* parent = nullptr);

    bool shown() const;
    bool isEnabled() const;
    QString placeholder() const;
    QString suggestion() const;
    bool autofocus() const;
    QString permissionMode() const;
    QString gitBranch() const;
    bool isWorktree() const;
    QStringList modes() const;

    Q_INVOKABLE QString modeLabel(const QString& mode) const;
    Q_INVOKABLE QColor modeColor(const QString& mode) const;
    QString inputText() const { return m_inputText; }
    void setInputText(const QString& text);
    QString shownPlaceholder() const;

    // Enter: sends the trimmed text; false (nothing sent) when blank or disabled.
    Q_INVOKABLE bool submit(const QString& input);
    // Tab: the suggestion to put into the input, or empty when Tab is not the composer's.
    Q_INVOKABLE QString tabFill(const QString& input) const;
    Q_INVOKABLE void setMode(const QString& mode);
    Q_INVOKABLE void cycleMode();
    // Escape: interrupts a running or waiting session; false when it did nothing.
    Q_INVOKABLE bool interrupt();
    // The composer may take the keyboard: no popup is open and no other field is being edited.
    Q_INVOKABLE static bool mayTakeFocus(QQuickWindow* window);
    // A live session is followed (an archived one never is).
    bool hasSession() const { return m_session != nullptr; }

Q_SIGNALS:
    void changed();

protected:
    void sessionChanged(const SessionPtr& session) override;

private:
    SessionPtr m_session;
    QString m_inputText;
};

// Who else may want a key the session view listens for on the whole window.
namespace KeyFocus {
inline constexpr const char* ComposerInput = "composerInput";
// A menu, list or dialog (any popup but a tooltip) is open in the window.
bool popupOpen(QQuickWindow* window);
// `focus` is an editable text field other than the composer's input.
bool editingElsewhere(const QQuickItem* focus);
} // namespace KeyFocus

// The window-wide keys of a live session: Escape interrupts it, Shift+Tab moves to the next
// permission mode without moving the focus. Neither acts while a popup is open (the keys are
// its own), and Escape leaves alone a text field being edited elsewhere. Attach one to the window
// that shows the session.
class SessionKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY sessionIdChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit SessionKeys(QObject* parent = nullptr);
    ~SessionKeys() override;

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    QString sessionId() const { return m_controller.sessionId(); }
    void setSessionId(const QString& id);
    bool active() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void windowChanged();
    void sessionIdChanged();
    void activeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> m_window;
    ComposerController m_controller;
    bool m_active = true;
};

// The entries of a model picker and the label of its current model.
class ModelPickerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    // [{id, label, current}] in catalogue order.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)

public:
    explicit ModelPickerController(QObject* parent = nullptr);
    ~ModelPickerController() override;

    QString value() const { return m_value; }
    void setValue(const QString& value);
    QString label() const;
    QVariantList entries() const;

Q_SIGNALS:
    void changed();

private:
    QString m_value;
    bool m_showLegacy = false;
    QPointer<AppStore> m_store;
    std::function<void()> m_unsubscribe;
};

// Rows of tasks for the strip's markers and the task dialog.
class TaskListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its controller")

public:
    enum Role { SubjectRole = Qt::UserRole + 1, DescriptionRole, ActiveFormRole, StatusRole };
    Q_ENUM(Role)

    explicit TaskListModel(int limit, QObject* parent = nullptr);

    // Changes only the rows that differ.
    void setTasks(const QList<TaskList::Task>& tasks);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    int m_limit;
    QList<TaskList::Task> m_tasks;
};

// The task strip and the task dialog of a session (live or archived).
class TaskStripController : public SessionFollower {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool complete READ complete NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString overflowText READ overflowText NOTIFY changed)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY changed)
    Q_PROPERTY(int taskCount READ taskCount NOTIFY changed)
    Q_PROPERTY(TaskListModel* markers READ markers CONSTANT)
    Q_PROPERTY(TaskListModel* tasks READ tasks CONSTANT)

public:
    explicit TaskStripController(QObject* parent = nullptr);

    bool shown() const { return !m_list.isEmpty(); }
    QString statusText() const { return TaskList::statusText(m_list); }
    bool complete() const { return TaskList::allCompleted(m_list); }
    QString countText() const { return TaskList::countText(m_list); }
    QString overflowText() const { return TaskList::overflowText(m_list); }
    QString dialogTitle() const { return TaskList::dialogTitle(m_list); }
    int taskCount() const { return int(m_list.size()); }
    TaskListModel* markers() { return &m_markers; }
    TaskListModel* tasks() { return &m_tasks; }

Q_SIGNALS:
    void changed();

protected:
    void sessionChanged(const SessionPtr& session) override;

private:
    MessageList m_messages;
    QString m_sessionId;
    bool m_derived = false;
    QList<TaskList::Task> m_list;
    TaskListModel m_markers;
    TaskListModel m_tasks;
};

// Lines of the edit prompt's diff or the write prompt's content.
class PromptLinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its controller")

public:
    enum Role { KindRole = Qt::UserRole + 1, MarkerRole, TextRole, NumberRole };
    Q_ENUM(Role)

    explicit PromptLinesModel(QObject* parent = nullptr);

    void setDiff(QList<LineDiff::Line> lines);
    void setContent(const QStringList& lines);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        LineDiff::Line::Kind kind = LineDiff::Line::Context;
        QString text;
    };
    QList<Row> m_rows;
    bool m_diff = true;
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
    // Plan.
    Q_PROPERTY(QVariantList planOptions READ planOptions CONSTANT)
    Q_PROPERTY(QString changeText READ changeText WRITE setChangeText NOTIFY changeTextChanged)
    Q_PROPERTY(bool canSendChange READ canSendChange NOTIFY changeTextChanged)
    // Questions: [{question, tabLabel, multiSelect, options: [{label, description}]}].
    Q_PROPERTY(QVariantList questions READ questions NOTIFY requestChanged)
    Q_PROPERTY(QString questionTitle READ questionTitle NOTIFY requestChanged)
    Q_PROPERTY(
        int currentQuestion READ currentQuestion WRITE setCurrentQuestion NOTIFY selectionChanged)
    // Goes up with every change of the selections, for bindings that read them.
    Q_PROPERTY(int selectionRevision READ selectionRevision NOTIFY selectionChanged)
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
    int selectionRevision() const { return m_revision; }
    bool allAnswered() const { return m_questionState.allAnswered(); }

    Q_INVOKABLE bool isSelected(int question, const QString& label) const;
    Q_INVOKABLE bool isOtherSelected(int question) const;
    Q_INVOKABLE QString otherText(int question) const;
    Q_INVOKABLE bool isAnswered(int question) const;
    Q_INVOKABLE void clickOption(int question, const QString& label);
    Q_INVOKABLE void clickOther(int question);
    Q_INVOKABLE void setOtherText(int question, const QString& text);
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
    int m_revision = 0;
};
