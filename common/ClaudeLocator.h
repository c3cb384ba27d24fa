#pragma once

#include "common/Result.h"

#include <QProcessEnvironment>
#include <QString>

// Finds the `claude` program. ORVAN_CLAUDE_PATH, when set, names it and nothing else is tried
// (tests and power users point it at a pinned copy). Otherwise the search path, then the places
// its installers use: an app started from the desktop often has a search path without them.
namespace ClaudeLocator {

inline constexpr const char* OverrideVariable = "ORVAN_CLAUDE_PATH";

Result<QString> find(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// The text shown in a session when the program cannot be found.
QString notFoundMessage();

} // namespace ClaudeLocator
