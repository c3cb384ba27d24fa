#pragma once

#include "ui/conversation/SessionFollower.h"

#include <QQuickWindow>
#include <QStringList>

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
