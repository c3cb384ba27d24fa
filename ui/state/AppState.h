#pragma once

#include "ui/state/Attention.h"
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

// The sessions, which one is shown and the sidebar's order of projects and sessions.
struct SessionsSlice {
    SessionMap all;
    std::optional<QString> activeId;
    // An archived session opened read-only; cleared when a live one is chosen.
    SessionPtr viewingArchived;
    QStringList directoryOrder;
    SessionOrder order;
};

// Lines about what is wrong with the app's own files and helpers.
struct NoticesSlice {
    // Why sessions cannot be saved right now (shown until a save works); none while they can.
    // Nothing is archived meanwhile: the archive lives in the same file.
    std::optional<QString> saveProblem;
    // The companion program is down (and being started again): a line saying so.
    std::optional<QString> sidecarProblem;
    // Why the settings file cannot be written right now; none while it can.
    std::optional<QString> settingsProblem;
    // A damaged file was set aside (and what could be read of it kept): said once, until the user
    // puts the line away.
    QStringList setAside;
};

struct SettingsSlice {
    QString defaultModel;
    bool showLegacyModels = false;
    bool debugMode = false;
    double autoArchiveMinutes = 30;
    // A desktop notice when a session needs the user and the app is not where they look.
    bool notifyWhenNeeded = true;

    bool operator==(const SettingsSlice&) const = default;
};

// A changed file as git reports it: the path as the sidecar gave it (passed back unchanged) and a
// status code, normally one letter.
struct GitFile {
    QString path;
    QString status;

    bool operator==(const GitFile&) const = default;
};

struct GitCommit {
    QString hash;
    QString shortHash;
    QString message;
    QString author;
    QString date; // ISO 8601

    bool operator==(const GitCommit&) const = default;
};

enum class GitTab { Changes, History };

// What the git panel shows for one session; kept per session while another is shown.
struct GitView {
    QList<GitFile> files;
    QSet<QString> checkedFiles;
    std::optional<QString> activeDiffFile;
    std::optional<QString> diffContent;
    QString commitMessage;
    GitTab tab = GitTab::Changes;
    QList<GitCommit> history;
    std::optional<QString> expandedCommit;
    QList<GitFile> commitFiles;
    int ahead = 0;
    int behind = 0;

    bool operator==(const GitView&) const = default;
};

// Work in flight for the shown session; none of it carries over to another session.
struct GitBusy {
    bool loading = false;
    bool committing = false;
    bool syncing = false;
    bool historyLoading = false;
    bool commitFilesLoading = false;
    bool generatingMessage = false;

    bool operator==(const GitBusy&) const = default;
};

struct GitPanelSlice {
    bool open = false;
    GitView view;
    GitBusy busy;
    QHash<QString, GitView> bySession;

    // Puts the shown view away under `previous` and shows the one kept for `next` (or an empty
    // one); work in flight belongs to the session it was started for, so every busy flag drops.
    void switchSession(const std::optional<QString>& previous, const std::optional<QString>& next);
};

// One kind of extension list per folder, for this run only.
struct FolderLists {
    QHash<QString, QList<Json>> byFolder;
    // The keys of byFolder in the order their lists came: sub-agent cards look agents up folder
    // by folder in that order.
    QStringList folders;
    QSet<QString> loading;

    bool operator==(const FolderLists&) const = default;

    // Each returns whether anything changed.
    bool set(const QString& folder, const QList<Json>& list);
    bool setLoading(const QString& folder, bool on);
    bool invalidate(const QString& folder);
};

struct McpToolsResult {
    QList<Json> tools;
    std::optional<QString> error;
};

enum class ExtensionKind { Agents, Commands, Skills, Mcps };

// The application that opens definition files, asked of the host once per run.
struct DefaultEditor {
    enum class State { Unasked, Asking, Known, None };
    State state = State::Unasked;
    QString name;
    QString bundleId;

    bool operator==(const DefaultEditor&) const = default;
};

struct ExtensionsSlice {
    FolderLists& of(ExtensionKind kind);
    const FolderLists& of(ExtensionKind kind) const;

    FolderLists agents;
    FolderLists commands;
    FolderLists skills;
    FolderLists mcps;
    QHash<QString, McpToolsResult> mcpTools;
    QSet<QString> mcpToolsLoading;
    DefaultEditor defaultEditor;
};

struct ArchiveSlice {
    qint64 count = 0;
};

struct AppState {
    SessionsSlice sessions;
    SettingsSlice settings;
    GitPanelSlice git;
    ExtensionsSlice extensions;
    ArchiveSlice archive;
    NoticesSlice notices;
    AttentionSlice attention; // worked out from the sessions on every change
};
using StatePtr = std::shared_ptr<const AppState>;
