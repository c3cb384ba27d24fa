// The git panel slice: what the panel shows for the active session, kept per session while
// another is shown, and the work in flight.

#include "ui/state/AppStore.h"
#include "ui/state/StoreEdits.h"
#include "ui/storage/KeyValueStore.h"

using namespace StoreEdits;

void AppStore::readGitPanelFromStore(GitPanelSlice& git) const
{
    // Only the exact text "true" opens the panel. Without a key-value store the slice keeps the
    // value it came with.
    if (m_keyValues)
        git.open = m_keyValues->value(latin(GitPanelKey)) == QStringLiteral("true");
}

void AppStore::setGitPanelOpen(bool open)
{
    if (m_keyValues)
        m_keyValues->setValue(latin(GitPanelKey),
                              open ? QStringLiteral("true") : QStringLiteral("false"));
    updateSlice(&AppState::git, [&](GitPanelSlice& g) { return assign(g.open, open); });
}

// Works out the ticks from the old list before replacing it. With a ticked and b unticked, a new
// list of a, b and c leaves a and c ticked. Ticks of files no longer listed are dropped, so a file
// that goes away and later returns comes back ticked.
void AppStore::setGitFiles(const QList<GitFile>& files)
{
    updateSlice(&AppState::git, [&](GitPanelSlice& g) {
        // A file new to the list comes ticked; a file that stays keeps its tick.
        QSet<QString> previous;
        for (const GitFile& file : std::as_const(g.view.files))
            previous.insert(file.path);
        QSet<QString> checked;
        for (const GitFile& file : files) {
            if (!previous.contains(file.path) || g.view.checkedFiles.contains(file.path))
                checked.insert(file.path);
        }
        bool changed = assign(g.view.files, files);
        changed |= assign(g.view.checkedFiles, checked);
        return changed;
    });
}

void AppStore::toggleGitFileCheck(const QString& path)
{
    updateSlice(&AppState::git, [&](GitPanelSlice& g) {
        return setMember(g.view.checkedFiles, path, !g.view.checkedFiles.contains(path));
    });
}

// Ticking takes the paths from the files now listed; unticking assigns the empty set.
void AppStore::setGitCheckAll(bool checked)
{
    updateSlice(&AppState::git, [&](GitPanelSlice& g) {
        QSet<QString> paths;
        if (checked) {
            for (const GitFile& file : std::as_const(g.view.files))
                paths.insert(file.path);
        }
        return assign(g.view.checkedFiles, paths);
    });
}

void AppStore::setGitActiveDiff(const std::optional<QString>& path,
                                const std::optional<QString>& text)
{
    updateSlice(&AppState::git, [&](GitPanelSlice& g) {
        // The first result is kept in a variable, and the second assign stands left of the ||, so
        // both fields are written even when the first one changed.
        const bool changed = assign(g.view.activeDiffFile, path);
        return assign(g.view.diffContent, text) || changed;
    });
}

// The file list and its loading flag belong to the commit expanded before, so both are reset;
// otherwise the old files would appear under the new hash. This happens even when the hash is the
// same. The new files come through setGitCommitFiles.
void AppStore::setGitExpandedCommit(const std::optional<QString>& hash)
{
    updateSlice(&AppState::git, [&](GitPanelSlice& g) {
        bool changed = assign(g.view.expandedCommit, hash);
        changed |= assign(g.view.commitFiles, QList<GitFile>());
        changed |= assign(g.busy.commitFilesLoading, false);
        return changed;
    });
}

void AppStore::setGitAheadBehind(int ahead, int behind)
{
    updateSlice(&AppState::git, [&](GitPanelSlice& g) {
        const bool changed = assign(g.view.ahead, ahead);
        return assign(g.view.behind, behind) || changed;
    });
}

void AppStore::switchGitSession(const std::optional<QString>& previous,
                                const std::optional<QString>& next)
{
    updateSlice(&AppState::git, [&](GitPanelSlice& g) {
        g.switchSession(previous, next);
        return true;
    });
}

// Swaps the panel's contents between sessions. The incoming view is taken out of bySession, not
// copied, so a view on show is not also kept there as a stale duplicate. A session with no kept
// view starts with an empty GitView.
void GitPanelSlice::switchSession(const std::optional<QString>& previous,
                                  const std::optional<QString>& next)
{
    GitView shown = next ? bySession.take(*next) : GitView{};
    std::swap(view, shown);
    // After the swap `shown` holds the outgoing view. Without a previous session there is no key
    // to keep it under, and it is dropped.
    if (previous)
        bySession.insert(*previous, std::move(shown));
    // The busy flags are not kept per session, so work begun for the outgoing session does not
    // show as busy in the incoming one.
    busy = {};
}

void AppStore::setGitCommitMessage(const QString& message)
{
    updateSlice(&AppState::git,
                [&](GitPanelSlice& g) { return assign(g.view.commitMessage, message); });
}

void AppStore::setGitTab(GitTab tab)
{
    updateSlice(&AppState::git, [&](GitPanelSlice& g) { return assign(g.view.tab, tab); });
}

void AppStore::setGitHistory(const QList<GitCommit>& history)
{
    updateSlice(&AppState::git, [&](GitPanelSlice& g) { return assign(g.view.history, history); });
}

void AppStore::setGitCommitFiles(const QList<GitFile>& files)
{
    updateSlice(&AppState::git,
                [&](GitPanelSlice& g) { return assign(g.view.commitFiles, files); });
}

// The flag is given as a pointer to a GitBusy member, so the setters below share one path:
// setGitSyncing passes &GitBusy::syncing and only that bool is compared and written. Setting a
// flag to the value it already has reports no change.
void AppStore::setGitBusy(bool GitBusy::*flag, bool on)
{
    updateSlice(&AppState::git, [&](GitPanelSlice& g) { return assign(g.busy.*flag, on); });
}

void AppStore::setGitLoading(bool on)
{
    setGitBusy(&GitBusy::loading, on);
}

void AppStore::setGitCommitting(bool on)
{
    setGitBusy(&GitBusy::committing, on);
}

void AppStore::setGitSyncing(bool on)
{
    setGitBusy(&GitBusy::syncing, on);
}

void AppStore::setGitHistoryLoading(bool on)
{
    setGitBusy(&GitBusy::historyLoading, on);
}

void AppStore::setGitCommitFilesLoading(bool on)
{
    setGitBusy(&GitBusy::commitFilesLoading, on);
}

void AppStore::setGitGeneratingMessage(bool on)
{
    setGitBusy(&GitBusy::generatingMessage, on);
}
