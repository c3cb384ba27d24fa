#pragma once

#include "ui/common/AppServices.h"
#include "ui/sidecar/GitProtocol.h"
#include "ui/sidecar/SidecarClient.h"
#include "ui/state/AppStore.h"
#include "ui/workspace/SessionActions.h"
#include "ui/workspace/SidebarRules.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

// The new-session dialog's state: the folder, what git says about it (asked 300 ms after the
// last change, with a fetch), the branch to work on, a new branch's base, the worktree choice and
// the model; and the start, which prepares the folder with git and then creates the session.
class NewSessionController : public QObject, public UsesServices {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString directory READ directory WRITE setDirectory NOTIFY changed)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(bool useWorktree READ useWorktree WRITE setUseWorktree NOTIFY changed)
    Q_PROPERTY(QString branch READ branch WRITE setBranch NOTIFY changed)
    Q_PROPERTY(QString baseBranch READ baseBranch WRITE setBaseBranch NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool isRepo READ isRepo NOTIFY changed)
    Q_PROPERTY(QStringList branches READ branches NOTIFY changed)
    Q_PROPERTY(QString currentBranch READ currentBranch NOTIFY changed)
    Q_PROPERTY(bool branchIsNew READ branchIsNew NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)

public:
    static constexpr int debounceMs = 300;
    static constexpr int infoTimeoutMs = 15000;

    explicit NewSessionController(QObject* parent = nullptr);
    ~NewSessionController() override;

    // By default the services' sidecar, store and session commands.
    void takeServices(AppServices* services) override;
    void setClient(SidecarClient* client) { m_client = client; }
    void setStore(AppStore* store) { m_store = store; }
    void setActions(SessionActions actions) { m_actions = std::move(actions); }

    QString directory() const { return m_directory; }
    void setDirectory(const QString& directory);
    QString model() const { return m_model; }
    void setModel(const QString& model);
    bool useWorktree() const { return m_useWorktree; }
    void setUseWorktree(bool on);
    QString branch() const { return m_branch; }
    void setBranch(const QString& branch);
    QString baseBranch() const { return m_baseBranch; }
    void setBaseBranch(const QString& branch);
    bool working() const { return m_working; }
    QString error() const { return m_error; }
    bool loading() const { return m_loading; }
    bool isRepo() const { return m_info && m_info->isRepo; }
    QStringList branches() const;
    QString currentBranch() const;
    bool branchIsNew() const;
    bool canStart() const { return !m_directory.trimmed().isEmpty() && !m_working; }

    // The dialog opens: choices start afresh; `initialDirectory`, when given, replaces the folder.
    Q_INVOKABLE void open(const QString& initialDirectory = QString());
    Q_INVOKABLE void start();

Q_SIGNALS:
    void changed();
    // A start succeeded: the dialog closes.
    void started(const QString& sessionId);

private:
    SidecarClient& client();
    QString defaultModel() const;
    void clearGitInfo();
    void fetchInfo();
    // The steps of a start, each continuing with the next on success.
    void prepareFolder(const QString& folder);
    void createIn(const QString& folder);
    void failStart(const QString& message);
    void failThrown(const QString& message);

    QPointer<SidecarClient> m_client;
    // Stands in, unstarted, while there is no sidecar: every request fails at once.
    std::unique_ptr<SidecarClient> m_noSidecar;
    QPointer<AppStore> m_store;
    SessionActions m_actions;
    QTimer m_debounce;

    QString m_directory;
    QString m_model;
    bool m_useWorktree = false;
    QString m_branch;
    QString m_baseBranch;
    bool m_working = false;
    QString m_error;
    bool m_loading = false;
    std::optional<GitProtocol::Info> m_info;
    // Counts changes of the folder, so that a reply for an earlier folder is recognised.
    quint64 m_generation = 0;
};

// What a branch picker lists for its search text, for the views.
class BranchFilter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit BranchFilter(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    Q_INVOKABLE static BranchPickerRules::Listing list(const QStringList& options,
                                                       const QString& search, bool offerCreate)
    {
        return BranchPickerRules::list(options, search, offerCreate);
    }
};
