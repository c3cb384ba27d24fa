#pragma once

#include "common/Result.h"
#include "ui/state/AppState.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <unordered_map>
#include <vector>

class KeyValueStore;
class SessionDatabase;

inline constexpr const char* SidebarOrderKey = "orvan:sidebar-order";
inline constexpr const char* SettingsKey = "orvan:settings";
inline constexpr const char* GitPanelKey = "orvan:git-panel";

// The single state of the app's windows. The state is a value made of slices (AppState.h): every
// named action computes a new state that shares all it did not change with the old one, and
// subscribers are told both. An action that changes nothing tells nobody. The actions of each
// slice live in their own file under actions/.
class AppStore : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const StatePtr& next, const StatePtr& previous)>;

    // What saving and archiving the store calls into; any part may be missing.
    struct Hooks {
        std::function<void(const QString& id)> scheduleSessionSave;
        std::function<void(const QString& id)> forgetSavedSession;
        std::function<qint64()> getActiveClock;
        QPointer<SessionDatabase> database;
    };

    // Reads the order, the settings and the git panel's state from `keyValues` (may be null).
    explicit AppStore(KeyValueStore* keyValues, QObject* parent = nullptr);
    ~AppStore() override;

    StatePtr getState() const { return m_state; }
    // Replaces the whole state and tells every subscriber.
    void setState(StatePtr next);
    // Returns the function that ends the subscription.
    std::function<void()> subscribe(Listener listener);

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // Projects and order.
    void addProject(const QString& path);
    void removeProject(const QString& path);
    void reorderDirectories(int from, int to);
    void reorderSessions(const QString& path, int from, int to);

    // Sessions.
    struct NewSession {
        std::optional<QString> projectPath;
        std::optional<QString> gitBranch;
        std::optional<bool> isWorktree;
        std::optional<QString> model;
        std::optional<PermissionMode> permissionMode;
        // A conversation the CLI recorded, carried on here: its id, title and messages so far.
        std::optional<QString> claudeSessionId;
        std::optional<QString> title;
        MessageList messages;
    };
    void addSession(const QString& id, const QString& cwd, const NewSession& options = {});
    void setSessionModel(const QString& id, const QString& model);
    void setActiveSession(const std::optional<QString>& id);
    void addMessage(const QString& id, Message message);
    void setSessionStatus(const QString& id, SessionStatus status, const Json& result = Json());
    void pushPermissionRequest(const QString& id, PermissionRequest request);
    void shiftPermissionRequest(const QString& id, const QString& requestId);
    void setSessionTitle(const QString& id, const QString& title);
    void renameSession(const QString& id, const QString& title);
    void setSessionSuggestion(const QString& id, const std::optional<QString>& text);
    void setPermissionMode(const QString& id, PermissionMode mode);
    void setSessionPlanSummary(const QString& id, const QString& summary);
    void setThinking(const QString& id, bool active);
    void addDebugMessage(const QString& id, DebugEntry entry);
    void appendTextDelta(const QString& id, const QString& streamingId, const QString& piece,
                         const std::optional<QString>& parentToolUseId = std::nullopt);
    void flushStreamingBuffer(const QString& streamingId);
    void finalizeStreamingMessage(const QString& id, const QString& streamingId, Message message);
    void restoreSessions(const QList<SessionPtr>& sessions);
    // Reads the messages of a restored session from the database unless the store has them;
    // `done` runs once they are in (at once when they already were). Showing a session asks
    // for them itself. A failed read leaves the saved copy alone and becomes the session's
    // `actionError`.
    void ensureSessionMessages(const QString& id, std::function<void(Result<void>)> done = {});
    bool isReadingMessages(const QString& id) const { return m_messageReads.contains(id); }
    bool isReadingAnyMessages() const { return !m_messageReads.isEmpty(); }
    void setSidecarSessionId(const QString& id, const QString& sidecarSessionId);
    void setClaudeSessionId(const QString& id, const QString& claudeSessionId);
    void setApiRetry(const QString& id, const std::optional<ApiRetry>& retry);
    void setActionError(const QString& id, const std::optional<QString>& error);
    void updateSessionActivity(const QString& id, qint64 activeClock);
    void setArchivedSessionCount(qint64 count);
    void setSaveProblem(const std::optional<QString>& problem);
    void setSidecarProblem(const std::optional<QString>& problem);
    void setSettingsProblem(const std::optional<QString>& problem);
    void addSetAsideNotice(const QString& notice);
    void dismissSetAsideNotices();
    // The sidecar that held every session's sidecar session is gone: each binds again, to a new
    // one, on its next message.
    void forgetSidecarSessions();

    // Asynchronous; `done` runs on this thread when the database has answered. While sessions
    // cannot be saved the session stays where it is and `done` gets the reason.
    void archiveSession(const QString& id, std::function<void(Result<void>)> done = {});
    // Completes with null when the archive has no such session.
    void loadArchivedSession(const QString& id, std::function<void(Result<SessionPtr>)> done = {});
    void deleteArchivedSession(const QString& id, std::function<void(Result<void>)> done = {});
    // Shows `session` read-only, as an archived one is, in place of what was shown.
    void showReadOnlySession(SessionPtr session);
    // Puts `session` in place of the read-only one of its id, if that one is still shown.
    void replaceReadOnlySession(SessionPtr session);

    // Settings: each writes the key-value store first, then the state.
    void setDefaultModel(const QString& model);
    void setShowLegacyModels(bool show);
    void setDebugMode(bool on);
    void setNotifyWhenNeeded(bool on);
    void setAutoArchiveMinutes(double minutes);

    // Git panel.
    void setGitPanelOpen(bool open);
    void setGitFiles(const QList<GitFile>& files);
    void toggleGitFileCheck(const QString& path);
    void setGitCheckAll(bool checked);
    void setGitActiveDiff(const std::optional<QString>& path, const std::optional<QString>& text);
    void setGitExpandedCommit(const std::optional<QString>& hash);
    void setGitAheadBehind(int ahead, int behind);
    // Every action that changes the shown session also does this; it is here for the rest.
    void switchGitSession(const std::optional<QString>& previous,
                          const std::optional<QString>& next);
    void setGitCommitMessage(const QString& message);
    void setGitLoading(bool on);
    void setGitCommitting(bool on);
    void setGitSyncing(bool on);
    void setGitTab(GitTab tab);
    void setGitHistory(const QList<GitCommit>& history);
    void setGitHistoryLoading(bool on);
    void setGitCommitFiles(const QList<GitFile>& files);
    void setGitCommitFilesLoading(bool on);
    void setGitGeneratingMessage(bool on);

    // Whether the main window is the active one (a session shown there is being looked at).
    void setWindowActive(bool active);

    // Extension lists.
    void setExtensionList(ExtensionKind kind, const QString& folder, const QList<Json>& list);
    void setExtensionLoading(ExtensionKind kind, const QString& folder, bool loading);
    void invalidateExtensionList(ExtensionKind kind, const QString& folder);
    void setMcpTools(const QString& serverKey, const McpToolsResult& result);
    void setMcpToolsLoading(const QString& serverKey, bool loading);
    void setDefaultEditor(const DefaultEditor& editor);

    // Streamed text not yet in the state, by streaming id (for tests and diagnostics).
    bool hasStreamingBuffer(const QString& streamingId) const;

Q_SIGNALS:
    void stateChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct StreamBuffer {
        QString sessionId;
        QString uuid;
        QString text;
        bool dirty = false;
        int flushTimer = 0;
    };

    using Change = std::function<bool(AppState&)>;
    // Applies `change` to a copy of the state and commits it when it reports a change.
    void update(const Change& change);
    // The same for one slice, so an action touches only its own.
    template <typename Slice, typename F> void updateSlice(Slice AppState::*slice, F&& change)
    {
        update([&](AppState& s) { return change(s.*slice); });
    }
    // The same for one session: `change` edits a copy of its record.
    void updateSession(const QString& id, const std::function<bool(Session&)>& change);
    void commit(std::shared_ptr<AppState> next);
    void scheduleSave(const QString& id);
    void readOrderFromStore(SessionsSlice& sessions) const;
    void writeOrder(const AppState& state);
    void readGitPanelFromStore(GitPanelSlice& git) const;
    void setGitBusy(bool GitBusy::*flag, bool on);
    void readSettingsFromStore();
    bool writeSetting(const char* key, const Json& value);
    void dropStreamingBuffersOf(const QString& sessionId);
    qint64 activeClock() const;

    StatePtr m_state;
    KeyValueStore* m_keyValues = nullptr;
    Hooks m_hooks;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextListenerId = 1;
    std::unordered_map<QString, StreamBuffer> m_buffers;
    QHash<int, QString> m_timerStreams;
    // Sessions whose messages are being read, and who waits for them.
    QHash<QString, QList<std::function<void(Result<void>)>>> m_messageReads;
};

// A subscription to a store that ends with its owner, or with the store if that goes first.
class StoreSubscription {
public:
    StoreSubscription() = default;
    StoreSubscription(AppStore* store, AppStore::Listener listener);
    ~StoreSubscription() { reset(); }
    StoreSubscription(StoreSubscription&& other) noexcept;
    StoreSubscription& operator=(StoreSubscription&& other) noexcept;
    StoreSubscription(const StoreSubscription&) = delete;
    StoreSubscription& operator=(const StoreSubscription&) = delete;

    AppStore* store() const { return m_store; }
    void reset();

private:
    QPointer<AppStore> m_store;
    std::function<void()> m_end;
};
