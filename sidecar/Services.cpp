#include "sidecar/Services.h"

#include "sidecar/SidecarServer.h"
#include "sidecar/extensions/ExtensionService.h"
#include "sidecar/git/GitService.h"

void registerServices(SidecarServer& server)
{
    // "ping" is the server's own; each service adds its message types here.
    registerGitService(server);
    registerExtensionService(server);
}
