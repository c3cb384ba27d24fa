#pragma once

#include "ui/common/AppServices.h"
#include "ui/state/AppState.h"
#include "ui/state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <functional>

namespace WorkspaceText {
// The 1-based place of `session` among the sessions of its project, oldest first; 1 when it is
// not found there.
int sessionNumber(const AppState& state, const Session& session);
// The title, or "New Session #n" while it has none.
QString sessionName(const AppState& state, const Session& session);
} // namespace WorkspaceText

// What the workspace around the session view shows: the header's badge and name, the git panel
// and diff columns, and the new session of the keyboard.
class WorkspaceModel : public QObject, public StoreFollower {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool hasActiveSession READ hasActiveSession NOTIFY changed)
    Q_PROPERTY(bool viewingArchived READ viewingArchived NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString sessionName READ sessionName NOTIFY changed)
    Q_PROPERTY(bool gitPanelOpen READ gitPanelOpen NOTIFY changed)
    Q_PROPERTY(bool diffShown READ diffShown NOTIFY changed)
    // Why sessions cannot be saved right now; empty while they can.
    Q_PROPERTY(QString saveProblem READ saveProblem NOTIFY changed)
    // The companion program is down and being started again; empty while it runs.
    Q_PROPERTY(QString sidecarProblem READ sidecarProblem NOTIFY changed)
    Q_PROPERTY(QString settingsProblem READ settingsProblem NOTIFY changed)
    // Damaged files set aside at start, one line each, until put away.
    Q_PROPERTY(QString setAsideNotice READ setAsideNotice NOTIFY changed)
    // Why the last new session of the keyboard failed; empty when it worked.
    Q_PROPERTY(QString newSessionError READ newSessionError NOTIFY changed)
public:
    explicit WorkspaceModel(QObject* parent = nullptr);
    explicit WorkspaceModel(AppServices* services, QObject* parent = nullptr);
    ~WorkspaceModel() override;

    bool hasActiveSession() const { return bool(m_active); }
    bool viewingArchived() const;
    QString status() const;
    QString sessionName() const;
    bool gitPanelOpen() const;
    bool diffShown() const;
    QString saveProblem() const;
    QString sidecarProblem() const;
    QString settingsProblem() const;
    QString setAsideNotice() const;
    Q_INVOKABLE void dismissSetAsideNotice();
    QString newSessionError() const { return m_newSessionError; }

    Q_INVOKABLE void toggleGitPanel();
    // The main window became active or stopped being it.
    Q_INVOKABLE void setWindowActive(bool active);
    // Ctrl+T (⌘T): a new session in the active session's folder at once; false when none is
    // active (the caller opens the dialog instead). A failure adds nothing and says why in
    // `newSessionError`.
    Q_INVOKABLE bool newSessionInActiveFolder();

Q_SIGNALS:
    void changed();

private:
    void onState(const StatePtr& state) override;

    StatePtr m_state;
    SessionPtr m_active;
    QString m_newSessionError;
};
