#pragma once

#include "ui/common/AppServices.h"
#include "ui/git/DiffLinesModel.h"
#include "ui/git/GitListModel.h"
#include "ui/sidecar/SidecarClient.h"
#include "ui/state/AppState.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

// The git panel and the diff viewer of the shown session: what they show, read from the store,
// and every git flow they start. Each flow raises its busy flag, asks the sidecar about the shown
// session's folder and applies the reply only while that session is still shown; of the status
// refreshes, history loads and diff loads in flight only the latest applies. While the panel is on
// screen the status is refreshed every few seconds.
class GitPanelController : public QObject, public StoreFollower {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The panel is on screen: refresh now and poll.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(GitListModel* files READ files CONSTANT)
    Q_PROPERTY(GitListModel* history READ history CONSTANT)
    Q_PROPERTY(DiffLinesModel* diff READ diff CONSTANT)
    Q_PROPERTY(QString tab READ tab NOTIFY changed) // "changes" or "history"
    Q_PROPERTY(int fileCount READ fileCount NOTIFY changed)
    Q_PROPERTY(QString ticks READ ticks NOTIFY changed) // "none", "some" or "all"
    Q_PROPERTY(QString tickAllTooltip READ tickAllTooltip NOTIFY changed)
    Q_PROPERTY(QString commitMessage READ commitMessage WRITE setCommitMessage NOTIFY changed)
    Q_PROPERTY(QString commitText READ commitText NOTIFY changed)
    Q_PROPERTY(bool canCommit READ canCommit NOTIFY changed)
    Q_PROPERTY(bool canGenerate READ canGenerate NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // A refresh the user is waiting for is running; the poll's own refreshes turn nothing, so
    // an idle panel draws no frames.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool committing READ committing NOTIFY changed)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY changed)
    Q_PROPERTY(bool generating READ generating NOTIFY changed)
    Q_PROPERTY(int ahead READ ahead NOTIFY changed)
    Q_PROPERTY(int behind READ behind NOTIFY changed)
    Q_PROPERTY(int historyCount READ historyCount NOTIFY changed)
    // The file whose diff is shown; empty while none is.
    Q_PROPERTY(QString diffPath READ diffPath NOTIFY changed)
    // Why the last commit, sync or discard of the shown session failed, in one line; empty when it
    // worked. `failureDetail` holds git's whole text.
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
    Q_PROPERTY(QString failureDetail READ failureDetail NOTIFY failureChanged)

public:
    static constexpr int pollMs = 3000;

    explicit GitPanelController(QObject* parent = nullptr);
    GitPanelController(AppServices* services, QObject* parent = nullptr);
    ~GitPanelController() override;

    // By default the services' sidecar.
    void setClient(SidecarClient* client) { m_client = client; }

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    GitListModel* files() { return &m_files; }
    GitListModel* history() { return &m_history; }
    DiffLinesModel* diff() { return &m_diff; }
    QString tab() const;
    int fileCount() const;
    QString ticks() const;
    QString tickAllTooltip() const;
    QString commitMessage() const;
    void setCommitMessage(const QString& message);
    QString commitText() const;
    bool canCommit() const;
    bool canGenerate() const;
    bool loading() const { return busy().loading; }
    bool refreshing() const { return busy().loading && !m_quietRefresh; }
    bool committing() const { return busy().committing; }
    bool syncing() const { return busy().syncing; }
    bool historyLoading() const { return busy().historyLoading; }
    bool generating() const { return busy().generatingMessage; }
    int ahead() const { return view().ahead; }
    int behind() const { return view().behind; }
    int historyCount() const { return int(view().history.size()); }
    QString diffPath() const { return view().activeDiffFile.value_or(QString()); }
    QString failure() const { return m_failure; }
    QString failureDetail() const { return m_failureDetail; }

    Q_INVOKABLE void setTab(const QString& tab);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleTick(const QString& path);
    Q_INVOKABLE void tickAll();
    // Shows the file's working-tree diff, or closes the viewer when it is the one shown.
    Q_INVOKABLE void showFileDiff(const QString& path);
    Q_INVOKABLE void closeDiff();
    Q_INVOKABLE void commit();
    Q_INVOKABLE void fetch();
    Q_INVOKABLE void pull();
    Q_INVOKABLE void push();
    Q_INVOKABLE void stash();
    Q_INVOKABLE void popStash();
    // After the user confirmed.
    Q_INVOKABLE void discard(const QString& path);
    Q_INVOKABLE void discardAll();
    Q_INVOKABLE QString discardQuestion(const QString& path) const;
    Q_INVOKABLE QString discardAllQuestion() const;
    // Opens the commit, or closes it when it is the open one.
    Q_INVOKABLE void openCommit(const QString& hash);
    Q_INVOKABLE void showCommitFileDiff(const QString& path);
    Q_INVOKABLE void generateMessage();
    Q_INVOKABLE void dismissFailure();

Q_SIGNALS:
    void shownChanged();
    void changed();
    void failureChanged();

private:
    // The session a flow was started for.
    struct Target {
        QString sessionId;
        std::string cwd;
    };
    enum class Sync { Fetch, Pull, Push, Stash, PopStash };

    void takeServices(AppServices* services) override;
    void onState(const StatePtr& state) override;
    const GitView& view() const;
    const GitBusy& busy() const;
    // The shown session's, when there is one and the panel can reach the sidecar.
    std::optional<Target> target() const;
    bool stillShown(const Target& target) const;
    std::vector<std::string> tickedPaths() const;
    void startSync(Sync sync);
    void discardPaths(const std::vector<std::string>& paths);
    void loadHistory();
    void loadDiff(const QString& path, const std::optional<QString>& commit);
    void setFailure(const QString& action, const QString& error);
    void rebuildFiles();
    void rebuildHistory();
    void restartPoll();
    void startRefresh(bool quiet);

    QPointer<SidecarClient> m_client;
    StatePtr m_state;
    QString m_activeCwd;
    std::optional<QString> m_activeId;
    bool m_shown = false;
    QTimer m_poll;
    quint64 m_statusSeq = 0;
    bool m_quietRefresh = false; // the latest refresh is the poll's
    quint64 m_historySeq = 0;
    quint64 m_diffSeq = 0;
    QString m_failure;
    QString m_failureDetail;
    GitListModel m_files;
    GitListModel m_history;
    DiffLinesModel m_diff;
};
