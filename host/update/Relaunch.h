#pragma once

#include "host/update/InstallFolder.h"

#include <QStringList>

// The end of a run that installed a new version: the new version is started and this process
// stays until it says it has started. One that ends in failure (a crash, or a status other than
// 0) before that is given up: `current` goes back to the version it replaced, which is started
// in its place.
namespace Relaunch {

enum class Outcome {
    Started,       // the new version said it started
    FellBack,      // it failed; the previous version was started instead
    StillStarting, // neither within the wait, or it ended cleanly without saying so
    Failed,        // nothing could be started
};

Outcome startAndWatch(const InstallFolder& install, const QStringList& arguments,
                      int waitMs = 60000);

} // namespace Relaunch
