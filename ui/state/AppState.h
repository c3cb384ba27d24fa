#pragma once

#include "ui/state/Records.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <memory>

// Sessions by id, kept in insertion order. Both parts are implicitly shared, so copying the map
// is cheap and a changed map shares every record with the one it came from.
class SessionMap {
public:
    qsizetype size() const { return m_list.size(); }
    bool isEmpty() const { return m_list.isEmpty(); }
    bool contains(const QString& id) const { return m_index.contains(id); }
    SessionPtr value(const QString& id) const;
    const QList<SessionPtr>& list() const { return m_list; }
    QStringList ids() const;

    // Replaces the record with the same id in its place, or appends a new one.
    void put(SessionPtr session);
    bool remove(const QString& id);

    // The same list object (for identity checks).
    const void* identity() const { return m_list.constData(); }

private:
    QList<SessionPtr> m_list;
    QHash<QString, qsizetype> m_index;
};

// The user's order of sessions per project, keeping the projects in the order they were added.
struct SessionOrder {
    QStringList paths;
    QHash<QString, QStringList> lists;

    bool contains(const QString& path) const { return lists.contains(path); }
    QStringList value(const QString& path) const { return lists.value(path); }
    void set(const QString& path, const QStringList& ids);
    void remove(const QString& path);
    bool operator==(const SessionOrder& other) const;
};

struct GitSnapshot {
    QList<Json> files;
    QSet<QString> checkedFiles;
    std::optional<QString> activeDiffFile;
    std::optional<QString> diffContent;
    QString commitMessage;
    QString tab = QStringLiteral("changes");
    QList<Json> history;
    std::optional<QString> expandedCommit;
    QList<Json> commitFiles;
    int ahead = 0;
    int behind = 0;
};

struct McpToolsResult {
    QList<Json> tools;
    std::optional<QString> error;
};

struct AppState {
    // Sessions.
    SessionMap sessions;
    std::optional<QString> activeSessionId;
    SessionPtr viewingArchivedSession;
    QStringList directoryOrder;
    SessionOrder sessionOrder;
    qint64 archivedSessionCount = 0;
    // Why sessions cannot be saved right now (shown until a save works); none while they can.
    // Nothing is archived meanwhile: the archive lives in the same file.
    std::optional<QString> saveProblem;
    // The companion program is down (and being started again): a line saying so.
    std::optional<QString> sidecarProblem;
    // Why the settings file cannot be written right now; none while it can.
    std::optional<QString> settingsProblem;
    // A damaged file was set aside (and what could be read of it kept): said once, until the user
    // puts the line away.
    QStringList setAsideNotices;

    // Settings.
    QString defaultModel;
    bool showLegacyModels = false;
    bool debugMode = false;
    double autoArchiveMinutes = 30;

    // Git panel of the active session.
    bool gitPanelOpen = false;
    QList<Json> gitFiles;
    QSet<QString> gitCheckedFiles;
    std::optional<QString> gitActiveDiffFile;
    std::optional<QString> gitDiffContent;
    QString gitCommitMessage;
    bool gitLoading = false;
    bool gitCommitting = false;
    bool gitSyncing = false;
    QString gitTab = QStringLiteral("changes");
    QList<Json> gitHistory;
    bool gitHistoryLoading = false;
    std::optional<QString> gitExpandedCommit;
    QList<Json> gitCommitFiles;
    bool gitCommitFilesLoading = false;
    bool gitGeneratingMessage = false;
    int gitAhead = 0;
    int gitBehind = 0;
    QHash<QString, GitSnapshot> _gitSessionCache;

    // Extension lists per folder, for this run only.
    QHash<QString, QList<Json>> agentsByDirectory;
    QStringList agentDirectories; // the keys of agentsByDirectory, in the order their lists came
    QSet<QString> agentsLoading;
    QHash<QString, QList<Json>> commandsByDirectory;
    QSet<QString> commandsLoading;
    QHash<QString, QList<Json>> skillsByDirectory;
    QSet<QString> skillsLoading;
    QHash<QString, QList<Json>> mcpsByDirectory;
    QSet<QString> mcpsLoading;
    QHash<QString, McpToolsResult> mcpToolsByServer;
    QSet<QString> mcpToolsLoading;
};
using StatePtr = std::shared_ptr<const AppState>;
