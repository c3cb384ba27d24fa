// The attention slice: whether the user can see the shown session. The rest of the slice follows
// the sessions on every change (Attention::track).

#include "ui/state/AppStore.h"

void AppStore::setWindowActive(bool active)
{
    updateSlice(&AppState::attention, [&](AttentionSlice& a) {
        if (a.windowActive == active)
            return false;
        a.windowActive = active;
        return true;
    });
}
