// Stand-ins for the session commands until their implementation is linked in: weak symbols, so
// the real ones replace them without a change here. Remove this file once they are on the branch.
#include "ui/state/SessionCommands.h"

__attribute__((weak)) SessionCommands* SessionCommands::instance()
{
    return nullptr;
}

__attribute__((weak)) void SessionCommands::sendSessionMessage(const QString&, const QString&,
                                                               const std::optional<QString>&,
                                                               Done<void>)
{
}

__attribute__((weak)) void SessionCommands::respondToPermission(const QString&, const QString&,
                                                                const PermissionAnswer&, Done<void>)
{
}

__attribute__((weak)) void SessionCommands::interruptSession(const QString&, Done<void>) {}

__attribute__((weak)) void SessionCommands::changePermissionMode(const QString&, const QString&,
                                                                 Done<void>)
{
}
