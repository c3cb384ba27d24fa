#pragma once

#include "ui/common/AppServices.h"
#include "ui/state/ActivityClock.h"
#include "ui/state/AppState.h"
#include "ui/state/AppStore.h"
#include "ui/workspace/SessionActions.h"
#include "ui/workspace/SidebarModel.h"
#include "ui/workspace/SidebarRules.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <functional>

// The sidebar's state and actions: the list of projects and sessions from the store, the tab,
// collapsed projects, renaming, the context menus' actions, archiving and reordering by dragging.
// What needs the window (the dialog, the folder picker, opening a folder, the yes/no prompt) is
// asked for through signals; the view answers.
class SidebarController : public QObject, public UsesServices {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(SidebarModel* model READ model CONSTANT)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString historyLabel READ historyLabel NOTIFY listChanged)
    // Sessions waiting for an answer or finished unseen.
    Q_PROPERTY(int needsYouCount READ needsYouCount NOTIFY needsYouChanged)
    Q_PROPERTY(QString needsYouLabel READ needsYouLabel NOTIFY needsYouChanged)
    Q_PROPERTY(QString jumpHint READ jumpHint CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY listChanged)
    Q_PROPERTY(bool debugMode READ debugMode NOTIFY listChanged)
    Q_PROPERTY(QString renamingId READ renamingId NOTIFY renamingChanged)
    Q_PROPERTY(QString renameText READ renameText NOTIFY renamingChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY dragChanged)
    Q_PROPERTY(QString draggingKey READ draggingKey NOTIFY dragChanged)
    Q_PROPERTY(QString dropTargetKey READ dropTargetKey NOTIFY dragChanged)
    Q_PROPERTY(bool dropAfter READ dropAfter NOTIFY dragChanged)
    Q_PROPERTY(bool clickGuard READ clickGuard NOTIFY dragChanged)
    // Why the last action the user started here failed (a new session, an archive); empty when
    // it worked. The next action clears it.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    static constexpr int dragThreshold = 5;

    // Works on the services' store, clock and session commands; tests may hand in others.
    explicit SidebarController(QObject* parent = nullptr);
    explicit SidebarController(AppServices* services, QObject* parent = nullptr);
    ~SidebarController() override;

    void takeServices(AppServices* services) override;

    void setStore(AppStore* store);
    void setActivityClock(ActivityClock* clock) { m_clock = clock; }
    void setActions(SessionActions actions) { m_actions = std::move(actions); }

    SidebarModel* model() { return &m_model; }
    QString tab() const { return m_tab; }
    void setTab(const QString& tab);
    QString historyLabel() const;
    bool empty() const { return m_groups.isEmpty(); }
    bool debugMode() const;
    QString error() const { return m_error; }
    Q_INVOKABLE void dismissError() { setError(QString()); }
    QString renamingId() const { return m_renamingId; }
    QString renameText() const { return m_renameText; }
    bool dragging() const { return !m_drag.kind.isEmpty(); }
    QString draggingKey() const { return dragging() ? m_drag.kind + ':' + m_drag.id : QString(); }
    QString dropTargetKey() const;
    bool dropAfter() const { return m_target.after; }
    bool clickGuard() const { return m_clickGuard; }

    // Clicks on rows; both do nothing while the click guard is set.
    Q_INVOKABLE void toggleCollapsed(const QString& path);
    Q_INVOKABLE void select(const QString& sessionId);

    // The SidebarRules::MenuEntry values of the "new", "project" or "session" menu for `target`
    // (a project path or a session id).
    Q_INVOKABLE QVariantList menuItems(const QString& menu, const QString& target) const;
    // Runs a menu entry's action for `target`.
    Q_INVOKABLE void trigger(const QString& action, const QString& target);
    // A folder chosen for "New Project".
    Q_INVOKABLE void addProject(const QString& path);

    Q_INVOKABLE void startRename(const QString& sessionId);
    // Commits only while that session is the one being renamed.
    Q_INVOKABLE void commitRename(const QString& sessionId, const QString& text);
    Q_INVOKABLE void cancelRename();

    // Archives the session, asking first when it is still active.
    Q_INVOKABLE void archiveSession(const QString& sessionId);
    Q_INVOKABLE void answerConfirmation(int token, bool yes);

    // Dragging. `y` is the pointer's vertical position in any one coordinate system.
    Q_INVOKABLE void press(const QString& kind, const QString& id, const QString& projectPath,
                           qreal y);
    // True while a drag is under way (after the pointer has moved far enough up or down).
    Q_INVOKABLE bool move(qreal y);
    // The row under the pointer during a drag; an empty kind means none.
    Q_INVOKABLE void hover(const QString& kind, const QString& id, const QString& projectPath,
                           bool after);
    Q_INVOKABLE void release();

    int needsYouCount() const { return m_needsYou; }
    // "Needs you 2".
    QString needsYouLabel() const { return QStringLiteral("Needs you %1").arg(m_needsYou); }
    // The tooltip of that count, with its shortcut.
    QString jumpHint() const;
    // Shows the next session that needs the user (waiting ones first, the oldest first), opening
    // its project; tells `jumped`. False when none does.
    Q_INVOKABLE bool jumpToNext();

Q_SIGNALS:
    void needsYouChanged();
    // A session was shown by jumpToNext; `waiting`: it waits for an answer to a prompt.
    void jumped(const QString& sessionId, bool waiting);
    void tabChanged();
    void listChanged();
    void renamingChanged();
    void dragChanged();
    void errorChanged();
    // Open the new-session dialog; an empty directory means none.
    void newSessionRequested(const QString& initialDirectory);
    void folderPickRequested();
    void openPathRequested(const QString& path);
    // Ask the yes/no question and answer with answerConfirmation(token, yes).
    void confirmRequested(int token, const QString& text);

private:
    struct Grip {
        QString kind;
        QString id;
        QString projectPath;
        qreal y = 0;
    };
    struct Target {
        QString kind;
        QString id;
        QString projectPath;
        bool after = false;
    };
    struct PendingArchive {
        QString sessionId;
        std::function<void()> release;
    };

    void onState(const StatePtr& next);
    void rebuild();
    SessionPtr session(const QString& id) const;
    ActivityClock* clock() const;
    int numberOf(const QString& sessionId) const;
    void finishArchive(const QString& sessionId, std::function<void()> release);
    void setError(const QString& error);
    // Hands a failure of an action to the error line.
    std::function<void(const QString&)> errorSink();

    QPointer<AppStore> m_store;
    QPointer<ActivityClock> m_clock;
    SessionActions m_actions;
    StoreSubscription m_subscription;
    StatePtr m_state;
    QList<SidebarRules::Group> m_groups;
    SidebarModel m_model;
    QTimer m_countdownTimer;
    QTimer m_guardTimer;

    int m_needsYou = 0;
    QString m_tab = QStringLiteral("active");
    QSet<QString> m_collapsed;
    QString m_renamingId;
    QString m_renameText;
    QString m_error;
    std::optional<Grip> m_press;
    Grip m_drag;
    Target m_target;
    bool m_clickGuard = false;
    int m_nextToken = 0;
    QHash<int, PendingArchive> m_pending;
};
