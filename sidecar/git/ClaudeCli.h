#pragma once

#include <QString>

namespace ClaudeCli {

// The `claude` program to run: ORVAN_CLAUDE_PATH when set (and then only that, so a wrong value
// shows as missing instead of silently picking another install), else the search path, else the
// places its installers use. Empty when none is found.
QString findProgram();

// The message shown when the program is missing.
QString missingMessage();

} // namespace ClaudeCli
