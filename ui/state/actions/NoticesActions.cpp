// The notices slice: what is wrong with the app's own files and helpers.

#include "ui/state/AppStore.h"
#include "ui/state/StoreEdits.h"

using namespace StoreEdits;

// An empty optional clears the problem. While one is set, archiveSession refuses to run and passes
// this text on as its error.
void AppStore::setSaveProblem(const std::optional<QString>& problem)
{
    updateSlice(&AppState::notices,
                [&](NoticesSlice& s) { return assign(s.saveProblem, problem); });
}

// SidecarSupervisor sets this on a stop or a failed start and clears it once the companion program
// runs.
void AppStore::setSidecarProblem(const std::optional<QString>& problem)
{
    updateSlice(&AppState::notices,
                [&](NoticesSlice& s) { return assign(s.sidecarProblem, problem); });
}

void AppStore::setSettingsProblem(const std::optional<QString>& problem)
{
    updateSlice(&AppState::notices,
                [&](NoticesSlice& s) { return assign(s.settingsProblem, problem); });
}

// Notices add up in order of arrival, and the same text is kept once.
void AppStore::addSetAsideNotice(const QString& notice)
{
    updateSlice(&AppState::notices, [&](NoticesSlice& s) {
        if (s.setAside.contains(notice))
            return false;
        s.setAside.append(notice);
        return true;
    });
}

void AppStore::dismissSetAsideNotices()
{
    updateSlice(&AppState::notices,
                [&](NoticesSlice& s) { return assign(s.setAside, QStringList()); });
}
