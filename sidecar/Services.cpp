#include "sidecar/Services.h"

#include "sidecar/SidecarServer.h"
#include "sidecar/extensions/ExtensionService.h"
#include "sidecar/git/GitService.h"
#include "sidecar/sessions/SessionService.h"
#include "sidecar/transcripts/TranscriptService.h"

void registerServices(SidecarServer& server)
{
    // "ping" is the server's own; each service adds its message types here.
    registerSessionService(server);
    registerGitService(server);
    registerExtensionService(server);
    registerTranscriptService(server);
}
