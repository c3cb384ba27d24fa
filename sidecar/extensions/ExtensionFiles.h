#pragma once

#include "common/JsonLines.h"

#include <QString>

// Agents, slash commands and skills defined for a project (`cwd`/.claude) and by the user
// (~/.claude). Each list holds the project's entries first, then the user's, each sorted by name.
// A file that cannot be read or whose front matter is malformed is skipped with a log line.
namespace ExtensionFiles {

Json listAgents(const QString& cwd);
Json listCommands(const QString& cwd);
Json listSkills(const QString& cwd);

} // namespace ExtensionFiles
